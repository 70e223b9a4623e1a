#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "probability/ChartSeries.h"
#include "ui/main/MainWindow.h"

class QAbstractSeries;
class QAction;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QSlider;
class QStackedWidget;

namespace sarvenna {

class TDataVector;
class TKernelPDF;
class TOrvelCatchEffort;
class TScenario;
class TVector;
class THeatMapView;
class TSurfaceView;

// Result kinds the frame draws by name (the indices of ResultKinds).
enum TPlotKind : int {
  pkResourceState = 0,
  pkCPUEProjection = 1,
  pkPreferenceProjection = 2,
  pkFirstReferencePoint = 3,
  pkLastReferencePoint = 12,
  pkOverfishingProbability = 13,
  pkPreference = 14,
  pkData = 15,
  pkObservedExpected = 16,
  pkDensity = 17,
  pkOther = 18,
};

// The help topic of a result kind; kinds without one give 0.
int PlotHelpContext(int kind);

// The chart panel of every screen that draws: a chart, a side panel of plot controls and a
// one-line summary of a distribution. A host sets the document and shows a result kind
// (ShowKind) or a model plot (PlotObservedExpected, PlotLine, PlotDensity); Refresh draws
// the same kind again after the document changed.
//
// The frame keeps the series it shows as plain data (Data): copies of the scenario's
// series, so the scenario may pack or free its own at any time. Series with two or more
// surfaces (stacked level densities, the two-variable density) are drawn in 3D when an
// OpenGL context can be made and otherwise as ridge lines or a heat map; the data are the
// same either way. Failures of the core's computations propagate to the host.
class TfrmPlot : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmPlot(QWidget* parent = nullptr);
  ~TfrmPlot() override;

  // -- Host interface ---------------------------------------------------------------------
  // The document whose current scenario the result kinds show; not owned.
  void SetDocument(TOrvelCatchEffort* document);
  TOrvelCatchEffort* Document() const { return document_; }
  // Draws result kind 0..14 of the current scenario. Kinds that need a model or data
  // (15..18) come from the model plots below; for them, and without a document, the chart
  // is cleared and false returned.
  bool ShowKind(int kind);
  // Draws the shown result kind again (nothing for the model plots).
  void Refresh();
  int PlotKind() const { return plotKind_; }
  int ReferenceKind() const { return referenceKind_; }

  // Result plots.
  void DisplayResourceState();
  void DisplayCPUEProjection();
  void DisplayUtilityProjection();
  // Reference-point distribution k = 0..9 (kinds 3..12).
  void DisplayReferencePoint(int k);
  void DisplayResourceStateProb();
  void DisplayPreference();
  // Model plots.
  void PlotObservedExpected(const TDataVector& observed, const TVector& expected);
  // Adds a line (x = index); a chart of another kind is cleared first.
  void PlotLine(const TVector& values, const QString& title);
  // The density of model (not owned; it must outlive the plot or be replaced first).
  void PlotDensity(TKernelPDF* model);

  // Common.
  void ClearAllSeries();
  void SetAxisTitles(const QString& bottom, const QString& left);
  // The host's title for the chart shown, in place of its kind's description; the next plot
  // brings the description back.
  void SetTitle(const QString& title);
  void ShowLegend(bool shown);

  // What the chart shows, as the exports take it: the kind, axis titles and series.
  TChartData Data() const;
  QString Title() const;
  QString BottomTitle() const { return bottomTitle_; }
  QString LeftTitle() const { return leftTitle_; }
  QString DepthTitle() const { return depthTitle_; }
  // True when the shown kind is a stack of series or a surface (3D when available).
  bool WantsDepth() const { return wantsDepth_; }
  // True when it is drawn in 3D now.
  bool Showing3D() const;
  // An OpenGL context can be made on this platform (never on the offscreen one).
  static bool ThreeDAvailable();
  // The user's choice between the 3D view and its 2D form (3D by default).
  void SetPrefer3D(bool prefer);

  // A click on series index of Data: a level of the resource-state plot is shown alone,
  // the next click brings all back; a fisher's line of the preference plot selects the
  // fisher (FisherHandler with its number counted from 1).
  void ClickSeries(int index);
  void SetFisherHandler(std::function<void(int fisherNumber)> handler) {
    fisherHandler_ = std::move(handler);
  }

  // Reference-point distributions: the X-axis panel.
  void SetXLimits(double minimum, double maximum);
  // The kernel takes the limits and the log flag, the distribution is recomputed and shown.
  void ApplyLimits();
  // The kernel's accepted range is reset, the distribution recomputed and shown.
  void ResetLimits();
  void SetLogScale(bool logScale);
  // Moves the split of a cut distribution (kinds 3, 7, 9, 12) to x, as dragging its mark.
  void MoveCutTo(double x);

  // Density plots: the chosen variables and the previewed smoothing scale.
  void SetPlotVariables(int first, int second);
  void SetSmoothingScale(double scale);

  // -- Exports ------------------------------------------------------------------------------
  QImage Picture();
  // The whole frame with its control panel, the 3D view included (a grab of the widget
  // leaves an OpenGL window blank).
  QImage FramePicture();
  // PNG, or SVG for a name ending ".svg" (any case). False when the file cannot be written.
  bool SavePicture(const QString& path);
  void CopyGraphToClipboard();
  // The chart data onto a new workbook sheet through the sink; false when there is none or
  // it fails.
  bool CopyDataToWorkbook();
  void SetChartDataSink(std::function<bool(const TChartData&)> sink) { sink_ = std::move(sink); }
  // The sheet layout of CopyDataToWorkbook as comma-separated text.
  std::string DataCsvText() const;
  // Written to a temporary file, then renamed over path. False when that fails.
  bool SaveDataCsv(const QString& path);
  void SetHelpHandler(std::function<void(int context)> handler) {
    helpHandler_ = std::move(handler);
  }

  // -- Controls, for the hosts and the tests --------------------------------------------------
  QChart* Chart() const { return chart_; }
  QLabel* SummaryLabel() const { return summaryInfo_; }
  QComboBox* FirstVariableBox() const { return cbNowPlotting1_; }
  QComboBox* SecondVariableBox() const { return cbNowPlotting2_; }
  QGroupBox* XAxisPanel() const { return gpXAxis_; }
  QDoubleSpinBox* XMinimumBox() const { return edXMin_; }
  QDoubleSpinBox* XMaximumBox() const { return edXMax_; }
  QCheckBox* LogScaleBox() const { return cbLogScale_; }
  QMenu* PopupMenu() const { return popup_; }
  QAction* DisplayUtilityProjectionAction() const { return displayUtilityProjection_; }
  QAction* ApplyAction() const { return apply_; }
  QAction* ResetAction() const { return resetPdf_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class TStyle { Line, Area, Points };
  struct TShown {
    TChartSeries Series;
    TStyle Style = TStyle::Line;
  };

  void CreateControls();
  void CreateActions();
  TScenario* Scenario() const;
  // Clears, sets the kind, the title and the help context.
  void Begin(int kind, bool wantsDepth);
  void Add(const TChartSeries& series, TStyle style = TStyle::Line);
  // Rebuilds the chart (or the 3D view or heat map) from the shown series.
  void Redraw();
  void DrawChart();
  void AddToChart(const TShown& shown, int index, double offset);
  void ConfigureAxes();
  void FillFisherChooser();
  void FisherProjectionChanged();
  void KernelPlottingChanged(bool firstChanged);
  void RebuildSecondChooser(int first);
  void XLimitsEdited();
  void ShowContextMenu(const QPoint& position);
  void SavePictureDialog();
  void SaveDataDialog();
  QWidget* CurrentView() const;
  std::string Units(int which) const;

  TOrvelCatchEffort* document_ = nullptr;  // not owned
  TKernelPDF* model_ = nullptr;            // not owned
  int plotKind_ = pkDensity;
  int referenceKind_ = 0;
  bool wantsDepth_ = false;
  bool prefer3D_ = true;
  bool legendShown_ = false;
  bool cutShown_ = false;
  QString bottomTitle_;
  QString leftTitle_;
  QString depthTitle_;
  QString chartTitle_;
  // Every series of the kind, and the indices of those on the chart (a click can isolate
  // one level).
  std::vector<TShown> all_;
  std::vector<int> onChart_;
  std::vector<double> depthValues_;
  std::map<QAbstractSeries*, int> seriesIndex_;  // chart series -> index into all_
  bool fixedBottomAxis_ = false;
  double bottomMinimum_ = 0;
  double bottomMaximum_ = 1;
  bool filling_ = false;

  std::function<bool(const TChartData&)> sink_;
  std::function<void(int)> fisherHandler_;
  std::function<void(int)> helpHandler_;

  QStackedWidget* views_ = nullptr;
  QChartView* chartView_ = nullptr;
  QChart* chart_ = nullptr;  // owned by chartView_
  THeatMapView* heatMap_ = nullptr;
  TSurfaceView* surface_ = nullptr;  // created on first 3D use
  QLabel* summaryInfo_ = nullptr;
  QWidget* controlPanel_ = nullptr;
  QGroupBox* gpGraphRotate_ = nullptr;
  QSlider* tbRotate_ = nullptr;
  QSlider* tbZoom_ = nullptr;
  QSlider* tbElevate_ = nullptr;
  QGroupBox* gpNowPlotting_ = nullptr;
  QComboBox* cbNowPlotting1_ = nullptr;
  QComboBox* cbNowPlotting2_ = nullptr;
  QDoubleSpinBox* edh_ = nullptr;
  QGroupBox* gpXAxis_ = nullptr;
  QDoubleSpinBox* edXMin_ = nullptr;
  QDoubleSpinBox* edXMax_ = nullptr;
  QCheckBox* cbLogScale_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* copyGraph_ = nullptr;
  QAction* copyData_ = nullptr;
  QAction* savePicture_ = nullptr;
  QAction* saveData_ = nullptr;
  QAction* view3D_ = nullptr;
  QAction* help_ = nullptr;
  QAction* displayUtilityProjection_ = nullptr;
  QAction* apply_ = nullptr;
  QAction* resetPdf_ = nullptr;
};

}  // namespace sarvenna

/*
 * The plot frame that shows scenario results and model plots in one of three stacked views: a
 * chart, a heat map, or a 3D surface created on first use. Each display method calls Begin to
 * reset the frame and set the kind, adds series through Add (pushing a depth per series for
 * stacked plots), sets titles and calls Redraw. Redraw then picks the view from wantsDepth_, the
 * number of shown series, prefer3D_ and OpenGL availability. The side panel's sliders, choosers
 * and range boxes re-aim the camera, change the density variables or change a reference kernel's
 * range; filling_ holds off their handlers while code fills them. Exports work on the shown series
 * only.
 */
#include "ui/plot/PlotFrame.h"

#include <QAction>
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSlider>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/MemorySheet.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "sheets/DelimitedText.h"
#include "statistics/DataVectors.h"
#include "ui/plot/HeatMapView.h"
#include "ui/plot/SurfaceView.h"
#include "ui/widgets/CoreServices.h"

namespace sarvenna {

namespace {

// Points per axis of the density plots.
constexpr int kDensityPoints = 64;

// Uses the same byte layout as the heat map's helper, with red in the low byte.
QColor FromPlatformColour(int colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// How each reference-point distribution is drawn: its result kind, its axis title (the
// units are added by the frame) and the colours below and above a cut (none: quantile
// bands).
struct TReferenceDrawing {
  // The ResultKinds index passed to Begin; ReferenceOfKind searches on this field.
  int Kind;
  // Passed through tr and prefixed with "Log " when the kernel is on a log scale.
  const char* Title;
  // The platform colour PlotCut uses below the cut; 0 in the rows without a cut.
  int Below;
  // The platform colour PlotCut uses above the cut; 0 in the rows without a cut.
  int Above;
  // When true the distribution is drawn with PlotCut at a cut point; when false it is drawn with
  // PlotQuantileBands.
  bool Cut;
};

// The position k of an entry is also the number given to ReferenceKernel(k) and the number tested
// by DisplayReferencePoint's unit suffixes and cut rule, so the order must stay matched to both.
constexpr std::array<TReferenceDrawing, kReferenceKinds> kReferenceDrawings = {{
    {3, "Resource State", kOutsideColour, kInsideColour, true},
    {6, "MSY", 0, 0, false},
    {7, "Catch Current : MSY", kOutsideColour, kInsideColour, true},
    {8, "Fishing Mortality", 0, 0, false},
    {9, "Fishing Mortality Current : MSY", kInsideColour, kOutsideColour, true},
    {10, "Effort at MSY", 0, 0, false},
    {11, "Optimum Fishing Mortality", 0, 0, false},
    {12, "Optimum Fishing Mortality Current : Optimum", kInsideColour, kOutsideColour, true},
    {5, "Time to Unexploited", 0, 0, false},
    {4, "CPUE for Unexploited Stock (Unexploited/Current)", 0, 0, false},
}};

// The reference-point distribution a result kind shows; -1 for other kinds.
int ReferenceOfKind(int kind) {
  // A linear search over the table; kind 3 gives 0, kind 4 gives 9, and an unlisted kind gives -1.
  for (int k = 0; k < kReferenceKinds; ++k) {
    if (kReferenceDrawings[static_cast<std::size_t>(k)].Kind == kind) return k;
  }
  return -1;
}

// Two fixed decimals, so 0.126 becomes "0.13".
QString Fixed2(double value) {
  return QString::number(value, 'f', 2);
}

}  // namespace

// Maps a result kind to the number passed to the help handler; kinds that share a help page share
// a number, and unknown kinds give 0.
int PlotHelpContext(int kind) {
  switch (kind) {
    case 0:
      return 8200;
    case 1:
    case 2:
      return 8225;
    case 3:
      return 8250;
    case 4:
    case 5:
      return 8255;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      return 8260;
    case 11:
    case 12:
      return 8270;
    case 13:
      return 8300;
    case 14:
      return 8100;
    case 15:
    case 18:
      return 4500;
    case 16:
      return 5600;
    case 17:
      return 5650;
    default:
      return 0;
  }
}

// -- Construction -------------------------------------------------------------------------------

TfrmPlot::TfrmPlot(QWidget* parent) : QWidget(parent) {
  // Actions come first because CreateControls puts apply_ and resetPdf_ on the panel buttons.
  // ClearAllSeries comes last because it hides panel boxes and calls Redraw, which needs the views
  // and view3D_.
  CreateActions();
  CreateControls();
  ClearAllSeries();
}

TfrmPlot::~TfrmPlot() = default;

void TfrmPlot::CreateActions() {
  // Makes an action owned by the frame, with the same hint as tool tip and status tip, and
  // connects triggered to handler, which may be a member pointer or a lambda.
  auto action = [this](const QString& text, const QString& hint, auto handler) {
    auto* created = new QAction(text, this);
    created->setToolTip(hint);
    created->setStatusTip(hint);
    connect(created, &QAction::triggered, this, handler);
    return created;
  };
  copyData_ =
      action(tr("Copy data to workbook"), tr("Copies the graph data to a new workbook sheet"),
             [this] { CopyDataToWorkbook(); });
  copyGraph_ = action(tr("Copy to clipboard"), tr("Copies the current graph as a picture"),
                      &TfrmPlot::CopyGraphToClipboard);
  savePicture_ = action(tr("Save picture..."), tr("Saves the current graph as a PNG or SVG file"),
                        &TfrmPlot::SavePictureDialog);
  saveData_ = action(tr("Save data as CSV..."), tr("Saves the graph data as comma-separated text"),
                     &TfrmPlot::SaveDataDialog);
  view3D_ = action(tr("3D view"), tr("Shows stacked series and surfaces in three dimensions"),
                   [this](bool checked) { SetPrefer3D(checked); });
  view3D_->setCheckable(true);
  // The action starts checked, but Redraw enables it only when a stack of two or more series
  // exists and ThreeDAvailable is true.
  view3D_->setChecked(true);
  help_ = action(tr("Help"), tr("Get help to interpret the graph"), [this] {
    // The help handler is optional; without one, Help does nothing.
    if (helpHandler_) helpHandler_(PlotHelpContext(plotKind_));
  });
  displayUtilityProjection_ =
      action(tr("Display Preference Projection"),
             tr("Displays projection of expected preference score for fishers"),
             &TfrmPlot::DisplayUtilityProjection);
  // The X-axis panel's actions fail with the kernel's message, shown here: they run from
  // the event loop.
  apply_ = action(tr("Apply"), tr("Recompute the distribution on the new range"), [this] {
    try {
      ApplyLimits();
    } catch (const std::exception& error) {
      ShowMessage(error.what());
    }
  });
  resetPdf_ = action(tr("Reset"), tr("Recompute the distribution on its whole range"), [this] {
    try {
      ResetLimits();
    } catch (const std::exception& error) {
      ShowMessage(error.what());
    }
  });
  // The chart and the heat map share this menu.
  popup_ = new QMenu(tr("Graph"), this);
  popup_->addAction(copyData_);
  popup_->addAction(copyGraph_);
  popup_->addAction(savePicture_);
  popup_->addAction(saveData_);
  popup_->addSeparator();
  popup_->addAction(view3D_);
  popup_->addSeparator();
  popup_->addAction(help_);
}

void TfrmPlot::CreateControls() {
  chart_ = new QChart;
  chart_->legend()->setVisible(false);
  // The viewport filter sends presses and drags to eventFilter, which moves a reference cut.
  chartView_ = new QChartView(chart_);
  chartView_->setRenderHint(QPainter::Antialiasing);
  chartView_->setContextMenuPolicy(Qt::CustomContextMenu);
  chartView_->viewport()->installEventFilter(this);
  connect(chartView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowContextMenu(chartView_->mapToGlobal(at)); });
  heatMap_ = new THeatMapView;
  heatMap_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(heatMap_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowContextMenu(heatMap_->mapToGlobal(at)); });
  // The chart is the first page and the heat map the second; Redraw appends the surface view when
  // a 3D stack is first shown.
  views_ = new QStackedWidget;
  views_->addWidget(chartView_);
  views_->addWidget(heatMap_);

  // The summary label stays hidden except for reference-point plots, which fill it from the
  // kernel's summary text.
  summaryInfo_ = new QLabel;
  summaryInfo_->setVisible(false);
  summaryInfo_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // Graph rotation (3D only).
  gpGraphRotate_ = new QGroupBox(tr("Graph Rotate"));
  auto slider = [](int minimum, int maximum, int position, const QString& hint) {
    auto* created = new QSlider(Qt::Horizontal);
    created->setRange(minimum, maximum);
    created->setValue(position);
    created->setToolTip(hint);
    return created;
  };
  // These starting positions are replaced by rotate 75 and elevate 350 whenever Redraw shows a
  // surface.
  tbRotate_ = slider(0, 360, 170, tr("Rotate graph"));
  tbZoom_ = slider(50, 150, 100, tr("Zoom on graph"));
  tbElevate_ = slider(270, 360, 270, tr("Elevation on graph"));
  auto* rotateLayout = new QFormLayout(gpGraphRotate_);
  rotateLayout->addRow(tr("Rotate"), tbRotate_);
  rotateLayout->addRow(tr("Zoom"), tbZoom_);
  rotateLayout->addRow(tr("Elevate"), tbElevate_);
  // Any slider change re-aims the camera with all three values; before a surface exists it does
  // nothing.
  for (QSlider* each : {tbRotate_, tbZoom_, tbElevate_}) {
    connect(each, &QSlider::valueChanged, this, [this] {
      if (surface_) surface_->SetCamera(tbRotate_->value(), tbElevate_->value(), tbZoom_->value());
    });
  }

  // Variables of a density plot.
  gpNowPlotting_ = new QGroupBox(tr("Now plotting"));
  cbNowPlotting1_ = new QComboBox;
  cbNowPlotting1_->setToolTip(tr("Choose the variable you wish to plot on the X-Axis"));
  cbNowPlotting2_ = new QComboBox;
  cbNowPlotting2_->setToolTip(tr("Choose the variable you wish to plot on the Z-Axis"));
  // The 0.1 to 10 range bounds the smoothing multiplier given to SetPendingMultiplier; PlotDensity
  // loads the model's pending value into the box.
  edh_ = new QDoubleSpinBox;
  edh_->setRange(0.1, 10);
  edh_->setSingleStep(0.1);
  edh_->setDecimals(2);
  edh_->setValue(1.0);
  edh_->setToolTip(tr("Choose a new smoothing scale matching the frequency to the PDF"));
  auto* plottingLayout = new QVBoxLayout(gpNowPlotting_);
  plottingLayout->addWidget(cbNowPlotting1_);
  plottingLayout->addWidget(cbNowPlotting2_);
  plottingLayout->addWidget(new QLabel(tr("New Scale")));
  plottingLayout->addWidget(edh_);
  // A change of the first variable passes firstChanged = true, so the second chooser's list is
  // rebuilt for the new family.
  connect(cbNowPlotting1_, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) KernelPlottingChanged(true);
  });
  // The second chooser serves two plots: the second density variable, and the fisher row of the
  // preference projection.
  connect(cbNowPlotting2_, &QComboBox::currentIndexChanged, this, [this] {
    if (filling_) return;
    if (plotKind_ == pkDensity) KernelPlottingChanged(false);
    if (plotKind_ == pkPreferenceProjection) FisherProjectionChanged();
  });
  connect(edh_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    if (!filling_) SetSmoothingScale(value);
  });

  // Range of a reference-point distribution.
  gpXAxis_ = new QGroupBox(tr("X-Axis"));
  auto limitBox = [] {
    auto* created = new QDoubleSpinBox;
    created->setDecimals(2);
    created->setRange(-99999999, 99999999);
    created->setSingleStep(1);
    return created;
  };
  edXMin_ = limitBox();
  edXMax_ = limitBox();
  cbLogScale_ = new QCheckBox(tr("Log scale"));
  auto* applyButton = new QToolButton;
  applyButton->setDefaultAction(apply_);
  auto* resetButton = new QToolButton;
  resetButton->setDefaultAction(resetPdf_);
  auto* axisLayout = new QFormLayout(gpXAxis_);
  axisLayout->addRow(tr("Min"), edXMin_);
  axisLayout->addRow(tr("Max"), edXMax_);
  axisLayout->addRow(cbLogScale_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(applyButton);
  buttons->addWidget(resetButton);
  axisLayout->addRow(buttons);
  connect(edXMin_, &QDoubleSpinBox::valueChanged, this, [this] {
    if (filling_) return;
    // Each box keeps the other at least 0.01 away, so the range never collapses; a minimum of 5
    // forces the maximum to 5.01 or more.
    edXMax_->setMinimum(edXMin_->value() + 0.01);
    XLimitsEdited();
  });
  connect(edXMax_, &QDoubleSpinBox::valueChanged, this, [this] {
    if (filling_) return;
    edXMin_->setMaximum(edXMax_->value() - 0.01);
    XLimitsEdited();
  });
  // clicked, unlike toggled, is not sent by the setChecked in DisplayReferencePoint, so loading a
  // kernel does not reset its range.
  connect(cbLogScale_, &QCheckBox::clicked, this, [this](bool checked) {
    try {
      SetLogScale(checked);
    } catch (const std::exception& error) {
      ShowMessage(error.what());
    }
  });

  controlPanel_ = new QWidget;
  auto* panelLayout = new QVBoxLayout(controlPanel_);
  panelLayout->addWidget(gpGraphRotate_);
  panelLayout->addWidget(gpNowPlotting_);
  panelLayout->addWidget(gpXAxis_);
  panelLayout->addStretch();
  controlPanel_->setMaximumWidth(220);

  auto* chartSide = new QVBoxLayout;
  chartSide->addWidget(views_, 1);
  chartSide->addWidget(summaryInfo_);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(chartSide, 1);
  layout->addWidget(controlPanel_);
}

// -- Host interface -----------------------------------------------------------------------------

void TfrmPlot::SetDocument(TOrvelCatchEffort* document) {
  // model_ is cleared so the density handlers return early until PlotDensity sets a new model.
  document_ = document;
  model_ = nullptr;
  ClearAllSeries();
}

// Gives null without a document; the current scenario record may also be null.
TScenario* TfrmPlot::Scenario() const {
  if (!document_) return nullptr;
  TScenario* scenario = document_->CurrentScenarioRecord();
  // A scenario read from a file holds its series packed until it is shown.
  if (scenario && scenario->Packed()) scenario->Unpack();
  return scenario;
}

bool TfrmPlot::ShowKind(int kind) {
  // Kinds beyond pkPreference are not scenario results, so ShowKind clears the frame and returns
  // false for them.
  if (!Scenario() || kind < 0 || kind > pkPreference) {
    ClearAllSeries();
    return false;
  }
  // Any kind not named here is treated as a reference kind; if ReferenceOfKind gives -1,
  // DisplayReferencePoint draws nothing, yet ShowKind still returns true.
  if (kind == pkResourceState)
    DisplayResourceState();
  else if (kind == pkCPUEProjection)
    DisplayCPUEProjection();
  else if (kind == pkPreferenceProjection)
    DisplayUtilityProjection();
  else if (kind == pkOverfishingProbability)
    DisplayResourceStateProb();
  else if (kind == pkPreference)
    DisplayPreference();
  else
    DisplayReferencePoint(ReferenceOfKind(kind));
  return true;
}

void TfrmPlot::Refresh() {
  // Model plots, with kinds above pkPreference, are left as they are because their data came from
  // the caller.
  if (plotKind_ <= pkPreference) ShowKind(plotKind_);
}

// Hides the kind-specific panels and turns off cut dragging and the fixed axis; the titles and
// plotKind_ are kept.
void TfrmPlot::ClearAllSeries() {
  all_.clear();
  onChart_.clear();
  depthValues_.clear();
  wantsDepth_ = false;
  cutShown_ = false;
  fixedBottomAxis_ = false;
  gpXAxis_->setVisible(false);
  gpNowPlotting_->setVisible(false);
  // Shown again because FillFisherChooser may have hidden it.
  cbNowPlotting2_->setVisible(true);
  Redraw();
}

void TfrmPlot::Begin(int kind, bool wantsDepth) {
  ClearAllSeries();
  plotKind_ = kind;
  wantsDepth_ = wantsDepth;
  summaryInfo_->setVisible(false);
  // The kind's description is the default title; later calls to SetTitle or PlotLine may replace
  // it.
  chartTitle_ = QString::fromUtf8(ResultKinds.at(static_cast<std::size_t>(kind)).description);
  depthTitle_.clear();
}

void TfrmPlot::Add(const TChartSeries& series, TStyle style) {
  // onChart_ holds indices into all_, so ClickSeries can show a subset without losing the other
  // series.
  all_.push_back({series, style});
  onChart_.push_back(static_cast<int>(all_.size()) - 1);
}

void TfrmPlot::SetAxisTitles(const QString& bottom, const QString& left) {
  bottomTitle_ = bottom;
  leftTitle_ = left;
  Redraw();
}

void TfrmPlot::SetTitle(const QString& title) {
  chartTitle_ = title;
  Redraw();
}

void TfrmPlot::ShowLegend(bool shown) {
  legendShown_ = shown;
  Redraw();
}

std::string TfrmPlot::Units(int which) const {
  if (!document_) return {};
  return which == 0   ? document_->CatchUnit()
         : which == 1 ? document_->EffortUnit()
                      : document_->TimeUnit();
}

// -- Result plots ------------------------------------------------------------------------------

void TfrmPlot::DisplayResourceState() {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  Begin(pkResourceState, true);
  bottomTitle_ = tr("Resource State");
  leftTitle_ = tr("Simulation frequency");
  depthTitle_ = QString::fromStdString(document_->ControlTypeName()) + tr(" Control");
  legendShown_ = false;
  // Each level series is copied so its marks can be replaced. The mark goes on the point named by
  // LevelsBelowLimit and shows that level's overfishing probability; index 4 with probability
  // 0.126 labels point 4 "0.13".
  const auto levels = scenario->LevelSeries();
  const int marked = scenario->LevelsBelowLimit();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    TChartSeries series = levels[i];
    series.Marks.clear();
    const auto& probability = scenario->OverfishingProbability();
    // A mark is added only when the index lies within this series and there is a probability for
    // level i.
    if (marked >= 0 && marked < static_cast<int>(series.Points.size()) && i < probability.size()) {
      series.Marks.push_back({marked, Fixed2(probability[i]).toStdString()});
    }
    Add(series);
    // The depth is the control level, or the series index when ControlLevels is shorter.
    depthValues_.push_back(i < scenario->ControlLevels().size() ? scenario->ControlLevels()[i]
                                                                : double(i));
  }
  Redraw();
}

void TfrmPlot::DisplayCPUEProjection() {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  Begin(pkCPUEProjection, true);
  bottomTitle_ = tr("CPUE") + QStringLiteral(" (") + QString::fromStdString(Units(0)) + "/" +
                 QString::fromStdString(Units(1)) + ")";
  leftTitle_ = tr("Simulation frequency");
  depthTitle_ = tr("Time");
  legendShown_ = false;
  const auto projections = scenario->ProjectionSeries();
  // Projections are added last first; with three of them, the series go in as 2, 1, 0 with depths
  // 3, 2, 1, so the last projection is drawn first and gets no ridge offset.
  for (std::size_t i = projections.size(); i-- > 0;) {
    Add(projections[i]);
    depthValues_.push_back(double(i + 1));
  }
  Redraw();
}

void TfrmPlot::DisplayUtilityProjection() {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  Begin(pkPreferenceProjection, true);
  legendShown_ = false;
  bottomTitle_ = tr("Time");
  leftTitle_ = tr("Mean Preference Score");
  depthTitle_ = QString::fromStdString(document_->ControlTypeName()) + tr(" Control");
  FillFisherChooser();
  // Adds Increments + 1 empty series, one per control level and titled by it;
  // FisherProjectionChanged fills in their points.
  for (int i = 0; i <= scenario->Increments(); ++i) {
    TChartSeries series;
    // A missing control level gives 0.
    const double level =
        i < int(scenario->ControlLevels().size()) ? scenario->ControlLevels()[i] : 0;
    series.Title = FormatGeneral(level, 5);
    Add(series);
    depthValues_.push_back(level);
  }
  FisherProjectionChanged();
}

void TfrmPlot::FillFisherChooser() {
  // filling_ holds off the chooser's index handler while the list is cleared and refilled.
  filling_ = true;
  cbNowPlotting2_->clear();
  // Item data: the row of the preference tables (0 all fishers, 1 + j fisher j), so an
  // excluded fisher between two included ones does not shift the rows.
  cbNowPlotting2_->addItem(tr("All Fishers"), 0);
  const bool fishers = document_->UseFisherPreferences();
  if (fishers) {
    const TSocietySample& sample = document_->Preferences();
    for (int j = 0; j < sample.NumberOfFishers(); ++j) {
      if (sample.Fisher(j).Included()) {
        cbNowPlotting2_->addItem(QString::fromStdString(sample.Fisher(j).Name()), j + 1);
      }
    }
  }
  cbNowPlotting2_->setCurrentIndex(0);
  // Without fisher preferences the panel stays hidden and only the All Fishers row is used.
  gpNowPlotting_->setVisible(fishers);
  cbNowPlotting1_->setVisible(false);
  edh_->setVisible(false);
  cbNowPlotting2_->setVisible(fishers);
  filling_ = false;
}

void TfrmPlot::FisherProjectionChanged() {
  TScenario* scenario = Scenario();
  if (!scenario || cbNowPlotting2_->currentIndex() < 0) return;
  const int row = cbNowPlotting2_->currentData().toInt();
  const auto& table = scenario->PreferenceProjection;
  // A missing table, or a row past its end or empty, leaves every series without points.
  const bool hasRow = table && row < static_cast<int>(table->size());
  for (std::size_t i = 0; i < all_.size(); ++i) {
    TChartSeries& series = all_[i].Series;
    series.Clear();
    if (!hasRow || (*table)[static_cast<std::size_t>(row)].empty()) continue;
    const auto& values = (*table)[static_cast<std::size_t>(row)];
    const double current = row < static_cast<int>(scenario->CurrentPreference.size())
                               ? scenario->CurrentPreference[static_cast<std::size_t>(row)]
                               : 0.0;
    // Point 0 is the row's current preference, or 0 if there is none; points 1 to
    // kProjectionPeriods come from this series' block of the row.
    series.AddPoint(0, current, kSeriesOwnColour);
    for (int t = 1; t <= kProjectionPeriods; ++t) {
      // The row holds kProjectionPeriods values per series, so series i at period t reads index
      // kProjectionPeriods * i + t - 1; with 10 periods, series 2 at t = 1 reads index 20.
      const std::size_t at = kProjectionPeriods * i + static_cast<std::size_t>(t - 1);
      if (at < values.size()) series.AddPoint(t, values[at], kSeriesOwnColour);
    }
    // The label is placed on the last point, and only when every period was found.
    if (series.Points.size() > kProjectionPeriods)
      series.Marks.push_back({kProjectionPeriods, series.Title});
  }
  Redraw();
}

void TfrmPlot::DisplayReferencePoint(int k) {
  TScenario* scenario = Scenario();
  if (!scenario || k < 0 || k >= kReferenceKinds) return;
  const TReferenceDrawing& drawing = kReferenceDrawings[static_cast<std::size_t>(k)];
  TWeightedNormalKernel& kernel = scenario->ReferenceKernel(k);
  Begin(drawing.Kind, false);
  referenceKind_ = k;
  legendShown_ = false;

  // filling_ stops the range boxes from counting the kernel's own range as an edit, which would
  // enable Apply.
  filling_ = true;
  cbLogScale_->setChecked(kernel.LogScale());
  const QString prefix = kernel.LogScale() ? tr("Log ") : QString();
  // The cut kinds other than index 0 cut at 1, or at 0 when the kernel is on a log scale, since
  // log 1 = 0.
  const double cut = kernel.LogScale() ? 0.0 : 1.0;
  // The ranges are widened first, because earlier edits may have narrowed each box against the
  // other, which would clamp the new values.
  edXMin_->setRange(-99999999, 99999999);
  edXMax_->setRange(-99999999, 99999999);
  edXMin_->setValue(kernel.EffectiveLower());
  edXMax_->setValue(kernel.EffectiveUpper());
  filling_ = false;
  gpXAxis_->setVisible(true);
  // Apply stays disabled until the user edits a limit.
  apply_->setEnabled(false);

  QString title = prefix + tr(drawing.Title);
  const QString catchUnit = QString::fromStdString(Units(0));
  const QString effortUnit = QString::fromStdString(Units(1));
  const QString timeUnit = QString::fromStdString(Units(2));
  // The unit suffix depends on the entry's position in kReferenceDrawings.
  if (k == 1) title += " (" + catchUnit + "/" + timeUnit + ")";
  if (k == 3 || k == 6) title += " (/" + timeUnit + ")";
  if (k == 5) title += " (" + effortUnit + ")";
  if (k == 8) title += " (" + timeUnit + ")";
  bottomTitle_ = title;
  leftTitle_ = tr("Probability");

  TChartSeries series;
  series.Title = " ";
  if (drawing.Cut) {
    // Entry 0 cuts at the scenario's limit state divided by 100, so a limit of 40 gives 0.4.
    const double at = k == 0 ? scenario->LimitState() / 100.0 : cut;
    kernel.PlotCut(series, drawing.Below, drawing.Above, at);
    // Setting cutShown_ lets eventFilter drag the cut.
    cutShown_ = true;
  } else {
    kernel.PlotQuantileBands(series);
  }
  Add(series, TStyle::Area);
  summaryInfo_->setText(QString::fromStdString(kernel.SummaryText()));
  summaryInfo_->setVisible(true);
  Redraw();
}

void TfrmPlot::DisplayResourceStateProb() {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  Begin(pkOverfishingProbability, false);
  TChartSeries series;
  series.Title = " ";
  if (scenario->HasResults()) scenario->FillProbabilityCurve(series);
  // Only the effort, catch-quota and closed-area control types get a unit; any other type gets the
  // bare name.
  const int type = document_->ControlType();
  QString unit;
  if (type == ctEffort) unit = " (" + QString::fromStdString(Units(1)) + ")";
  if (type == ctCatchQuota) unit = " (" + QString::fromStdString(Units(0)) + ")";
  if (type == ctClosedArea) unit = " (%)";
  bottomTitle_ = QString::fromStdString(document_->ControlTypeName()) + unit;
  leftTitle_ = tr("Cumulative Probability");
  legendShown_ = false;
  Add(series, TStyle::Area);
  Redraw();
}

void TfrmPlot::DisplayPreference() {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  Begin(pkPreference, false);
  bottomTitle_ = QString::fromStdString(document_->ControlTypeName()) + tr(" Control");
  leftTitle_ = tr("Mean Preference Score");
  legendShown_ = false;
  // The preference series are added as they come, and a click on one passes its title to
  // fisherHandler_ through ClickSeries.
  for (const TChartSeries& series : scenario->PreferenceSeries()) Add(series);
  Redraw();
}

// -- Model plots --------------------------------------------------------------------------------

void TfrmPlot::PlotObservedExpected(const TDataVector& observed, const TVector& expected) {
  Begin(pkObservedExpected, false);
  TChartSeries expectedLine;
  expectedLine.Title = "Expected";
  TChartSeries observedPoints;
  observedPoints.Title = "Observed";
  // Observed values are plotted at every index; the expected line stops at its own last index when
  // it is the shorter of the two.
  for (int i = 0; i <= observed.High(); ++i) {
    if (i <= expected.High()) expectedLine.AddPoint(i, expected[i], kSeriesOwnColour);
    observedPoints.AddPoint(i, observed[i], kSeriesOwnColour);
  }
  bottomTitle_ = tr("Time");
  leftTitle_ = QString::fromStdString(observed.Name());
  Add(expectedLine);
  Add(observedPoints, TStyle::Points);
  Redraw();
}

void TfrmPlot::PlotLine(const TVector& values, const QString& title) {
  // Consecutive PlotLine calls build up one chart. Only the first call after another kind resets
  // the frame; it keeps the axis titles but drops the chart title.
  if (plotKind_ != pkOther) {
    const QString bottom = bottomTitle_;
    const QString left = leftTitle_;
    Begin(pkOther, false);
    bottomTitle_ = bottom;
    leftTitle_ = left;
    chartTitle_.clear();
  }
  TChartSeries line;
  line.Title = title.toStdString();
  for (int i = 0; i <= values.High(); ++i) line.AddPoint(i, values[i], kSeriesOwnColour);
  Add(line);
  Redraw();
}

void TfrmPlot::PlotDensity(TKernelPDF* model) {
  Begin(pkDensity, false);
  if (document_) document_->ProbabilityModels().RebuildCombination();
  model_ = model;
  legendShown_ = true;
  leftTitle_ = tr("Probability");
  if (!model_) {
    Redraw();
    return;
  }
  filling_ = true;
  cbNowPlotting1_->clear();
  // The first chooser holds 2n entries, and each item's data is its variable index.
  const int n = static_cast<int>(model_->Values().size());
  for (int i = 0; i < 2 * n; ++i) {
    cbNowPlotting1_->addItem(QString::fromStdString(model_->PlotVariableName(i)), i);
  }
  cbNowPlotting1_->setCurrentIndex(0);
  cbNowPlotting1_->setVisible(true);
  cbNowPlotting2_->setVisible(true);
  edh_->setVisible(true);
  edh_->setValue(model_->PendingMultiplier());
  filling_ = false;
  gpNowPlotting_->setVisible(true);
  // Passing firstChanged = true builds the second chooser for variable 0 and draws the plot.
  KernelPlottingChanged(true);
}

void TfrmPlot::RebuildSecondChooser(int first) {
  const int n = static_cast<int>(model_->Values().size());
  // The current second variable is remembered so it stays chosen if the new list still offers it.
  const int previous =
      cbNowPlotting2_->currentData().isValid() ? cbNowPlotting2_->currentData().toInt() : -1;
  filling_ = true;
  cbNowPlotting2_->clear();
  cbNowPlotting2_->addItem(tr("None"), -1);
  // The other variables of the first one's family: parameters or principal axes.
  const int begin = first < n ? 0 : n;
  // With n = 3 and first = 4, begin is 3, so after None the list holds variables 3 and 5.
  for (int i = begin; i < begin + n; ++i) {
    if (i != first)
      cbNowPlotting2_->addItem(QString::fromStdString(model_->PlotVariableName(i)), i);
  }
  const int kept = cbNowPlotting2_->findData(previous);
  // kept > 0 skips index 0, the None row; a variable that is not found also gives None.
  cbNowPlotting2_->setCurrentIndex(kept > 0 ? kept : 0);
  filling_ = false;
}

void TfrmPlot::KernelPlottingChanged(bool firstChanged) {
  if (!model_ || cbNowPlotting1_->currentIndex() < 0) return;
  const int p = cbNowPlotting1_->currentData().toInt();
  if (firstChanged) RebuildSecondChooser(p);
  const int q =
      cbNowPlotting2_->currentData().isValid() ? cbNowPlotting2_->currentData().toInt() : -1;
  // The series are reset directly rather than through Begin, so the titles, the kind and the
  // chooser panel stay as they are.
  all_.clear();
  onChart_.clear();
  depthValues_.clear();
  fixedBottomAxis_ = false;
  const QString pName = QString::fromStdString(model_->PlotVariableName(p));
  // With no second variable the plot is a frequency and density pair with a legend; otherwise it
  // is a stack of surface slices.
  if (q < 0) {
    wantsDepth_ = false;
    legendShown_ = true;
    TChartSeries frequency;
    TChartSeries density;
    model_->DensityChart(p, kDensityPoints, frequency, density);
    // The frequencies in the other colour of the split displays, so the two lines differ.
    for (TChartPoint& point : frequency.Points) point.Colour = kOutsideColour;
    Add(frequency);
    Add(density);
    bottomTitle_ = pName;
    depthTitle_.clear();
    // The variable named "Bnow" is shown on a fixed 0 to 1 bottom axis.
    if (pName == "Bnow") {
      fixedBottomAxis_ = true;
      bottomMinimum_ = 0;
      bottomMaximum_ = 1;
    }
  } else {
    wantsDepth_ = true;
    legendShown_ = false;
    TSurfaceSeries surface;
    model_->SliceSurface(p, q, kDensityPoints, surface);
    // One row of the surface per grid value of the first variable.
    const std::string qName = model_->PlotVariableName(q);
    for (const TSurfacePoint& node : surface.Points) {
      // Surface nodes arrive grouped by X, and a new row starts whenever X changes; X values 0, 0,
      // 1, 1 give two rows with depths 0 and 1. Each row plots Z across and Y up.
      if (all_.empty() || depthValues_.back() != node.X) {
        TChartSeries row;
        row.Title = pName.toStdString() + " = " + FormatGeneral(node.X, 5);
        Add(row);
        depthValues_.push_back(node.X);
      }
      all_.back().Series.AddPoint(node.Z, node.Y, kSeriesOwnColour);
    }
    bottomTitle_ = QString::fromStdString(qName);
    depthTitle_ = pName;
  }
  Redraw();
}

void TfrmPlot::SetPlotVariables(int first, int second) {
  // Sets the first variable with the handlers held off, then runs the same rebuild a user's change
  // would. If the first index is not offered, nothing changes; if only the second is missing, the
  // first is still applied.
  const int at = cbNowPlotting1_->findData(first);
  if (at < 0) return;
  filling_ = true;
  cbNowPlotting1_->setCurrentIndex(at);
  filling_ = false;
  KernelPlottingChanged(true);
  const int secondAt = cbNowPlotting2_->findData(second);
  if (secondAt < 0) return;
  filling_ = true;
  cbNowPlotting2_->setCurrentIndex(secondAt);
  filling_ = false;
  KernelPlottingChanged(false);
}

// The multiplier stays pending on the model, and the plot is redrawn with the current variables.
void TfrmPlot::SetSmoothingScale(double scale) {
  if (!model_) return;
  model_->SetPendingMultiplier(scale);
  KernelPlottingChanged(false);
}

// -- Reference-point range -------------------------------------------------------------------

void TfrmPlot::XLimitsEdited() {
  // Editing either limit previews the range by fixing the bottom axis; the kernel itself changes
  // only when Apply runs.
  fixedBottomAxis_ = true;
  bottomMinimum_ = edXMin_->value();
  bottomMaximum_ = edXMax_->value();
  apply_->setEnabled(true);
  resetPdf_->setEnabled(true);
  Redraw();
}

// Each setValue runs its box's handler when filling_ is false, so this also narrows the other box
// and fixes the axis.
void TfrmPlot::SetXLimits(double minimum, double maximum) {
  edXMin_->setValue(minimum);
  edXMax_->setValue(maximum);
}

void TfrmPlot::ApplyLimits() {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  // The limits and the log scale go to the kernel, the distribution is recomputed under a wait
  // cursor, and the plot is rebuilt from the kernel, which also reloads the boxes.
  TWeightedNormalKernel& kernel = scenario->ReferenceKernel(referenceKind_);
  kernel.SetLimits(edXMin_->value(), edXMax_->value());
  kernel.SetLogScale(cbLogScale_->isChecked());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  document_->ReferencePointDistribution(referenceKind_);
  QApplication::restoreOverrideCursor();
  DisplayReferencePoint(referenceKind_);
}

void TfrmPlot::ResetLimits() {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  scenario->ResetKernelRange(referenceKind_);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  document_->ReferencePointDistribution(referenceKind_);
  QApplication::restoreOverrideCursor();
  DisplayReferencePoint(referenceKind_);
  apply_->setEnabled(false);
}

// Switching the scale discards the current limits and recomputes on the whole range.
void TfrmPlot::SetLogScale(bool logScale) {
  TScenario* scenario = Scenario();
  if (!scenario) return;
  scenario->ReferenceKernel(referenceKind_).SetLogScale(logScale);
  ResetLimits();
}

void TfrmPlot::MoveCutTo(double x) {
  TScenario* scenario = Scenario();
  // cutShown_ is set only by reference plots with a cut, and the cut series is always the first
  // entry of all_.
  if (!scenario || !cutShown_ || all_.empty()) return;
  scenario->ReferenceKernel(referenceKind_).MoveCut(all_.front().Series, x);
  Redraw();
}

bool TfrmPlot::eventFilter(QObject* watched, QEvent* event) {
  // Dragging over a cut distribution moves its cut and its mark.
  if (watched == chartView_->viewport() && cutShown_ &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->buttons() & Qt::LeftButton) {
      // The position goes from widget to scene to chart value, and only x is used.
      const QPointF scene = chartView_->mapToScene(mouse->position().toPoint());
      MoveCutTo(chart_->mapToValue(chart_->mapFromScene(scene)).x());
      // The event is consumed so the chart view does not also act on the drag.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// -- Clicks -----------------------------------------------------------------------------------

void TfrmPlot::ClickSeries(int index) {
  // For resource state, a click switches between all series and just the clicked one. For
  // preference, a series whose title parses as an integer passes that number to fisherHandler_.
  if (index < 0 || index >= static_cast<int>(all_.size())) return;
  if (plotKind_ == pkResourceState) {
    // Fewer than two shown series means one was isolated, so the click brings all of them back.
    if (onChart_.size() < 2) {
      onChart_.clear();
      for (int i = 0; i < static_cast<int>(all_.size()); ++i) onChart_.push_back(i);
    } else {
      onChart_ = {index};
    }
    Redraw();
  } else if (plotKind_ == pkPreference && fisherHandler_) {
    const auto number = TryStrToInt(all_[static_cast<std::size_t>(index)].Series.Title);
    if (number) fisherHandler_(static_cast<int>(*number));
  }
}

// -- Drawing ----------------------------------------------------------------------------------

bool TfrmPlot::ThreeDAvailable() {
  // Checked once per process: a platform without a screen, or an OpenGL context that cannot be
  // created or made current, rules out 3D.
  static const bool available = [] {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
      return false;
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.create();
    return surface.isValid() && context.makeCurrent(&surface);
  }();
  return available;
}

void TfrmPlot::SetPrefer3D(bool prefer) {
  prefer3D_ = prefer;
  view3D_->setChecked(prefer);
  Redraw();
}

bool TfrmPlot::Showing3D() const {
  // surface_ may exist while another page is current.
  return surface_ && views_->currentWidget() == surface_;
}

QWidget* TfrmPlot::CurrentView() const {
  return views_->currentWidget();
}

void TfrmPlot::Redraw() {
  // Returns if the view stack has not been built yet.
  if (!views_) return;
  std::vector<TChartSeries> rows;
  // Rows and depths follow onChart_, and a depth is taken only for indices that have one.
  for (int i : onChart_) rows.push_back(all_[static_cast<std::size_t>(i)].Series);
  std::vector<double> depths;
  for (int i : onChart_) {
    if (i < static_cast<int>(depthValues_.size()))
      depths.push_back(depthValues_[static_cast<std::size_t>(i)]);
  }
  // A stack needs depth to be wanted, two or more rows, and a depth for each row; a resource-state
  // plot with one series isolated by a click falls back to the 2D chart.
  const bool stack = wantsDepth_ && rows.size() >= 2 && depths.size() == rows.size();
  view3D_->setEnabled(stack && ThreeDAvailable());
  gpGraphRotate_->setVisible(false);
  chart_->setTitle(chartTitle_);
  if (stack && prefer3D_ && ThreeDAvailable()) {
    if (!surface_) {
      surface_ = new TSurfaceView;
      views_->addWidget(surface_);
    }
    // If SetData refuses the data, drawing falls through to the 2D views. On success the camera
    // gets its 3D start of rotate 75 and elevate 350.
    if (surface_->SetData(rows, depths, bottomTitle_, leftTitle_, depthTitle_)) {
      tbRotate_->setValue(75);
      tbElevate_->setValue(350);
      surface_->SetCamera(tbRotate_->value(), tbElevate_->value(), tbZoom_->value());
      gpGraphRotate_->setVisible(true);
      views_->setCurrentWidget(surface_);
      return;
    }
  }
  // The two-variable density without 3D: a heat map of its slices.
  if (stack && plotKind_ == pkDensity) {
    // Depth runs along the bottom and the plotted variable up the side, the reverse of the chart's
    // titles.
    heatMap_->SetData(rows, depths, depthTitle_, bottomTitle_, tr("ln(1 + density)"));
    views_->setCurrentWidget(heatMap_);
    return;
  }
  views_->setCurrentWidget(chartView_);
  DrawChart();
}

void TfrmPlot::DrawChart() {
  // removeAllSeries deletes the series, but removeAxis hands each axis back to the caller, so the
  // axes are deleted here.
  chart_->removeAllSeries();
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  seriesIndex_.clear();
  // Stacked densities without 3D: ridge lines, each level raised above the one before.
  double ridge = 0;
  if (wantsDepth_ && plotKind_ != pkPreferenceProjection && onChart_.size() >= 2) {
    double highest = 0;
    for (int i : onChart_) {
      for (const TChartPoint& point : all_[static_cast<std::size_t>(i)].Series.Points) {
        if (std::isfinite(point.Y)) highest = std::max(highest, point.Y);
      }
    }
    // If the highest value is 0.5, the ridge step is 0.1, so the n-th shown series is raised by
    // 0.1 times n.
    ridge = 0.2 * highest;
  }
  for (std::size_t at = 0; at < onChart_.size(); ++at) {
    const int index = onChart_[at];
    AddToChart(all_[static_cast<std::size_t>(index)], index, ridge * double(at));
  }
  ConfigureAxes();
  chart_->legend()->setVisible(legendShown_);
}

void TfrmPlot::AddToChart(const TShown& shown, int index, double offset) {
  const TChartSeries& data = shown.Series;
  const QString title = QString::fromStdString(data.Title);
  // Each drawn piece is mapped to its all_ index so a click can be traced back. Pieces marked
  // inLegend false have their legend markers hidden.
  const auto remember = [&](QAbstractSeries* series, bool inLegend) {
    chart_->addSeries(series);
    seriesIndex_[series] = index;
    if (!inLegend) {
      for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
    }
    if (auto* xy = qobject_cast<QXYSeries*>(series)) {
      connect(xy, &QXYSeries::clicked, this, [this, series] {
        const auto found = seriesIndex_.find(series);
        if (found != seriesIndex_.end()) ClickSeries(found->second);
      });
    }
  };

  if (shown.Style == TStyle::Points) {
    auto* points = new QScatterSeries;
    points->setName(title);
    points->setMarkerSize(8);
    for (const TChartPoint& point : data.Points) points->append(point.X, point.Y + offset);
    remember(points, true);
  } else {
    // Runs of points of one colour, each its own series joined to the next run, so that
    // split displays show their two colours.
    std::size_t begin = 0;
    bool first = true;
    while (begin < data.Points.size()) {
      // end is the first point of a new colour. Each run also takes the point at end, so runs
      // share a point and join without a gap; colours A A B B give pieces for points 0 to 2 and 2
      // to 3.
      std::size_t end = begin + 1;
      while (end < data.Points.size() && data.Points[end].Colour == data.Points[begin].Colour)
        ++end;
      const int colour = data.Points[begin].Colour;
      auto* line = new QLineSeries;
      for (std::size_t i = begin; i < std::min(end + 1, data.Points.size()); ++i) {
        line->append(data.Points[i].X, data.Points[i].Y + offset);
      }
      QXYSeries* drawn = line;
      if (shown.Style == TStyle::Area) {
        auto* area = new QAreaSeries(line);
        line->setParent(area);  // the area does not own its boundary
        area->setPen(Qt::NoPen);
        // kSeriesOwnColour keeps the chart's default colour.
        if (colour != kSeriesOwnColour) area->setBrush(FromPlatformColour(colour));
        area->setName(title);
        // Only the first piece enters the legend, so each series has one entry.
        remember(area, first);
      } else {
        if (colour != kSeriesOwnColour) {
          QPen pen(FromPlatformColour(colour));
          pen.setWidthF(1.5);
          line->setPen(pen);
        }
        line->setName(title);
        remember(line, first);
      }
      Q_UNUSED(drawn);
      first = false;
      begin = end;
    }
    // An empty series still gets a named, empty line, so it keeps its legend entry.
    if (data.Points.empty()) {
      auto* empty = new QLineSeries;
      empty->setName(title);
      remember(empty, true);
    }
  }
  // Marks: one labelled point each, a black arrow on a white ground.
  for (const TChartMark& mark : data.Marks) {
    // Marks on points that do not exist, or with no text, are skipped.
    if (mark.Index < 0 || mark.Index >= static_cast<int>(data.Points.size()) || mark.Text.empty())
      continue;
    auto* markSeries = new QScatterSeries;
    const TChartPoint& point = data.Points[static_cast<std::size_t>(mark.Index)];
    markSeries->append(point.X, point.Y + offset);
    markSeries->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    markSeries->setMarkerSize(9);
    markSeries->setColor(Qt::white);
    markSeries->setBorderColor(Qt::black);
    // The point label format reads @ tags such as @yPoint as placeholders, so a literal @ is
    // replaced.
    markSeries->setPointLabelsFormat(QString::fromStdString(mark.Text).replace('@', "(at)"));
    markSeries->setPointLabelsVisible(true);
    markSeries->setPointLabelsColor(Qt::black);
    markSeries->setPointLabelsClipping(false);
    // Mark series are not entered into seriesIndex_, so a click on a mark does nothing.
    chart_->addSeries(markSeries);
    for (QLegendMarker* marker : chart_->legend()->markers(markSeries)) marker->setVisible(false);
  }
}

void TfrmPlot::ConfigureAxes() {
  auto* bottom = new QValueAxis;
  auto* left = new QValueAxis;
  bottom->setTitleText(bottomTitle_);
  left->setTitleText(leftTitle_);
  chart_->addAxis(bottom, Qt::AlignBottom);
  chart_->addAxis(left, Qt::AlignLeft);
  double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow;
  // yLow starts at 0, so the left axis always includes zero; values from 0.2 to 0.8 give an axis
  // from 0 to 0.864.
  double yLow = 0, yHigh = -std::numeric_limits<double>::infinity();
  for (QAbstractSeries* series : chart_->series()) {
    series->attachAxis(bottom);
    series->attachAxis(left);
    QXYSeries* xy = qobject_cast<QXYSeries*>(series);
    if (auto* area = qobject_cast<QAreaSeries*>(series)) xy = area->upperSeries();
    if (!xy) continue;
    for (const QPointF& point : xy->points()) {
      if (!std::isfinite(point.x()) || !std::isfinite(point.y())) continue;
      xLow = std::min(xLow, point.x());
      xHigh = std::max(xHigh, point.x());
      yLow = std::min(yLow, point.y());
      yHigh = std::max(yHigh, point.y());
    }
  }
  // An empty chart keeps unit axes.
  if (fixedBottomAxis_) {
    // A fixed bottom axis, from edited limits or a 0 to 1 variable, takes priority over the data
    // range.
    bottom->setRange(bottomMinimum_, bottomMaximum_);
  } else if (xHigh > xLow) {
    bottom->setRange(xLow, xHigh);
    bottom->applyNiceNumbers();
  } else {
    bottom->setRange(0, 1);
  }
  left->setRange(0, 1);
  // Adds 8% of the span above the top value as headroom.
  if (yHigh > yLow) left->setRange(yLow, yHigh + 0.08 * (yHigh - yLow));
  // Labels switch to exponent form once an x value is larger than 9999.9 in size. The test uses
  // the data extent even when the axis range is fixed.
  const bool large = std::max(std::abs(xLow), std::abs(xHigh)) > 9999.9;
  bottom->setLabelFormat(large ? QStringLiteral("%.2e") : QStringLiteral("%.3g"));
  left->setLabelFormat(QStringLiteral("%.3g"));
}

// -- Exports ----------------------------------------------------------------------------------

TChartData TfrmPlot::Data() const {
  TChartData data;
  data.ResultKind = plotKind_;
  data.Title = chartTitle_.toStdString();
  data.BottomAxisTitle = bottomTitle_.toStdString();
  data.LeftAxisTitle = leftTitle_.toStdString();
  // Only the shown series are exported, in onChart_ order.
  for (int i : onChart_) data.Series.push_back(all_[static_cast<std::size_t>(i)].Series);
  return data;
}

QString TfrmPlot::Title() const {
  return chartTitle_;
}

QImage TfrmPlot::Picture() {
  if (Showing3D()) return surface_->Picture();
  QWidget* view = CurrentView();
  // A hidden or very narrow view is first resized to 800×560 so the picture is not tiny.
  if (view->size().width() < 50 || !isVisible()) view->resize(800, 560);
  return view->grab().toImage();
}

QImage TfrmPlot::FramePicture() {
  QImage picture = grab().toImage();
  if (Showing3D()) {
    QPainter painter(&picture);
    // The surface's own picture is drawn over the grab at its place in the frame, scaled by the
    // image's device pixel ratio.
    const QPoint at = surface_->mapTo(this, QPoint(0, 0)) * picture.devicePixelRatio();
    painter.drawImage(at, surface_->Picture());
  }
  return picture;
}

bool TfrmPlot::SavePicture(const QString& path) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves any earlier file in place.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    QWidget* view = CurrentView();
    if (view->size().width() < 50 || !isVisible()) view->resize(800, 560);
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(view->size());
    generator.setViewBox(QRect(QPoint(0, 0), view->size()));
    generator.setTitle(chartTitle_);
    QPainter painter(&generator);
    // The 3D view goes into the SVG as a bitmap; the other views are rendered as drawing commands.
    if (Showing3D()) {
      painter.drawImage(QPoint(0, 0), surface_->Picture());
    } else {
      view->render(&painter);
    }
    painter.end();
  } else if (!Picture().save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void TfrmPlot::CopyGraphToClipboard() {
  QApplication::clipboard()->setImage(Picture());
}

bool TfrmPlot::CopyDataToWorkbook() {
  const bool copied = sink_ && sink_(Data());
  copyData_->setEnabled(static_cast<bool>(sink_) && (copied || !sink_));
  return copied;
}

std::string TfrmPlot::DataCsvText() const {
  TMemorySheet sheet;
  WriteChartData(sheet, Data());
  return RangeToDelimitedText(sheet, ',');
}

bool TfrmPlot::SaveDataCsv(const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = DataCsvText();
  // A short write cancels the save, so no partial CSV replaces the target.
  if (file.write(text.data(), static_cast<qint64>(text.size())) !=
      static_cast<qint64>(text.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void TfrmPlot::ShowContextMenu(const QPoint& position) {
  // Copying data to a workbook is offered only when a sink is set.
  copyData_->setEnabled(static_cast<bool>(sink_));
  popup_->popup(position);
}

void TfrmPlot::SavePictureDialog() {
  QString selected;
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Save picture"), QString(),
                                   tr("PNG picture (*.png);;SVG drawing (*.svg)"), &selected);
  if (path.isEmpty()) return;
  QString target = path;
  // A name without .png or .svg gets the extension of the chosen filter, and PNG is the default.
  if (!target.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) &&
      !target.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    target +=
        selected.contains(QLatin1String("svg")) ? QStringLiteral(".svg") : QStringLiteral(".png");
  }
  if (!SavePicture(target))
    ShowMessage(tr("Cannot write the picture %1").arg(target).toStdString());
}

void TfrmPlot::SaveDataDialog() {
  QString path = QFileDialog::getSaveFileName(this, tr("Save data"), QString(),
                                              tr("Comma-separated values (*.csv)"));
  if (path.isEmpty()) return;
  if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
  if (!SaveDataCsv(path)) ShowMessage(tr("Cannot write the data file %1").arg(path).toStdString());
}

}  // namespace sarvenna

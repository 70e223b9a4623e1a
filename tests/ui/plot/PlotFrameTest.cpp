/*
 * Tests for the chart frame TfrmPlot, run against the results of the demonstration document's
 * current scenario. The fixture unpacks that scenario, requires it to hold results, and binds the
 * document to a sized frame. KindCases pairs each result kind with a function that builds the
 * expected series directly from the scenario. ExpectSameSeries compares these with the frame's
 * Data(), looking at titles, point counts and both end points. Further tests cover moving the
 * colour cut, clicking series, model plots, PNG, SVG and CSV export, the workbook sink, a frame
 * without a document, help contexts and the 3D view.
 */
#include "ui/plot/PlotFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/MemorySheet.h"
#include "numerics/NumberFormat.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "statistics/DataVectors.h"
#include "sheets/Workbook.h"

namespace sarvenna {
namespace {

class PlotFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    document_ = LoadModelFile(SARVENNA_DEMO_PATH);
    scenario_ = document_->CurrentScenarioRecord();
    // A packed scenario must be unpacked before its results can be read, so HasResults is checked
    // afterwards.
    if (scenario_->Packed()) scenario_->Unpack();
    ASSERT_TRUE(scenario_->HasResults()) << "the demonstration file holds results";
    frame_.resize(900, 600);
    frame_.SetDocument(document_.get());
  }

  std::unique_ptr<TOrvelCatchEffort> document_;
  TScenario* scenario_ = nullptr;
  // A fresh frame is built with each fixture, so no test sees another's selections or handlers.
  TfrmPlot frame_;
};

// Only the two end points of each series are compared, along with the series count, the titles and
// the point counts; an empty series is checked by size alone.
void ExpectSameSeries(const std::vector<TChartSeries>& got, const std::vector<TChartSeries>& want,
                      const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t s = 0; s < want.size(); ++s) {
    EXPECT_EQ(got[s].Title, want[s].Title) << what << " series " << s;
    ASSERT_EQ(got[s].Points.size(), want[s].Points.size()) << what << " series " << s;
    if (want[s].Points.empty()) continue;
    // For a one-point series both indices are 0; size() - 1 cannot underflow because empty series
    // were skipped above.
    for (const std::size_t k : {std::size_t{0}, want[s].Points.size() - 1}) {
      EXPECT_DOUBLE_EQ(got[s].Points[k].X, want[s].Points[k].X)
          << what << " series " << s << " point " << k;
      EXPECT_DOUBLE_EQ(got[s].Points[k].Y, want[s].Points[k].Y)
          << what << " series " << s << " point " << k;
      EXPECT_EQ(got[s].Points[k].Colour, want[s].Points[k].Colour) << what << " series " << s;
    }
  }
}

// Index of the first point whose colour differs from the first point's; the point count
// when there is none.
std::size_t ColourSplit(const TChartSeries& series) {
  // An empty or single-point series never enters the loop and returns its size, 0 or 1, without
  // reading past the points.
  for (std::size_t i = 1; i < series.Points.size(); ++i) {
    if (series.Points[i].Colour != series.Points[0].Colour) return i;
  }
  return series.Points.size();
}

// Each result kind with the series the document says it shows.
struct TKindCase {
  int Kind;
  std::function<std::vector<TChartSeries>(TOrvelCatchEffort&, TScenario&)> Expected;
};

// With cut set, points below at take the below colour and the rest take the above colour;
// otherwise the kernel's quantile bands are drawn. The single-space title matches the frame's
// title for these kinds.
std::vector<TChartSeries> ReferenceSeries(TScenario& scenario, int k, bool cut, int below,
                                          int above, double at) {
  // The kernel is held by value, so plotting from it does not touch the scenario's own kernel.
  TWeightedNormalKernel kernel = scenario.ReferenceKernel(k);
  TChartSeries series;
  series.Title = " ";
  if (cut)
    kernel.PlotCut(series, below, above, at);
  else
    kernel.PlotQuantileBands(series);
  return {series};
}

const std::vector<TKindCase>& KindCases() {
  // Built once on first use and shared by every test that loops over the kinds.
  static const std::vector<TKindCase> cases = {
      {0,
       [](TOrvelCatchEffort&, TScenario& s) {
         auto levels = s.LevelSeries();
         return std::vector<TChartSeries>(levels.begin(), levels.end());
       }},
      {1,
       [](TOrvelCatchEffort&, TScenario& s) {
         auto periods = s.ProjectionSeries();
         // Projection series are expected in reverse of the scenario's order.
         return std::vector<TChartSeries>(periods.rbegin(), periods.rend());
       }},
      {2,
       [](TOrvelCatchEffort&, TScenario& s) {
         std::vector<TChartSeries> lines;
         // Only the first row of the preference projection is used. Control level i has the
         // current preference at t = 0, then row entries 5i to 5i+4 at t = 1 to 5; for example
         // level 1 reads row[5] to row[9].
         const auto& row = (*s.PreferenceProjection)[0];
         for (int i = 0; i <= s.Increments(); ++i) {
           TChartSeries line;
           line.Title = FormatGeneral(s.ControlLevels()[static_cast<std::size_t>(i)], 5);
           line.AddPoint(0, s.CurrentPreference[0], kSeriesOwnColour);
           for (int t = 1; t <= 5; ++t)
             line.AddPoint(t, row[static_cast<std::size_t>(5 * i + t - 1)], kSeriesOwnColour);
           lines.push_back(line);
         }
         return lines;
       }},
      {3,
       [](TOrvelCatchEffort&, TScenario& s) {
         // The limit state is a percentage, so 30 cuts the curve at 0.3.
         return ReferenceSeries(s, 0, true, kOutsideColour, kInsideColour, s.LimitState() / 100.0);
       }},
      {4, [](TOrvelCatchEffort&, TScenario& s) { return ReferenceSeries(s, 9, false, 0, 0, 0); }},
      {5, [](TOrvelCatchEffort&, TScenario& s) { return ReferenceSeries(s, 8, false, 0, 0, 0); }},
      {6, [](TOrvelCatchEffort&, TScenario& s) { return ReferenceSeries(s, 1, false, 0, 0, 0); }},
      {7,
       [](TOrvelCatchEffort&, TScenario& s) {
         return ReferenceSeries(s, 2, true, kOutsideColour, kInsideColour, 1);
       }},
      {8, [](TOrvelCatchEffort&, TScenario& s) { return ReferenceSeries(s, 3, false, 0, 0, 0); }},
      {9,
       [](TOrvelCatchEffort&, TScenario& s) {
         // Here the inside and outside colours are swapped compared with kinds 3 and 7, and the
         // cut is at 1.
         return ReferenceSeries(s, 4, true, kInsideColour, kOutsideColour, 1);
       }},
      {10, [](TOrvelCatchEffort&, TScenario& s) { return ReferenceSeries(s, 5, false, 0, 0, 0); }},
      {11, [](TOrvelCatchEffort&, TScenario& s) { return ReferenceSeries(s, 6, false, 0, 0, 0); }},
      {12,
       [](TOrvelCatchEffort&, TScenario& s) {
         return ReferenceSeries(s, 7, true, kInsideColour, kOutsideColour, 1);
       }},
      {13,
       [](TOrvelCatchEffort&, TScenario& s) {
         TChartSeries curve;
         curve.Title = " ";
         s.FillProbabilityCurve(curve);
         return std::vector<TChartSeries>{curve};
       }},
      {14,
       [](TOrvelCatchEffort&, TScenario& s) {
         auto lines = s.PreferenceSeries();
         return std::vector<TChartSeries>(lines.begin(), lines.end());
       }},
  };
  return cases;
}

TEST_F(PlotFrameTest, EveryResultKindShowsTheScenariosSeriesWithTitlesAndEnds) {
  for (const TKindCase& c : KindCases()) {
    SCOPED_TRACE("kind " + std::to_string(c.Kind));
    ASSERT_TRUE(frame_.ShowKind(c.Kind));
    EXPECT_EQ(frame_.PlotKind(), c.Kind);
    // The frame's title must be the description listed in ResultKinds for that kind.
    EXPECT_EQ(frame_.Title().toStdString(),
              ResultKinds[static_cast<std::size_t>(c.Kind)].description);
    const TChartData data = frame_.Data();
    EXPECT_EQ(data.ResultKind, c.Kind);
    EXPECT_FALSE(data.BottomAxisTitle.empty());
    EXPECT_FALSE(data.LeftAxisTitle.empty());
    ExpectSameSeries(data.Series, c.Expected(*document_, *scenario_),
                     "kind " + std::to_string(c.Kind));
    EXPECT_FALSE(frame_.Chart()->series().isEmpty());
    // Only kinds 3 to 12 show the x-axis panel and the summary; isVisibleTo tests this relative to
    // the frame, so the window need not be on screen.
    const bool reference = c.Kind >= 3 && c.Kind <= 12;
    EXPECT_EQ(frame_.XAxisPanel()->isVisibleTo(&frame_), reference);
    EXPECT_EQ(frame_.SummaryLabel()->isVisibleTo(&frame_), reference);
  }
}

TEST_F(PlotFrameTest, ReferencePointPanelShowsTheKernelsRangeAndSummary) {
  frame_.ShowKind(6);  // MSY, kernel 1
  const TWeightedNormalKernel& kernel = scenario_->ReferenceKernel(1);
  EXPECT_EQ(frame_.ReferenceKind(), 1);
  EXPECT_NEAR(frame_.XMinimumBox()->value(), kernel.EffectiveLower(), 0.005);
  EXPECT_NEAR(frame_.XMaximumBox()->value(), kernel.EffectiveUpper(), 0.005);
  EXPECT_EQ(frame_.SummaryLabel()->text().toStdString(), kernel.SummaryText());
  EXPECT_EQ(frame_.LogScaleBox()->isChecked(), kernel.LogScale());
  EXPECT_NE(frame_.BottomTitle().indexOf("MSY ("), -1) << frame_.BottomTitle().toStdString();
  // Raising the minimum raises the smallest maximum the box accepts.
  frame_.XMinimumBox()->setValue(5);
  // The maximum box refuses anything below the minimum plus 0.01, so a minimum of 5 gives 5.01;
  // the change also enables Apply.
  EXPECT_DOUBLE_EQ(frame_.XMaximumBox()->minimum(), 5.01);
  EXPECT_TRUE(frame_.ApplyAction()->isEnabled());
}

TEST_F(PlotFrameTest, ResourceStateCutMovesWithTheLimitState) {
  std::vector<std::size_t> splits;
  // As the limit state rises, the first point of the new colour must move further along the curve.
  for (const int limit : {20, 50, 80}) {
    document_->SetLimitState(limit);
    frame_.ShowKind(3);
    const TChartData data = frame_.Data();
    ASSERT_EQ(data.Series.size(), 1u);
    const TChartSeries& series = data.Series[0];
    const std::size_t split = ColourSplit(series);
    ASSERT_LT(split, series.Points.size()) << "limit " << limit;
    // The colour changes at the first node at or beyond the limit state.
    EXPECT_GE(series.Points[split].X, limit / 100.0 - 1e-12) << "limit " << limit;
    EXPECT_LT(series.Points[split - 1].X, limit / 100.0) << "limit " << limit;
    splits.push_back(split);
  }
  // The split indices must rise strictly from one limit state to the next.
  EXPECT_LT(splits[0], splits[1]);
  EXPECT_LT(splits[1], splits[2]);
}

// Moving the cut from 0.3 to 0.6 must move the colour change to a later point, with the first mark
// at that same index.
TEST_F(PlotFrameTest, DraggingTheCutRecoloursTheDistribution) {
  document_->SetLimitState(30);
  frame_.ShowKind(3);
  const std::size_t before = ColourSplit(frame_.Data().Series[0]);
  frame_.MoveCutTo(0.6);
  const TChartSeries moved = frame_.Data().Series[0];
  const std::size_t after = ColourSplit(moved);
  EXPECT_GT(after, before);
  EXPECT_GE(moved.Points[after].X, 0.6 - 1e-12);
  ASSERT_FALSE(moved.Marks.empty());
  EXPECT_EQ(moved.Marks.front().Index, static_cast<int>(after));
}

// A click shows only the clicked level; a second click on the same index brings all the levels
// back.
TEST_F(PlotFrameTest, ClickingALevelShowsItAloneAndTheNextClickBringsAllBack) {
  frame_.ShowKind(0);
  const std::size_t levels = frame_.Data().Series.size();
  ASSERT_GE(levels, 3u);
  frame_.ClickSeries(2);
  ASSERT_EQ(frame_.Data().Series.size(), 1u);
  EXPECT_EQ(frame_.Data().Series[0].Title, scenario_->LevelSeries()[2].Title);
  frame_.ClickSeries(2);
  EXPECT_EQ(frame_.Data().Series.size(), levels);
}

// Every level has one mark at index LevelsBelowLimit, labelled with its overfishing probability to
// two decimals, so 0.1234 shows as "0.12".
TEST_F(PlotFrameTest, LevelMarksShowTheProbabilityOfOverfishingAtTheLimit) {
  frame_.ShowKind(0);
  const auto series = frame_.Data().Series;
  for (std::size_t i = 0; i < series.size(); ++i) {
    ASSERT_EQ(series[i].Marks.size(), 1u) << "level " << i;
    EXPECT_EQ(series[i].Marks[0].Index, scenario_->LevelsBelowLimit());
    EXPECT_EQ(series[i].Marks[0].Text,
              QString::number(scenario_->OverfishingProbability()[i], 'f', 2).toStdString());
  }
}

TEST_F(PlotFrameTest, ClickingAFishersPreferenceLineSelectsThatFisher) {
  // The mean score and three fishers' scores.
  scenario_->ResizePreferenceSeries(4);
  frame_.ShowKind(14);
  int selected = -1;
  frame_.SetFisherHandler([&](int number) { selected = number; });
  ASSERT_GE(frame_.Data().Series.size(), 3u);
  frame_.ClickSeries(2);
  EXPECT_EQ(selected, 2);
}

// Entry 0 of the chooser is "All Fishers"; entry 1 gives the row of the projection table as its
// item data.
TEST_F(PlotFrameTest, FisherChooserShowsThatFishersRowOfThePreferenceProjection) {
  document_->SetUseFisherPreferences(true);
  frame_.ShowKind(2);
  QComboBox* chooser = frame_.SecondVariableBox();
  ASSERT_GE(chooser->count(), 2);
  EXPECT_EQ(chooser->itemText(0).toStdString(), "All Fishers");
  chooser->setCurrentIndex(1);
  const int row = chooser->currentData().toInt();
  const auto& table = *scenario_->PreferenceProjection;
  const auto series = frame_.Data().Series;
  // When that row is missing or empty, every line must be empty and the test ends here.
  if (row >= static_cast<int>(table.size()) || table[static_cast<std::size_t>(row)].empty()) {
    for (const auto& line : series) EXPECT_TRUE(line.Points.empty());
    return;
  }
  ASSERT_EQ(series[1].Points.size(), 6u);
  EXPECT_DOUBLE_EQ(series[1].Points[0].Y,
                   scenario_->CurrentPreference[static_cast<std::size_t>(row)]);
  EXPECT_DOUBLE_EQ(series[1].Points[5].Y, table[static_cast<std::size_t>(row)][9]);
}

TEST_F(PlotFrameTest, ModelPlotsDrawObservedExpectedLinesAndDensities) {
  TDataVector observed(4);
  observed.SetName("Catch");
  TVector expected(4);
  for (int i = 0; i < 4; ++i) {
    observed[i] = 10.0 + i;
    expected[i] = 9.5 + i;
  }
  frame_.PlotObservedExpected(observed, expected);
  TChartData data = frame_.Data();
  // Expected is drawn first and Observed second, and the left axis takes the observed vector's
  // name.
  EXPECT_EQ(data.ResultKind, 16);
  ASSERT_EQ(data.Series.size(), 2u);
  EXPECT_EQ(data.Series[0].Title, "Expected");
  EXPECT_EQ(data.Series[1].Title, "Observed");
  EXPECT_DOUBLE_EQ(data.Series[1].Points[3].Y, 13.0);
  EXPECT_EQ(data.LeftAxisTitle, "Catch");

  // The first PlotLine replaces the observed and expected series, and the second adds to it, so
  // two lines follow.
  frame_.PlotLine(expected, "first");
  frame_.PlotLine(observed, "second");
  data = frame_.Data();
  EXPECT_EQ(data.ResultKind, 18);
  ASSERT_EQ(data.Series.size(), 2u);
  EXPECT_EQ(data.Series[1].Title, "second");

  // A density plot has a frequency series and a PDF curve of 64 points.
  TKernelPDF* model = document_->ProbabilityModels().Member(0);
  ASSERT_NE(model, nullptr);
  frame_.PlotDensity(model);
  data = frame_.Data();
  EXPECT_EQ(data.ResultKind, 17);
  ASSERT_EQ(data.Series.size(), 2u);
  const std::string name = model->PlotVariableName(0);
  EXPECT_EQ(data.Series[0].Title, name + " frequency");
  EXPECT_EQ(data.Series[1].Title, name + " PDF");
  EXPECT_EQ(data.Series[1].Points.size(), 64u);
  // The second chooser lists "None" and the other parameters.
  EXPECT_EQ(frame_.SecondVariableBox()->count(), static_cast<int>(model->Values().size()));

  // Two variables: one slice per grid value of the first, drawn as a heat map here.
  frame_.SetPlotVariables(0, 1);
  data = frame_.Data();
  // 64 slices of 64 points each; the frame asks for depth but is not showing the 3D view.
  ASSERT_EQ(data.Series.size(), 64u);
  EXPECT_EQ(data.Series[0].Points.size(), 64u);
  EXPECT_TRUE(frame_.WantsDepth());
  EXPECT_FALSE(frame_.Showing3D());
}

TEST_F(PlotFrameTest, OffscreenHasNoThreeDAndStacksAreDrawnIn2D) {
  // These checks assume the offscreen platform, where no 3D view can be made.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  EXPECT_FALSE(TfrmPlot::ThreeDAvailable());
  // Kinds 0 to 2 ask for depth but fall back to 2D, and a picture can still be taken.
  for (const int kind : {0, 1, 2}) {
    frame_.ShowKind(kind);
    EXPECT_TRUE(frame_.WantsDepth());
    EXPECT_FALSE(frame_.Showing3D());
    EXPECT_FALSE(frame_.Picture().isNull()) << "kind " << kind;
  }
}

TEST_F(PlotFrameTest, PicturesAreWrittenAsPngAndSvgThatOtherReadersOpen) {
  QTemporaryDir folder;
  for (const int kind : {0, 3, 13}) {
    frame_.ShowKind(kind);
    const QString png = folder.filePath(QStringLiteral("chart%1.png").arg(kind));
    // The PNG must load in QImage, and the SVG must parse to its end in QXmlStreamReader with an
    // svg element and no error.
    ASSERT_TRUE(frame_.SavePicture(png));
    const QImage image(png);
    ASSERT_FALSE(image.isNull()) << "kind " << kind;
    EXPECT_GT(image.width(), 100);

    const QString svg = folder.filePath(QStringLiteral("chart%1.svg").arg(kind));
    ASSERT_TRUE(frame_.SavePicture(svg));
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    bool sawSvg = false;
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement() && xml.name() == QLatin1String("svg")) sawSvg = true;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(sawSvg);
  }
  // Saving into a folder that does not exist fails instead of creating the folder.
  EXPECT_FALSE(frame_.SavePicture(folder.filePath(QStringLiteral("missing/chart.png"))));
}

// The CSV the frame writes, read back through the workbook import, must match cell by cell what
// WriteChartData puts in a memory sheet; both sheets count rows and columns from 1.
TEST_F(PlotFrameTest, CsvDataReadsBackThroughTheWorkbookImportAsTheSheetExport) {
  QTemporaryDir folder;
  for (const int kind : {1, 7, 14}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    frame_.ShowKind(kind);
    const QString path = folder.filePath(QStringLiteral("data%1.csv").arg(kind));
    ASSERT_TRUE(frame_.SaveDataCsv(path));
    TWorkbook workbook;
    const TWorkbookSheet& imported = workbook.ImportCsvFile(path.toStdString());
    TMemorySheet sheet;
    WriteChartData(sheet, frame_.Data());
    ASSERT_EQ(imported.RowCount(), sheet.RowCount());
    ASSERT_EQ(imported.ColumnCount(), sheet.ColumnCount());
    for (int row = 1; row <= sheet.RowCount(); ++row) {
      for (int column = 1; column <= sheet.ColumnCount(); ++column) {
        const TCellValue want = sheet.Cell(row, column);
        const TCellValue got = imported.Cell(row, column);
        if (want.IsNumber()) {
          ASSERT_TRUE(got.IsNumber()) << row << "," << column;
          // The tolerance is relative to the expected value, so 2.5 allows 2.5e-13; the 1e-300
          // term keeps it above zero when the expected value is 0.
          EXPECT_NEAR(got.Number, want.Number, 1e-13 * std::abs(want.Number) + 1e-300)
              << row << "," << column;
        } else {
          EXPECT_EQ(got.AsText(), want.AsText()) << row << "," << column;
        }
      }
    }
  }
}

TEST_F(PlotFrameTest, WorkbookExportGoesThroughTheSinkWithTheChartsData) {
  frame_.ShowKind(13);
  // With no sink set, copying to a workbook reports failure.
  EXPECT_FALSE(frame_.CopyDataToWorkbook()) << "no workbook linked";
  TChartData received;
  frame_.SetChartDataSink([&](const TChartData& data) {
    received = data;
    return true;
  });
  // The result is the sink's own return value, and the sink receives the whole chart data.
  EXPECT_TRUE(frame_.CopyDataToWorkbook());
  EXPECT_EQ(received.ResultKind, 13);
  ASSERT_EQ(received.Series.size(), 1u);
  EXPECT_EQ(received.Series[0].Points.size(), frame_.Data().Series[0].Points.size());
}

TEST(PlotFrameWithoutDocumentTest, ResultKindsAreRefusedAndTheChartStaysEmpty) {
  TfrmPlot frame;
  // Without a document every kind is refused, including the out-of-range 15, 19 and -1, and no
  // series appear.
  for (const int kind : {0, 13, 15, 19, -1}) {
    EXPECT_FALSE(frame.ShowKind(kind)) << kind;
    EXPECT_TRUE(frame.Data().Series.empty());
  }
}

TEST(PlotHelpContextTest, KindsMapToTheirHelpTopics) {
  const std::vector<std::pair<int, int>> cases = {{0, 8200},  {2, 8225},  {3, 8250},  {5, 8255},
                                                  {10, 8260}, {12, 8270}, {13, 8300}, {14, 8100},
                                                  {15, 4500}, {16, 5600}, {17, 5650}, {18, 4500}};
  // Some kinds share a topic; 15 and 18 map to the same context.
  for (const auto& [kind, context] : cases) EXPECT_EQ(PlotHelpContext(kind), context) << kind;
}

// Under a virtual X display (xvfb-run) the stacks are drawn in 3D.
TEST_F(PlotFrameTest, ThreeDViewShowsStacksWhereOpenGLWorks) {
  // Skipped wherever no 3D view can be made, such as the offscreen platform.
  if (!TfrmPlot::ThreeDAvailable()) GTEST_SKIP() << "no OpenGL context on this platform";
  frame_.show();
  frame_.ShowKind(0);
  EXPECT_TRUE(frame_.Showing3D());
  // The 3D view still reports one series per level in Data().
  EXPECT_EQ(frame_.Data().Series.size(), scenario_->LevelSeries().size());
  const QImage picture = frame_.Picture();
  EXPECT_FALSE(picture.isNull());
  // Turning the 3D preference off switches the frame back to 2D drawing.
  frame_.SetPrefer3D(false);
  EXPECT_FALSE(frame_.Showing3D());
}

}  // namespace
}  // namespace sarvenna

// sarvenna-screenshot: starts the main window as the program does (optionally on a model
// file), shows one of its screens, lets it lay itself out and saves a picture of it, for
// documentation and for checking layouts on a virtual display (xvfb-run) or the offscreen
// platform.
//   sarvenna-screenshot [--screen NAME] [--plot KIND] [--run] [--seed N] picture.png [model.pfa]
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QImage>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"
#include "probability/KernelPDFList.h"
#include "ui/main/MainWindow.h"
#include "ui/analysis/AnalysisScreen.h"
#include "ui/analysis/ControlScreen.h"
#include "ui/analysis/SummaryWindow.h"
#include "ui/models/ModelScreens.h"
#include "ui/plot/PlotFrame.h"
#include "ui/preferences/DemographicWindow.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/probability/ProbabilityScreen.h"
#include "ui/widgets/CoreServices.h"
#include "ui/wizard/NewModelWizard.h"
#include "ui/workbook/WorkbookWindow.h"

namespace sarvenna {
namespace {

constexpr const char* kUsage =
    "Usage: sarvenna-screenshot [--screen NAME] [--plot KIND] [--run] [--seed N] picture.png [model.pfa]\n"
    "  --run runs the current scenario's analysis first (seeded with --seed N).\n";

// A screen the tool can show: it makes the screen visible and returns the widget to
// picture. Screens that host the plot frame also return it, so --plot can choose the kind.
struct TScreen {
  const char* Name;
  std::function<QWidget*(TfmMain& main)> Show;
  std::function<TfrmPlot*(QWidget* screen)> Plot;
};

// The picture of a shown screen: its plot frame's own picture (which holds a 3D view), or
// the widget's grab.
QImage PictureOf(const TScreen& screen, QWidget* shown) {
  if (screen.Plot && screen.Plot(shown) == shown) return screen.Plot(shown)->FramePicture();
  return shown->grab().toImage();
}

// A model screen, kept by the main window; null when the model file has none.
QWidget* ShowModelScreen(TfmMain& main, const QString& name) {
  std::unique_ptr<QWidget> screen = CreateModelScreen(name, main.Document());
  if (!screen) return nullptr;
  QWidget* shown = screen.release();
  shown->setParent(&main, Qt::Window);
  shown->show();
  return shown;
}

const std::vector<TScreen>& Screens() {
  static const std::vector<TScreen> screens = {
      {"main", [](TfmMain& main) -> QWidget* { return &main; }, {}},
      {"workbook",
       [](TfmMain& main) -> QWidget* {
         main.OpenExcel();
         return main.WorkbookWindow();
       },
       {}},
      {"preferences",
       [](TfmMain& main) -> QWidget* {
         main.EditPrefer();
         // The fisher's ranked cards and fitted utility.
         main.PreferencesWindow()->Pages()->setCurrentIndex(1);
         return main.PreferencesWindow();
       },
       {}},
      {"demographic",
       [](TfmMain& main) -> QWidget* {
         TfmDemographic* screen = main.DemographicWindow();
         screen->show();
         // The level most fishers prefer to the current control.
         const auto& prefer = screen->PreferCount();
         const auto most = std::max_element(prefer.begin(), prefer.end());
         if (most != prefer.end()) screen->LevelSlider()->setValue(int(most - prefer.begin()));
         return screen;
       },
       {}},
      // Step 3: the probability models of the model file, every entry expanded.
      {"probability",
       [](TfmMain& main) -> QWidget* {
         main.EditProbability();
         TfmProbabAssess* screen = main.ProbabilityScreen();
         if (screen) screen->Tree()->expandAll();
         return screen;
       },
       [](QWidget* screen) { return static_cast<TfmProbabAssess*>(screen)->Plot(); }},
      // The new model wizard at its graph page: the template's total catch and gillnet
      // effort and catch (copied side by side, as the wizard reads a pair) fitted.
      {"wizard",
       [](TfmMain& main) -> QWidget* {
         main.OpenExcel();
         TWorkbook& workbook = main.Workbook();
         const int sheetIndex = workbook.IndexOfSheet("Catch and Effort");
         if (sheetIndex < 0) return nullptr;
         workbook.SetActiveIndex(sheetIndex);
         TWorkbookSheet& sheet = workbook.ActiveSheet();
         for (int row = 1; row <= 11; ++row) {
           sheet.SetCell(row, 10, sheet.Cell(row, 1));
           sheet.SetCell(row, 11, sheet.Cell(row, 4));
         }
         main.EditProbability();
         TfmProbabAssess* screen = main.ProbabilityScreen();
         if (!screen) return nullptr;
         screen->ExpertNewModel();
         TfmAssistProbModel* wizard = screen->Wizard();
         wizard->PopModelChoice()->button(TfmAssistProbModel::rtCatchEffort)->click();
         wizard->Next();
         sheet.SetSelection({1, 3, 11, 1});
         wizard->LoadExcel();
         wizard->Next();
         wizard->IndexTypeChoice()->button(0)->click();
         sheet.SetSelection({1, 10, 11, 2});
         wizard->LoadExcel();
         wizard->Next();
         wizard->AnotherIndexChoice()->button(1)->click();
         wizard->Next();
         return wizard;
       },
       {}},
      // The catch-and-effort model's screens of the model file.
      {"grid", [](TfmMain& main) { return ShowModelScreen(main, QStringLiteral("grid")); }, {}},
      {"editor", [](TfmMain& main) { return ShowModelScreen(main, QStringLiteral("editor")); }, {}},
      {"kernel", [](TfmMain& main) { return ShowModelScreen(main, QStringLiteral("kernel")); }, {}},
      {"controls",
       [](TfmMain& main) -> QWidget* {
         main.EditControl();
         return &main.ControlScreen();
       },
       {}},
      {"analysis",
       [](TfmMain& main) -> QWidget* {
         main.ShowAnalysis();
         return &main.AnalysisScreen();
       },
       [](QWidget* screen) { return static_cast<TfmAnalysis*>(screen)->Plot(); }},
      // The summary window; its text also goes to standard output.
      {"summary",
       [](TfmMain& main) -> QWidget* {
         main.ShowSummary();
         std::cout << main.SummaryWindow().Text().toStdString();
         return &main.SummaryWindow();
       },
       {}},
      // The plot frame on its own, on the document's current scenario.
      {"plot",
       [](TfmMain& main) -> QWidget* {
         auto* frame = new TfrmPlot(&main);
         frame->setWindowFlag(Qt::Window);
         frame->SetDocument(&main.Document());
         frame->resize(900, 600);
         frame->show();
         return frame;
       },
       [](QWidget* screen) { return static_cast<TfrmPlot*>(screen); }},
  };
  return screens;
}

const TScreen* FindScreen(const std::string& name) {
  for (const TScreen& screen : Screens()) {
    if (name == screen.Name) return &screen;
  }
  return nullptr;
}

// The first entry of the tree of that kind, depth first; null when there is none.
QTreeWidgetItem* FirstOfKind(QTreeWidget* tree, int kind) {
  const std::function<QTreeWidgetItem*(QTreeWidgetItem*)> visit =
      [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
    if (TfmProbabAssess::KindOf(item) == kind) return item;
    for (int i = 0; i < item->childCount(); ++i)
      if (QTreeWidgetItem* found = visit(item->child(i))) return found;
    return nullptr;
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* found = visit(tree->topLevelItem(i))) return found;
  return nullptr;
}

int KindOfParent(const QTreeWidgetItem* item) {
  return TfmProbabAssess::KindOf(item ? item->parent() : nullptr);
}

// The probability models screen plots through its own actions: the density of the first
// probability model, or observed against expected of the first linear model.
bool ShowModelPlot(TfmProbabAssess& screen, int kind, std::string& why) {
  const bool density = kind == pkDensity;
  if (!density && kind != pkObservedExpected) {
    why = "plot kind " + std::to_string(kind) + " is not available on this screen";
    return false;
  }
  QTreeWidgetItem* item = FirstOfKind(screen.Tree(), density ? nkIncluded : nkLinear);
  if (!item && density) item = FirstOfKind(screen.Tree(), nkExcluded);
  if (!item) {
    why = density ? "the assessment has no probability model to plot"
                  : "the assessment has no linear model to plot";
    return false;
  }
  if (density) {
    screen.Tree()->setCurrentItem(item);
    screen.PlotKernel();
  } else {
    // A model file keeps no fitted values: the stock above the model is fitted first,
    // which fits its models at the best point.
    if (KindOfParent(item) == nkStock) {
      screen.Tree()->setCurrentItem(item->parent());
      screen.FitModel();
    }
    screen.Tree()->setCurrentItem(FirstOfKind(screen.Tree(), nkLinear));
    screen.PlotObsExp();
  }
  if (screen.Plot()->PlotKind() != kind) {
    why = "the screen could not plot kind " + std::to_string(kind);
    return false;
  }
  return true;
}

// Shows kind on the frame. The model plots need a model screen's data; of them only the
// density of the first probability model can be shown here.
bool ShowPlotKind(TfrmPlot& frame, TOrvelCatchEffort& document, int kind, std::string& why) {
  if (kind >= 0 && kind <= pkPreference) {
    if (!document.CurrentScenarioRecord() || !document.CurrentScenarioRecord()->HasResults()) {
      why = "the assessment has no analysis results to plot";
      return false;
    }
    return frame.ShowKind(kind);
  }
  if (kind == pkDensity) {
    if (document.ProbabilityModels().ModelCount() == 0) {
      why = "the assessment has no probability model to plot";
      return false;
    }
    frame.PlotDensity(document.ProbabilityModels().Member(0));
    return true;
  }
  why = "plot kind " + std::to_string(kind) + " is not available on this screen";
  return false;
}

int Fail(const std::string& message) {
  std::cerr << "sarvenna-screenshot: " << message << '\n';
  return 1;
}

}  // namespace
}  // namespace sarvenna

int main(int argc, char** argv) {
  using namespace sarvenna;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sarvenna"));
  QApplication::setOrganizationName(QStringLiteral("Korvane"));
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();

  std::string screenName;
  std::optional<int> plotKind;
  std::optional<long long> seed;
  bool runFirst = false;  // --run: the current scenario's analysis before the picture
  QStringList files;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const bool valued = argument == "--screen" || argument == "--plot" || argument == "--seed";
    if (argument == "--run") {
      runFirst = true;
      continue;
    }
    if (valued && i + 1 >= arguments.size()) {
      std::cerr << argument.toStdString() << " needs a value\n" << kUsage;
      return 2;
    }
    if (argument == "--screen") {
      screenName = arguments[++i].toStdString();
    } else if (argument == "--plot") {
      const auto kind = TryStrToInt(arguments[++i].toStdString());
      if (!kind || *kind < 0 || *kind >= kResultKindCount) {
        return Fail("plot kind " + arguments[i].toStdString() + " is not a result kind (0 to " +
                    std::to_string(kResultKindCount - 1) + ")");
      }
      plotKind = static_cast<int>(*kind);
    } else if (argument == "--seed") {
      seed = TryStrToInt(arguments[++i].toStdString());
      if (!seed || *seed < 0) {
        std::cerr << "--seed needs a non-negative integer\n" << kUsage;
        return 2;
      }
    } else if (argument.startsWith("--")) {
      std::cerr << "Unknown option " << argument.toStdString() << '\n' << kUsage;
      return 2;
    } else {
      files << argument;
    }
  }
  if (files.isEmpty() || files.size() > 2) {
    std::cerr << kUsage;
    return 2;
  }
  if (screenName.empty()) screenName = plotKind ? "plot" : "main";
  const TScreen* screen = FindScreen(screenName);
  if (!screen) {
    std::string names;
    for (const TScreen& each : Screens())
      names += std::string(names.empty() ? "" : ", ") + each.Name;
    return Fail("screen '" + screenName + "' is not available (available: " + names + ")");
  }
  if (plotKind && !screen->Plot) return Fail("screen '" + screenName + "' shows no plots");
  if (seed) GlobalRan().SetSeed(static_cast<std::uint64_t>(*seed));

  const QString picture = files.takeFirst();
  ReadStartupSettings(TQtSettingsReader());
  SetMessageSink([](const std::string& message) { std::cerr << message << '\n'; });
  TfmMain window(files);
  // Quitting closes the window, which would ask whether to save.
  window.SetQuestionHandler([](const QString&) { return false; });
  window.show();
  if (runFirst) {
    TfmAnalysis& analysis = window.AnalysisScreen();
    analysis.show();
    if (!analysis.RunAnalysis(seed ? std::optional<std::uint64_t>(*seed) : std::nullopt))
      return Fail("the analysis cannot run on this model file");
    analysis.WaitForRun();
    const TScenario* scenario = window.Document().CurrentScenarioRecord();
    if (!scenario || !scenario->HasResults())
      return Fail("the analysis failed: " + analysis.StatusText().toStdString());
    if (screenName != "analysis") analysis.hide();
  }
  QWidget* shown = screen->Show(window);
  if (!shown) return Fail("screen '" + screenName + "' is not available for this model file");
  if (plotKind) {
    std::string why;
    auto* probability = qobject_cast<TfmProbabAssess*>(shown);
    const bool plotted = probability ? ShowModelPlot(*probability, *plotKind, why)
                                     : ShowPlotKind(*screen->Plot(shown), window.Document(),
                                                    *plotKind, why);
    if (!plotted) return Fail(why);
  }
  int status = 0;
  QTimer::singleShot(500, &window, [&] {
    if (!PictureOf(*screen, shown).save(picture))
      status = Fail("cannot write " + picture.toStdString());
    // A screen may have written into the workbook (the wizard's data); its window would ask
    // whether to save when the program quits.
    if (TfmWorkbook* workbook = window.WorkbookWindow())
      workbook->SetUnsavedQuestion([](const QString&) { return TfmWorkbook::TUnsavedAnswer::Discard; });
    QApplication::quit();
  });
  QApplication::exec();
  return status;
}

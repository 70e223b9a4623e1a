/*
 * Drives the main window offscreen against a real document. It covers carrying fields between the
 * grids and the document both ways, adding and deleting gears within their limits, and the
 * question about frequency data that guards gear changes. It also covers saving, save-as and
 * opening model files, the workbook link with chart export, and clearing results. SetUp points the
 * startup settings at a temporary working folder, with an install subfolder for installation
 * files, so every file a window writes lands in that folder. Questions go to a handler that
 * records each text in questions_, so a test can check both what was asked and what each answer
 * did. The file-name rule and the chart sheet layout are also tested without a window.
 */
#include "ui/main/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assessment/DemoAssessment.h"
#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/MemorySheet.h"
#include "numerics/Messages.h"
#include "probability/KernelPDFList.h"
#include "ui/widgets/CoreServices.h"
#include "ui/widgets/EditGrid.h"
#include "ui/workbook/WorkbookWindow.h"
#include "ui/UiTestSupport.h"

namespace sarvenna {
namespace {

using namespace testing_support;

class MainWindowTest : public testing::Test {
 protected:
  // The settings are read before the test body builds any window, so every TfmMain in a fixture
  // test saves into the temporary folder and looks for installation files under its install
  // subfolder.
  void SetUp() override {
    ASSERT_TRUE(working_.isValid());
    TMemorySettings settings;
    settings.Values["User/Directory"] = ToStd(working_.path());
    settings.Values["Korvane/Directory"] = ToStd(working_.filePath("install"));
    ReadStartupSettings(settings);
  }

  // Answers every question with answer and records it.
  void Answer(TfmMain& window, bool answer) {
    // Each call replaces the previous handler, so calling Answer again switches the answer for
    // later questions while questions_ keeps every text asked so far.
    window.SetQuestionHandler([this, answer](const QString& question) {
      questions_.push_back(ToStd(question));
      return answer;
    });
  }

  QString WorkingFile(const QString& name) const { return working_.filePath(name); }

  QTemporaryDir working_;
  std::vector<std::string> questions_;
};

// A cell with no item reads as an empty string instead of dereferencing null.
QString Cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

// Expects the item to exist. Setting its text is the edit the window reacts to, as if a user had
// typed it.
void Type(QTableWidget* grid, int row, int column, const QString& text) {
  grid->item(row, column)->setText(text);
}

// The six basic-information fields: grid row, the document's getter and setter.
struct TBasicField {
  int Row;
  std::function<std::string(const TOrvelCatchEffort&)> Get;
  std::function<void(TOrvelCatchEffort&, const std::string&)> Set;
};

// Rows 0 to 5 of the basic-information grid, in order. The member function pointers are wrapped in
// std::function so every field is read and written the same way in a loop.
const std::vector<TBasicField> kBasicFields = {
    {0, &TOrvelCatchEffort::FisheryName, &TOrvelCatchEffort::SetFisheryName},
    {1, &TOrvelCatchEffort::FisheryArea, &TOrvelCatchEffort::SetFisheryArea},
    {2, &TOrvelCatchEffort::SpeciesGroup, &TOrvelCatchEffort::SetSpeciesGroup},
    {3, &TOrvelCatchEffort::CatchUnit, &TOrvelCatchEffort::SetCatchUnit},
    {4, &TOrvelCatchEffort::EffortUnit, &TOrvelCatchEffort::SetEffortUnit},
    {5, &TOrvelCatchEffort::TimeUnit, &TOrvelCatchEffort::SetTimeUnit},
};

TEST_F(MainWindowTest, RefreshAndUpdateModelCarryEveryFieldBothWays) {
  TfmMain window;
  TOrvelCatchEffort& document = window.Document();
  ASSERT_EQ(document.ModelType(), mtLogistic);
  document.SetNumberOfGears(2);
  document.SetTitle("Lake survey");
  for (const TBasicField& field : kBasicFields)
    field.Set(document, "value " + std::to_string(field.Row));
  // A logistic model with two gears has more than two parameters, so the description loops below
  // cover more than one row.
  const int parameters = document.ParameterCount();
  ASSERT_GT(parameters, 2);
  for (int i = 0; i < parameters; ++i)
    document.SetParameterDescription(i, "described " + std::to_string(i));

  // Refresh copies the document into the widgets and leaves the window not edited.
  window.Refresh();
  EXPECT_EQ(window.NameEdit()->text(), "Lake survey");
  for (const TBasicField& field : kBasicFields)
    EXPECT_EQ(ToStd(Cell(window.BasicInfoGrid(), field.Row, 1)), field.Get(document))
        << "row " << field.Row;
  ASSERT_EQ(window.ParameterGrid()->rowCount(), parameters);
  for (int i = 0; i < parameters; ++i) {
    EXPECT_EQ(ToStd(Cell(window.ParameterGrid(), i, 0)), document.ParameterName(i));
    EXPECT_EQ(ToStd(Cell(window.ParameterGrid(), i, 1)), document.ParameterMean(i));
    EXPECT_EQ(ToStd(Cell(window.ParameterGrid(), i, 2)), "described " + std::to_string(i));
  }
  EXPECT_EQ(window.GearList()->rowCount(), 2);
  EXPECT_FALSE(window.Edited());

  // Typed into the window, taken over by Update.
  window.NameEdit()->setText("Reservoir");
  // Typing into the name edit or any grid cell marks the window edited. That enables Update and
  // disables Refresh until UpdateModel takes the edits over.
  for (const TBasicField& field : kBasicFields)
    Type(window.BasicInfoGrid(), field.Row, 1, QString("typed %1").arg(field.Row));
  for (int i = 0; i < parameters; ++i)
    Type(window.ParameterGrid(), i, 2, QString("new text %1").arg(i));
  EXPECT_TRUE(window.Edited());
  EXPECT_TRUE(window.UpdateAction()->isEnabled());
  EXPECT_FALSE(window.RefreshAction()->isEnabled());

  // UpdateModel writes the title, the basic fields and the descriptions back to the document. The
  // new title also renames the probability model list.
  window.UpdateModel();
  EXPECT_FALSE(window.Edited());
  EXPECT_TRUE(window.RefreshAction()->isEnabled());
  EXPECT_EQ(document.Title(), "Reservoir");
  EXPECT_EQ(document.ProbabilityModels().Name(), "Reservoir");
  for (const TBasicField& field : kBasicFields)
    EXPECT_EQ(field.Get(document), "typed " + std::to_string(field.Row)) << "row " << field.Row;
  for (int i = 0; i < parameters; ++i)
    EXPECT_EQ(document.ParameterDescription(i), "new text " + std::to_string(i)) << i;
}

TEST_F(MainWindowTest, TypedGearNameRenamesTheGearsParametersAtOnce) {
  TfmMain window;
  TOrvelCatchEffort& document = window.Document();
  const std::string oldName = document.GearName(0);
  // A typed gear name is taken over at once, without UpdateModel. The gear's name and the texts of
  // its parameters change immediately, and the window counts as edited.
  Type(window.GearList(), 0, 0, "Gillnet");
  EXPECT_EQ(document.GearName(0), "Gillnet");
  bool shown = false;
  for (int i = 0; i < window.ParameterGrid()->rowCount(); ++i) {
    const QString row =
        Cell(window.ParameterGrid(), i, 0) + "|" + Cell(window.ParameterGrid(), i, 2);
    // Neither the name column nor the description column may still hold the old gear name.
    EXPECT_FALSE(row.contains(ToQt(oldName))) << row.toStdString();
    shown = shown || row.contains("Gillnet");
  }
  EXPECT_TRUE(shown) << "the catchability is described with the gear's name";
  EXPECT_TRUE(window.Edited());
}

TEST_F(MainWindowTest, GearButtonsFollowTheNumberOfGears) {
  TfmMain window;
  // Answers yes in advance. The check after the loop shows that no question was asked at all,
  // because the document has no probability models.
  Answer(window, true);
  ASSERT_EQ(window.Document().NumberOfGears(), 1);
  EXPECT_FALSE(window.DeleteGearAction()->isEnabled());
  EXPECT_TRUE(window.DeleteGearAction()->toolTip().contains("at least one gear"));
  EXPECT_TRUE(window.AddGearAction()->isEnabled());

  // Starting from one gear, the loop adds nine and reaches the limit of 10. The add action is then
  // disabled and its tooltip names the limit.
  for (int gears = 2; gears <= 10; ++gears) {
    window.AddGear();
    ASSERT_EQ(window.Document().NumberOfGears(), gears);
    EXPECT_EQ(window.GearList()->rowCount(), gears);
  }
  EXPECT_FALSE(window.AddGearAction()->isEnabled());
  EXPECT_TRUE(window.AddGearAction()->toolTip().contains("at most 10"));
  EXPECT_TRUE(window.DeleteGearAction()->isEnabled());
  // Calling AddGear directly, past the disabled action, must still leave 10 gears.
  window.AddGear();
  EXPECT_EQ(window.Document().NumberOfGears(), 10) << "the action guards itself too";
  EXPECT_TRUE(questions_.empty()) << "no probability models, no question";

  // Deleting removes the selected gear; the names after it move up.
  window.GearList()->FinishEditing();
  // FinishEditing runs first, so the names read here are the committed ones the delete acts on.
  const TStringArray before = window.Document().GearNames();
  // With row 3 current, DeleteGear removes the fourth gear. The expected list is the old one with
  // index 3 erased, so later names move up.
  window.GearList()->setCurrentCell(3, 0);
  window.DeleteGear();
  TStringArray expected = before;
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(window.Document().GearNames(), expected);
}

TEST_F(MainWindowTest, DecliningTheFrequencyDataQuestionLeavesTheGearsUnchanged) {
  TfmMain window;
  TOrvelCatchEffort& document = window.Document();
  document.SetNumberOfGears(2);
  document.SetGearName(1, "Trap");
  // A single frequency model is enough to make both gear changes ask first.
  document.ProbabilityModels().NewFrequencyModel();
  window.Refresh();
  const TStringArray gears = document.GearNames();
  const TStringArray parameters = document.ParameterList();

  // With No, both the add and the delete are refused after asking, so each call puts one question.
  // The gears, the parameter list and the model stay as they were.
  Answer(window, false);
  window.AddGear();
  window.GearList()->setCurrentCell(0, 0);
  window.DeleteGear();
  EXPECT_EQ(document.GearNames(), gears);
  EXPECT_EQ(document.ParameterList(), parameters);
  EXPECT_EQ(document.ProbabilityModels().ModelCount(), 1);
  ASSERT_EQ(questions_.size(), 2u);
  for (const std::string& question : questions_)
    EXPECT_EQ(question, "This will delete all frequency data and models. Do you wish to continue?");

  // Switching the answer to yes lets the next AddGear through, taking the document from 2 gears to
  // 3.
  Answer(window, true);
  window.AddGear();
  EXPECT_EQ(document.NumberOfGears(), 3);
}

TEST_F(MainWindowTest, YesToTheFrequencyDataQuestionDeletesTheModels) {
  // Each change runs on a fresh window that holds two gears and two frequency models.
  const std::vector<std::function<void(TfmMain&)>> changes = {&TfmMain::AddGear,
                                                              &TfmMain::DeleteGear};
  for (const auto& change : changes) {
    TfmMain window;
    TOrvelCatchEffort& document = window.Document();
    document.SetNumberOfGears(2);
    document.ProbabilityModels().NewFrequencyModel();
    document.ProbabilityModels().NewFrequencyModel();
    window.Refresh();
    // Three entries: the two frequency models, plus the one entry that remains after they are
    // deleted.
    ASSERT_EQ(window.ProbabilityChecklist()->count(), 3);
    Answer(window, true);
    change(window);
    EXPECT_EQ(document.ProbabilityModels().ModelCount(), 0);
    EXPECT_EQ(window.ProbabilityChecklist()->count(), 1) << "only \"All parameters covered\"";
  }
  // Both loops recorded into the same questions_, one question per change, and both were answered
  // yes.
  ASSERT_EQ(questions_.size(), 2u);
}

TEST_F(MainWindowTest, RenamedGearChangesOnlyItsOwnTextsAndSoDoesTheSavedFile) {
  TfmMain window;
  Answer(window, true);
  const TStringArray before = window.Document().ParameterList();
  // The gear is renamed to a single letter and then renamed again. Only the last parameter, the
  // gear's catchability, may change its text, so the letters r and x occurring inside other
  // parameters' texts must be left alone.
  Type(window.GearList(), 0, 0, "r");
  Type(window.GearList(), 0, 0, "x");
  TStringArray expected = before;
  expected.back() = "q00=x Catchability";
  EXPECT_EQ(window.Document().ParameterList(), expected);
  // The grid's name and description columns, joined with '=', must give exactly the strings of
  // ParameterList.
  for (int i = 0; i < window.ParameterGrid()->rowCount(); ++i)
    EXPECT_EQ(ToStd(Cell(window.ParameterGrid(), i, 0) + "=" + Cell(window.ParameterGrid(), i, 2)),
              expected[i]);
  ASSERT_TRUE(window.Save());
  // Save writes the file under the title's name in the working folder, and reloading it gives the
  // same list.
  EXPECT_EQ(LoadModelFile(ToStd(window.FilePath()))->ParameterList(), expected);
}

TEST(ModelFileNameTest, BlanksAndSeparatorsBecomeUnderscores) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Lake 3: north", "Lake_3__north.pfa"},
      {"a#b,c/d;e", "a_b_c_d_e.pfa"},
      {"Plain", "Plain.pfa"},
  };
  // Each blank and each of : # , / ; becomes one underscore, and .pfa is appended. So "Lake 3:
  // north" gives "Lake_3__north.pfa", with two underscores for the two characters ": ".
  for (const auto& [title, file] : cases) EXPECT_EQ(ModelFileNameFor(title), file) << title;
  // An empty title gives a generated name starting with S. Only its first letter and its length
  // are checked, so the test does not depend on the exact generated text.
  const std::string dated = ModelFileNameFor("");
  EXPECT_EQ(dated.front(), 'S');
  EXPECT_EQ(dated.size(), std::string("S2024-01-31.pfa").size()) << dated;
}

TEST_F(MainWindowTest, SaveWritesTheTitlesFileInTheWorkingDirectory) {
  TfmMain window;
  Answer(window, false);
  // The name edit supplies the title from which Save derives the file name. The first save asks
  // nothing, because no file by that name exists yet.
  window.NameEdit()->setText("Lake 3: north");
  Type(window.BasicInfoGrid(), 0, 1, "North basin");
  ASSERT_TRUE(window.Save());
  const QString path = WorkingFile("Lake_3__north.pfa");
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_EQ(window.FileName(), "Lake_3__north.pfa");
  EXPECT_EQ(window.StatusText(), ToQt(WorkingDirectory()) + "Lake_3__north.pfa");
  EXPECT_TRUE(questions_.empty());
  const auto saved = LoadModelFile(ToStd(path));
  EXPECT_EQ(saved->Title(), "Lake 3: north");
  EXPECT_EQ(saved->FisheryName(), "North basin");

  // A second save asks before replacing; No keeps the old file.
  window.Document().SetFisheryName("changed");
  // The file now exists, so the second save asks before replacing it. Answering No makes Save
  // return false and leaves the file as it was first written.
  Type(window.BasicInfoGrid(), 0, 1, "changed");
  EXPECT_FALSE(window.Save());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "The data file will be replaced. Continue?");
  EXPECT_EQ(LoadModelFile(ToStd(path))->FisheryName(), "North basin");
}

TEST_F(MainWindowTest, SaveAsNamesTheAssessmentAfterTheFileAndMovesTheWorkingDirectory) {
  TfmMain window;
  ASSERT_TRUE(QDir(working_.path()).mkdir("elsewhere"));
  // Saving into a subfolder: the file's base name becomes the title, and that folder becomes the
  // working directory, ending in a slash.
  const QString path = WorkingFile("elsewhere/Coastal.pfa");
  ASSERT_TRUE(window.SaveAs(path));
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(window.Document().Title(), "Coastal");
  EXPECT_EQ(window.NameEdit()->text(), "Coastal");
  EXPECT_EQ(ToQt(WorkingDirectory()), WorkingFile("elsewhere") + "/");
}

TEST_F(MainWindowTest, CommandLineFileOpensInAnyLetterCaseAndOneThatCannotIsReported) {
  {
    // One document is saved under four names: three with .pfa in different letter cases, and one
    // with another extension.
    TOrvelCatchEffort document;
    document.SetModelType(mtLogistic);
    document.SetTitle("From the command line");
    for (const char* name : {"upper.PFA", "lower.pfa", "mixed.Pfa", "model.txt"})
      SaveModelFile(document, ToStd(WorkingFile(name)));
  }
  // Each case starts a window with one command-line path. Opened tells whether that file's title
  // should show afterwards.
  const struct {
    QString File;
    bool Opened;
    std::string Message;  // "" for none
  } cases[] = {
      {"upper.PFA", true, ""},
      {"lower.pfa", true, ""},
      {"mixed.Pfa", true, ""},
      {"missing.pfa", false, kCannotReadModelFile + ToStd(WorkingFile("missing.pfa"))},
      {"model.txt", false, "Open failed: File of incorrect type or corrupt"},
  };
  for (const auto& entry : cases) {
    const QString path = WorkingFile(entry.File);
    // Created before the window, so any message from opening the command-line file is captured
    // here.
    TMessageCapture messages;
    TfmMain window({path});
    // The status line shows the given path whether or not the open succeeded.
    EXPECT_EQ(window.StatusText(), path);
    EXPECT_EQ(window.Document().Title() == "From the command line", entry.Opened)
        << entry.File.toStdString();
    EXPECT_EQ(window.NameEdit()->text() == "From the command line", entry.Opened);
    // FilePath takes the path only when the open succeeds.
    EXPECT_EQ(window.FilePath() == path, entry.Opened) << entry.File.toStdString();
    // An empty Message stands for no message at all, not for one empty message.
    const std::vector<std::string> expected =
        entry.Message.empty() ? std::vector<std::string>{} : std::vector{entry.Message};
    EXPECT_EQ(messages.Messages(), expected) << entry.File.toStdString();
  }
}

// A small assessment saved at path under title.
void WriteAssessment(const QString& path, const std::string& title) {
  TOrvelCatchEffort document;
  document.SetModelType(mtLogistic);
  document.SetTitle(title);
  SaveModelFile(document, ToStd(path));
}

// Counts regular files only, so subfolders such as the one holding them are not counted.
int FilesIn(const QString& directory) {
  return static_cast<int>(QDir(directory).entryList(QDir::Files).size());
}

TEST_F(MainWindowTest, SaveWritesBackToTheFileTheDocumentWasOpenedFrom) {
  ASSERT_TRUE(QDir(working_.path()).mkdir("models"));
  const QString path = WorkingFile("models/demo.pfa");
  WriteAssessment(path, "Demonstration assessment");
  TfmMain window;
  ASSERT_TRUE(window.OpenFile(path));
  EXPECT_EQ(window.FilePath(), path);
  Answer(window, true);
  Type(window.BasicInfoGrid(), 0, 1, "North basin");
  ASSERT_TRUE(window.Save());
  // Save writes back to the opened path instead of deriving a name from the title "Demonstration
  // assessment", so the folder still holds one file.
  EXPECT_EQ(FilesIn(WorkingFile("models")), 1) << "no file under another name";
  EXPECT_EQ(LoadModelFile(ToStd(path))->FisheryName(), "North basin");
  EXPECT_EQ(window.FilePath(), path);
}

TEST_F(MainWindowTest, SaveAsKeepsTheNameAsTypedAndSaveThenWritesTheSameFile) {
  // Typed is what SaveAs receives, File is the file that must appear, and Title is the document's
  // name afterwards. A name without .pfa gets it appended even when it contains a dot. A name
  // already ending in .pfa, in any letter case, is kept as typed, and the title is that name
  // without the ending.
  const struct {
    QString Typed, File, Title;
  } cases[] = {
      {"survey 2024.05", "survey 2024.05.pfa", "survey 2024.05"},
      {"Coastal.pfa", "Coastal.pfa", "Coastal"},
      {"UPPER.PFA", "UPPER.PFA", "UPPER"},
      {"v1.2.pfa", "v1.2.pfa", "v1.2"},
  };
  for (const auto& entry : cases) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TfmMain window;
    Answer(window, true);
    ASSERT_TRUE(window.SaveAs(folder.filePath(entry.Typed))) << entry.Typed.toStdString();
    const QString path = folder.filePath(entry.File);
    EXPECT_TRUE(QFile::exists(path)) << entry.File.toStdString();
    EXPECT_EQ(window.FilePath(), path);
    EXPECT_EQ(window.NameEdit()->text(), entry.Title);
    EXPECT_EQ(ToQt(window.Document().Title()), entry.Title);
    // SaveAs also moves the working directory to the chosen folder.
    EXPECT_EQ(ToQt(WorkingDirectory()), folder.path() + "/");

    // Row 3 is the catch unit. The following plain Save must write the same file, leaving one file
    // in the folder.
    Type(window.BasicInfoGrid(), 3, 1, "kg");
    ASSERT_TRUE(window.Save());
    EXPECT_EQ(FilesIn(folder.path()), 1) << entry.Typed.toStdString();
    EXPECT_EQ(LoadModelFile(ToStd(path))->CatchUnit(), "kg") << entry.Typed.toStdString();
  }
}

TEST_F(MainWindowTest, FailedSaveAsLeavesTitleWorkingDirectoryAndFileAsTheyWere) {
  const QString opened = WorkingFile("opened.pfa");
  WriteAssessment(opened, "Opened");
  const QString existing = WorkingFile("existing.pfa");
  WriteAssessment(existing, "Existing");
  // Two ways SaveAs fails: a folder that does not exist, and declining to replace an existing
  // file.
  const struct {
    QString Path;
    bool Replace;  // the answer to the question about replacing a file
  } cases[] = {
      {WorkingFile("no such folder/new.pfa"), true},
      {existing, false},
  };
  for (const auto& entry : cases) {
    TfmMain window;
    ASSERT_TRUE(window.OpenFile(opened));
    // Read after OpenFile, which makes the opened file's folder the working directory.
    const std::string directory = WorkingDirectory();
    const std::string listName = window.Document().ProbabilityModels().Name();
    Answer(window, entry.Replace);
    TMessageCapture messages;
    // After the failure nothing of the attempt may remain. Title, list name, edited flag, working
    // directory, file path and the existing file's content must all be as before.
    EXPECT_FALSE(window.SaveAs(entry.Path)) << entry.Path.toStdString();
    EXPECT_EQ(window.NameEdit()->text(), "Opened");
    EXPECT_EQ(window.Document().Title(), "Opened");
    EXPECT_EQ(window.Document().ProbabilityModels().Name(), listName);
    EXPECT_FALSE(window.Edited());
    EXPECT_EQ(WorkingDirectory(), directory);
    EXPECT_EQ(window.FilePath(), opened);
    EXPECT_EQ(LoadModelFile(ToStd(existing))->Title(), "Existing");
  }
}

TEST_F(MainWindowTest, CorruptFileGivesTheMessageAndAFreshLogisticDocument) {
  const QString path = WorkingFile("corrupt.pfa");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is passed explicitly because the literal holds zero bytes that would end a C
    // string early.
    file.write("\x04\x04\x00\x00\x00not a model file at all", 28);
  }
  TfmMain window;
  // The window is changed first, so the checks show that a failed open replaces the document
  // rather than keeping it.
  window.Document().SetTitle("Before");
  window.Document().SetNumberOfGears(3);
  window.Refresh();

  TMessageCapture messages;
  EXPECT_FALSE(window.OpenFile(path));
  EXPECT_EQ(messages.Messages(),
            std::vector<std::string>{"Open failed: File of incorrect type or corrupt"});
  // A failed open leaves a fresh logistic document, compared field by field with one built here.
  // The file name is cleared as well.
  TOrvelCatchEffort fresh;
  fresh.SetModelType(mtLogistic);
  EXPECT_EQ(window.Document().ModelType(), mtLogistic);
  EXPECT_EQ(window.Document().Title(), fresh.Title());
  EXPECT_EQ(window.Document().NumberOfGears(), fresh.NumberOfGears());
  EXPECT_EQ(window.Document().ParameterList(), fresh.ParameterList());
  EXPECT_EQ(window.NameEdit()->text(), ToQt(fresh.Title()));
  EXPECT_EQ(window.GearList()->rowCount(), fresh.NumberOfGears());
  EXPECT_TRUE(window.FileName().isEmpty());
}

TEST_F(MainWindowTest, OpenedFileIsShownAndItsFolderBecomesTheWorkingDirectory) {
  ASSERT_TRUE(QDir(working_.path()).mkdir("models"));
  // A file name containing a blank opens too, and its folder becomes the working directory.
  const QString path = WorkingFile("models/two gears.pfa");
  {
    TOrvelCatchEffort document;
    document.SetModelType(mtLogistic);
    document.SetNumberOfGears(2);
    document.SetGearName(1, "Longline");
    document.SetTitle("Two gears");
    document.SetCatchUnit("t");
    SaveModelFile(document, ToStd(path));
  }
  TfmMain window;
  ASSERT_TRUE(window.OpenFile(path));
  EXPECT_EQ(window.NameEdit()->text(), "Two gears");
  // Row 3, column 1 is the catch unit cell.
  EXPECT_EQ(Cell(window.BasicInfoGrid(), 3, 1), "t");
  ASSERT_EQ(window.GearList()->rowCount(), 2);
  EXPECT_EQ(Cell(window.GearList(), 1, 0), "Longline");
  EXPECT_EQ(window.StatusText(), path);
  EXPECT_EQ(ToQt(WorkingDirectory()), WorkingFile("models") + "/");
}

TEST_F(MainWindowTest, DemonstrationFileShowsItsGearsAndTheMeansOfItsDrawnSample) {
  const QString path = WorkingFile("demo.pfa");
  {
    const auto demo = BuildDemoAssessment(20);
    // The drawn sample is saved with the file. The parameter grid must then show a non-blank mean
    // for each parameter, equal to the document's own.
    demo->ProbabilityModels().DrawSample(demo->NumberOfSimulations(), {});
    SaveModelFile(*demo, ToStd(path));
  }
  TfmMain window({path});
  const TOrvelCatchEffort& document = window.Document();
  ASSERT_EQ(window.NameEdit()->text(), ToQt(document.Title()));
  ASSERT_EQ(window.GearList()->rowCount(), 2);
  EXPECT_EQ(ToStd(Cell(window.GearList(), 1, 0)), document.GearName(1));
  ASSERT_EQ(window.ParameterGrid()->rowCount(), document.ParameterCount());
  for (int i = 0; i < document.ParameterCount(); ++i) {
    const QString mean = Cell(window.ParameterGrid(), i, 1);
    EXPECT_FALSE(mean.trimmed().isEmpty()) << "parameter " << i;
    EXPECT_EQ(ToStd(mean), document.ParameterMean(i));
  }
}

TEST_F(MainWindowTest, ChecklistsShowTheDocumentsItems) {
  TfmMain window;
  const struct {
    QListWidget* Box;
    TCheckList Items;
  } lists[] = {{window.ProbabilityChecklist(), window.Document().FillProbabilityChecklist()},
               {window.PreferenceChecklist(), window.Document().FillPreferenceChecklist()},
               {window.ControlChecklist(), window.Document().FillControlChecklist()}};
  // Each checklist widget is paired with the list the document fills for it. The count, the text
  // and the check state must match item by item, and no list may be empty.
  for (const auto& list : lists) {
    ASSERT_EQ(list.Box->count(), static_cast<int>(list.Items.size()));
    ASSERT_FALSE(list.Items.empty());
    for (int i = 0; i < list.Box->count(); ++i) {
      EXPECT_EQ(ToStd(list.Box->item(i)->text()), list.Items[i].Text);
      EXPECT_EQ(list.Box->item(i)->checkState() == Qt::Checked, list.Items[i].Checked);
    }
  }
}

TEST(ChartDataTest, TwoSeriesFillColumnsAToDWithHeadersAndValuesFromRowFive) {
  TChartData chart;
  chart.ResultKind = 6;
  chart.BottomAxisTitle = "Effort";
  chart.LeftAxisTitle = "Catch";
  chart.Series.resize(2);
  chart.Series[0].Title = "Median";
  // Series 0 has three points, x 0 to 2 and y 10 to 12. Series 1 has four points, x 0 to 3 and y
  // 20 to 23.
  for (int k = 0; k < 3; ++k) chart.Series[0].AddPoint(k, 10 + k, 0);
  for (int k = 0; k < 4; ++k) chart.Series[1].AddPoint(k, 20 + k, 0);
  TMemorySheet sheet;
  WriteChartData(sheet, chart);

  // Layout: row 1 holds the bold heading and row 2 the bottom axis title. Row 3 holds each series'
  // title over its own pair of columns, A-B and C-D, and row 4 holds X and Y. Values start in row
  // 5, so series 0's third point (k = 2, y 12) lands in row 7, column 2.
  EXPECT_EQ(sheet.Cell(1, 1).Text, "Maximum Sustainable Yield");
  EXPECT_TRUE(sheet.IsBold(1, 1));
  EXPECT_EQ(sheet.Cell(2, 1).Text, "Effort");
  EXPECT_EQ(sheet.Cell(3, 1).Text, "Median");
  EXPECT_EQ(sheet.Cell(3, 3).Text, "Catch") << "a series without title takes the axis title";
  for (int column : {1, 3}) {
    EXPECT_EQ(sheet.Cell(4, column).Text, "X");
    EXPECT_EQ(sheet.Cell(4, column + 1).Text, "Y");
    EXPECT_TRUE(sheet.IsBold(4, column + 1));
  }
  EXPECT_EQ(sheet.Cell(7, 2).Number, 12);
  // Row 8 is the fourth point. Series 0 has none, so its cell stays empty, while series 1 gives x
  // 3 and y 23.
  EXPECT_TRUE(sheet.Cell(8, 1).IsEmpty());
  EXPECT_EQ(sheet.Cell(8, 3).Number, 3) << "the longer series keeps its own abscissae";
  EXPECT_EQ(sheet.Cell(8, 4).Number, 23);
}

// A chart the host titled heads its sheet with the title's first line; a blank title leaves
// the result kind's description there.
TEST(ChartDataTest, TheChartsTitleHeadsTheSheetInPlaceOfTheKindsDescription) {
  // An empty or blank title falls back to the result kind's description. Otherwise only the text
  // before the first \n or \r\n is kept.
  const struct {
    const char* Title;
    const char* Heading;
  } cases[] = {
      {"", "Maximum Sustainable Yield"},
      {"   ", "Maximum Sustainable Yield"},
      {"Catch Effort Model Gillnet", "Catch Effort Model Gillnet"},
      {"Index Model 1\nsecond line", "Index Model 1"},
      {"Index Model 2\r\nsecond line", "Index Model 2"},
  };
  for (const auto& c : cases) {
    TChartData chart;
    chart.ResultKind = 6;
    chart.Title = c.Title;
    TMemorySheet sheet;
    WriteChartData(sheet, chart);
    EXPECT_EQ(sheet.Cell(1, 1).Text, c.Heading) << '"' << c.Title << '"';
    EXPECT_TRUE(sheet.IsBold(1, 1));
  }
}

TEST_F(MainWindowTest, WorkbookLinkStartsFromTheTemplateAndReopensAfterClosing) {
  ASSERT_TRUE(QDir(working_.path()).mkdir("install"));
  // The template is copied into the install folder named by the settings.
  ASSERT_TRUE(
      QFile::copy(SARVENNA_TEMPLATE_PATH, WorkingFile("install/") + "Korvane Template.xlsx"));
  TfmMain window;
  window.NameEdit()->setText("Lake 3: north");
  // OpenExcel saves the template as a workbook named from the title, by the same rule as model
  // files, in the working folder, and sets both global flags.
  window.OpenExcel();
  EXPECT_TRUE(SpreadsheetOpen);
  EXPECT_TRUE(SpreadsheetWorking);
  const QString workbookPath = WorkingFile("Lake_3__north.xlsx");
  ASSERT_TRUE(QFile::exists(workbookPath)) << "the template is saved under the assessment's name";
  ASSERT_NE(window.WorkbookWindow(), nullptr);
  EXPECT_TRUE(window.WorkbookWindow()->isVisible());
  EXPECT_GE(window.Workbook().IndexOfSheet("Catch and Effort"), 0);

  // Closing the workbook window clears SpreadsheetOpen. CopyChartData then opens the link again
  // and adds one sheet, made active, whose row 5, column 2 holds the point's y value of 2.
  window.WorkbookWindow()->close();
  EXPECT_FALSE(SpreadsheetOpen);
  TChartData chart;
  chart.Series.resize(1);
  chart.Series[0].AddPoint(1, 2, 0);
  const int sheets = window.Workbook().SheetCount();
  EXPECT_TRUE(window.CopyChartData(chart));
  EXPECT_TRUE(SpreadsheetOpen) << "exporting opens the link again";
  EXPECT_TRUE(window.WorkbookWindow()->isVisible());
  EXPECT_EQ(window.Workbook().SheetCount(), sheets + 1);
  EXPECT_EQ(window.Workbook().ActiveSheet().Cell(5, 2).Number, 2);

  // Saving the model saves the workbook beside it, with the new sheet.
  Answer(window, true);
  // Saving the model also saves the workbook beside it, so reloading the workbook shows the added
  // sheet.
  ASSERT_TRUE(window.Save());
  TWorkbook saved;
  saved.LoadFromFile(ToStd(workbookPath));
  EXPECT_EQ(saved.SheetCount(), sheets + 1);
}

TEST_F(MainWindowTest, ClearingResultsAsksOnlyWhenThereAreResults) {
  TfmMain window;
  Answer(window, false);
  // CheckClearResults returns true only when the caller must keep its input, which happens when
  // results exist and the answer is No. With nothing to clear it returns false without asking.
  EXPECT_FALSE(window.CheckClearResults()) << "nothing to clear";
  EXPECT_TRUE(questions_.empty());

  TScenario& scenario = *window.Document().CurrentScenarioRecord();
  for (const bool yes : {false, true}) {
    Answer(window, yes);
    // Setting a projection gives the scenario results again, so each pass through the loop asks
    // once.
    scenario.PreferenceProjection = TVariateMatrix{{1.0, 2.0}};
    EXPECT_EQ(window.CheckClearResults(), !yes) << "the caller keeps its input on No";
    EXPECT_EQ(scenario.HasResults(), !yes);
  }
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[0], "This will clear current results. Are you sure?");
}

}  // namespace
}  // namespace sarvenna

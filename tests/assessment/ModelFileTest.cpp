#include "assessment/ModelFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "assessment/DemoAssessment.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/FileReplace.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "stock/Gear.h"
#include "stock/MSStock.h"
#include "stock/Population.h"

namespace sarvenna {
namespace {

std::string Save(TOrvelCatchEffort& document) {
  std::ostringstream stream;
  TWriter writer(stream);
  document.SaveToStream(writer);
  writer.FlushBuffer();
  return stream.str();
}

void Load(TOrvelCatchEffort& document, const std::string& bytes) {
  std::istringstream stream(bytes);
  TReader reader(stream);
  document.LoadFromStream(reader);
}

// The demonstration assessment with a short bootstrap, built once: its stock fit is the
// slow part.
class DemoFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto demo = BuildDemoAssessment(4);
    bytes_ = new std::string(Save(*demo));
  }
  static void TearDownTestSuite() {
    delete bytes_;
    bytes_ = nullptr;
  }
  static const std::string& Bytes() { return *bytes_; }

 private:
  static std::string* bytes_;
};
std::string* DemoFileTest::bytes_ = nullptr;

TEST_F(DemoFileTest, WrittenReadAndWrittenAgainIsByteIdentical) {
  TOrvelCatchEffort document;
  Load(document, Bytes());
  EXPECT_EQ(Save(document), Bytes());

  EXPECT_EQ(document.Title(), "Demonstration assessment");
  EXPECT_EQ(document.SpeciesGroup(), "Red snapper");
  EXPECT_EQ(document.SpeciesName(0), "Red snapper");
  EXPECT_EQ(document.TimeUnit(), "year");
  EXPECT_EQ(document.ModelType(), mtLogistic);
  EXPECT_EQ(document.GearNames(), (TStringArray{"Trawl", "Handline"}));
  EXPECT_EQ(document.ParameterCount(), 5);
  EXPECT_EQ(document.ProbabilityModels().ModelCount(), 3);
  EXPECT_GE(document.Preferences().NumberOfFishers(), 10);
  EXPECT_EQ(document.CurrentScenarioName(), "Effort");
  EXPECT_EQ(document.ControlType(), ctEffort);
  // The catch history lives in the catch-and-effort source; the analysis projects the
  // document's population from the current period, its period 0.
  EXPECT_EQ(document.Population(0).Now(), 0);
  EXPECT_FALSE(document.ModelFixed());
}

TEST_F(DemoFileTest, ReadingIntoAnUsedDocumentGivesTheSameAssessment) {
  TOrvelCatchEffort document;
  document.SetModelType(mtYieldPerRecruit);
  document.SetNumberOfSpecies(3);
  document.AddScenario();
  document.AddScenario();
  document.SetModelFixed(true);
  Load(document, Bytes());
  EXPECT_EQ(Save(document), Bytes());
  EXPECT_EQ(document.NumberOfScenarios(), 1);
}

// The catch-and-effort member's catchabilities view the bootstrapped Ln(q) through the
// exponent: the pooled standardisation and the smoothing must see the bootstrap values, so
// that every member, as saved, has smoothing on every parameter.
TEST(DemoAssessmentTest, EveryMemberIsSmoothedOnEveryParameter) {
  auto demo = BuildDemoAssessment(20);
  TOrvelCatchEffort document;
  Load(document, Save(*demo));
  const TKernelPDFList& list = document.ProbabilityModels();
  ASSERT_EQ(list.ModelCount(), 3);
  for (int k = 0; k < list.ModelCount(); ++k)
    EXPECT_TRUE(list.Member(k)->IsComplete()) << list.Member(k)->Name();
  for (int j = 0; j < list.Count(); ++j) EXPECT_GT(list.Scale()[j], 0) << list.ParameterName(j);
  // Catchabilities are of the order 1e-4; a scale of 1 means they were pooled unseen.
  EXPECT_LT(list.Scale()[3], 0.01);
  EXPECT_LT(list.Scale()[4], 0.01);
}

// Every truncation and every single changed byte either reads or raises one of the
// failures of a model file; AddressSanitizer watches for the rest.
TEST_F(DemoFileTest, DamagedFilesReadOrRaiseTheFileFailures) {
  const std::set<std::string> failures = {kDataFileCorrupt, kInvalidPropertyValue,
                                          kStreamReadError};
  const std::string& original = Bytes();
  const std::size_t size = original.size();
  TOrvelCatchEffort document;
  const auto check = [&](const std::string& bytes, const std::string& what) {
    try {
      Load(document, bytes);
    } catch (const ESarvenna& e) {
      EXPECT_TRUE(failures.count(e.what())) << what << ": " << e.what();
    }
  };
  constexpr int kCases = 1000;
  for (int k = 0; k < kCases; ++k) {
    const std::size_t length = size * k / kCases;
    check(original.substr(0, length), "truncated at " + std::to_string(length));
  }
  for (int k = 0; k < kCases; ++k) {
    // Spread over the file, with a value that varies with the position.
    const std::size_t at = (size * k / kCases + 7 * k) % size;
    std::string bytes = original;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + (k * 37) % 255));
    check(bytes, "byte " + std::to_string(at) + " changed");
  }
}

TEST_F(DemoFileTest, FailedReadLeavesTheConstructionDefaults) {
  TOrvelCatchEffort document;
  Load(document, Bytes());
  const std::string cut = Bytes().substr(0, Bytes().size() / 2);
  try {
    Load(document, cut);
    FAIL() << "half a file read";
  } catch (const EValueStream& e) {
    EXPECT_STREQ(e.what(), kStreamReadError);
  }
  const TOrvelCatchEffort fresh;
  EXPECT_EQ(document.Title(), fresh.Title());
  EXPECT_EQ(document.ModelType(), mtUndefined);
  EXPECT_EQ(document.NumberOfSpecies(), 0);
  EXPECT_EQ(document.NumberOfGears(), 0);
  EXPECT_TRUE(document.ParameterList().empty());
  EXPECT_EQ(document.ProbabilityModels().ModelCount(), 0);
  EXPECT_EQ(document.NumberOfScenarios(), 1);
  EXPECT_EQ(document.NumberOfIncrements(), 15);
  EXPECT_EQ(document.LimitProbability(), 10);
}

TEST(ModelFileTest, UnknownVersionsAreRefusedWithTheDocumentUnchanged) {
  for (const int version : {0, 1, 5, -4}) {
    TOrvelCatchEffort document;
    document.SetTitle("Kept");
    std::ostringstream stream;
    {
      TWriter writer(stream);
      writer.WriteInteger(version);
      writer.WriteString("Other");
    }
    try {
      Load(document, stream.str());
      FAIL() << "version " << version << " read";
    } catch (const EOrvel& e) {
      EXPECT_STREQ(e.what(), kDataFileCorrupt) << version;
    }
    EXPECT_EQ(document.Title(), "Kept") << version;
  }
}

// A small logistic assessment with two gears, a time unit, results-free scenario settings
// and a reserved list.
void MakeSmallAssessment(TOrvelCatchEffort& document) {
  document.SetTitle("Small");
  document.SetFisheryName("Lagoon");
  document.SetTimeUnit("month");
  document.SetModelType(mtLogistic);
  document.SetGearNames({"Net", "Trap"});
  document.SetReservedList(TStringArray{"one", "two"});
  document.SetEffortCurrent(1, 40);
  document.SetEffortMaximum(1, 80);
  document.SetNumberOfIncrements(6);
  document.SetNumberOfSimulations(50);
  // As the preferences screen does on leaving: a read applies the scenario's options to
  // the sample.
  document.StorePreferenceOptions();
}

// Writes document in the layout of versions 2 and 3: no scenario list, a discarded string
// list after the gears and the single scenario in the earlier layout; version 2 also
// lacks the time unit.
std::string SaveEarlierLayout(TOrvelCatchEffort& document, int version) {
  Save(document);  // numbers the columns
  std::ostringstream stream;
  TWriter writer(stream);
  writer.WriteInteger(version);
  for (const std::string& text :
       {document.Title(), document.FisheryName(), document.FisheryArea(), document.SpeciesGroup(),
        document.CatchUnit(), document.EffortUnit()})
    writer.WriteString(text);
  if (version == 3) writer.WriteString(document.TimeUnit());
  writer.WriteInteger(document.ModelType());
  writer.WriteInteger(document.NumberOfSpecies());
  writer.WriteInteger(document.NumberOfGears());
  writer.WriteInteger(document.NumberOfCategories());
  WriteStringArray(writer, document.ParameterList());
  WriteStringArray(writer, *document.ReservedList());
  for (int g = 0; g < document.NumberOfGears(); ++g) document.Gear(g).WriteTo(writer);
  WriteStringArray(writer, {"dropped", "entries"});
  for (int s = 0; s < document.NumberOfSpecies(); ++s) document.Population(s).WriteTo(writer);
  document.ProbabilityModels().WriteTo(writer);
  document.Preferences().WriteTo(writer);
  const TScenario& scenario = *document.CurrentScenarioRecord();
  writer.WriteInteger(scenario.ControlType());
  writer.WriteBoolean(scenario.QuotaApplied);
  for (const TVariateArray* values :
       {&scenario.EffortMinimum, &scenario.EffortCurrent, &scenario.EffortMaximum,
        &scenario.EffortNew, &scenario.QuotaMinimum, &scenario.QuotaCurrent, &scenario.QuotaMaximum,
        &scenario.QuotaNew, &scenario.RefugeMinimum, &scenario.RefugeCurrent,
        &scenario.RefugeMaximum, &scenario.RefugeNew})
    WriteRealArray(writer, *values);
  writer.WriteInteger(scenario.Increments());
  writer.WriteInteger(scenario.Simulations());
  WriteRealArray(writer, scenario.ControlLevels());
  WriteRealArray(writer, scenario.OverfishingProbability());
  writer.WriteFloat(scenario.TargetControl);
  writer.WriteFloat(scenario.LimitControl);
  writer.WriteInteger(scenario.LimitState());
  writer.WriteInteger(scenario.LimitProbability());
  writer.WriteBoolean(true);  // ModelFixed
  writer.FlushBuffer();
  return stream.str();
}

TEST(ModelFileTest, EarlierVersionsReadWithOneScenarioAndTheirOwnTimeUnit) {
  struct Case {
    int version;
    std::string timeUnit;  // after reading into a document whose time unit is "week"
  };
  for (const Case& c : {Case{2, "week"}, Case{3, "month"}}) {
    TOrvelCatchEffort source;
    MakeSmallAssessment(source);
    const std::string bytes = SaveEarlierLayout(source, c.version);

    TOrvelCatchEffort document;
    document.SetTimeUnit("week");
    document.SetModelType(mtLogistic);
    document.AddScenario();
    document.AddScenario();
    Load(document, bytes);
    EXPECT_EQ(document.TimeUnit(), c.timeUnit) << c.version;
    EXPECT_EQ(document.Title(), "Small") << c.version;
    EXPECT_EQ(document.FisheryName(), "Lagoon") << c.version;
    EXPECT_EQ(document.GearNames(), (TStringArray{"Net", "Trap"})) << c.version;
    EXPECT_EQ(document.ParameterList(), source.ParameterList()) << c.version;
    EXPECT_EQ(document.NumberOfScenarios(), 1) << c.version;
    EXPECT_EQ(document.CurrentScenario(), 0) << c.version;
    EXPECT_EQ(document.EffortCurrent(1), 40) << c.version;
    EXPECT_EQ(document.EffortMaximum(1), 80) << c.version;
    EXPECT_EQ(document.NumberOfIncrements(), 6) << c.version;
    EXPECT_EQ(document.NumberOfSimulations(), 50) << c.version;
    EXPECT_TRUE(document.ModelFixed()) << c.version;
    // Written again, it is a current file that reads back to the same assessment.
    const std::string current = Save(document);
    TOrvelCatchEffort again;
    Load(again, current);
    EXPECT_EQ(Save(again), current) << c.version;
  }
}

TEST(ModelFileTest, ReservedListIsAbsentAfterReadingNoEntries) {
  TOrvelCatchEffort source;
  MakeSmallAssessment(source);
  TOrvelCatchEffort document;
  Load(document, Save(source));
  ASSERT_NE(document.ReservedList(), nullptr);
  EXPECT_EQ(*document.ReservedList(), (TStringArray{"one", "two"}));

  source.SetReservedList(TStringArray{});
  Load(document, Save(source));
  EXPECT_EQ(document.ReservedList(), nullptr);
}

// A catch-and-effort source whose evidence is a catch-per-unit-effort series entered as a
// survey index: the index is saved with the stock and reads back.
TEST(ModelFileTest, StockSourceWithASurveyIndexReadsBack) {
  const TVariateArray catches{52, 49, 47, 44, 40, 39};
  const TVariateArray cpue{4.1, 3.8, 3.5, 3.4, 3.0, 2.9};
  TOrvelCatchEffort source;
  MakeSmallAssessment(source);
  {
    auto stock = std::make_unique<TMSStock>(0);
    stock->SetKind(3);
    stock->SetNumberOfGears(1);
    const int n = static_cast<int>(catches.size());
    stock->TotalCatch().SetLength(n);
    for (int t = 0; t < n; ++t) stock->TotalCatch()[t] = catches[t];
    stock->RefreshColumns();
    auto index = std::make_unique<TDataVector>(n);
    index->SetName("CPUE");
    for (int t = 0; t < n; ++t) (*index)[t] = cpue[t];
    stock->AddIndex(std::move(index));
    TMSStock& held = *stock;
    TKernelPDF& member = source.ProbabilityModels().NewFrequencyModel();
    member.SetSource(std::move(stock));
    member.LinkByName(held);
    source.StoreModelSelection();
  }
  const std::string bytes = Save(source);

  TOrvelCatchEffort read;
  Load(read, bytes);
  const std::string again = Save(read);
  const auto differ = std::mismatch(again.begin(), again.end(), bytes.begin(), bytes.end());
  EXPECT_TRUE(again == bytes) << "written again, the file differs from byte "
                              << differ.first - again.begin() << " of " << bytes.size();
  ASSERT_EQ(read.ProbabilityModels().ModelCount(), 1);
  const auto* stock = dynamic_cast<const TMSStock*>(read.ProbabilityModels().Member(0)->Source());
  ASSERT_NE(stock, nullptr);
  ASSERT_EQ(stock->NumberOfGLMs(), 1);
  const TDataVector* index = stock->GLM(0).YColumn();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Name(), "CPUE");
  ASSERT_EQ(index->Count(), static_cast<int>(cpue.size()));
  for (int t = 0; t < index->Count(); ++t) EXPECT_EQ((*index)[t], cpue[t]) << "period " << t;
}

// A temporary directory of this test process.
class ModelFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ =
        std::filesystem::temp_directory_path() / ("sarvenna-modelfile-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  static std::string Contents(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }

  std::filesystem::path directory_;
};

TEST_F(ModelFileOnDiskTest, SavedFileOpensIntoANewDocument) {
  TOrvelCatchEffort source;
  MakeSmallAssessment(source);
  const auto path = directory_ / "small.pfa";
  SaveModelFile(source, path);
  EXPECT_EQ(Contents(path), Save(source));
  const auto opened = LoadModelFile(path);
  EXPECT_EQ(Save(*opened), Save(source));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

TEST_F(ModelFileOnDiskTest, FailedSaveKeepsTheOldFile) {
  const auto path = directory_ / "kept.pfa";
  std::ofstream(path, std::ios::binary) << "old contents";
  TOrvelCatchEffort document;
  MakeSmallAssessment(document);
  // A member whose source no record can hold fails the save halfway through the stream.
  document.ProbabilityModels().NewFrequencyModel().SetSource(std::make_unique<TModel>());
  EXPECT_THROW(SaveModelFile(document, path), EKernel);
  EXPECT_EQ(Contents(path), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

TEST_F(ModelFileOnDiskTest, MissingFilesAndDirectoriesAreReported) {
  const auto missing = directory_ / "none.pfa";
  try {
    LoadModelFile(missing);
    FAIL() << "a missing file opened";
  } catch (const EOrvel& e) {
    EXPECT_EQ(std::string(e.what()), kCannotReadModelFile + missing.string());
  }
  TOrvelCatchEffort document;
  const auto nowhere = directory_ / "no-such-directory" / "x.pfa";
  try {
    SaveModelFile(document, nowhere);
    FAIL() << "saved into a missing directory";
  } catch (const EOrvel& e) {
    EXPECT_EQ(std::string(e.what()), kCannotWriteModelFile + nowhere.string());
  }
}

TEST_F(ModelFileOnDiskTest, SaveThatDoesNotReadBackFailsAndKeepsTheOldFile) {
  const auto path = directory_ / "kept.pfa";
  std::ofstream(path, std::ios::binary) << "old contents";
  TOrvelCatchEffort document;
  MakeSmallAssessment(document);
  // More gears than a file may declare: written without complaint, refused when read.
  document.SetNumberOfGears(151);
  try {
    SaveModelFile(document, path);
    FAIL() << "a file that does not open was reported as saved";
  } catch (const EOrvel& e) {
    EXPECT_EQ(std::string(e.what()), kCannotWriteModelFile + path.string());
  }
  EXPECT_EQ(Contents(path), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

int stopAtStep = -1;

// A child process saves the demonstration over a small assessment and is killed at one step
// of the save after another, until a save runs to its end. After every kill the file holds
// the old or the new document whole, and the next save leaves no temporary file behind.
TEST_F(ModelFileOnDiskTest, SaveKilledAtAnyStepLeavesTheOldOrTheNewFile) {
  const auto path = directory_ / "killed.pfa";
  const auto leftover = ReplacementFileName(path);
  TOrvelCatchEffort old;
  MakeSmallAssessment(old);
  const std::string oldBytes = Save(old);
  auto demo = BuildDemoAssessment(4);
  const std::string newBytes = Save(*demo);
  ASSERT_NE(oldBytes, newBytes);

  int stop = 0;
  for (;; ++stop) {
    SaveModelFile(old, path);
    ASSERT_FALSE(std::filesystem::exists(leftover)) << "after the save following step " << stop;
    ASSERT_EQ(Contents(path), oldBytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      stopAtStep = stop;
      FileReplaceStepHook = [](int step) {
        if (step == stopAtStep) raise(SIGKILL);
      };
      try {
        SaveModelFile(*demo, path);
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string left = Contents(path);
    EXPECT_TRUE(left == oldBytes || left == newBytes) << "killed at step " << stop;
    EXPECT_NO_THROW(LoadModelFile(path)) << "killed at step " << stop;
    if (!WIFSIGNALED(status)) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(left, newBytes);
      break;
    }
  }
  // Creating, each piece written, flushing, the rename and the folder's flush.
  EXPECT_GE(stop, 6);
  SaveModelFile(old, path);
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(ModelFileOnDiskTest, SaveKeepsPermissionsFollowsLinksAndRefusesReadOnlyFiles) {
  TOrvelCatchEffort document;
  MakeSmallAssessment(document);
  const std::string saved = Save(document);

  const auto shared = directory_ / "shared.pfa";
  std::ofstream(shared, std::ios::binary) << "old";
  ASSERT_EQ(chmod(shared.c_str(), 0640), 0);
  SaveModelFile(document, shared);
  EXPECT_EQ(std::filesystem::status(shared).permissions(),
            static_cast<std::filesystem::perms>(0640));

  // A new file gets what the process's mask allows, as any other program's file would.
  const mode_t mask = umask(027);
  const auto fresh = directory_ / "fresh.pfa";
  SaveModelFile(document, fresh);
  umask(mask);
  EXPECT_EQ(std::filesystem::status(fresh).permissions(),
            static_cast<std::filesystem::perms>(0640));

  // The link stays a link; the file it names gets the document.
  const auto link = directory_ / "link.pfa";
  std::filesystem::create_symlink("shared.pfa", link);
  std::ofstream(shared, std::ios::binary) << "old";
  SaveModelFile(document, link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Contents(shared), saved);

  const auto locked = directory_ / "locked.pfa";
  std::ofstream(locked, std::ios::binary) << "old";
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  EXPECT_THROW(SaveModelFile(document, locked), EOrvel);
  EXPECT_EQ(Contents(locked), "old");

  // A temporary file left by a killed save, even one that is a link to another file, is
  // replaced and never written through.
  const auto victim = directory_ / "victim";
  std::ofstream(victim, std::ios::binary) << "untouched";
  std::filesystem::create_symlink(victim, ReplacementFileName(shared));
  SaveModelFile(document, shared);
  EXPECT_EQ(Contents(victim), "untouched");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ReplacementFileName(shared))));
}

// Inputs that once crashed the reader, read outside its data or asked for memory without
// bound. Each is refused with one of the file failures.
TEST(ModelFileTest, FilesThatOnceBrokeTheReaderAreRefused) {
  const std::set<std::string> failures = {kDataFileCorrupt, kInvalidPropertyValue,
                                          kStreamReadError};
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(SARVENNA_TEST_FILES "/refused-files")) {
    ++files;
    try {
      LoadModelFile(entry.path());
      ADD_FAILURE() << entry.path() << " was read";
    } catch (const ESarvenna& e) {
      EXPECT_TRUE(failures.count(e.what())) << entry.path() << ": " << e.what();
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace sarvenna

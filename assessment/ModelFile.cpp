// The model file: the whole assessment document as one typed value sequence, and the
// file layer that saves it safely and opens it into a fresh document.

#include "assessment/ModelFile.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/FileReplace.h"
#include "numerics/SqMatrix.h"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
#include "stock/Gear.h"
#include "stock/Population.h"

namespace sarvenna {

namespace {

constexpr int kOldestVersion = 2;
// Version 3 added the time unit; version 4 dropped a string list after the gears and
// introduced the scenario list.
constexpr int kFirstVersionWithTimeUnit = 3;
constexpr int kFirstVersionWithScenarioList = 4;

// Species, gears and catch categories a file may declare: every parameter of every species
// is one dimension of the joint probability model, which cannot exceed a square matrix.
constexpr int kMaxDeclaredCount = TSqMatrix::MaxDimension;

void CheckContent(bool condition) {
  if (!condition) throw EOrvel(kDataFileCorrupt);
}

int ReadCount(TReader& reader) {
  const int n = reader.ReadInteger();
  CheckContent(n >= 0 && n <= kMaxDeclaredCount);
  return n;
}

bool ArraysReach(std::initializer_list<const TVariateArray*> arrays, int n) {
  return std::all_of(arrays.begin(), arrays.end(),
                     [n](const TVariateArray* a) { return static_cast<int>(a->size()) >= n; });
}

}  // namespace

// ---- Writing --------------------------------------------------------------------------------

void TOrvelCatchEffort::SaveToStream(TWriter& writer) {
  int next = 1;
  for (auto& population : populations_) population->NumberColumns(next);
  probabilityModels_->AssignColumnIds(next);

  writer.WriteInteger(kFileVersion);
  for (const std::string* text : {&title_, &fisheryName_, &fisheryArea_, &speciesGroup_,
                                  &catchUnit_, &effortUnit_, &timeUnit_})
    writer.WriteString(*text);
  writer.WriteInteger(modelType_);
  writer.WriteInteger(NumberOfSpecies());
  writer.WriteInteger(NumberOfGears());
  writer.WriteInteger(NumberOfCategories());
  WriteStringArray(writer, parameterList_);
  WriteStringArray(writer, reservedList_ ? *reservedList_ : TStringArray{});
  for (const auto& gear : gears_) gear->WriteTo(writer);
  for (const auto& population : populations_) population->WriteTo(writer);
  probabilityModels_->WriteTo(writer);
  preferences_->WriteTo(writer);
  writer.WriteInteger(NumberOfScenarios() - 1);
  for (const auto& scenario : scenarios_) scenario->WriteTo(writer);
  writer.WriteInteger(currentScenario_);
  writer.WriteBoolean(modelFixed_);
}

// ---- Reading --------------------------------------------------------------------------------

void TOrvelCatchEffort::LoadFromStream(TReader& reader) {
  modelFixed_ = false;
  const int version = reader.ReadInteger();
  if (version < kOldestVersion || version > kFileVersion) throw EOrvel(kDataFileCorrupt);
  try {
    LoadContent(reader, version);
  } catch (const EValueStream&) {
    Reset();
    throw;
  } catch (const std::exception&) {
    // Whatever else a corrupt file makes the parts raise (a count the setters refuse, an
    // index a record does not have, an allocation it cannot get) means the same thing.
    Reset();
    throw EOrvel(kDataFileCorrupt);
  }
}

void TOrvelCatchEffort::LoadContent(TReader& reader, int version) {
  std::array<std::string, 7> texts;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (i < 6 || version >= kFirstVersionWithTimeUnit) texts[i] = reader.ReadString();

  const int type = reader.ReadInteger();
  const int species = ReadCount(reader);
  const int gears = ReadCount(reader);
  const int categories = ReadCount(reader);
  SetModelType(type);
  SetNumberOfSpecies(species);
  SetNumberOfGears(gears);
  SetNumberOfCategories(categories);
  CheckContent(ParameterCount() <= kMaxDeclaredCount);
  // Stored only now: a new model type names the species group after the first species,
  // which would otherwise replace the stored group.
  title_ = texts[0];
  fisheryName_ = texts[1];
  fisheryArea_ = texts[2];
  speciesGroup_ = texts[3];
  catchUnit_ = texts[4];
  effortUnit_ = texts[5];
  if (version >= kFirstVersionWithTimeUnit) timeUnit_ = texts[6];

  ReadStringArray(reader, parameterList_);
  TStringArray reserved;
  ReadStringArray(reader, reserved);
  if (reserved.empty()) {
    reservedList_.reset();
  } else {
    if (!reservedList_) reservedList_.emplace();
    reservedList_->insert(reservedList_->end(), reserved.begin(), reserved.end());
  }

  for (std::size_t g = 0; g < gears_.size(); ++g) {
    gears_[g] = TGear::CreateFromReader(reader);
    gearNames_[g] = gears_[g]->Name();
  }
  if (version < kFirstVersionWithScenarioList) {
    TStringArray discarded;
    ReadStringArray(reader, discarded);
  }
  ReadPopulations(reader);

  probabilityModels_ = TKernelPDFList::CreateFromReader(reader);
  preferences_->ReadFrom(reader);
  ReadScenarios(reader, version);

  ApplyCurrentScenario();
  RelinkLoadedColumns();
  CheckLoadedContent();
  // Scenario records store no projection time: they report the populations' stored one.
  for (auto& record : scenarios_) record->SetProjectionTime(ProjectionTime());
  modelFixed_ = reader.ReadBoolean();
}

void TOrvelCatchEffort::ReadPopulations(TReader& reader) {
  for (auto& population : populations_) {
    const int parameters = population->NumberOfParameters();
    population->ReadFrom(reader);
    CheckContent(population->NumberOfGears() == NumberOfGears() &&
                 population->NumberOfParameters() == parameters &&
                 static_cast<int>(population->Catchability().size()) == NumberOfGears() &&
                 population->Now() >= 0 && population->Now() <= population->Horizon() &&
                 population->Horizon() < MaxStoredSeriesLength);
  }
}

void TOrvelCatchEffort::ReadScenarios(TReader& reader, int version) {
  if (version < kFirstVersionWithScenarioList) {
    SetNumberOfScenarios(1);
    currentScenario_ = 0;
    scenarios_.front()->ReadEarlierFrom(reader);
    SelectScenario(0);
    return;
  }
  const int high = reader.ReadInteger();
  CheckContent(high >= 0);
  // Records are read one after another rather than created for the stored count first, so
  // that a corrupt count runs into the end of the stream instead of allocating records.
  std::vector<std::unique_ptr<TScenario>> records;
  for (int k = 0; k <= high; ++k) {
    auto record = k < NumberOfScenarios() ? std::move(scenarios_[k]) : NewScenario();
    record->ReadFrom(reader);
    records.push_back(std::move(record));
  }
  scenarios_ = std::move(records);
  currentScenario_ = 0;
  SelectScenario(reader.ReadInteger());
}

void TOrvelCatchEffort::RelinkLoadedColumns() {
  // A reference -k names the column numbered k anywhere in the file: populations and the
  // list were numbered in one sequence.
  const auto find = [this](int id) -> TDataVector* {
    for (auto& population : populations_)
      if (TDataVector* column = population->FindColumn(id)) return column;
    return probabilityModels_->FindColumnById(id);
  };
  const auto resolve = [&find](TDataVector* column) {
    const int id = column->ColumnId();
    CheckContent(id != std::numeric_limits<int>::min());
    TDataVector* source = find(-id);
    column->SetColumnId(0);
    if (!source) return;
    CheckContent(!column->LeadsBackFrom(source));
    column->Attach(source);
  };
  for (auto& population : populations_)
    while (TDataVector* column = population->FindUnlinkedColumn()) resolve(column);
  while (TDataVector* column = probabilityModels_->FindUnresolved()) resolve(column);

  for (std::size_t s = 1; s < populations_.size(); ++s)
    populations_[s]->ShareEffortOnly(*populations_.front());
  probabilityModels_->RelinkData();
}

void TOrvelCatchEffort::CheckLoadedContent() const {
  CheckContent(probabilityModels_->LoadedModelsFit());
  for (const auto& population : populations_) CheckContent(population->LoadedColumnsFit());
  const int parameters = ParameterCount();
  CheckContent(static_cast<int>(parameterList_.size()) == parameters &&
               parameters == NumberOfSpecies() * ParametersPerSpecies());
  if (NumberOfSpecies() > 0)
    CheckContent(preferences_->NumberOfGears() == NumberOfGears() &&
                 preferences_->NumberOfSpecies() == NumberOfSpecies());
  for (const auto& scenario : scenarios_) {
    const TScenario& s = *scenario;
    CheckContent(
        ArraysReach({&s.EffortCurrent, &s.EffortMaximum, &s.EffortMinimum, &s.EffortNew},
                    NumberOfGears()) &&
        ArraysReach({&s.QuotaCurrent, &s.QuotaMaximum, &s.QuotaMinimum, &s.QuotaNew},
                    NumberOfSpecies()) &&
        ArraysReach({&s.RefugeCurrent, &s.RefugeMaximum, &s.RefugeMinimum, &s.RefugeNew}, 1));
  }
}

// ---- Files ----------------------------------------------------------------------------------

void SaveModelFile(TOrvelCatchEffort& document, const std::filesystem::path& path) {
  const auto write = [&document](std::ostream& stream) {
    TWriter writer(stream);
    document.SaveToStream(writer);
    writer.FlushBuffer();
  };
  // What was written must open as a document: a save never reports success for a file
  // that the next open refuses.
  const auto check = [](std::istream& stream) {
    TReader reader(stream);
    TOrvelCatchEffort reread;
    reread.LoadFromStream(reader);
  };
  try {
    ReplaceFile(path, write, check);
  } catch (const EFileReplace&) {
    throw EOrvel(kCannotWriteModelFile + path.string());
  }
}

std::string ModelFileBytes(TOrvelCatchEffort& document) {
  std::ostringstream stream;
  TWriter writer(stream);
  document.SaveToStream(writer);
  writer.FlushBuffer();
  return std::move(stream).str();
}

void ReadModelFileBytes(TOrvelCatchEffort& document, const std::string& bytes) {
  std::istringstream stream(bytes);
  TReader reader(stream);
  document.LoadFromStream(reader);
}

std::unique_ptr<TOrvelCatchEffort> LoadModelFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw EOrvel(kCannotReadModelFile + path.string());
  auto document = std::make_unique<TOrvelCatchEffort>();
  TReader reader(stream);
  document->LoadFromStream(reader);
  return document;
}

}  // namespace sarvenna

/*
 * Holds the whole assessment document: the species populations, the gears, the parameter list, the
 * probability model list, the preference sample and the scenario list, kept in step whenever the
 * structure changes. Each parameter entry is "name=description", and entry i matches parameter i
 * of the probability model list. Each species owns a block of ParametersPerSpecies entries: its
 * own parameters first, then one catchability per gear. Species 0 is created for the model type
 * and decides the gears; later species are clones of it. Scenario settings are read and written
 * through Current(), and SelectScenario packs the outgoing record before unpacking the incoming
 * one and applying its model selection.
 */
#include "assessment/OrvelCatchEffort.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "assessment/Scenarios.h"
#include "numerics/NumberFormat.h"
#include "preferences/Fisher.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
#include "stock/Logistic.h"
#include "stock/NegExp.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {

namespace {

// Moves gear i's effort and catches of a fisher to the last gear, the later gears' up one.
void MoveGearToEnd(TFisher& fisher, int i) {
  // Swapping each adjacent pair from i upward carries gear i to the last place. With four gears
  // and i = 1, the swaps (1,2) then (2,3) leave the order 0, 2, 3, 1, and every catch category
  // follows its gear.
  const int gears = fisher.NumberOfGears();
  for (int g = i; g + 1 < gears; ++g) {
    const double effort = fisher.CurrentEffort(g);
    fisher.SetCurrentEffort(g, fisher.CurrentEffort(g + 1));
    fisher.SetCurrentEffort(g + 1, effort);
    for (int k = 0; k < fisher.NumberOfCategories(); ++k) {
      const double catches = fisher.CurrentCatch(g, k);
      fisher.SetCurrentCatch(g, k, fisher.CurrentCatch(g + 1, k));
      fisher.SetCurrentCatch(g + 1, k, catches);
    }
  }
}

// Used as the upper bound wherever a population reports none.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr char kNameValueSeparator = '=';

// The name part of a parameter entry: the text before the first "=" (the whole entry when
// it has none).
std::string EntryName(const std::string& entry) {
  // When there is no "=", find returns npos and substr(0, npos) returns the whole entry, so "a=b"
  // gives "a" and "a" gives "a".
  return entry.substr(0, entry.find(kNameValueSeparator));
}

// The description part: the text after the first "=" (empty when it has none).
std::string EntryValue(const std::string& entry) {
  const auto at = entry.find(kNameValueSeparator);
  // at + 1 skips the separator itself; only the first "=" splits, so "a=b=c" gives "b=c".
  return at == std::string::npos ? std::string() : entry.substr(at + 1);
}

bool IsWordCharacter(char c) {
  // The cast to unsigned char keeps std::isalnum defined for characters with the high bit set.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Replaces the occurrences of before that stand as whole words: not glued to a letter,
// digit or underscore on either side where before itself begins or ends with one.
void ReplaceWholeWords(std::string& text, const std::string& before, const std::string& after) {
  // An empty search string would match at every position, so it is left alone.
  if (before.empty()) return;
  // A boundary is demanded only on a side where before has a word character, so a before that
  // starts with punctuation may follow a letter directly.
  const bool wordStart = IsWordCharacter(before.front());
  const bool wordEnd = IsWordCharacter(before.back());
  for (auto at = text.find(before); at != std::string::npos;) {
    const auto end = at + before.size();
    // With text "Gear 1 and Gear 10" and before "Gear 1", the match at 0 ends before a space and
    // is replaced; the match at 11 ends before "0" and is kept.
    const bool startsWord = !wordStart || at == 0 || !IsWordCharacter(text[at - 1]);
    const bool endsWord = !wordEnd || end == text.size() || !IsWordCharacter(text[end]);
    if (startsWord && endsWord) {
      text.replace(at, before.size(), after);
      // The search goes on after the inserted text, so an after that contains before is never
      // replaced again and the loop ends.
      at = text.find(before, at + after.size());
    } else {
      // A rejected match moves on by one character, so overlapping occurrences are still tried.
      at = text.find(before, at + 1);
    }
  }
}

// Appends name to list unless it is there already.
void AddDistinct(TStringArray& list, const std::string& name) {
  // A linear search keeps the first-seen order of the names.
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

TOrvelCatchEffort::TOrvelCatchEffort() {
  // A new document starts from the same state a failed load returns to.
  Reset();
}

TOrvelCatchEffort::~TOrvelCatchEffort() = default;

// Returns the document to an empty one with no species, no gears and one scenario. LoadFromStream
// also calls it after a failed read.
void TOrvelCatchEffort::Reset() {
  populations_.clear();
  fileVersion_ = kFileVersion;
  title_ = "Sarvenna";
  fisheryName_.clear();
  fisheryArea_.clear();
  speciesGroup_.clear();
  catchUnit_.clear();
  effortUnit_.clear();
  timeUnit_.clear();
  modelType_ = mtUndefined;
  modelFixed_ = false;

  // The reserved list is present but empty after a reset, so AddSpecies leaves the category count
  // alone until a load removes the list.
  reservedList_.emplace();
  parameterList_.clear();
  gearHigh_ = -1;
  speciesHigh_ = -1;
  gears_.clear();
  gearNames_.clear();
  probabilityModels_ = std::make_unique<TKernelPDFList>();
  preferences_ = std::make_unique<TSocietySample>();
  // The category count is taken from the fresh sample, so preferences_ must be replaced before
  // this line.
  categoryHigh_ = preferences_->NumberOfCategories() - 1;
  statusMessage_.clear();

  scenarios_.clear();
  // There is always at least one scenario: DeleteScenario refuses to remove the last one and
  // SetNumberOfScenarios clamps to one.
  scenarios_.push_back(std::make_unique<TScenario>());
  currentScenario_ = 0;

  // These setters write to Current(), so scenario 0 must exist first; 15 increments also set the
  // preference sample to 16 levels.
  SetNumberOfIncrements(15);
  SetTargetControl(0.75);
  SetLimitControl(0.5);
  SetLimitState(50);
  SetLimitProbability(10);
}

void TOrvelCatchEffort::SetSpeciesGroup(const std::string& text) {
  // With exactly one species, the group name is also that species' name, and renaming it rewrites
  // its parameter descriptions.
  if (NumberOfSpecies() == 1) SetSpeciesName(0, text);
  speciesGroup_ = text;
}

// Appends to lines without clearing them first.
void TOrvelCatchEffort::BasicInformation(std::vector<std::string>& lines) const {
  lines.push_back(title_);
  lines.push_back("Fishery Name : " + fisheryName_);
  lines.push_back("Fishery Area : " + fisheryArea_);
  lines.push_back("Species Group : " + speciesGroup_);
  lines.push_back("Catch Unit : " + catchUnit_);
  lines.push_back("Effort Unit : " + effortUnit_);
  lines.push_back("Time Unit : " + timeUnit_);
  lines.push_back("Model Type : " + ModelTypeName(modelType_));
}

// ---- Model type and structure --------------------------------------------------------------

void TOrvelCatchEffort::SetModelType(int type) {
  // A fixed model refuses any change of type.
  if (modelFixed_) throw EOrvel(kModelFixed);
  // Choosing the present type again keeps every species, parameter and model.
  if (type == modelType_) return;
  if (type != mtUndefined && type != mtLogistic && type != mtYieldPerRecruit)
    throw EOrvel(kOrvelUnknownType);
  // The species count is remembered so that a yield-per-recruit model can restore it once all the
  // old species have been dropped.
  const int species = NumberOfSpecies();
  SetNumberOfSpecies(0);
  // The type is set before any species is recreated, because CreateSpecies picks the population
  // class from modelType_.
  modelType_ = static_cast<std::uint8_t>(type);
  // The list and models are emptied so the new blocks start again at index 0.
  parameterList_.clear();
  probabilityModels_->DeleteAllModels();
  probabilityModels_->SetCount(0);
  if (type == mtLogistic) {
    // A logistic model gets one species and not the earlier count.
    if (NumberOfSpecies() == 0) AddSpecies();
    if (NumberOfGears() == 0) AddGear();
    probabilityModels_->SetName(kLogisticModelTitle);
    speciesGroup_ = SpeciesName(0);
  } else if (type == mtYieldPerRecruit) {
    // A yield-per-recruit model restores the earlier count; for example three species come back as
    // three new populations, each with a fresh parameter block.
    SetNumberOfSpecies(species);
    if (NumberOfSpecies() == 0) AddSpecies();
    if (NumberOfGears() == 0) AddGear();
    probabilityModels_->SetName(kYieldPerRecruitTitle);
  }
  // Only the current scenario's control type is corrected here.
  if (!ControlTypeAllowed(Current().ControlType())) Current().SetControlType(ctEffort);
  // The projection time is taken from the preference sample's horizon, as EstimateProjectionTime
  // works it out.
  if (NumberOfSpecies() > 0) SetProjectionTime(EstimateProjectionTime());
}

void TOrvelCatchEffort::SetNumberOfSpecies(int n) {
  // Negative counts are treated as zero.
  n = std::max(n, 0);
  const int old = NumberOfSpecies();
  if (n == old) return;
  // The first species can only be created once the type is logistic or yield-per-recruit.
  if (old == 0 && modelType_ != mtLogistic && modelType_ != mtYieldPerRecruit)
    throw EOrvel(kOrvelModelNotSupported);
  // The sample no longer matches the parameter count once blocks are added or removed, so its used
  // rows are cleared.
  probabilityModels_->SetUsedRows(0);
  const int perSpecies = ParametersPerSpecies();
  // Species are removed from the last one backwards, each taking one block from the model count
  // and the list. With two species of four parameters and n = 1, both shrink from 8 to 4.
  for (int s = old - 1; s >= n; --s) {
    probabilityModels_->SetCount(probabilityModels_->Count() - perSpecies);
    parameterList_.resize(parameterList_.size() - static_cast<std::size_t>(perSpecies));
    populations_.pop_back();
  }
  // New species are appended in order, so block s starts at s times ParametersPerSpecies.
  for (int s = old; s < n; ++s) CreateSpecies(s);
  // The high index, the preference sample and every scenario are kept at the new species count.
  speciesHigh_ = n - 1;
  preferences_->SetNumberOfSpecies(n);
  for (auto& scenario : scenarios_) scenario->SetNumberOfSpecies(n);
}

void TOrvelCatchEffort::CreateSpecies(int index) {
  std::unique_ptr<TPopulation> population;
  std::string suffix;
  // Only species 0 is built for the model type; all the others are copies of it.
  if (index == 0) {
    if (modelType_ == mtLogistic)
      population = std::make_unique<TLogistic>();
    else if (modelType_ == mtYieldPerRecruit)
      population = std::make_unique<TNegExp>();
    else
      throw EOrvel(kOrvelModelNotSupported);
    population->SetName("Species 0");
    // Species 0 takes the present gear count, and its clones inherit it.
    population->SetNumberOfGears(NumberOfGears());
    // The suffix goes to ParameterDescription; for later species it is the index followed by "=",
    // for example "2=".
    suffix = modelType_ == mtLogistic ? "=" : "0=";
  } else {
    // A linked copy shares species 0's effort columns and keeps its own catch series.
    populations_.front()->Clone(population);
    population->SetSharesCatch(false);
    population->SetName("Species " + IntToStr(index));
    suffix = IntToStr(index) + "=";
  }
  // The block is appended before the population joins populations_, so its entries take the next
  // free positions in the list and the models.
  AppendParameterBlock(*population, suffix);
  populations_.push_back(std::move(population));
}

void TOrvelCatchEffort::AppendParameterBlock(TPopulation& population, const std::string& suffix) {
  TVariateArray lower, upper;
  SpeciesBounds(population, lower, upper);
  // Each parameter is added first, then its bounds are set on the newly added last position; an
  // upper bound the population does not give counts as infinite.
  for (int j = 0; j < population.NumberOfParameters(); ++j) {
    AddParameter(population.ParameterDescription(j, suffix));
    const int at = probabilityModels_->Count() - 1;
    probabilityModels_->SetOwnUnitBounds(at, lower[j],
                                         j < static_cast<int>(upper.size()) ? upper[j] : kInfinity);
  }
}

void TOrvelCatchEffort::SpeciesBounds(TPopulation& population, TVariateArray& lower,
                                      TVariateArray& upper) const {
  population.GetLowerBounds(lower);
  population.GetUpperBounds(upper);
  // The positions after the own parameters are the gear catchabilities, whose lower bound is
  // always 0 whatever the population reports.
  for (int j = population.NumberOfOwnParameters(); j < population.NumberOfParameters(); ++j)
    lower[j] = 0;
}

void TOrvelCatchEffort::AddSpecies() {
  SetNumberOfSpecies(NumberOfSpecies() + 1);
  // Without a reserved list, the category count follows the species count, so a second species
  // means two categories.
  if (!reservedList_) SetNumberOfCategories(NumberOfSpecies());
}

void TOrvelCatchEffort::SetNumberOfGears(int n) {
  n = std::max(n, 0);
  const int oldGears = NumberOfGears();
  if (n == oldGears) return;
  const int species = NumberOfSpecies();
  // Blocks are ownCount + gears long; ownCount is read from species 0 and is 0 when there are no
  // species.
  const int ownCount = species > 0 ? populations_.front()->NumberOfOwnParameters() : 0;
  const int oldBlock = ownCount + oldGears;
  const int newBlock = ownCount + n;

  probabilityModels_->SetUsedRows(0);
  // The bounds move between parameters below: in their own units, not in each parameter's
  // standardised ones.
  probabilityModels_->Unstandardise();
  // Species 0 decides the gears; the linked copies synchronise with it.
  for (auto& population : populations_) population->SetNumberOfGears(n);

  // When shrinking, later species' bounds move down before the count is cut. Going up through s,
  // the destination never passes the source. With ownCount 2, gears 3 to 2 and two species,
  // entries 5 to 8 move to 4 to 7, and the count becomes 8.
  if (n < oldGears)
    for (int s = 1; s < species; ++s)
      for (int j = 0; j < newBlock; ++j) MoveBounds(s * oldBlock + j, s * newBlock + j);
  // When growing, the count rises first so that the moved blocks have room.
  if (species > 0) probabilityModels_->SetCount(species * newBlock);
  // Shrinking drops the last gears; DeleteGear moves the gear being removed there first.
  gears_.resize(static_cast<std::size_t>(n));
  gearNames_.resize(static_cast<std::size_t>(n));
  if (n > oldGears) {
    // When growing, blocks move from the last species and the last entry backwards, so no source
    // is overwritten before it is read. With ownCount 2, gears 2 to 3 and two species, entries 7
    // to 4 move to 8 to 5, and the new slots 9 and 4 get bounds from 0 to infinity.
    for (int s = species - 1; s >= 0; --s) {
      if (s > 0)
        for (int j = oldBlock - 1; j >= 0; --j) MoveBounds(s * oldBlock + j, s * newBlock + j);
      for (int j = oldBlock; j < newBlock; ++j) {
        probabilityModels_->SetOwnUnitBounds(s * newBlock + j, 0, kInfinity);
      }
    }
    for (int i = oldGears; i < n; ++i) {
      // New gears are named by their index, and the name is stored both in gearNames_ and on the
      // gear.
      gears_[i] = std::make_unique<TGear>();
      gearNames_[i] = "Gear  " + IntToStr(i);
      gears_[i]->SetName(gearNames_[i]);
    }
  }

  if (n < oldGears) {
    // Each block loses its last oldGears - n entries. Working from the last species keeps the
    // earlier blocks' positions valid: with blocks of 5 and one gear removed, entry 9 goes first,
    // then entry 4.
    for (int s = species - 1; s >= 0; --s) {
      const auto blockEnd = parameterList_.begin() + s * oldBlock + oldBlock;
      parameterList_.erase(blockEnd - (oldGears - n), blockEnd);
    }
  } else {
    // Blocks before s still have the old length while block s is extended, so gear i's
    // catchability goes right after the gears before it, at the end of the block.
    for (int s = species - 1; s >= 0; --s)
      for (int i = oldGears; i < n; ++i) {
        const std::string entry = NewCatchabilityEntry(s, i);
        // With ownCount 2, two species and gears 2 to 3, species 1 inserts at 4 + 2 + 2 = 8, which
        // is the end of the list, and species 0 inserts at 4.
        const auto at = static_cast<std::size_t>(s * oldBlock + ownCount + i);
        if (at < parameterList_.size())
          parameterList_.insert(parameterList_.begin() + static_cast<std::ptrdiff_t>(at), entry);
        else
          parameterList_.push_back(entry);
      }
  }
  // Positions have shifted, so the model parameters take their names again from the list.
  NameParametersFromList();

  // The preference sample and every scenario take the new gear count as well.
  gearHigh_ = n - 1;
  preferences_->SetNumberOfGears(n);
  for (auto& scenario : scenarios_) scenario->SetNumberOfGears(n);
}

void TOrvelCatchEffort::MoveBounds(int from, int to) {
  // Equal positions need no copy.
  if (from == to) return;
  probabilityModels_->SetLowerBound(to, probabilityModels_->LowerBound(from));
  probabilityModels_->SetUpperBound(to, probabilityModels_->UpperBound(from));
}

std::string TOrvelCatchEffort::NewCatchabilityEntry(int s, int i) const {
  const TPopulation& population = *populations_.at(static_cast<std::size_t>(s));
  // Numbers are tried from s upwards until the entry's name is not yet in the list, so the new
  // catchability never shares a name with an existing parameter.
  for (int j = s;; ++j) {
    const std::string entry =
        population.CatchabilityDescription(i, IntToStr(j) + "=" + gearNames_.at(i) + " ");
    if (IndexOfParameter(EntryName(entry)) < 0) return entry;
  }
}

void TOrvelCatchEffort::NameParametersFromList() {
  // The shorter of the two is used, because the list and the model count can differ while the
  // structure is being changed.
  const int count =
      std::min<int>(probabilityModels_->Count(), static_cast<int>(parameterList_.size()));
  for (int i = 0; i < count; ++i)
    probabilityModels_->SetParameterName(i, EntryName(parameterList_[i]));
}

void TOrvelCatchEffort::SetGearNames(const TStringArray& names) {
  // The gear count is set from the list first, so every index that follows exists.
  SetNumberOfGears(static_cast<int>(names.size()));
  for (int i = 0; i < static_cast<int>(names.size()); ++i) SetGearName(i, names[i]);
}

const std::string& TOrvelCatchEffort::GearName(int i) const {
  return gearNames_.at(static_cast<std::size_t>(i));
}

void TOrvelCatchEffort::SetGearName(int i, const std::string& name) {
  const std::string old = GearName(i);
  if (name == old) return;
  // Only the descriptions of each species' catchability for gear i change; the parameter names
  // stay as they are.
  RenameInDescriptions(GearParameterPositions(i), old, name);
  gearNames_[i] = name;
  gears_.at(i)->SetName(name);
}

void TOrvelCatchEffort::DeleteGear(int i) {
  const int n = NumberOfGears();
  // A bad index is refused before anything changes.
  if (i < 0 || i >= n) throw std::out_of_range("DeleteGear: no gear " + IntToStr(i));
  // Gear i moves to the last place, taking its descriptions along; the last place is freed.
  for (int s = 0; s < NumberOfSpecies(); ++s) {
    const int first = CatchabilityIndex(s, 0);
    TStringArray descriptions;
    // Descriptions are rotated while the names stay where they are. With gears A, B and C and i =
    // 0 the descriptions become B, C, A, so dropping the last slot of the block removes A's
    // description and every other gear keeps its own.
    for (int g = 0; g < n; ++g) descriptions.push_back(EntryValue(parameterList_[first + g]));
    std::rotate(descriptions.begin() + i, descriptions.begin() + i + 1, descriptions.end());
    for (int g = 0; g < n; ++g) {
      std::string& entry = parameterList_[first + g];
      entry = EntryName(entry) + kNameValueSeparator + descriptions[g];
    }
  }
  // Gear objects and names are rotated the same way, so the removed gear is last.
  std::rotate(gears_.begin() + i, gears_.begin() + i + 1, gears_.end());
  std::rotate(gearNames_.begin() + i, gearNames_.begin() + i + 1, gearNames_.end());
  // So do the scenarios' efforts and the fishers' activity: every other gear keeps its own.
  for (auto& scenario : scenarios_)
    for (TVariateArray* efforts : {&scenario->EffortCurrent, &scenario->EffortMaximum,
                                   &scenario->EffortMinimum, &scenario->EffortNew})
      if (static_cast<int>(efforts->size()) == n)
        std::rotate(efforts->begin() + i, efforts->begin() + i + 1, efforts->end());
  // Each fisher's effort and catches for gear i are moved to the last gear.
  for (int f = 0; f < preferences_->NumberOfFishers(); ++f) MoveGearToEnd(preferences_->Fisher(f), i);
  // Shrinking by one drops the last gear from gears_, the bounds, the list, the preferences and
  // the scenarios.
  SetNumberOfGears(n - 1);
}

std::string TOrvelCatchEffort::SpeciesName(int i) const {
  return Population(i).Name();
}

void TOrvelCatchEffort::SetSpeciesName(int i, const std::string& name) {
  const std::string old = SpeciesName(i);
  if (name == old) return;
  const int perSpecies = ParametersPerSpecies();
  std::vector<int> block(static_cast<std::size_t>(perSpecies));
  // The block of species i is i * perSpecies onwards; with four parameters, species 1 covers
  // entries 4 to 7.
  std::iota(block.begin(), block.end(), i * perSpecies);
  RenameInDescriptions(block, old, name);
  Population(i).SetName(name);
}

TStringArray TOrvelCatchEffort::SpeciesNames() const {
  TStringArray names;
  for (const auto& population : populations_) names.push_back(population->Name());
  return names;
}

void TOrvelCatchEffort::RenameInDescriptions(const std::vector<int>& positions,
                                             const std::string& before, const std::string& after) {
  for (const int at : positions) {
    // .at throws std::out_of_range for a position outside the list.
    std::string& entry = parameterList_.at(static_cast<std::size_t>(at));
    std::string description = EntryValue(entry);
    ReplaceWholeWords(description, before, after);
    // Only the part after the first "=" is rewritten; the name is put back unchanged.
    entry = EntryName(entry) + kNameValueSeparator + description;
  }
}

std::vector<int> TOrvelCatchEffort::GearParameterPositions(int i) const {
  std::vector<int> positions;
  // One catchability position per species.
  for (int s = 0; s < NumberOfSpecies(); ++s) positions.push_back(CatchabilityIndex(s, i));
  return positions;
}

void TOrvelCatchEffort::SetNumberOfCategories(int n) {
  // The category count lives in the preference sample; categoryHigh_ is kept at one less than it.
  preferences_->SetNumberOfCategories(n);
  categoryHigh_ = n - 1;
}

TDataVector* TOrvelCatchEffort::SpeciesSeries(int i) const {
  // Effort is read from the first population; the result is nullptr when there are no species or
  // the gear index is out of range.
  if (populations_.empty() || i < 0 || i >= NumberOfGears()) return nullptr;
  return &populations_.front()->Effort(i);
}

TDataVector& TOrvelCatchEffort::SpeciesIndexSeries(int s, int g) const {
  return Population(s).GearCatch(g);
}

TDataVector& TOrvelCatchEffort::SpeciesCatchSeries(int s) const {
  return Population(s).TotalCatch();
}

int TOrvelCatchEffort::ParametersPerSpecies() const {
  // Read from species 0, whose clones have the same count; ReadPopulations checks this on load.
  return populations_.empty() ? 0 : populations_.front()->NumberOfParameters();
}

int TOrvelCatchEffort::CatchabilityIndex(int species, int gear) const {
  if (species < 0 || species >= NumberOfSpecies() || gear < 0 || gear >= NumberOfGears()) return -1;
  const int perSpecies = ParametersPerSpecies();
  // The own parameters come before the gears. With 5 parameters per species and 3 gears, species 1
  // gear 2 is at 5 + 2 + 2 = 9. The result is -1 for an index out of range.
  return species * perSpecies + (perSpecies - NumberOfGears()) + gear;
}

int TOrvelCatchEffort::ProjectionTime() const {
  // Read from species 0 and set on every population, so all of them hold the same length.
  return populations_.empty() ? 0 : populations_.front()->ProjectionLength();
}

void TOrvelCatchEffort::SetProjectionTime(int t) {
  for (auto& population : populations_) population->SetProjectionLength(t);
}

int TOrvelCatchEffort::EstimateProjectionTime() const {
  double x = 0;
  // For yield-per-recruit with a sample, x is the smallest minimum of each species' first
  // parameter. With no species x stays infinite and becomes 0, and logistic models always pass 0.
  if (modelType_ == mtYieldPerRecruit && probabilityModels_->SampleSize() > 0) {
    x = kInfinity;
    const int perSpecies = ParametersPerSpecies();
    for (int s = 0; s < NumberOfSpecies(); ++s)
      x = std::min(x, probabilityModels_->MinimumValue(s * perSpecies));
    if (!std::isfinite(x)) x = 0;
  }
  return preferences_->HorizonFor(x);
}

// ---- Parameters --------------------------------------------------------------------------------

const TStringArray* TOrvelCatchEffort::ReservedList() const {
  // A pointer into the optional, or nullptr when the list is absent.
  return reservedList_ ? &*reservedList_ : nullptr;
}

void TOrvelCatchEffort::CheckParameterIndex(int i) const {
  // The index is checked against the parameter list and not against the model count.
  if (i < 0 || i >= static_cast<int>(parameterList_.size())) throw EOrvel(kIndexMismatch);
}

std::string TOrvelCatchEffort::ParameterName(int i) const {
  CheckParameterIndex(i);
  return probabilityModels_->ParameterName(i);
}

std::string TOrvelCatchEffort::ParameterDescription(int i) const {
  CheckParameterIndex(i);
  return EntryValue(parameterList_[i]);
}

void TOrvelCatchEffort::SetParameterDescription(int i, const std::string& text) {
  CheckParameterIndex(i);
  parameterList_[i] = EntryName(parameterList_[i]) + kNameValueSeparator + text;
}

std::string TOrvelCatchEffort::ParameterMean(int i) const {
  CheckParameterIndex(i);
  // Returns a single space when there is no sample or the models do not reach index i.
  if (probabilityModels_->SampleSize() <= 0 || i >= probabilityModels_->Count()) return " ";
  return probabilityModels_->ValueText(i);
}

void TOrvelCatchEffort::AddParameter(const std::string& entry) {
  // The list and the model count grow together, and the model parameter takes the entry's name
  // part.
  parameterList_.push_back(entry);
  const int at = probabilityModels_->Count();
  probabilityModels_->SetCount(at + 1);
  probabilityModels_->SetParameterName(at, EntryName(entry));
}

int TOrvelCatchEffort::ParameterCount() const {
  return probabilityModels_->Count();
}

int TOrvelCatchEffort::IndexOfParameter(const std::string& name) const {
  // A linear search returning the first match, or -1 when there is none.
  for (int i = 0; i < static_cast<int>(parameterList_.size()); ++i)
    if (EntryName(parameterList_[i]) == name) return i;
  return -1;
}

void TOrvelCatchEffort::ModelSpecies(const TModel& model, TStringArray& list) const {
  list.clear();
  const int perSpecies = ParametersPerSpecies();
  if (perSpecies == 0) return;
  for (int k = 0; k < model.Count(); ++k) {
    // Each of the model's parameters is looked up by name, and its species is position /
    // perSpecies. With four parameters per species, position 6 belongs to species 1. Unknown names
    // are skipped.
    const int at = IndexOfParameter(model.ParameterName(k));
    if (at >= 0 && at / perSpecies < NumberOfSpecies())
      AddDistinct(list, SpeciesName(at / perSpecies));
  }
}

void TOrvelCatchEffort::ModelGears(const TModel& model, TStringArray& list) const {
  list.clear();
  const int perSpecies = ParametersPerSpecies();
  if (perSpecies == 0) return;
  const int ownCount = perSpecies - NumberOfGears();
  for (int k = 0; k < model.Count(); ++k) {
    const int at = IndexOfParameter(model.ParameterName(k));
    if (at < 0) continue;
    // Own parameters give a negative gear and are skipped. With 5 parameters per species and 3
    // gears, position 9 gives 9 % 5 - 2 = gear 2.
    const int gear = at % perSpecies - ownCount;
    if (gear >= 0) AddDistinct(list, GearName(gear));
  }
}

// ---- Scenario list
// ---------------------------------------------------------------------------------

TScenario& TOrvelCatchEffort::Current() const {
  // .at throws std::out_of_range when currentScenario_ is out of range.
  return *scenarios_.at(static_cast<std::size_t>(currentScenario_));
}

std::string TOrvelCatchEffort::ScenarioName(int i) const {
  // An empty name for an index out of range.
  if (i < 0 || i >= NumberOfScenarios()) return {};
  return scenarios_[i]->Name;
}

std::string TOrvelCatchEffort::CurrentScenarioName() const {
  return ScenarioName(currentScenario_);
}

TScenario* TOrvelCatchEffort::CurrentScenarioRecord() const {
  // nullptr for a negative index; otherwise Current(), which range-checks.
  if (currentScenario_ < 0) return nullptr;
  return &Current();
}

std::unique_ptr<TScenario> TOrvelCatchEffort::NewScenario() const {
  // A new record is sized to the present species and gear counts.
  auto scenario = std::make_unique<TScenario>();
  scenario->SetNumberOfSpecies(NumberOfSpecies());
  scenario->SetNumberOfGears(NumberOfGears());
  return scenario;
}

void TOrvelCatchEffort::AddScenario() {
  auto scenario = NewScenario();
  scenario->AssignFrom(Current());
  // Numbered by the count before it is added, so with two records the new one is "New Scenario 2".
  scenario->Name = "New Scenario " + IntToStr(NumberOfScenarios());
  scenarios_.push_back(std::move(scenario));
  // Selecting it packs the previous current record first; the record is then moved into name
  // order, and currentScenario_ follows it.
  SelectScenario(NumberOfScenarios() - 1);
  PlaceScenarioInOrder(currentScenario_);
}

void TOrvelCatchEffort::DeleteScenario(int i) {
  // The last remaining scenario is never deleted.
  if (NumberOfScenarios() <= 1) return;
  scenarios_.at(static_cast<std::size_t>(i));  // range check before anything changes
  scenarios_.erase(scenarios_.begin() + i);
  // Deleting a record before the current one shifts the current one down. Deleting the current one
  // selects the record that took its place, or the new last one, and unpacks it.
  if (i < currentScenario_) {
    --currentScenario_;
  } else if (i == currentScenario_) {
    currentScenario_ = std::min(i, NumberOfScenarios() - 1);
    Current().Unpack();
  }
}

void TOrvelCatchEffort::RenameCurrentScenario(const std::string& name) {
  Current().Name = name;
  PlaceScenarioInOrder(currentScenario_);
}

void TOrvelCatchEffort::PlaceScenarioInOrder(int k) {
  // The current record is remembered by address, because erasing and inserting change the indices.
  const TScenario* current = scenarios_.at(static_cast<std::size_t>(currentScenario_)).get();
  auto record = std::move(scenarios_.at(static_cast<std::size_t>(k)));
  scenarios_.erase(scenarios_.begin() + k);
  // The record goes before the first name that is equal or greater. For names "A" and "C" and a
  // record "B", it lands at index 1, so the list stays in name order if it already was.
  auto place = std::find_if(scenarios_.begin(), scenarios_.end(),
                            [&](const auto& other) { return other->Name >= record->Name; });
  scenarios_.insert(place, std::move(record));
  for (int i = 0; i < NumberOfScenarios(); ++i)
    if (scenarios_[i].get() == current) currentScenario_ = i;
}

void TOrvelCatchEffort::SelectScenario(int i) {
  // Out-of-range indices are clamped; with three scenarios, 7 selects 2.
  i = std::clamp(i, 0, NumberOfScenarios() - 1);
  // The outgoing record is packed before the switch so its state is kept.
  Current().Pack();
  currentScenario_ = i;
  Current().Unpack();
  // The incoming selection is sized to the model list, then applied to the models.
  Current().ResizeSelection(probabilityModels_->ModelCount());
  ApplyModelSelection();
}

void TOrvelCatchEffort::SetNumberOfScenarios(int n) {
  // At least one scenario is kept, and surplus records are removed from the end.
  n = std::max(n, 1);
  while (NumberOfScenarios() > n) scenarios_.pop_back();
  while (NumberOfScenarios() < n) {
    auto scenario = NewScenario();
    // New records take the current record's increment count.
    scenario->SetIncrements(Current().Increments());
    scenarios_.push_back(std::move(scenario));
  }
  currentScenario_ = std::clamp(currentScenario_, 0, n - 1);
}

// ---- Forwarded to the current scenario
// ------------------------------------------------------------

int TOrvelCatchEffort::ControlType() const {
  return Current().ControlType();
}

std::string TOrvelCatchEffort::ControlTypeName() const {
  return sarvenna::ControlTypeName(ControlType());
}

bool TOrvelCatchEffort::ControlTypeAllowed(int type) const {
  // Yield-per-recruit allows only effort control; any other model type allows every control type.
  return !(modelType_ == mtYieldPerRecruit && type != ctEffort);
}

void TOrvelCatchEffort::SetControlType(int type) {
  // A disallowed type is ignored without an error, but catch quotas without set quotas raise one.
  if (!ControlTypeAllowed(type)) return;
  if (type == ctCatchQuota && !QuotasSet()) throw EOrvel(kQuotasMustBeSet);
  Current().SetControlType(type);
  ApplyRefuges();
}

double TOrvelCatchEffort::EffortCurrent(int g) const {
  // Every per-gear accessor uses .at, so a gear outside the current scenario's arrays throws
  // std::out_of_range.
  return Current().EffortCurrent.at(g);
}
double TOrvelCatchEffort::EffortMaximum(int g) const {
  return Current().EffortMaximum.at(g);
}
double TOrvelCatchEffort::EffortMinimum(int g) const {
  return Current().EffortMinimum.at(g);
}
double TOrvelCatchEffort::EffortNew(int g) const {
  return Current().EffortNew.at(g);
}
void TOrvelCatchEffort::SetEffortCurrent(int g, double x) {
  Current().EffortCurrent.at(g) = x;
}
void TOrvelCatchEffort::SetEffortMaximum(int g, double x) {
  Current().EffortMaximum.at(g) = x;
}
void TOrvelCatchEffort::SetEffortMinimum(int g, double x) {
  Current().EffortMinimum.at(g) = x;
}
void TOrvelCatchEffort::SetEffortNew(int g, double x) {
  Current().EffortNew.at(g) = x;
}
double TOrvelCatchEffort::QuotaCurrent(int s) const {
  return Current().QuotaCurrent.at(s);
}
double TOrvelCatchEffort::QuotaMaximum(int s) const {
  return Current().QuotaMaximum.at(s);
}
double TOrvelCatchEffort::QuotaMinimum(int s) const {
  return Current().QuotaMinimum.at(s);
}
double TOrvelCatchEffort::QuotaNew(int s) const {
  return Current().QuotaNew.at(s);
}
void TOrvelCatchEffort::SetQuotaCurrent(int s, double x) {
  Current().QuotaCurrent.at(s) = x;
}
void TOrvelCatchEffort::SetQuotaMaximum(int s, double x) {
  Current().QuotaMaximum.at(s) = x;
}
void TOrvelCatchEffort::SetQuotaMinimum(int s, double x) {
  Current().QuotaMinimum.at(s) = x;
}
void TOrvelCatchEffort::SetQuotaNew(int s, double x) {
  Current().QuotaNew.at(s) = x;
}
double TOrvelCatchEffort::RefugeCurrent() const {
  // The refuge values are held in element 0 of each array.
  return Current().RefugeCurrent.at(0);
}
double TOrvelCatchEffort::RefugeMaximum() const {
  return Current().RefugeMaximum.at(0);
}
double TOrvelCatchEffort::RefugeMinimum() const {
  return Current().RefugeMinimum.at(0);
}
double TOrvelCatchEffort::RefugeNew() const {
  return Current().RefugeNew.at(0);
}
void TOrvelCatchEffort::SetRefugeCurrent(double x) {
  Current().RefugeCurrent.at(0) = x;
}
void TOrvelCatchEffort::SetRefugeMaximum(double x) {
  Current().RefugeMaximum.at(0) = x;
}
void TOrvelCatchEffort::SetRefugeMinimum(double x) {
  Current().RefugeMinimum.at(0) = x;
}
void TOrvelCatchEffort::SetRefugeNew(double x) {
  Current().RefugeNew.at(0) = x;
}
TVariateArray TOrvelCatchEffort::CurrentOfType() const {
  return Current().CurrentOfType();
}
TVariateArray TOrvelCatchEffort::MaximumOfType() const {
  return Current().MaximumOfType();
}
TVariateArray TOrvelCatchEffort::MinimumOfType() const {
  return Current().MinimumOfType();
}

int TOrvelCatchEffort::NumberOfIncrements() const {
  return Current().Increments();
}

void TOrvelCatchEffort::SetNumberOfIncrements(int n) {
  Current().SetIncrements(n);
  // There is one more level than increments: 15 increments give 16 levels.
  preferences_->SetLevelCount(n + 1);
}

int TOrvelCatchEffort::NumberOfSimulations() const {
  return Current().Simulations();
}
void TOrvelCatchEffort::SetNumberOfSimulations(int n) {
  Current().SetSimulations(n);
}
int TOrvelCatchEffort::LimitState() const {
  return Current().LimitState();
}
void TOrvelCatchEffort::SetLimitState(int p) {
  Current().SetLimitState(p);
}
int TOrvelCatchEffort::LimitProbability() const {
  return Current().LimitProbability();
}
void TOrvelCatchEffort::SetLimitProbability(int p) {
  Current().SetLimitProbability(p);
}
double TOrvelCatchEffort::TargetControl() const {
  return Current().TargetControl;
}
void TOrvelCatchEffort::SetTargetControl(double x) {
  Current().TargetControl = x;
}
double TOrvelCatchEffort::LimitControl() const {
  return Current().LimitControl;
}
void TOrvelCatchEffort::SetLimitControl(double x) {
  Current().LimitControl = x;
}

bool TOrvelCatchEffort::QuotaApplied() const {
  return Current().QuotaApplied;
}

void TOrvelCatchEffort::SetQuotaApplied(bool applied) {
  // Turning quotas off clears them on every population; turning them on changes only the flag.
  if (!applied)
    for (auto& population : populations_) population->ClearQuota();
  Current().QuotaApplied = applied;
}

bool TOrvelCatchEffort::UseFisherPreferences() const {
  return Current().UseFisherPreferences;
}
void TOrvelCatchEffort::SetUseFisherPreferences(bool v) {
  Current().UseFisherPreferences = v;
}
bool TOrvelCatchEffort::UseFisherDiscount() const {
  return Current().UseFisherDiscount;
}
void TOrvelCatchEffort::SetUseFisherDiscount(bool v) {
  Current().UseFisherDiscount = v;
}
bool TOrvelCatchEffort::UseImportance() const {
  return Current().UseImportance;
}
void TOrvelCatchEffort::SetUseImportance(bool v) {
  Current().UseImportance = v;
}

const TVariateArray& TOrvelCatchEffort::ControlLevels() const {
  return Current().ControlLevels();
}

const TVariateArray& TOrvelCatchEffort::OverfishingProbability() const {
  return Current().OverfishingProbability();
}

// ---- Tests
// ------------------------------------------------------------------------------------------

bool TOrvelCatchEffort::QuotasSet() const {
  const TScenario& scenario = Current();
  for (int s = 0; s < NumberOfSpecies(); ++s)
    if (!(scenario.QuotaCurrent.at(s) > 0 && scenario.QuotaNew.at(s) > 0)) return false;
  return true;
}

bool TOrvelCatchEffort::ControlsSet() const {
  try {
    const TScenario& scenario = Current();
    for (int g = 0; g < NumberOfGears(); ++g)
      if (!(scenario.EffortCurrent.at(g) > 0 && scenario.EffortNew.at(g) > 0)) return false;
    const TVariateArray minimum = scenario.MinimumOfType();
    const TVariateArray maximum = scenario.MaximumOfType();
    for (std::size_t i = 0; i < minimum.size(); ++i)
      if (!(minimum[i] < maximum.at(i))) return false;
    return true;
  } catch (const std::exception&) {
    // Arrays too short for the counts, or any other failure, count as not set.
    return false;
  }
}

// ---- Check lists
// --------------------------------------------------------------------------------------

TCheckList TOrvelCatchEffort::FillProbabilityChecklist() const {
  TCheckList box;
  // Covered only when the combination is included and its sample size equals the current
  // scenario's simulation count.
  box.push_back(
      {"All parameters covered", probabilityModels_->Included() &&
                                     probabilityModels_->SampleSize() == Current().Simulations()});
  for (int k = 0; k < probabilityModels_->ModelCount(); ++k) {
    const TKernelPDF& model = *probabilityModels_->Member(k);
    std::string text = model.Name();
    // A fitted source's doubts about its fit go with its name.
    if (const TModel* source = model.Source(); source && !source->FitStatus().empty())
      text += " (" + source->FitStatus() + ")";
    box.push_back({text, model.IsComplete()});
  }
  return box;
}

TCheckList TOrvelCatchEffort::FillScenarioProbabilityChecklist() {
  TScenario& scenario = Current();
  // Besides filling the list, this sets each model's inclusion from the scenario's selection,
  // without recombining.
  scenario.ResizeSelection(probabilityModels_->ModelCount());
  TCheckList box;
  for (int k = 0; k < probabilityModels_->ModelCount(); ++k) {
    TKernelPDF& model = *probabilityModels_->Member(k);
    const bool selected = scenario.ModelSelection[k];
    box.push_back({model.Name() + " : " + IntToStr(model.UsedRows()), selected});
    model.SetIncluded(selected);
  }
  return box;
}

void TOrvelCatchEffort::ApplyProbabilityChecklist(const TCheckList& box) {
  TBooleanArray& selection = Current().ModelSelection;
  // Only the positions present in the box, the selection and the model list are compared.
  const int count = std::min({static_cast<int>(box.size()), static_cast<int>(selection.size()),
                              probabilityModels_->ModelCount()});
  bool changed = false;
  for (int k = 0; k < count; ++k) {
    if (box[k].Checked == selection[k]) continue;
    selection[k] = box[k].Checked;
    probabilityModels_->Member(k)->SetIncluded(box[k].Checked);
    changed = true;
  }
  // Recombined once, and only when some box differs from the stored selection.
  if (changed) RecombineModels();
}

TCheckList TOrvelCatchEffort::FillPreferenceChecklist() const {
  const TSocietySample& sample = *preferences_;
  // The price-cost ratio is always reported as set.
  return {{"Preference set", sample.PreferenceSetComplete()},
          {"Price-cost ratio", true},
          {"Fisher preference data", sample.HasFisherPreferences()},
          {"Default discount", sample.DefaultDiscountRate() > 0},
          {"Fisher discount", sample.AllDiscountsSet()},
          {"Fisher importance", sample.AnyImportance()}};
}

TCheckList TOrvelCatchEffort::FillControlChecklist() const {
  const TScenario& scenario = Current();
  return {{"Controls set", ControlsSet()},
          {"Effort", scenario.EffortRangeSet()},
          {"Catch Quota", scenario.QuotaRangeSet()},
          {"Refuge/Closed Area", scenario.RefugeRangeSet()}};
}

// ---- Synchronisation
// --------------------------------------------------------------------------------

void TOrvelCatchEffort::StorePreferenceOptions() {
  TScenario& scenario = Current();
  const TSocietySample& sample = *preferences_;
  // The flags are inverted between the two: a common price-cost ratio means no fisher preferences,
  // and a default discount for all means no fisher discount.
  scenario.UseFisherPreferences = !sample.CommonPriceCost;
  scenario.UseFisherDiscount = !sample.DefaultDiscountForAll();
  scenario.UseImportance = sample.ImportanceWeighting();
  scenario.PriceCostRatio = sample.PriceCostRatio();
  scenario.DefaultDiscountRate = sample.DefaultDiscountRate();
}

void TOrvelCatchEffort::LoadPreferenceOptions() {
  const TScenario& scenario = Current();
  TSocietySample& sample = *preferences_;
  sample.CommonPriceCost = !scenario.UseFisherPreferences;
  sample.SetDefaultDiscountForAll(!scenario.UseFisherDiscount);
  sample.SetImportanceWeighting(scenario.UseImportance);
  // A negative stored ratio is passed to the sample as 0.
  sample.SetPriceCostRatio(std::max(scenario.PriceCostRatio, 0.0));
  sample.SetDefaultDiscountRate(scenario.DefaultDiscountRate);
}

void TOrvelCatchEffort::ApplyCurrentScenario() {
  // The scenario's preference options, refuges and model selection are applied in that order.
  LoadPreferenceOptions();
  ApplyRefuges();
  ApplyModelSelection();
}

void TOrvelCatchEffort::ApplyRefuges() {
  const TScenario& scenario = Current();
  // Refuges reach the populations only under effort or catch-quota control; under other control
  // types the populations keep theirs.
  if (scenario.ControlType() != ctEffort && scenario.ControlType() != ctCatchQuota) return;
  for (auto& population : populations_) {
    population->SetCurrentRefuge(scenario.RefugeCurrent.at(0));
    population->SetNewRefuge(scenario.RefugeNew.at(0));
  }
}

void TOrvelCatchEffort::ApplyModelSelection() {
  const TBooleanArray& selection = Current().ModelSelection;
  const int count =
      std::min<int>(static_cast<int>(selection.size()), probabilityModels_->ModelCount());
  bool changed = false;
  for (int k = 0; k < count; ++k) {
    TKernelPDF& model = *probabilityModels_->Member(k);
    // Models already matching the selection are left alone, so nothing is recombined when nothing
    // changed.
    if (model.Included() == selection[k]) continue;
    model.SetIncluded(selection[k]);
    changed = true;
  }
  if (changed) RecombineModels();
}

void TOrvelCatchEffort::RecombineModels() {
  // The used rows are cleared before the smoothing is combined again.
  probabilityModels_->SetUsedRows(0);
  probabilityModels_->CombineSmoothing();
}

void TOrvelCatchEffort::DeleteProbabilityModels() {
  probabilityModels_->DeleteAllModels();
  // The current scenario's selection is resized to the models that remain.
  StoreModelSelection();
}

void TOrvelCatchEffort::StoreModelSelection() {
  TScenario& scenario = Current();
  const int count = probabilityModels_->ModelCount();
  scenario.ResizeSelection(count);
  for (int k = 0; k < count; ++k)
    scenario.ModelSelection[k] = probabilityModels_->Member(k)->Included();
}

void TOrvelCatchEffort::ResetProbabilityModel() {
  // Interview standard efforts are set before the combination is rebuilt.
  InterviewCatchability();
  probabilityModels_->RebuildCombination();
  // Every species block takes species 0's bounds in its own units, with missing upper bounds
  // infinite.
  if (!populations_.empty()) {
    TVariateArray lower, upper;
    SpeciesBounds(*populations_.front(), lower, upper);
    const int perSpecies = ParametersPerSpecies();
    for (int s = 0; s < NumberOfSpecies(); ++s)
      for (int j = 0; j < perSpecies; ++j) {
        probabilityModels_->SetOwnUnitBounds(
            s * perSpecies + j, lower[j],
            j < static_cast<int>(upper.size()) ? upper[j] : kInfinity);
      }
  }
  // Members take the list's names of the parameters they map to.
  for (int k = 0; k < probabilityModels_->ModelCount(); ++k) {
    TKernelPDF& model = *probabilityModels_->Member(k);
    const TIntegerArray& map = model.ParameterMap();
    for (int i = 0; i < model.Count(); ++i) {
      // An empty map maps member parameter i to list parameter i; positions outside the list are
      // skipped.
      const int at = map.empty() ? i : map.at(i);
      if (at >= 0 && at < probabilityModels_->Count())
        model.SetParameterName(i, probabilityModels_->ParameterName(at));
    }
  }
  // The resulting selection and preference options are stored in the current scenario.
  StoreModelSelection();
  StorePreferenceOptions();
}

void TOrvelCatchEffort::InterviewCatchability() {
  const int gears = NumberOfGears();
  // Standard efforts need at least two gears to compare.
  if (gears < 2) return;
  TVariateArray catchRate(gears, 0.0), catchability(gears, 0.0);
  TIntegerArray count(gears, 0);
  std::vector<TStockAssessmentInterview*> interviews;
  for (int k = 0; k < probabilityModels_->ModelCount(); ++k) {
    auto* interview =
        dynamic_cast<TStockAssessmentInterview*>(probabilityModels_->Member(k)->Source());
    if (interview == nullptr) continue;
    const int gear = interview->Gear();
    for (const TStockAssessmentInterview* other : interviews)
      if (gear >= 0 && other->Gear() == gear) throw EOrvel(kTooManyInterviews + GearName(gear));
    interviews.push_back(interview);
    double sum = 0;
    int m = 0;
    int g = -1;
    interview->CPUESummary(sum, m, g);
    // Interviews whose summary names no valid gear add nothing to the sums but still receive the
    // standard efforts.
    if (g < 0 || g >= gears) continue;
    catchRate[g] += sum;
    count[g] += m;
    catchability[g] = interview->GearTotalEffort();
  }
  for (int g = 0; g < gears; ++g)
    if (!(catchability[g] > 0) || count[g] < 1) return;
  for (int g = 0; g < gears; ++g) catchRate[g] /= count[g];
  TVariateArray standard(gears, 0.0);
  for (int i = 0; i < gears; ++i)
    for (int j = 0; j < gears; ++j) standard[i] += catchability[j] * catchRate[j] / catchRate[i];
  for (TStockAssessmentInterview* interview : interviews) interview->SetStandardEffort(standard);
}

}  // namespace sarvenna

/*
 * Tests how a TOrvelCatchEffort document keeps its parameter list and its probability model list
 * in step as the model type, species and gears change. They also cover how renames and deletions
 * move names, descriptions, bounds and control values, and how scenarios store and reapply
 * controls, preference options and model selections. Each test builds a fresh document, mostly
 * through MakeLogistic, drives its setters, then compares getters, check lists and the probability
 * list. The small helpers reduce a "name=description" entry or a check list to plain strings so
 * that whole lists can be compared at once.
 */
#include "assessment/OrvelCatchEffort.h"
#include "preferences/Fisher.h"
#include "preferences/SocietySample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "assessment/Scenarios.h"
#include "numerics/Probab.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
#include "stock/Logistic.h"
#include "stock/NegExp.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {
namespace {

// The default upper bound expected for a new catchability entry, and for any parameter past the
// end of a population's own upper bounds.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A logistic assessment with the given numbers of species and gears.
void MakeLogistic(TOrvelCatchEffort& document, int species, int gears) {
  // The type must come first: asking for species on a document without a model type raises "Orvel
  // model not supported", as ModelTypeFailuresLeaveTheDocument shows.
  document.SetModelType(mtLogistic);
  document.SetNumberOfSpecies(species);
  document.SetNumberOfGears(gears);
}

// Splits at the first '=' only, so "r=growth = fast" gives "r". An entry without '=' comes back
// whole, because find returns npos and substr then takes everything.
std::string NamePart(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// The parameter list and the probability model list agree entry by entry.
void ExpectListMatchesModels(const TOrvelCatchEffort& document) {
  // The ASSERT here returns from this helper only. The calling test goes on after a size mismatch,
  // with that failure recorded.
  const TStringArray& entries = document.ParameterList();
  ASSERT_EQ(static_cast<int>(entries.size()), document.ParameterCount());
  for (int i = 0; i < document.ParameterCount(); ++i)
    EXPECT_EQ(document.ProbabilityModels().ParameterName(i), NamePart(entries[i])) << "entry " << i;
}

// Keeps each item's Text in order and drops Checked, so a whole check list compares as one vector.
std::vector<std::string> Texts(const TCheckList& box) {
  std::vector<std::string> texts;
  for (const auto& item : box) texts.push_back(item.Text);
  return texts;
}

TEST(OrvelCatchEffortTest, NewDocumentDefaults) {
  TOrvelCatchEffort document;
  EXPECT_EQ(document.NumberOfSpecies(), 0);
  EXPECT_EQ(document.NumberOfGears(), 0);
  EXPECT_TRUE(document.ParameterList().empty());
  ASSERT_NE(document.ReservedList(), nullptr);
  EXPECT_TRUE(document.ReservedList()->empty());
  EXPECT_EQ(document.NumberOfScenarios(), 1);
  EXPECT_EQ(document.CurrentScenario(), 0);
  EXPECT_EQ(document.CurrentScenarioName(), "");
  EXPECT_EQ(document.NumberOfIncrements(), 15);
  // The preference sample holds 16 levels while the scenario holds 15 increments.
  EXPECT_EQ(document.Preferences().LevelCount(), 16);
  EXPECT_EQ(document.NumberOfSimulations(), 100);
  EXPECT_EQ(document.LimitState(), 50);
  EXPECT_EQ(document.LimitProbability(), 10);
  EXPECT_DOUBLE_EQ(document.TargetControl(), 0.75);
  EXPECT_DOUBLE_EQ(document.LimitControl(), 0.5);
  EXPECT_EQ(document.ControlType(), ctEffort);
  EXPECT_EQ(document.ProjectionTime(), 0);
  // With no species there is no series. After SetModelType(mtLogistic) it points at population 0's
  // effort series, as LogisticTypeOnNewDocument checks.
  EXPECT_EQ(document.SpeciesSeries(0), nullptr);

  // The check lists say what is missing: nothing drawn, no effort range, no controls.
  const TCheckList probability = document.FillProbabilityChecklist();
  ASSERT_EQ(probability.size(), 1u);
  EXPECT_EQ(probability[0].Text, "All parameters covered");
  EXPECT_FALSE(probability[0].Checked);
  const TCheckList controls = document.FillControlChecklist();
  EXPECT_EQ(Texts(controls), (std::vector<std::string>{"Controls set", "Effort", "Catch Quota",
                                                       "Refuge/Closed Area"}));
  for (const auto& item : controls) EXPECT_FALSE(item.Checked) << item.Text;
  const TCheckList preferences = document.FillPreferenceChecklist();
  EXPECT_EQ(Texts(preferences), (std::vector<std::string>{
                                    "Preference set", "Price-cost ratio", "Fisher preference data",
                                    "Default discount", "Fisher discount", "Fisher importance"}));
  // The price-cost ratio and the default discount count as set on a new document. The fisher data
  // and the fisher discount do not, since the sample has no fishers yet.
  EXPECT_TRUE(preferences[1].Checked);
  EXPECT_TRUE(preferences[3].Checked);  // default discount 0.05
  EXPECT_FALSE(preferences[2].Checked);
  EXPECT_FALSE(preferences[4].Checked);
}

TEST(OrvelCatchEffortTest, LogisticTypeOnNewDocument) {
  TOrvelCatchEffort document;
  // On an empty document the logistic type creates one species and one gear.
  document.SetModelType(mtLogistic);
  ASSERT_EQ(document.NumberOfSpecies(), 1);
  ASSERT_EQ(document.NumberOfGears(), 1);
  EXPECT_EQ(document.SpeciesName(0), "Species 0");
  EXPECT_EQ(document.SpeciesGroup(), "Species 0");
  // Default gear names have two spaces between "Gear" and the number. Every later test that
  // matches a description uses that exact spelling.
  EXPECT_EQ(document.GearName(0), "Gear  0");
  EXPECT_NE(dynamic_cast<TLogistic*>(&document.Population(0)), nullptr);
  // Each species block holds three stock parameters, then one catchability per gear. Species 0's
  // stock names carry no suffix, but its catchability is still q00.
  EXPECT_EQ(document.ParameterList(),
            (TStringArray{"Bnow=Species 0 Current Biomass", "r=Species 0 Rate of increase",
                          "Binf=Species 0 Unexploited Biomass", "q00=Gear  0 Catchability"}));
  ExpectListMatchesModels(document);
  EXPECT_EQ(document.ProbabilityModels().Name(), "Logistic Biomass Model");
  EXPECT_EQ(document.ProbabilityModels().LowerBound(3), 0);
  EXPECT_EQ(document.SpeciesSeries(0), &document.Population(0).Effort(0));
  EXPECT_EQ(document.Population(0).NumberOfGears(), 1);
  EXPECT_GT(document.ProjectionTime(), 0);

  // CatchabilityIndex(species, gear) is the entry's place in the list: block start plus 3 plus the
  // gear. A species or gear out of range gives -1 rather than raising.
  EXPECT_EQ(document.CatchabilityIndex(0, 0), 3);
  EXPECT_EQ(document.CatchabilityIndex(-1, 0), -1);
  EXPECT_EQ(document.CatchabilityIndex(0, 1), -1);
  EXPECT_EQ(document.CatchabilityIndex(1, 0), -1);
}

TEST(OrvelCatchEffortTest, SecondGearAddsACatchabilityAtTheEndOfEachBlock) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 1);
  // Blocks of four: species 1 starts at entry 4. Its stock names end in "1", and its gear-0
  // catchability is described by the species name rather than the gear's.
  EXPECT_EQ(document.ParameterList()[4], "Bnow1=Species 1 Current Biomass");
  EXPECT_EQ(document.ParameterList()[7], "q01=Species 1 Catchability");
  TKernelPDFList& models = document.ProbabilityModels();
  for (int j = 0; j < 4; ++j) {  // marks on species 1's block
    models.SetLowerBound(4 + j, 10.0 + j);
    models.SetUpperBound(4 + j, 20.0 + j);
  }

  // The new catchability goes to the end of each block. Species 0's q10 lands at 4 and pushes
  // species 1's block to 5..9, so the bounds set on 4..7 must turn up on 5..8.
  document.AddGear();
  ASSERT_EQ(document.ParameterCount(), 10);
  EXPECT_EQ(document.ParameterList()[4], "q10=Gear  1 Catchability");
  EXPECT_EQ(document.ParameterList()[5], "Bnow1=Species 1 Current Biomass");
  EXPECT_EQ(document.ParameterList()[8], "q01=Species 1 Catchability");
  EXPECT_EQ(document.ParameterList()[9], "q11=Gear  1 Catchability");
  ExpectListMatchesModels(document);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(models.LowerBound(5 + j), 10.0 + j) << j;
    EXPECT_EQ(models.UpperBound(5 + j), 20.0 + j) << j;
  }
  // The two new entries get the default range, zero up to infinity.
  for (int at : {4, 9}) {
    EXPECT_EQ(models.LowerBound(at), 0) << at;
    EXPECT_EQ(models.UpperBound(at), kInfinity) << at;
  }
  // Species 1's block starts at 5, so its gear-1 catchability sits at 5 + 3 + 1.
  EXPECT_EQ(document.CatchabilityIndex(1, 1), 9);
  for (int s = 0; s < 2; ++s) EXPECT_EQ(document.Population(s).NumberOfGears(), 2);
  // Every species shares species 0's effort and keeps its own catch series.
  EXPECT_EQ(document.Population(1).SourcePopulation(), &document.Population(0));
  // Effort is shared across species, but each species keeps its own index series for every gear.
  EXPECT_NE(&document.SpeciesIndexSeries(1, 1), &document.SpeciesIndexSeries(0, 1));
  document.SetProjectionTime(3);
  // Written through species 0 and read through species 1, the effort value shows that the series
  // is one object, not a copy.
  document.Population(0).SetEffort(1, 1, 7);
  EXPECT_EQ(document.Population(1).Effort(1)[1], 7);
  // The gear count also reaches the scenario and the preference sample.
  EXPECT_EQ(document.Scenario(0).NumberOfGears(), 2);
  EXPECT_EQ(document.Preferences().NumberOfGears(), 2);
}

TEST(OrvelCatchEffortTest, GearsGrownAndShrunkBackRestoreListAndBounds) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 3, 1);
  TKernelPDFList& models = document.ProbabilityModels();
  for (int i = 0; i < models.Count(); ++i) models.SetUpperBound(i, 100.0 + i);
  const TStringArray before = document.ParameterList();

  document.SetNumberOfGears(3);
  // Three species times (3 stock parameters + 3 gears) gives 18 entries.
  EXPECT_EQ(document.ParameterCount(), 3 * 6);
  ExpectListMatchesModels(document);
  document.SetNumberOfGears(1);
  // Only the catchabilities at the block ends are removed, so shrinking back to one gear restores
  // the original twelve names and every upper bound 100 + i.
  EXPECT_EQ(document.ParameterList(), before);
  ASSERT_EQ(models.Count(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(models.UpperBound(i), 100.0 + i) << i;
  EXPECT_EQ(document.Scenario(0).NumberOfGears(), 1);
  EXPECT_EQ(document.Population(2).NumberOfGears(), 1);

  // A standardised list moves the bounds in the parameters' own units.
  for (int i = 0; i < models.Count(); ++i) {
    // Each entry gets a distinct centre and scale, so a bound moved with the wrong entry's
    // transform would come back wrong after Unstandardise.
    models.Centre()[i] = i;
    models.Scale()[i] = 1.0 + i;
  }
  models.Standardise();
  document.SetNumberOfGears(2);
  models.Unstandardise();
  // An old entry 4s + j moves to 5s + j. For example, species 2's Binf moves from 10 to 12 and
  // must still read 110 in its own units.
  for (int s = 0; s < 3; ++s)
    for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(models.UpperBound(5 * s + j), 100.0 + 4 * s + j);
}

TEST(OrvelCatchEffortTest, CatchabilityNameCollisionRaisesTheSuffix) {
  // Gear 11 of species 1 and gear 1 of species 11 would both be named q111.
  TOrvelCatchEffort document;
  MakeLogistic(document, 12, 12);
  const TStringArray& entries = document.ParameterList();
  // Three stock parameters plus twelve catchabilities gives 15 entries per species.
  const int perSpecies = document.ParametersPerSpecies();
  // Species 11's entry for gear 1 keeps q111, while species 1's entry for gear 11, which would
  // clash with it, becomes q1112.
  EXPECT_EQ(NamePart(entries[11 * perSpecies + 3 + 1]), "q111");
  EXPECT_EQ(NamePart(entries[1 * perSpecies + 3 + 11]), "q1112");
  std::set<std::string> names;
  for (const auto& entry : entries) names.insert(NamePart(entry));
  // If every name part is distinct, the set is as large as the list.
  EXPECT_EQ(names.size(), entries.size());
  ExpectListMatchesModels(document);
}

TEST(OrvelCatchEffortTest, RenamingAGearChangesOnlyItsOwnDescriptionsWholeWords) {
  const struct {
    // Old is the gear name before the rename and New the one after. Description is given to both
    // of the gear's catchabilities and to entry 0, and Renamed is what the gear's entries should
    // then read.
    std::string Old, New, Description, Renamed;
  } cases[] = {
      // A one-letter name that is also a parameter name and occurs inside other words.
      {"r", "x", "r Catchability", "x Catchability"},
      {"Net", "Trap", "Net catchability, Netting season, net",
       "Trap catchability, Netting season, net"},
      {"Gear  1", "Line", "Gear  1 Catchability, not Gear  10", "Line Catchability, not Gear  10"},
      {"(a)", "b", "x(a)y (a)", "xby b"},
  };
  for (const auto& c : cases) {
    TOrvelCatchEffort document;
    MakeLogistic(document, 2, 2);
    // The gear gets the old name first, so the descriptions set next hold it as the gear's own.
    document.SetGearName(1, c.Old);
    for (int s = 0; s < 2; ++s)
      document.SetParameterDescription(document.CatchabilityIndex(s, 1), c.Description);
    // Other entries that hold the old name as a word or inside one are not the gear's.
    document.SetParameterDescription(0, c.Description);
    const TStringArray before = document.ParameterList();

    document.SetGearName(1, c.New);
    EXPECT_EQ(document.GearName(1), c.New);
    EXPECT_EQ(document.Gear(1).Name(), c.New);
    // Only the two gear-1 catchabilities may change. Entry 0 holds the same text but keeps it:
    // "Netting", lower-case "net" and "Gear  10" stay, while a name with punctuation at its edges,
    // "(a)", is replaced even between letters.
    TStringArray expected = before;
    for (int s = 0; s < 2; ++s) {
      const int at = document.CatchabilityIndex(s, 1);
      expected[at] = NamePart(before[at]) + "=" + c.Renamed;
    }
    EXPECT_EQ(document.ParameterList(), expected) << c.Old << " -> " << c.New;
    ExpectListMatchesModels(document);
  }
}

TEST(OrvelCatchEffortTest, RenamingASpeciesChangesOnlyItsOwnBlock) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 1);
  // A species named "r", like a parameter name, is renamed again. The result shows that the
  // parameter name "r" is never touched, only the descriptions.
  document.SetSpeciesName(0, "r");
  document.SetSpeciesName(0, "Tilapia");
  document.SetSpeciesName(1, "Cod");
  EXPECT_EQ(document.SpeciesNames(), (TStringArray{"Tilapia", "Cod"}));
  // Species 0's catchability keeps the gear's description, while species 1's carries the species
  // name and so becomes "Cod Catchability".
  EXPECT_EQ(document.ParameterList(),
            (TStringArray{"Bnow=Tilapia Current Biomass", "r=Tilapia Rate of increase",
                          "Binf=Tilapia Unexploited Biomass", "q00=Gear  0 Catchability",
                          "Bnow1=Cod Current Biomass", "r1=Cod Rate of increase",
                          "Binf1=Cod Unexploited Biomass", "q01=Cod Catchability"}));
  ExpectListMatchesModels(document);

  // With one gear, a one-name list renames gear 0 and rewrites entry 3's description.
  document.SetGearNames({"Gill net"});
  EXPECT_EQ(document.GearNames(), TStringArray{"Gill net"});
  EXPECT_EQ(document.ParameterList()[3], "q00=Gill net Catchability");

  // With one species the species group names it.
  TOrvelCatchEffort single;
  MakeLogistic(single, 1, 1);
  single.SetSpeciesGroup("Tilapia");
  // The group's name becomes species 0's name and reaches its descriptions.
  EXPECT_EQ(single.SpeciesName(0), "Tilapia");
  EXPECT_EQ(single.ParameterList()[1], "r=Tilapia Rate of increase");
}

TEST(OrvelCatchEffortTest, DeletingAGearKeepsTheOtherGearsNamesAndTexts) {
  const TStringArray names{"Net", "Trap", "Line"};
  for (int deleted = 0; deleted < 3; ++deleted) {
    TOrvelCatchEffort document;
    MakeLogistic(document, 2, 3);
    document.SetGearNames(names);
    // Each catchability described by hand, so that moved texts show where they came from.
    for (int s = 0; s < 2; ++s)
      for (int g = 0; g < 3; ++g)
        document.SetParameterDescription(document.CatchabilityIndex(s, g),
                                         names[g] + " for species " + std::to_string(s));
    const TStringArray before = document.ParameterList();
    // Efforts of the scenario and a fisher's activity, gear g's values 100 g + 1..4.
    const int fisher = document.Preferences().AddFisher();
    for (int g = 0; g < 3; ++g) {
      // Gear g's values are 100 g + 1..4, so a value read after the deletion shows which old gear
      // it came from.
      document.SetEffortCurrent(g, 100 * g + 1);
      document.SetEffortMinimum(g, 100 * g + 2);
      document.SetEffortMaximum(g, 100 * g + 3);
      document.Preferences().Fisher(fisher).SetCurrentEffort(g, 100 * g + 4);
    }

    document.DeleteGear(deleted);
    TStringArray kept = names;
    kept.erase(kept.begin() + deleted);
    EXPECT_EQ(document.GearNames(), kept) << "deleted " << deleted;
    ASSERT_EQ(document.NumberOfGears(), 2);
    for (int g = 0; g < 2; ++g) EXPECT_EQ(document.Gear(g).Name(), kept[g]);
    // Names stay with their places: the block loses its last catchability's name.
    TStringArray expected;
    for (int s = 0; s < 2; ++s) {
      for (int j = 0; j < 3; ++j) expected.push_back(before[s * 6 + j]);
      for (int g = 0; g < 2; ++g)
        expected.push_back(NamePart(before[s * 6 + 3 + g]) + "=" + kept[g] + " for species " +
                           std::to_string(s));
    }
    EXPECT_EQ(document.ParameterList(), expected) << "deleted " << deleted;
    ExpectListMatchesModels(document);
    for (int g = 0; g < 2; ++g) {
      // Maps each remaining gear to its old index. Deleting gear 1 makes new gear 1 the old gear
      // 2, so its current effort must read 201.
      const int was = g < deleted ? g : g + 1;
      EXPECT_EQ(document.EffortCurrent(g), 100 * was + 1) << "deleted " << deleted;
      EXPECT_EQ(document.EffortMinimum(g), 100 * was + 2) << "deleted " << deleted;
      EXPECT_EQ(document.EffortMaximum(g), 100 * was + 3) << "deleted " << deleted;
      EXPECT_EQ(document.Preferences().Fisher(fisher).CurrentEffort(g), 100 * was + 4);
    }
  }
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 1);
  // A gear index past the end raises std::out_of_range here, not EOrvel.
  EXPECT_THROW(document.DeleteGear(1), std::out_of_range);
}

TEST(OrvelCatchEffortTest, DeletingTheProbabilityModelsEmptiesListAndSelection) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 1);
  document.ProbabilityModels().NewFrequencyModel();
  document.ProbabilityModels().NewFrequencyModel();
  // Records one Included flag per member in the current scenario, which is why two flags are
  // expected.
  document.StoreModelSelection();
  ASSERT_EQ(document.CurrentScenarioRecord()->ModelSelection.size(), 2u);

  // Removes every member and also clears the stored selection, so no scenario keeps flags for
  // members that are gone.
  document.DeleteProbabilityModels();
  EXPECT_EQ(document.ProbabilityModels().ModelCount(), 0);
  EXPECT_TRUE(document.CurrentScenarioRecord()->ModelSelection.empty());
  EXPECT_EQ(document.FillProbabilityChecklist().size(), 1u) << "only \"All parameters covered\"";
}

TEST(OrvelCatchEffortTest, SpeciesGroupWithSeveralSpeciesLeavesThemAlone) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 1);
  // With more than one species the group is only a label and renames nobody.
  document.SetSpeciesGroup("Cichlids");
  EXPECT_EQ(document.SpeciesGroup(), "Cichlids");
  EXPECT_EQ(document.SpeciesNames(), (TStringArray{"Species 0", "Species 1"}));
}

TEST(OrvelCatchEffortTest, ModelTypeChangesRebuildTheSpecies) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 3, 1);
  document.SetControlType(ctClosedArea);
  ASSERT_EQ(document.ControlType(), ctClosedArea);
  document.ProbabilityModels().NewFrequencyModel();

  // The new type drops every probability model and keeps three species, each rebuilt as a TNegExp
  // with six parameters. The control type returns to effort, since closed areas are not allowed
  // under this type.
  document.SetModelType(mtYieldPerRecruit);
  EXPECT_EQ(document.ProbabilityModels().ModelCount(), 0);
  ASSERT_EQ(document.NumberOfSpecies(), 3);
  for (int s = 0; s < 3; ++s) EXPECT_NE(dynamic_cast<TNegExp*>(&document.Population(s)), nullptr);
  EXPECT_EQ(document.ParametersPerSpecies(), 6);
  EXPECT_EQ(document.ParameterCount(), 18);
  EXPECT_EQ(document.ParameterList()[0], "M0=Species 0 Natural mortality");
  EXPECT_EQ(document.ParameterList()[6], "M1=Species 1 Natural mortality");
  ExpectListMatchesModels(document);
  EXPECT_EQ(document.ProbabilityModels().Name(), "Yield-Per-Recruit Model");
  EXPECT_EQ(document.ControlType(), ctEffort);
  EXPECT_FALSE(document.ControlTypeAllowed(ctCatchQuota));
  document.SetControlType(ctClosedArea);  // not allowed: nothing happens
  EXPECT_EQ(document.ControlType(), ctEffort);

  // Going back to logistic does not keep the three species: the document starts again with one,
  // and the scenario follows.
  document.SetModelType(mtLogistic);
  EXPECT_EQ(document.NumberOfSpecies(), 1);
  EXPECT_EQ(document.ParameterCount(), 4);
  EXPECT_EQ(document.Scenario(0).NumberOfSpecies(), 1);

  // The undefined type empties the species and the parameter list.
  document.SetModelType(mtUndefined);
  EXPECT_EQ(document.NumberOfSpecies(), 0);
  EXPECT_EQ(document.ParameterCount(), 0);
  EXPECT_TRUE(document.ParameterList().empty());
}

TEST(OrvelCatchEffortTest, ModelTypeFailuresLeaveTheDocument) {
  struct Case {
    const char* what;
    bool fixed;
    int type;
    const char* message;
  };
  // A fixed model refuses any type change, and 3 is not a known type. Both cases raise EOrvel with
  // the given text.
  const std::vector<Case> cases = {{"fixed", true, mtYieldPerRecruit, "Model fixed"},
                                   {"unknown", false, 3, "Orvel unknown type"}};
  for (const auto& c : cases) {
    TOrvelCatchEffort document;
    MakeLogistic(document, 2, 1);
    document.SetModelFixed(c.fixed);
    const TStringArray before = document.ParameterList();
    try {
      document.SetModelType(c.type);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const EOrvel& failure) {
      EXPECT_STREQ(failure.what(), c.message) << c.what;
    }
    // After either failure the type and the whole parameter list are as they were.
    EXPECT_EQ(document.ModelType(), mtLogistic) << c.what;
    EXPECT_EQ(document.ParameterList(), before) << c.what;
  }
  TOrvelCatchEffort undefined;
  try {
    undefined.SetNumberOfSpecies(1);
    ADD_FAILURE() << "species without a model type";
  } catch (const EOrvel& failure) {
    EXPECT_STREQ(failure.what(), "Orvel model not supported");
  }
}

TEST(OrvelCatchEffortTest, AddSpeciesFollowsCategoriesOnlyWithoutReservedList) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 1);
  const int categories = document.NumberOfCategories();
  // The document starts with an empty reserved list that is still present. While it is present,
  // adding a species leaves the category count alone.
  document.AddSpecies();
  EXPECT_EQ(document.NumberOfCategories(), categories);
  // Without a reserved list the categories follow the species, so a third species makes three
  // categories. That count also reaches the preference sample and the scenario.
  document.SetReservedList(std::nullopt);
  document.AddSpecies();
  EXPECT_EQ(document.NumberOfSpecies(), 3);
  EXPECT_EQ(document.NumberOfCategories(), 3);
  EXPECT_EQ(document.Preferences().NumberOfCategories(), 3);
  EXPECT_EQ(document.Preferences().NumberOfSpecies(), 3);
  EXPECT_EQ(document.Scenario(0).NumberOfSpecies(), 3);
}

TEST(OrvelCatchEffortTest, ParameterAccess) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 1);
  EXPECT_EQ(document.ParameterName(1), "r");
  EXPECT_EQ(document.ParameterDescription(1), "Species 0 Rate of increase");
  // Only the first '=' separates name from description, so a description may itself contain '='.
  document.SetParameterDescription(1, "growth = fast");
  EXPECT_EQ(document.ParameterList()[1], "r=growth = fast");
  EXPECT_EQ(document.ParameterDescription(1), "growth = fast");
  // With no probability model drawn, the mean reads as a single space.
  EXPECT_EQ(document.ParameterMean(1), " ");
  // -1 and 4 lie just outside the four entries. The getters and the setter all raise "Index
  // mis-match".
  for (int bad : {-1, 4}) {
    try {
      document.ParameterDescription(bad);
      ADD_FAILURE() << bad;
    } catch (const EOrvel& failure) {
      EXPECT_STREQ(failure.what(), "Index mis-match");
    }
    EXPECT_THROW(document.ParameterName(bad), EOrvel);
    EXPECT_THROW(document.SetParameterDescription(bad, "x"), EOrvel);
  }
  // AddParameter appends the raw "name=description" entry at the end of the list.
  document.AddParameter("z=extra");
  EXPECT_EQ(document.ParameterCount(), 5);
  EXPECT_EQ(document.ParameterName(4), "z");
}

TEST(OrvelCatchEffortTest, ModelSpeciesAndGearsFromParameterNames) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 2);  // blocks of 5: Bnow r Binf q.0 q.1
  document.SetGearNames({"Net", "Line"});
  TKernelPDF model(4);
  const int perSpecies = document.ParametersPerSpecies();
  // In order these are species 1's gear-1 catchability, species 0's r, species 1's Bnow and
  // species 0's gear-0 catchability.
  const std::vector<int> positions = {perSpecies + 4, 1, perSpecies + 0, 3};
  for (int k = 0; k < 4; ++k) model.SetParameterName(k, document.ParameterName(positions[k]));
  TStringArray species{"stale"}, gears;
  // Both lists are filled in order of first appearance and replace their old contents, so "stale"
  // goes. Species 1 comes first and is not repeated by Bnow1; the stock parameters name no gear,
  // so the gears read Line, then Net.
  document.ModelSpecies(model, species);
  document.ModelGears(model, gears);
  EXPECT_EQ(species, (TStringArray{"Species 1", "Species 0"}));
  EXPECT_EQ(gears, (TStringArray{"Line", "Net"}));
}

TEST(OrvelCatchEffortTest, ScenarioListKeepsNameOrderAndCurrentRecord) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 1);
  document.RenameCurrentScenario("Base");
  // These settings on "Base" must carry over into the copy that AddScenario makes.
  document.SetNumberOfSimulations(250);
  document.SetEffortCurrent(0, 4);

  document.AddScenario();
  ASSERT_EQ(document.NumberOfScenarios(), 2);
  // "Base" < "New Scenario 1": the copy stays last and current.
  EXPECT_EQ(document.CurrentScenarioName(), "New Scenario 1");
  EXPECT_EQ(document.CurrentScenario(), 1);
  EXPECT_EQ(document.NumberOfSimulations(), 250);
  EXPECT_EQ(document.EffortCurrent(0), 4);

  // Records are kept sorted by name, and the current index follows its record. "Alternative" sorts
  // before "Base", so the renamed record moves to 0.
  document.RenameCurrentScenario("Alternative");
  EXPECT_EQ(document.CurrentScenario(), 0);
  EXPECT_EQ(document.ScenarioName(0), "Alternative");
  EXPECT_EQ(document.ScenarioName(1), "Base");
  // A scenario index past the end reads as an empty name rather than raising.
  EXPECT_EQ(document.ScenarioName(2), "");

  document.SelectScenario(7);  // clamped to the last record
  EXPECT_EQ(document.CurrentScenarioName(), "Base");
  document.AddScenario();  // "New Scenario 2" sorts after "Base"
  EXPECT_EQ(document.CurrentScenario(), 2);

  // Deleting before the current record keeps it current.
  document.DeleteScenario(0);
  EXPECT_EQ(document.CurrentScenarioName(), "New Scenario 2");
  EXPECT_EQ(document.CurrentScenario(), 1);
  // Deleting the current last record selects the new last one.
  document.DeleteScenario(1);
  EXPECT_EQ(document.CurrentScenarioName(), "Base");
  // The only record is never deleted.
  document.DeleteScenario(0);
  EXPECT_EQ(document.NumberOfScenarios(), 1);

  // New records take the document's gear count and the default 15 increments.
  document.SetNumberOfScenarios(3);
  EXPECT_EQ(document.NumberOfScenarios(), 3);
  EXPECT_EQ(document.Scenario(2).NumberOfGears(), 1);
  EXPECT_EQ(document.Scenario(2).Increments(), 15);
  document.SelectScenario(2);
  // A request for no scenarios still keeps one record and resets the current index to 0.
  document.SetNumberOfScenarios(0);
  EXPECT_EQ(document.NumberOfScenarios(), 1);
  EXPECT_EQ(document.CurrentScenario(), 0);
}

TEST(OrvelCatchEffortTest, QuotaControlNeedsQuotas) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 1);
  EXPECT_FALSE(document.QuotasSet());
  try {
    // Switching to quota control fails until quotas are set, and the failure leaves the control
    // type at effort.
    document.SetControlType(ctCatchQuota);
    ADD_FAILURE() << "no failure";
  } catch (const EOrvel& failure) {
    EXPECT_STREQ(failure.what(), "Quotas must be set: Current Quota must be greater than zero");
  }
  EXPECT_EQ(document.ControlType(), ctEffort);
  for (int s = 0; s < 2; ++s) {
    document.SetQuotaCurrent(s, 5);
    document.SetQuotaNew(s, 4);
  }
  // One species without a new quota is enough to leave the quotas unset.
  document.SetQuotaNew(1, 0);
  EXPECT_FALSE(document.QuotasSet());
  document.SetQuotaNew(1, 4);
  EXPECT_TRUE(document.QuotasSet());
  document.SetControlType(ctCatchQuota);
  EXPECT_EQ(document.ControlType(), ctCatchQuota);
  EXPECT_EQ(document.ControlTypeName(), "Catch Quota");
}

TEST(OrvelCatchEffortTest, ControlsSetAndControlChecklist) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 2);
  EXPECT_FALSE(document.ControlsSet());
  for (int g = 0; g < 2; ++g) {
    document.SetEffortCurrent(g, 10);
    document.SetEffortNew(g, 10);
    document.SetEffortMinimum(g, 0);
    document.SetEffortMaximum(g, 20);
  }
  // Every gear needs current and new effort set and its minimum below its maximum.
  EXPECT_TRUE(document.ControlsSet());
  document.SetEffortMaximum(1, 0);  // minimum not below maximum for one gear
  EXPECT_FALSE(document.ControlsSet());
  const TCheckList box = document.FillControlChecklist();
  EXPECT_FALSE(box[0].Checked);
  EXPECT_TRUE(box[1].Checked);  // one gear's range still usable
  EXPECT_FALSE(box[2].Checked);
  EXPECT_FALSE(box[3].Checked);
  document.SetEffortMaximum(1, 20);
  // A zero new effort on one gear also unsets the controls.
  document.SetEffortNew(0, 0);
  EXPECT_FALSE(document.ControlsSet());
}

TEST(OrvelCatchEffortTest, ClosedAreaAndQuotaFlagReachThePopulations) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 1);
  // The values go to the scenario first and reach every population only through
  // ApplyCurrentScenario.
  document.SetRefugeCurrent(0.2);
  document.SetRefugeNew(1.5);
  document.ApplyCurrentScenario();
  for (int s = 0; s < 2; ++s) {
    EXPECT_DOUBLE_EQ(document.Population(s).CurrentRefuge(), 0.2);
    // A new refuge of 1.5 is held just below 1.
    EXPECT_DOUBLE_EQ(document.Population(s).NewRefuge(), 0.9999999);
  }
  // Under the closed-area control the populations keep what they have.
  document.SetControlType(ctClosedArea);
  document.SetRefugeNew(0.4);
  document.ApplyCurrentScenario();
  EXPECT_DOUBLE_EQ(document.Population(1).NewRefuge(), 0.9999999);

  // Setting a future quota gives the population a quota. SetQuotaApplied(true) keeps it, and false
  // removes it.
  document.Population(1).SetFutureQuota(3);
  ASSERT_NE(document.Population(1).Quota(), nullptr);
  document.SetQuotaApplied(true);
  EXPECT_NE(document.Population(1).Quota(), nullptr);
  document.SetQuotaApplied(false);
  EXPECT_EQ(document.Population(1).Quota(), nullptr);
  EXPECT_FALSE(document.QuotaApplied());
}

TEST(OrvelCatchEffortTest, PreferenceOptionsTravelBetweenSampleAndScenario) {
  TOrvelCatchEffort document;
  TSocietySample& sample = document.Preferences();
  TScenario& scenario = *document.CurrentScenarioRecord();
  scenario.UseFisherPreferences = true;
  scenario.UseFisherDiscount = true;
  scenario.UseImportance = true;
  scenario.PriceCostRatio = -3;
  scenario.DefaultDiscountRate = 0.08;
  // Scenario to sample: fisher preferences turn off the common price-cost ratio, and the fisher
  // discount turns off the default discount for all. The negative ratio -3 arrives as 0.
  document.LoadPreferenceOptions();
  EXPECT_FALSE(sample.CommonPriceCost);
  EXPECT_FALSE(sample.DefaultDiscountForAll());
  EXPECT_TRUE(sample.ImportanceWeighting());
  EXPECT_EQ(sample.PriceCostRatio(), 0);
  EXPECT_DOUBLE_EQ(sample.DefaultDiscountRate(), 0.08);

  sample.CommonPriceCost = true;
  sample.SetPriceCostRatio(2.5);
  // Sample to scenario: the common ratio turns fisher preferences off again. The fisher discount
  // stays on because the sample's discount setting was not changed.
  document.StorePreferenceOptions();
  EXPECT_FALSE(scenario.UseFisherPreferences);
  EXPECT_TRUE(scenario.UseFisherDiscount);
  EXPECT_DOUBLE_EQ(scenario.PriceCostRatio, 2.5);
}

TEST(OrvelCatchEffortTest, ScenarioSelectionOfProbabilityModels) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 1);
  TKernelPDFList& models = document.ProbabilityModels();
  models.NewFrequencyModel().SetName("Experts");
  models.NewFrequencyModel().SetName("Survey");

  TCheckList box = document.FillScenarioProbabilityChecklist();
  // Each scenario item shows the member's name, " : " and a count, which is 0 for these new
  // members. A new member starts included.
  ASSERT_EQ(Texts(box), (std::vector<std::string>{"Experts : 0", "Survey : 0"}));
  EXPECT_TRUE(box[0].Checked && box[1].Checked);
  const TCheckList overview = document.FillProbabilityChecklist();
  EXPECT_EQ(Texts(overview),
            (std::vector<std::string>{"All parameters covered", "Experts", "Survey"}));

  box[1].Checked = false;
  // Unchecking sets the member's Included flag and stores the flags in the current scenario.
  document.ApplyProbabilityChecklist(box);
  EXPECT_FALSE(models.Member(1)->Included());
  EXPECT_EQ(document.Scenario(0).ModelSelection, (TBooleanArray{true, false}));

  // A second scenario copies the selection; changing it and switching back re-applies each.
  document.AddScenario();
  box = document.FillScenarioProbabilityChecklist();
  EXPECT_FALSE(box[1].Checked);
  box[0].Checked = false;
  box[1].Checked = true;
  document.ApplyProbabilityChecklist(box);
  document.SelectScenario(0);
  EXPECT_TRUE(models.Member(0)->Included());
  EXPECT_FALSE(models.Member(1)->Included());
  document.SelectScenario(1);
  EXPECT_FALSE(models.Member(0)->Included());
  EXPECT_TRUE(models.Member(1)->Included());

  // StoreModelSelection captures whatever the members' flags are now into the current scenario.
  models.Member(0)->SetIncluded(true);
  document.StoreModelSelection();
  EXPECT_EQ(document.Scenario(1).ModelSelection, (TBooleanArray{true, true}));
}

TEST(OrvelCatchEffortTest, ResetProbabilityModelRestoresBoundsNamesAndOptions) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 2);
  TKernelPDFList& models = document.ProbabilityModels();
  TKernelPDF& member = models.NewFrequencyModel();
  const int perSpecies = document.ParametersPerSpecies();
  TVariateArray lower, upper;
  document.Population(0).GetLowerBounds(lower);
  document.Population(0).GetUpperBounds(upper);
  for (int i = 0; i < models.Count(); ++i) {
    models.SetLowerBound(i, -5);
    models.SetUpperBound(i, 5);
  }
  member.SetParameterName(perSpecies + 1, "stale");
  member.SetIncluded(false);
  document.Preferences().SetImportanceWeighting(true);

  // Resets every bound from the populations. The stock parameters take population 0's lower bounds
  // and the catchabilities 0; upper bounds past those the population gives are infinite. It also
  // restores the members' parameter names, stores the selection and copies importance weighting to
  // the scenario.
  document.ResetProbabilityModel();
  for (int s = 0; s < 2; ++s)
    for (int j = 0; j < perSpecies; ++j) {
      const int at = s * perSpecies + j;
      const double want = j >= 3 ? 0.0 : lower[j];
      EXPECT_EQ(models.LowerBound(at), want) << at;
      EXPECT_EQ(models.UpperBound(at), j < static_cast<int>(upper.size()) ? upper[j] : kInfinity)
          << at;
    }
  EXPECT_EQ(member.ParameterName(perSpecies + 1), document.ParameterName(perSpecies + 1));
  // The member was excluded before the reset, so the stored selection is one false flag.
  EXPECT_EQ(document.Scenario(0).ModelSelection, TBooleanArray{false});
  EXPECT_TRUE(document.UseImportance());
}

// The overview tells which fitted sources doubt their fits; a source without doubts shows
// its name alone.
TEST(OrvelCatchEffortTest, ProbabilityChecklistShowsTheSourcesFitStatus) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 1);
  TKernelPDFList& models = document.ProbabilityModels();
  TKernelPDF& fitted = models.NewFrequencyModel();
  fitted.SetName("Catch and effort");
  // A fit status on the source is shown in parentheses after the member's name. A source with no
  // status shows its name alone.
  auto stock = std::make_unique<TModel>();
  stock->SetFitStatus("fit stopped on the upper bound of r (2)");
  fitted.SetSource(std::move(stock));
  TKernelPDF& judged = models.NewFrequencyModel();
  judged.SetName("Experts");
  judged.SetSource(std::make_unique<TModel>());
  EXPECT_EQ(Texts(document.FillProbabilityChecklist()),
            (std::vector<std::string>{"All parameters covered",
                                      "Catch and effort (fit stopped on the upper bound of r (2))",
                                      "Experts"}));
}

// An interview model for gear g whose fishers report the given catch rates, with the
// catchability estimate q.
TStockAssessmentInterview& AddInterview(TOrvelCatchEffort& document, int gear,
                                        const std::vector<double>& rates, double q) {
  TKernelPDF& member = document.ProbabilityModels().NewFrequencyModel();
  auto interview = std::make_unique<TStockAssessmentInterview>();
  TStockAssessmentInterview& result = *interview;
  interview->SetGear(gear);
  interview->SetNumberOfCPUEColumns(1);
  // The catchability estimate for the gear is kept in the interview's first total-effort value.
  interview->TotalEffort()[0] = q;
  interview->SetNumberOfFishers(static_cast<int>(rates.size()));
  for (int f = 0; f < static_cast<int>(rates.size()); ++f) {
    // Selects fisher f, so that the CPUE write below lands in that fisher's row.
    interview->SetCurrent(f);
    interview->CPUE()[0] = rates[f];
  }
  member.SetSource(std::move(interview));
  // The reference stays valid after the move, since only the owning pointer moved into the member.
  return result;
}

// The bounds restored on the standardised list are in its units: a sample drawn from data far
// inside the bounds keeps the data's means and needs no reflected rows.
TEST(OrvelCatchEffortTest, ResetProbabilityModelBoundsMatchTheStandardisedSample) {
  // A fixed seed makes the judgement rows and the drawn sample the same on every run.
  GlobalRan().SetSeed(31);
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 2);
  // Judgements of [Bnow, r, Binf, q0, q1].
  const double means[] = {0.5, 0.4, 1000, 0.01, 0.005};
  const double spreads[] = {0.05, 0.03, 100, 0.001, 0.0005};
  TKernelPDFList& models = document.ProbabilityModels();
  TKernelPDF& member = models.NewFrequencyModel();
  ASSERT_EQ(member.Count(), 5);
  member.SetUsedRows(40);
  for (int i = 0; i < 5; ++i)
    for (int r = 0; r < 40; ++r) member.Column(i)[r] = means[i] + spreads[i] * GlobalRan().Normal();
  TVariateArray dataMeans(5, 0.0);
  for (int i = 0; i < 5; ++i)
    for (int r = 0; r < 40; ++r) dataMeans[i] += member.Column(i)[r] / 40;
  // The reset leaves the list standardised, so the restored bounds must be in standardised units.
  document.ResetProbabilityModel();
  ASSERT_TRUE(models.Standardised());

  const int count = 1000;
  models.DrawSample(count, {});
  EXPECT_EQ(models.SampleSize(), count);
  // Rows beyond the used ones are reflected rows. With bounds far from the data, fewer than 1% of
  // the draws may need one.
  EXPECT_LT(models.RowCount() - models.UsedRows(), count / 100);
  // The rows must be prepared before GetDraw reads draws back in the parameters' units.
  models.PrepareRows();
  TVariateArray sums(5, 0.0);
  TVariateArray draw;
  for (int k = 0; k < count; ++k) {
    models.GetDraw(k, draw);
    for (int i = 0; i < 5; ++i) sums[i] += draw[i];
  }
  // Each draw mean must lie within a quarter of the judgement's spread of the data mean.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(sums[i] / count, dataMeans[i], 0.25 * spreads[i]) << i;
}

TEST(OrvelCatchEffortTest, InterviewCatchabilityStandardisesEffort) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 2);
  TStockAssessmentInterview& net = AddInterview(document, 0, {2, 4}, 0.5);  // mean 3
  TStockAssessmentInterview& line = AddInterview(document, 1, {6}, 0.25);   // mean 6
  // Gives each interview the weight that standardises its gear's effort, worked through below.
  document.InterviewCatchability();
  // w_i = sum_j q_j mean_j / mean_i, with sum_j q_j mean_j = 1.5 + 1.5 = 3.
  EXPECT_DOUBLE_EQ(net.StandardEffort(), 3.0 / 3);
  EXPECT_DOUBLE_EQ(line.StandardEffort(), 3.0 / 6);
}

TEST(OrvelCatchEffortTest, InterviewCatchabilityNeedsEveryGearAndOneInterviewEach) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 1, 2);
  TStockAssessmentInterview& net = AddInterview(document, 0, {2, 4}, 0.5);
  // With gear 1 lacking an interview no weight is set, and the net interview keeps 0.
  document.InterviewCatchability();  // gear 1 has no interview: nothing passed
  EXPECT_EQ(net.StandardEffort(), 0);
  AddInterview(document, 0, {1}, 0.5);
  try {
    // A second interview for gear 0 raises an error that names the gear.
    document.InterviewCatchability();
    ADD_FAILURE() << "no failure";
  } catch (const EOrvel& failure) {
    EXPECT_STREQ(failure.what(), "Too many interviews for gear Gear  0");
  }
}

TEST(OrvelCatchEffortTest, ResetReturnsToTheDefaults) {
  TOrvelCatchEffort document;
  MakeLogistic(document, 2, 2);
  document.SetTitle("Lake");
  document.AddScenario();
  document.SetModelFixed(true);
  // Reset brings back the construction defaults, including the title "Sarvenna", an unfixed model
  // and a single scenario with 15 increments.
  document.Reset();
  EXPECT_EQ(document.Title(), "Sarvenna");
  EXPECT_EQ(document.ModelType(), mtUndefined);
  EXPECT_FALSE(document.ModelFixed());
  EXPECT_EQ(document.NumberOfSpecies(), 0);
  EXPECT_EQ(document.NumberOfGears(), 0);
  EXPECT_EQ(document.ParameterCount(), 0);
  EXPECT_EQ(document.NumberOfScenarios(), 1);
  EXPECT_EQ(document.NumberOfIncrements(), 15);
}

}  // namespace
}  // namespace sarvenna

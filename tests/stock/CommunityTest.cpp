/*
 * Tests the species-abundance community model, a set of species stocks that share gears and their
 * effort columns. The expected abundance of each rank follows the selected type, and each type has
 * its own parameters. The helpers simulate catch-and-effort data, lay them into a memory sheet,
 * import them, add one catch-and-effort GLM per species and only then select the type.
 * RefreshColumns copies the community's columns into the stocks, so it comes before reading catch
 * limits, before writing, and after effort is changed. The tests cover expected abundances, type
 * and name tables, species and gear bookkeeping, import column rules, effort strings, write and
 * read, infeasible objectives and fits.
 */
#include "stock/Community.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/MemorySheet.h"
#include "numerics/Messages.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// Infeasible points give exactly this objective, so it is compared with EXPECT_EQ.
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Catch-and-effort data of a community with one gear: every species is a closed
// population fished down over the periods, the catch of a period being
// B (1 - exp(-q E)) with normal noise of the Poisson's spread.
struct TCommunityData {
  TVariateArray effort;
  std::vector<TVariateArray> catches;  // per species
};

TCommunityData SimulateCommunity(const TVariateArray& initialSizes, double q, int periods,
                                 std::uint64_t seed) {
  // The generator is local and seeded, so the simulated data are independent of the global
  // generator and repeat from run to run.
  TRan ran;
  ran.SetSeed(seed);
  TCommunityData data;
  // Effort cycles 3, 4, 5, 6: for t = 3 it is 3 + 15 mod 4 = 6, and for t = 4 it is 3 + 20 mod 4 =
  // 3.
  for (int t = 0; t < periods; ++t) data.effort.push_back(3 + (t * 5) % 4);
  for (double size : initialSizes) {
    TVariateArray catches;
    double stock = size;
    for (int t = 0; t < periods; ++t) {
      const double mean = stock * (1 - std::exp(-q * data.effort[t]));
      // Catches are rounded and at least 1, so every catch is positive.
      const double c = std::max(1.0, std::round(mean + std::sqrt(mean) * ran.Normal()));
      catches.push_back(c);
      // The catch is taken out of the stock, so later periods fish a smaller population.
      stock -= c;
    }
    data.catches.push_back(catches);
  }
  return data;
}

// The sheet layout of the community import with effort and catch but no total-catch
// columns: the effort, then every species' gear catch, headings in row 1.
TMemorySheet DataSheet(const TCommunityData& data) {
  // The sheet is 1-based. Row 1 holds headings and periods start at row 2. Column 1 holds effort
  // and column s + 2 holds species s.
  TMemorySheet sheet;
  const int periods = static_cast<int>(data.effort.size());
  sheet.SetText(1, 1, "Trawl");
  for (int t = 0; t < periods; ++t) sheet.SetNumber(t + 2, 1, data.effort[t]);
  for (std::size_t s = 0; s < data.catches.size(); ++s) {
    const int column = static_cast<int>(s) + 2;
    sheet.SetText(1, column, "Catch " + std::to_string(s));
    for (int t = 0; t < periods; ++t) sheet.SetNumber(t + 2, column, data.catches[s][t]);
  }
  return sheet;
}

// A community of the given type whose species carry the data and one catch-and-effort
// model each.
std::unique_ptr<TSpAbModel> CommunityFor(const TCommunityData& data, int type, int kind = 0) {
  auto model = std::make_unique<TSpAbModel>();
  model->SetNumberOfSpecies(static_cast<int>(data.catches.size()));
  model->SetSpeciesKind(kind);
  model->SetNumberOfGears(1);
  const TMemorySheet sheet = DataSheet(data);
  // The range covers the whole sheet, and both flags ask for effort and catch columns.
  model->ImportFromRange(TMemoryRange(sheet, 1, 1, sheet.RowCount(), sheet.ColumnCount()), true,
                         true);
  std::vector<TDataVector*> responses;
  // The GLMs need the imported columns, so they are added after the import.
  model->AddCatchEffortGLMs(responses);
  // The type is selected last. Selecting it sets the community's parameter count.
  model->SelectAbundanceType(type);
  return model;
}

TVariateArray GeometricSizes(double n1, double k, int species) {
  TVariateArray sizes;
  // Sizes are n1·k^i. For n1 = 20000 and k = 0.5 they are 20000, 10000, 5000 and 2500.
  for (int i = 0; i < species; ++i) sizes.push_back(n1 * std::pow(k, i));
  return sizes;
}

TEST(CommunityFit, GeometricRecoversProportionRankDecrease) {
  const double n1 = 20000, k = 0.5;
  const TCommunityData data = SimulateCommunity(GeometricSizes(n1, k, 4), 0.05, 12, 20240611);
  auto model = CommunityFor(data, atGeometric);
  const double value = model->Fit();
  EXPECT_TRUE(std::isfinite(value));
  // The proportion must come within 20% of the truth and the largest size within 30%.
  EXPECT_NEAR(model->GetValue(1), k, 0.2 * k);
  EXPECT_NEAR(model->GetValue(0), n1, 0.3 * n1);
}

// Twelve species of a geometric community (N1 = 20000, k = 0.7), data simulated outside
// the program (fixtures/geometric_community.py): the fit ends at least as well as the truth.
TEST(CommunityFit, GeometricTwelveSpeciesReachTheTruthsObjectiveOrBetter) {
  const TCommunityData data = {
#include "fixtures/GeometricCommunity.inc"
  };
  auto model = CommunityFor(data, atGeometric);
  const double value = model->Fit();
  const TVariateArray fitted = {model->GetValue(0), model->GetValue(1)};
  // Lower objectives are better, so the fitted value must not exceed the objective at the true
  // parameters by more than 1e-6 of it.
  const double atTruth = model->CommunityObjective({20000, 0.7});
  EXPECT_LE(value, atTruth + 1e-6 * std::abs(atTruth));
  EXPECT_NEAR(fitted[1], 0.7, 0.1 * 0.7);
}

// A community of S species without data, with the type's parameters set.
std::unique_ptr<TSpAbModel> Shape(int type, int species, int total, const TVariateArray& values) {
  auto model = std::make_unique<TSpAbModel>();
  model->SetNumberOfSpecies(species);
  // The unobserved count makes TotalSpecies equal to total.
  model->SetUnobservedSpecies(total - species);
  model->SelectAbundanceType(type);
  for (std::size_t i = 0; i < values.size(); ++i) model->SetValue(static_cast<int>(i), values[i]);
  return model;
}

// Expected abundances worked out by hand from the type's rule.
TEST(CommunityExpected, TypesGiveTheirRankAbundances) {
  const double z = 0.6744897501960817;  // standard normal quantile of 0.75
  struct Case {
    const char* name;
    int type, species, total;
    TVariateArray values, expected;
  } cases[] = {
      {"geometric", atGeometric, 3, 3, {100, 0.5}, {100, 50, 25}},
      {"broken stick S = T = 1", atBrokenStick, 1, 1, {70}, {70}},
      {"broken stick S = 2, T = 3",
       atBrokenStick,
       2,
       3,
       {60},
       {20 * (1 + 0.5 + 1.0 / 3), 20 * (0.5 + 1.0 / 3)}},
      {"log series T = 1", atLogSeries, 1, 1, {42}, {42}},
      {"log-normal, smallest first",
       atLogNormal,
       2,
       2,
       {1, 0.5},
       {std::exp(1 - 0.5 * z), std::exp(1 + 0.5 * z)}},
  };
  // For broken stick with two observed species of three, each rank gets N/T·Σ_{j≥rank}1/j: 20·(1 +
  // 1/2 + 1/3) ≈ 36.67 and 20·(1/2 + 1/3) ≈ 16.67. The third rank's 20/3 is not among the expected
  // values. The log-normal case gives exp(1 ∓ 0.5·z), about 1.940 and 3.808.
  for (const Case& c : cases) {
    auto model = Shape(c.type, c.species, c.total, c.values);
    model->ComputeExpected();
    ASSERT_EQ(model->Expected().size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // The tolerance is relative, 1e-9 of each expected value.
      EXPECT_NEAR(model->Expected()[i], c.expected[i], 1e-9 * c.expected[i])
          << c.name << " rank " << i;
    }
  }
}

TEST(CommunityExpected, LogSeriesSharesTheTotalOutInDecreasingRanks) {
  // With every species observed the ranks hold the whole population.
  for (double total : {12.0, 1000.0, 1e6}) {
    auto model = Shape(atLogSeries, 5, 5, {total});
    model->ComputeExpected();
    double sum = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      sum += model->Expected()[i];
      if (i > 0) {
        EXPECT_LE(model->Expected()[i], model->Expected()[i - 1]) << total << " rank " << i;
      }
    }
    // The ranks must add up to the total within 0.1%.
    EXPECT_NEAR(sum, total, 1e-3 * total) << total;
  }
  // Unobserved species take the smallest slices: the observed ranks hold less than the
  // total, and the lower observed ranks more than with every species observed.
  auto observed = Shape(atLogSeries, 3, 3, {1000});
  auto withUnobserved = Shape(atLogSeries, 3, 6, {1000});
  observed->ComputeExpected();
  withUnobserved->ComputeExpected();
  double sum = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    sum += withUnobserved->Expected()[i];
    if (i > 0) {
      // Ranks 1 and 2 must exceed their values when there are no unobserved species.
      EXPECT_GT(withUnobserved->Expected()[i], observed->Expected()[i]) << "rank " << i;
    }
  }
  EXPECT_LT(sum, 1000);
  // No log series holds more species than individuals.
  auto impossible = Shape(atLogSeries, 4, 4, {3});
  impossible->ComputeExpected();
  // Four species cannot share three individuals, so the expected values are NaN.
  EXPECT_TRUE(std::isnan(impossible->Expected()[0]));
}

TEST(CommunityExpected, IndependentTypeAndFlatLogNormalComputeNothing) {
  auto independent = Shape(atIndependent, 2, 2, {});
  EXPECT_EQ(independent->Count(), 0);
  independent->ComputeExpected();
  // Neither case fills the expected values, which stay at zero: the independent type has no
  // parameters, and the log-normal has a scale of 0.
  EXPECT_EQ(independent->Expected(), (TVariateArray{0, 0}));
  auto flat = Shape(atLogNormal, 2, 2, {1, 0});
  flat->ComputeExpected();
  EXPECT_EQ(flat->Expected(), (TVariateArray{0, 0}));
}

TEST(CommunityTypes, SelectingATypeSetsParametersAndNames) {
  struct Case {
    int type, count;
    const char* modelName;
    const char* firstParameter;
  } cases[] = {
      {atIndependent, 0, "Independent Species", nullptr},
      {atGeometric, 2, "Geometric", "Largest population size"},
      {atLogSeries, 1, "Log Series", "Total population"},
      {atLogNormal, 2, "Log Normal", "Log mean"},
      {atBrokenStick, 1, "Broken Stick", "Total population"},
  };
  TSpAbModel model;
  // A new model is a log series with a tolerance of 1e-6.
  EXPECT_EQ(model.AbundanceType(), atLogSeries);
  EXPECT_EQ(model.Name(), "Log Series");
  EXPECT_DOUBLE_EQ(model.Tolerance, 1e-6);
  for (const Case& c : cases) {
    model.SelectAbundanceType(c.type);
    EXPECT_EQ(model.Count(), c.count) << c.modelName;
    EXPECT_EQ(model.Name(), c.modelName);
    if (c.firstParameter) {
      EXPECT_EQ(model.ParameterName(0), c.firstParameter);
    }
    if (c.type == atLogNormal) {
      EXPECT_EQ(model.ParameterName(1), "Log scale");
    }
  }
  try {
    // An unknown type throws and leaves the last selected type, broken stick, in place.
    model.SelectAbundanceType(5);
    FAIL() << "type 5 accepted";
  } catch (const ECommunity& e) {
    EXPECT_STREQ(e.what(), "Requested species abundance model unknown");
  }
  EXPECT_EQ(model.AbundanceType(), atBrokenStick);
}

TEST(CommunityTypes, TypeFromNameFollowsTheTypeNameTable) {
  // Only the hyphenated spellings map to their types. The spaced model names and the empty string
  // give 0, so this table differs from the Name() strings.
  const std::pair<const char*, int> cases[] = {
      {"Independent Species", 0}, {"Geometric", 1},  {"Log Series", 2},   {"Log-Normal", 3},
      {"Broken-Stick", 4},        {"Log Normal", 0}, {"Broken Stick", 0}, {"", 0}};
  for (const auto& [name, type] : cases) {
    EXPECT_EQ(TSpAbModel::AbundanceTypeFromName(name), type) << name;
  }
  TSpAbModel model;
  model.SelectAbundanceType(atLogNormal);
  EXPECT_EQ(model.AbundanceTypeName(), "Log-Normal");
}

TEST(CommunitySpecies, EveryStockHoldsOnePopulationPerRank) {
  TSpAbModel model;
  model.SetNumberOfSpecies(3);
  EXPECT_EQ(model.TotalSpecies(), 3);
  model.SetUnobservedSpecies(2);
  EXPECT_EQ(model.TotalSpecies(), 5);
  // A negative unobserved count is ignored.
  model.SetUnobservedSpecies(-1);
  EXPECT_EQ(model.TotalSpecies(), 5);
  // Setting the species count resets the unobserved count to 0, and every stock then holds seven
  // populations.
  model.SetNumberOfSpecies(7);
  EXPECT_EQ(model.TotalSpecies(), 7);
  EXPECT_EQ(model.UnobservedSpecies(), 0);
  for (int s = 0; s < 7; ++s) EXPECT_EQ(model.SpeciesStock(s)->NumberOfPopulations(), 7) << s;
  EXPECT_EQ(model.SpeciesStock(7), nullptr);
  // A new species is numbered 7, and every stock grows to eight populations.
  EXPECT_EQ(model.NewSpecies().Number(), 7);
  EXPECT_EQ(model.SpeciesStock(0)->NumberOfPopulations(), 8);
}

TEST(CommunitySpecies, RemovingASpeciesKeepsTheOthersInOrderAndHandsItsStockBack) {
  TSpAbModel model;
  model.SetNumberOfSpecies(4);
  model.SpeciesTags = {10, 11, 12, 13};
  TMSStock* second = model.SpeciesStock(1);
  // RemoveSpecies hands back ownership of the stock. The others keep their names and tags in
  // order, and the expected values and population counts shrink to three.
  std::unique_ptr<TMSStock> removed = model.RemoveSpecies(*second);
  EXPECT_EQ(removed.get(), second);
  ASSERT_EQ(model.NumberOfSpecies(), 3);
  EXPECT_EQ(model.SpeciesName(0), "Species 0");
  EXPECT_EQ(model.SpeciesName(1), "Species 2");
  EXPECT_EQ(model.SpeciesName(2), "Species 3");
  EXPECT_EQ(model.SpeciesTags, (TIntegerArray{10, 12, 13}));
  EXPECT_EQ(model.Expected().size(), 3u);
  EXPECT_EQ(model.SpeciesStock(0)->NumberOfPopulations(), 3);
  try {
    // The removed stock no longer belongs to the community, so removing it again throws.
    model.RemoveSpecies(*removed);
    FAIL() << "a foreign stock was removed";
  } catch (const ECommunity& e) {
    EXPECT_STREQ(e.what(), "Species not found in this community");
  }
}

TEST(CommunitySpecies, NamesAndKindsAreGuarded) {
  TSpAbModel model;
  try {
    // Setting a kind before any species exist throws ESpAbModel, not ECommunity.
    model.SetSpeciesKind(2);
    FAIL() << "kind set without species";
  } catch (const ESpAbModel& e) {
    EXPECT_STREQ(e.what(), "Must define species first");
  }
  model.SetNumberOfSpecies(2);
  model.SetSpeciesName(0, "Cod");
  // A duplicate species name throws and leaves the old name.
  EXPECT_THROW(model.SetSpeciesName(1, "Cod"), ECommunity);
  EXPECT_EQ(model.SpeciesName(1), "Species 1");
  // An index out of range is ignored, and reading it gives an empty name.
  model.SetSpeciesName(5, "Hake");  // out of range: nothing
  EXPECT_EQ(model.SpeciesName(5), "");
  model.SetSpeciesKind(2);
  EXPECT_EQ(model.SpeciesKind(), 2);
  // The kind is passed on to every stock.
  EXPECT_EQ(model.SpeciesStock(1)->Kind(), 2);

  model.SetNumberOfGears(2);
  EXPECT_EQ(model.GearName(1), "Gear 1");
  EXPECT_EQ(model.GearEffortColumn(1)->Name(), "Gear 1 Effort");
  model.SetGearName(0, "Trawl");
  EXPECT_EQ(model.GearName(0), "Trawl");
  // Gear names are passed on to the stocks.
  EXPECT_EQ(model.SpeciesStock(1)->GearName(0), "Trawl");
  try {
    model.SetGearName(1, "Trawl");
    FAIL() << "two gears named alike";
  } catch (const ECommunity& e) {
    EXPECT_STREQ(e.what(), "Error: Trying to set two gears with the same name");
  }
  EXPECT_EQ(model.GearName(1), "Gear 1");
  // A gear out of range has an empty name and no effort column.
  EXPECT_EQ(model.GearName(2), "");
  EXPECT_EQ(model.GearEffortColumn(2), nullptr);
}

TEST(CommunityImport, ColumnCountsDecideWhatIsRead) {
  // Two species, one gear, three periods.
  TMemorySheet sheet;
  const TVariateArray effort = {2, 3, 4};
  const TVariateArray totals[] = {{10, 20, 30}, {1, 2, 3}};
  const TVariateArray gearCatch[] = {{9, 19, 29}, {1, 1, 1}};
  int column = 1;
  const auto put = [&](const TVariateArray& values) {
    sheet.SetText(1, column, "c" + std::to_string(column));
    for (std::size_t t = 0; t < values.size(); ++t)
      sheet.SetNumber(static_cast<int>(t) + 2, column, values[t]);
    ++column;
  };
  put(effort);
  put(totals[0]);
  put(totals[1]);
  put(gearCatch[0]);
  put(gearCatch[1]);
  // With S = 2 and G = 1, S(G + 1) + G = 5 columns include totals, while G(S + 1) = 3 columns,
  // starting at column 3, have none.
  const TMemoryRange all(sheet, 1, 1, 4, 5);       // S (G + 1) + G columns: with totals
  const TMemoryRange noTotals(sheet, 1, 3, 4, 3);  // G (S + 1): without totals

  TSpAbModel model;
  model.SetNumberOfSpecies(2);
  model.SetNumberOfGears(1);
  model.ImportFromRange(all, true, true);
  EXPECT_EQ(model.NumberOfSteps(), 3);
  EXPECT_EQ((*model.GearEffortColumn(0))[2], 4);
  EXPECT_EQ(model.SpeciesStock(1)->TotalCatch()[1], 2);
  EXPECT_EQ(model.SpeciesStock(0)->CatchColumn(0)[2], 29);
  // The catch limits are each species' summed total catch: 10 + 20 + 30 = 60 and 1 + 2 + 3 = 6.
  EXPECT_EQ(model.CatchLimits(), (TVariateArray{60, 6}));

  // Columns 3..5 read as effort, then species 0 and 1 gear catches: totals are summed.
  model.ImportFromRange(noTotals, true, true);
  // The column that held species 1's totals (1, 2, 3) is now read as effort.
  EXPECT_EQ((*model.GearEffortColumn(0))[0], 1);
  EXPECT_EQ(model.SpeciesStock(0)->TotalCatch()[2], 29);
  EXPECT_EQ(model.SpeciesStock(1)->TotalCatch()[0], 1);

  // None of these column counts matches the count needed for the given flags, so each import
  // throws.
  const std::tuple<int, bool, bool> wrong[] = {{4, true, true}, {2, true, false}, {3, false, true}};
  for (const auto& [columns, effortToo, catchToo] : wrong) {
    try {
      model.ImportFromRange(TMemoryRange(sheet, 1, 1, 4, columns), effortToo, catchToo);
      FAIL() << columns << " columns accepted";
    } catch (const ECommunity& e) {
      EXPECT_STREQ(e.what(), "Index mis-match");
    }
  }
  // Effort alone gives a community without gears one gear per column.
  TSpAbModel fresh;
  // A community without gears takes one gear per effort column and names each gear from its
  // heading.
  fresh.ImportFromRange(TMemoryRange(sheet, 1, 1, 4, 2), true, false);
  EXPECT_EQ(fresh.NumberOfGears(), 2);
  EXPECT_EQ(fresh.GearEffortColumn(1)->Name(), "c2");
}

TEST(CommunityImport, IndicesNeedOneColumnPerSpecies) {
  TMemorySheet sheet;
  for (int c = 1; c <= 3; ++c) {
    sheet.SetText(1, c, "Index " + std::to_string(c));
    for (int t = 0; t < 4; ++t) sheet.SetNumber(t + 2, c, 10 * c + t);
  }
  TSpAbModel model;
  model.SetNumberOfSpecies(2);
  // The range is five rows: a heading and four periods. The steps are set to match.
  model.SetNumberOfSteps(4);
  try {
    model.ImportIndices(TMemoryRange(sheet, 1, 1, 5, 3));
    FAIL() << "three index columns for two species";
  } catch (const ECommunity& e) {
    EXPECT_STREQ(e.what(), "Index mis-match");
  }
  // Columns 2 and 3 go to species 0 and 1, so species 1 reads Index 3, where period 3 holds 10·3 +
  // 3 = 33.
  model.ImportIndices(TMemoryRange(sheet, 1, 2, 5, 2));
  ASSERT_EQ(model.SpeciesStock(1)->NumberOfGLMs(), 1);
  EXPECT_EQ(model.SpeciesStock(1)->GLM(0).YColumn()->Name(), "Index 3");
  EXPECT_EQ((*model.SpeciesStock(1)->GLM(0).YColumn())[3], 33);
  // Species 0 gains a second GLM.
  model.AddEmptyIndices();
  EXPECT_EQ(model.SpeciesStock(0)->NumberOfGLMs(), 2);
}

TEST(CommunityGrid, EffortStringsRoundTrip) {
  TSpAbModel model;
  model.SetNumberOfSteps(3);
  model.SetNumberOfGears(2);
  for (int g = 0; g < 2; ++g) {
    // Gear 1's first effort is 10·1 + 0 + 0.5 = 10.5.
    for (int t = 0; t < 3; ++t) (*model.GearEffortColumn(g))[t] = 10 * g + t + 0.5;
  }
  try {
    std::vector<TStringArray> lists;
    model.WriteEffortStrings(lists, 1, 3);
    FAIL() << "two heading lines accepted";
  } catch (const EModel& e) {
    EXPECT_STREQ(e.what(), "String list format error");
  }
  std::vector<TStringArray> lists;
  // With 5, each gear's list holds its name at index 1 and its first effort at index 5, so index 7
  // is gear 0's third period.
  model.WriteEffortStrings(lists, 1, 5);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1][1], "Gear 1 Effort");
  EXPECT_EQ(lists[1][5], "10.5");
  lists[0][7] = "99";
  TSpAbModel other;
  other.SetNumberOfSpecies(1);
  other.ReadEffortStrings(lists);
  ASSERT_EQ(other.NumberOfGears(), 2);
  EXPECT_EQ(other.GearEffortColumn(0)->Count(), 3);
  EXPECT_EQ((*other.GearEffortColumn(0))[2], 99);
  EXPECT_EQ((*other.GearEffortColumn(1))[0], 10.5);
  // An empty list set throws.
  EXPECT_THROW(other.ReadEffortStrings({}), EModel);
}

TEST(CommunityRecord, RoundTripsSpeciesPopulationsAndGears) {
  const TCommunityData data = SimulateCommunity(GeometricSizes(5000, 0.6, 3), 0.05, 8, 7);
  // Survey indices (models that own their data) proportional to the catches.
  auto model = std::make_unique<TSpAbModel>();
  model->SetNumberOfSpecies(3);
  model->SetNumberOfGears(1);
  const TMemorySheet sheet = DataSheet(data);
  // The range is nine rows (a heading and eight periods) and four columns (effort and three
  // species).
  model->ImportFromRange(TMemoryRange(sheet, 1, 1, 9, 4), true, true);
  // The index columns are the species' own catch columns, 2 to 4, which gives each stock one GLM.
  model->ImportIndices(TMemoryRange(sheet, 1, 2, 9, 3));
  model->SelectAbundanceType(atGeometric);
  model->SetGearName(0, "Trawl");
  model->SetSpeciesName(2, "Hake");
  model->SetUnobservedSpecies(2);
  model->SpeciesTags = {4, 5, 6};
  model->SetValue(0, 5100);
  model->SetValue(1, 0.55);
  model->RefreshColumns();  // numbers the columns
  std::stringstream stream;
  {
    TWriter writer(stream);
    model->WriteTo(writer);
  }
  TReader reader(stream);
  auto read = TSpAbModel::CreateFromReader(reader);
  EXPECT_EQ(read->AbundanceType(), atGeometric);
  EXPECT_EQ(read->Values(), (TVariateArray{5100, 0.55}));
  EXPECT_EQ(read->ParameterName(1), "Proportion rank decrease");
  // Three observed species and two unobserved give five.
  EXPECT_EQ(read->TotalSpecies(), 5);
  EXPECT_EQ(read->SpeciesTags, (TIntegerArray{4, 5, 6}));
  EXPECT_EQ(read->NumberOfSteps(), 8);
  ASSERT_EQ(read->NumberOfGears(), 1);
  EXPECT_EQ(read->GearName(0), "Trawl");
  ASSERT_EQ(read->NumberOfSpecies(), 3);
  EXPECT_EQ(read->SpeciesName(2), "Hake");
  for (int s = 0; s < 3; ++s) {
    const TMSStock& stock = *read->SpeciesStock(s);
    EXPECT_EQ(stock.NumberOfPopulations(), 3) << s;
    EXPECT_EQ(stock.NumberOfGLMs(), 1) << s;
    EXPECT_EQ(stock.GearName(0), "Trawl") << s;
    for (int t = 0; t < 8; ++t)
      EXPECT_EQ(stock.CatchColumn(0)[t], data.catches[s][t]) << s << " " << t;
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ((*read->GearEffortColumn(0))[t], data.effort[t]) << t;
  // The read model takes the populations' effort from the community's columns.
  read->RefreshColumns();
  EXPECT_EQ(read->SpeciesStock(1)->Population(2).Effort(0)[3], data.effort[3]);
  EXPECT_EQ(read->CatchLimits(), model->CatchLimits());
}

// Catch-and-effort models whose effort is the community's gear effort survive a change of
// the species' kind and a write and read of the community: every column stays linked and
// the objective is the same.
TEST(CommunityRecord, CatchEffortModelsFollowKindChangesAndRoundTrip) {
  const TCommunityData data = SimulateCommunity(GeometricSizes(5000, 0.6, 3), 0.05, 8, 7);
  const TVariateArray point{5000, 0.6};
  // One community is built with kind 2 and then switched to 0, the other goes from 0 to 2 and
  // back. Both must match a community built with kind 0 from the start.
  auto direct = CommunityFor(data, atGeometric, 2);
  direct->SetSpeciesKind(0);
  auto changed = CommunityFor(data, atGeometric, 0);
  changed->SetSpeciesKind(2);
  changed->SetSpeciesKind(0);
  const double want = CommunityFor(data, atGeometric)->CommunityObjective(point);
  ASSERT_TRUE(std::isfinite(want));
  EXPECT_NEAR(direct->CommunityObjective(point), want, 1e-9 * std::abs(want));
  EXPECT_NEAR(changed->CommunityObjective(point), want, 1e-9 * std::abs(want));

  changed->RefreshColumns();  // numbers the columns
  std::stringstream stream;
  {
    TWriter writer(stream);
    changed->WriteTo(writer);
  }
  TReader reader(stream);
  auto read = TSpAbModel::CreateFromReader(reader);
  // A null here means every column link was restored on reading.
  EXPECT_EQ(read->FindUnresolved(), nullptr);
  for (int s = 0; s < 3; ++s) {
    const TGLM& glm = read->SpeciesStock(s)->GLM(0);
    // The offset must still be a view of a source column.
    ASSERT_NE(glm.OffsetColumn()->Source(), nullptr) << s;
    EXPECT_NEAR((*glm.OffsetColumn())[5], std::log(data.effort[5]), 1e-12) << s;
  }
  EXPECT_NEAR(read->CommunityObjective(point), want, 1e-9 * std::abs(want));
  // The read models' effort follows the community's gear effort.
  (*read->GearEffortColumn(0))[5] = 2 * data.effort[5];
  read->RefreshColumns();
  EXPECT_NEAR((*read->SpeciesStock(1)->GLM(0).OffsetColumn())[5], std::log(2 * data.effort[5]),
              1e-12);
}

TEST(CommunityObjectiveValue, InfeasibleWhenExpectedFallsBelowTheCatchLimits) {
  const TCommunityData data = SimulateCommunity(GeometricSizes(5000, 0.6, 3), 0.05, 8, 11);
  auto model = CommunityFor(data, atGeometric);
  model->RefreshColumns();
  // This is the largest species' summed catch. A geometric N1 below it, or k = 0.01 (later ranks
  // of only 60 and 0.6), leaves some rank under its catch, so the objective is infinite.
  const double largest = model->CatchLimits()[0];
  EXPECT_EQ(model->CommunityObjective({largest - 1, 0.9}), Infinity);
  EXPECT_EQ(model->CommunityObjective({6000, 0.01}), Infinity);
  const double value = model->CommunityObjective({5000, 0.6});
  EXPECT_TRUE(std::isfinite(value));
  EXPECT_EQ(model->FunctionValue, value);
  EXPECT_EQ(model->Values(), (TVariateArray{5000, 0.6}));
  // Every rank's parameters hold each species' fitted catchability.
  ASSERT_EQ(model->ParameterTotal(), 2 + 3 * 2);
  for (const TVariateArray& rank : model->RankParameters()) {
    EXPECT_EQ(rank.size(), 8u);
    EXPECT_NE(rank[3], 0) << "Ln(q) of species 0";
  }
}

TEST(CommunityFit, IndependentSpeciesFitEachAloneAndSumTheirValues) {
  const TCommunityData data = SimulateCommunity({8000, 3000, 1500}, 0.05, 10, 3);
  auto model = CommunityFor(data, atIndependent);
  // The independent type sums the species' own fits.
  const double value = model->Fit();
  EXPECT_EQ(model->Count(), 0);
  auto separate = CommunityFor(data, atIndependent);
  double sum = 0;
  for (int s = 0; s < 3; ++s) sum += separate->SpeciesStock(s)->Fit();
  EXPECT_NEAR(value, sum, 1e-9 * std::abs(sum));
  EXPECT_EQ(model->FunctionValue, value);
  for (int s = 0; s < 3; ++s) {
    // A stock's Fit returns the negative of its FunctionValue.
    EXPECT_NEAR(-model->SpeciesStock(s)->FunctionValue, separate->SpeciesStock(s)->Fit(),
                1e-6 * std::abs(sum))
        << s;
  }
}

TEST(CommunityFit, OneParameterTypesRunToAFiniteValueOnFiveSpecies) {
  const TCommunityData data = SimulateCommunity({20000, 9000, 5000, 2500, 1200}, 0.05, 10, 99);
  for (int type : {atLogSeries, atBrokenStick}) {
    auto model = CommunityFor(data, type);
    const double value = model->Fit();
    EXPECT_TRUE(std::isfinite(value)) << type;
    EXPECT_EQ(model->FunctionValue, value) << type;
    // The first rank's expected value must cover its catch.
    EXPECT_GE(model->Expected()[0], model->CatchLimits()[0]) << type;
    // The fitted total beats its neighbours.
    const double total = model->GetValue(0);
    // The fitted total must be no worse than 5% above or below it.
    EXPECT_LE(value, model->CommunityObjective({total * 1.05}) + 1e-6 * std::abs(value)) << type;
    EXPECT_LE(value, model->CommunityObjective({total * 0.95}) + 1e-6 * std::abs(value)) << type;
  }
}

TEST(CommunityFit, LogSeriesAddsUnobservedSpeciesWhenNoTotalMeetsTheCatches) {
  // Two species of similar size: a log series of two species cannot give its second rank
  // nearly as much as its first below 40 times the catch, so unobserved species are added.
  const TCommunityData data = SimulateCommunity({5000, 3000}, 0.05, 10, 5);
  auto model = CommunityFor(data, atLogSeries);
  model->RefreshColumns();
  // The total is 40 times the summed catches plus one. At that total the second rank still falls
  // below its catch.
  model->SetValue(0, 40 * (model->CatchLimits()[0] + model->CatchLimits()[1] + 1));
  model->ComputeExpected();
  EXPECT_LT(model->Expected()[1], model->CatchLimits()[1]);
  const double value = model->Fit();
  EXPECT_GT(model->UnobservedSpecies(), 0);
  EXPECT_TRUE(std::isfinite(value));
}

TEST(CommunityFit, GeometricWithTwoSpeciesStartsFromTheCatches) {
  const TCommunityData data = SimulateCommunity(GeometricSizes(10000, 0.4, 2), 0.05, 12, 17);
  auto model = CommunityFor(data, atGeometric);
  const double value = model->Fit();
  EXPECT_TRUE(std::isfinite(value));
  EXPECT_NEAR(model->GetValue(1), 0.4, 0.1);
  // In a geometric community the first rank's expected value is N1 itself.
  EXPECT_EQ(model->Expected()[0], model->GetValue(0));
}

TEST(CommunityFit, OneSpeciesLogSeriesMinimisesTheStocksOwnObjective) {
  const TCommunityData data = SimulateCommunity({6000}, 0.05, 12, 23);
  auto model = CommunityFor(data, atLogSeries);
  const double value = model->Fit();
  auto alone = CommunityFor(data, atIndependent);
  const double best = alone->SpeciesStock(0)->Fit();
  // With one species the log series gives the whole total to that rank, so the fit matches the
  // stock's own best fit, and the total matches the stock's fitted population.
  EXPECT_NEAR(value, best, 1e-4 * std::abs(best));
  EXPECT_NEAR(model->GetValue(0), alone->SpeciesStock(0)->Population(0)[0],
              0.01 * model->GetValue(0));
}

TEST(CommunityFit, UnsupportedTypesAndKindsFailWithTheirMessages) {
  const TCommunityData data = SimulateCommunity({6000, 3000}, 0.05, 8, 29);
  auto logNormal = CommunityFor(data, atLogNormal);
  try {
    logNormal->Fit();
    FAIL() << "log-normal fitted";
  } catch (const ECommunity& e) {
    EXPECT_STREQ(e.what(), "Log normal not supported yet");
  }
  // A depletion with natural mortality has two own parameters: no rank abundance fits it.
  auto twoParameters = CommunityFor(data, atBrokenStick, 2);
  try {
    twoParameters->Fit();
    FAIL() << "a two-parameter kind fitted";
  } catch (const ECommunity& e) {
    EXPECT_STREQ(e.what(),
                 "Broken-Stick with this number of species could not be fitted to these data");
  }
}

}  // namespace
}  // namespace sarvenna

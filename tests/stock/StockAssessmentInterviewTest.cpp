#include "stock/StockAssessmentInterview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "numerics/MemorySheet.h"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"

namespace sarvenna {
namespace {

struct Answer {
  const char* name;
  double timeFishing, lastYear, low, high, recovery, cpue;
};

// Five fishers; the first states exactly the mean last-year (12) and current (10) rates.
const Answer FiveFishers[] = {{"Ana", 10, 12, 20, 30, 5, 10},
                              {"Bo", 5, 10, 18, 26, 4, 9},
                              {"Cai", 20, 14, 22, 34, 6, 11},
                              {"Dee", 8, 11, 19, 25, 5, 8},
                              {"Eli", 15, 13, 21, 29, 7, 12}};

// A heading row and one row per fisher, in the model's table layout.
TMemorySheet InterviewSheet(const Answer* answers, int count) {
  TMemorySheet sheet;
  const char* headings[] = {"Name",
                            "Time Fishing",
                            "Last Year CPUE",
                            "Virgin CPUE Low",
                            "Virgin CPUE High",
                            "Recovery period",
                            "Trawl CPUE"};
  for (int c = 0; c < 7; ++c) sheet.SetText(1, c + 1, headings[c]);
  for (int i = 0; i < count; ++i) {
    const Answer& a = answers[i];
    sheet.SetText(i + 2, 1, a.name);
    const double values[] = {a.timeFishing, a.lastYear, a.low, a.high, a.recovery, a.cpue};
    for (int c = 0; c < 6; ++c) sheet.SetNumber(i + 2, c + 2, values[c]);
  }
  return sheet;
}

class InterviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interview.SetGearNames(&gears);
    interview.SetGear(0);
    interview.TotalEffort()[0] = 100;
  }

  void Import(const Answer* answers, int count) {
    const TMemorySheet sheet = InterviewSheet(answers, count);
    interview.ImportFromSpreadsheet(TMemoryRange(sheet, 1, 1, count + 1, 7));
  }

  TStringArray gears = {"Trawl"};
  TStockAssessmentInterview interview;
};

TEST_F(InterviewTest, FiveFishersGiveFiveParameterRows) {
  Import(FiveFishers, 5);
  ASSERT_EQ(interview.NumberOfFishers(), 5);
  EXPECT_EQ(interview.Fisher(2).Name, "Cai");
  EXPECT_EQ(interview.Fisher(4).RecoveryPeriod, 7);
  interview.Estimate();
  EXPECT_EQ(interview.Count(), 4);
  EXPECT_EQ(interview.ParameterName(3), "q00");
  EXPECT_EQ(interview.SampleCount(), 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(interview.Column(i).Count(), 5) << i;

  // By hand for Ana: m = 25, d = 0.4, t = 0.8; her rates are the means, so the shrunk
  // rates are L' = 12 and U' = 10. r lets 0.4 grow to 0.8 in five logistic steps
  // (0.34564 by bisection outside the program); h = (12 - 10 + r 12 (1 - 12/25)) /
  // (100 * 12) per unit of the effort W = 100; q = -ln(1 - h W) / W; Binf = U' / (q d).
  const double r = interview.Column(1)[0];
  EXPECT_NEAR(r, 0.34564, 1e-4);
  const double h = (2 + 6.24 * r) / 1200;
  const double q = -std::log(1 - 100 * h) / 100;
  EXPECT_DOUBLE_EQ(interview.Column(0)[0], 0.4);
  EXPECT_NEAR(interview.Column(3)[0], q, 1e-15);
  EXPECT_NEAR(interview.Column(2)[0], 10 / (q * 0.4), 1e-9);
  EXPECT_NEAR(interview.Column(2)[0], 5878.73, 0.5);

  // Bo's rates are shrunk toward the means by 1/sqrt(5).
  const double s = std::sqrt(5.0);
  const double lastYear = 12 + (10 - 12) / s;
  const double current = 10 + (9 - 10) / s;
  const double m = 22, d = 9 / m;
  const double rBo = interview.Column(1)[1];
  const double qBo =
      -std::log(1 - (lastYear - current + rBo * lastYear * (1 - 10 / m)) / lastYear) / 100;
  EXPECT_NEAR(interview.Column(3)[1], qBo, 1e-15);
  EXPECT_NEAR(interview.Column(2)[1], current / (qBo * d), 1e-9);
}

// Fishers who answer exactly as a known logistic stock behaves (r = 0.8, Binf = 10000,
// q = 0.0005, effort 1000 a period so that q W = 0.5; last year's stock 6000): the
// estimates are the stock's own. Answers from fixtures/stock_models_reference.py.
TEST_F(InterviewTest, NoiseFreeAnswersOfAKnownStockGiveItsParameters) {
  const Answer exact = {"Exact", 10, 3, 4.5, 5.5, 1.98626868775199, 2.7795919791379};
  const Answer three[] = {exact, exact, exact};
  Import(three, 3);
  interview.TotalEffort()[0] = 1000;
  interview.Estimate();
  // Within the precision of the recovery rate's bisection.
  for (int f = 0; f < 3; ++f) {
    EXPECT_NEAR(interview.Column(1)[f], 0.8, 1e-4) << f;
    EXPECT_NEAR(interview.Column(3)[f], 0.0005, 1e-4 * 0.0005) << f;
    EXPECT_NEAR(interview.Column(2)[f], 10000, 1e-4 * 10000) << f;
  }
}

TEST_F(InterviewTest, OneFisherKeepsHisOwnRatesAndEquilibriumIgnoresLastYear) {
  Import(FiveFishers, 1);
  interview.Estimate();
  const double r = interview.Column(1)[0];
  const double q = interview.Column(3)[0];
  EXPECT_NEAR(q, -std::log(1 - (2 + 6.24 * r) / 12) / 100, 1e-15);

  interview.Equilibrium = true;
  interview.Estimate();
  const double equilibrium = interview.Column(3)[0];
  EXPECT_NEAR(equilibrium, -std::log(1 - 0.6 * r) / 100, 1e-15);
  interview.First();
  interview.SetLastYearCPUE(50);
  interview.Estimate();
  EXPECT_EQ(interview.Column(3)[0], equilibrium);
}

TEST_F(InterviewTest, RecoveryRateCoversFractionalPeriodsAndUnreachableTargets) {
  // 2.5 periods: two whole steps and half of a third.
  const double r = interview.RecoveryRate(0.5, 2.5, 0.2);
  double x = 0.2;
  for (int i = 0; i < 2; ++i) x += r * x * (1 - x);
  x += 0.5 * r * x * (1 - x);
  EXPECT_NEAR(x, 0.5, 1e-5);
  // Already above the target: the bisection drives r toward 0.
  EXPECT_LT(interview.RecoveryRate(0.5, 3, 0.7), 1e-6);
  EXPECT_EQ(interview.RecoveryRate(1.2, 3, 0.7), 0);
  EXPECT_EQ(interview.RecoveryRate(0, 3, 0.7), 0);
}

TEST_F(InterviewTest, BadAnswersAreRejectedByName) {
  struct Case {
    Answer answer;
    std::string message;
  };
  const Case cases[] = {
      {{"Flat", 1, 12, 25, 25, 5, 10}, "Data invalid: please check Flat"},
      {{"Zero", 1, 12, 0, 0, 5, 10}, "Data invalid: please check Zero"},
      // A huge fall of the catch rate gives an exploitation rate above 1.
      {{"Crash", 1, 5000, 20, 30, 5, 10}, "Data invalid: please check Crash"},
  };
  for (const Case& c : cases) {
    Import(&c.answer, 1);
    try {
      interview.Estimate();
      ADD_FAILURE() << c.message;
    } catch (const EStockAssessmentInterview& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }

  TStockAssessmentInterview empty;
  EXPECT_THROW(empty.Estimate(), EStockAssessmentInterview);
  Import(FiveFishers, 2);
  interview.TotalEffort()[0] = 0;
  try {
    interview.Estimate();
    ADD_FAILURE();
  } catch (const EStockAssessmentInterview& e) {
    EXPECT_EQ(std::string(e.what()), "You must define the total effort in the fishery for gear 0");
  }
}

TEST_F(InterviewTest, ImportChecksColumnsAndCellsAndReadsEmptyCPUEAsMissing) {
  TMemorySheet sheet = InterviewSheet(FiveFishers, 3);
  EXPECT_THROW(interview.ImportFromSpreadsheet(TMemoryRange(sheet, 1, 1, 4, 8)),
               EStockAssessmentInterview);

  sheet.SetText(3, 7, "");
  interview.ImportFromSpreadsheet(TMemoryRange(sheet, 1, 1, 4, 7));
  EXPECT_TRUE(IsMissing(interview.Fisher(1).CPUE[0]));
  EXPECT_EQ(interview.Fisher(2).CPUE[0], 11);

  struct Case {
    int column;
    std::string message;
  };
  const Case cases[] = {{1, "Error: invalid fisher name"},
                        {2, "Error: invalid time fishing"},
                        {4, "Error: invalid low unexploited CPUE"},
                        {6, "Error: invalid recovery period"}};
  for (const Case& c : cases) {
    TMemorySheet bad = InterviewSheet(FiveFishers, 3);
    if (c.column == 1) {
      bad.SetNumber(3, 1, 7);
    } else {
      bad.SetText(3, c.column, "many");
    }
    try {
      interview.ImportFromSpreadsheet(TMemoryRange(bad, 1, 1, 4, 7));
      ADD_FAILURE() << c.message;
    } catch (const EStockAssessmentInterview& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The first record was read before the failure.
    EXPECT_EQ(interview.Fisher(0).Name, "Ana");
  }
}

TEST_F(InterviewTest, TableLayoutAndTextExchange) {
  TStringArray headings;
  interview.Headings(headings);
  EXPECT_EQ(headings, (TStringArray{"", "Name", "Time Fishing", "Last Year CPUE", "Virgin CPUE Low",
                                    "Virgin CPUE High", "Recovery period", "Trawl CPUE"}));
  FormatArray formats;
  EXPECT_EQ(interview.AppendFormats(formats, 1), 8);
  EXPECT_EQ(formats[1], ftString);
  EXPECT_EQ(formats[7], ftFloat);

  Import(FiveFishers, 2);
  interview.SetCurrent(1);
  interview.CPUE()[0] = Missing;
  TStringArray record;
  interview.WriteRecord(record);
  EXPECT_EQ(record, (TStringArray{"Bo", "5", "10", "18", "26", "4", ""}));
  record[0] = "Bob";
  record[6] = " 3.5 ";
  interview.SetCurrent(0);
  interview.ReadRecord(record, 0);
  EXPECT_EQ(interview.Fisher(0).Name, "Bob");
  EXPECT_EQ(interview.Fisher(0).CPUE[0], 3.5);
}

TEST_F(InterviewTest, RecordRoundTrips) {
  Import(FiveFishers, 5);
  interview.Equilibrium = true;
  interview.Estimate();
  std::stringstream stream;
  {
    TWriter writer(stream);
    interview.WriteTo(writer);
  }
  TReader reader(stream);
  TStockAssessmentInterview read(reader);
  EXPECT_EQ(read.Name(), "Interviews");
  EXPECT_EQ(read.NumberOfFishers(), 5);
  EXPECT_EQ(read.NumberOfCPUEColumns(), 1);
  EXPECT_EQ(read.Gear(), 0);
  EXPECT_TRUE(read.Equilibrium);
  EXPECT_EQ(read.Current(), 0);
  EXPECT_EQ(read.GearNames(), nullptr);
  EXPECT_EQ(read.TotalEffort(), TVariateArray{100});
  EXPECT_EQ(read.ParameterName(3), "q00");
  for (int f = 0; f < 5; ++f) {
    EXPECT_EQ(read.Fisher(f).Name, interview.Fisher(f).Name);
    EXPECT_EQ(read.Fisher(f).VirginCPUEHigh, interview.Fisher(f).VirginCPUEHigh);
    EXPECT_EQ(read.Fisher(f).CPUE, interview.Fisher(f).CPUE);
    EXPECT_EQ(read.Column(2)[f], interview.Column(2)[f]);
  }
}

// Every catchability parameter is named, whatever the order in which the gear and the
// number of CPUE columns are set: column i is the catchability of the i-th gear from the
// interview's gear on, named as a logistic model names it.
TEST(InterviewNamesTest, EveryCPUEColumnNamesItsCatchability) {
  const TStringArray gears = {"Trawl", "Net", "Line", "Trap", "Pot"};
  struct Case {
    int gear;
    int columns;
    TStringArray names;
  };
  const Case cases[] = {{-1, 1, {"q"}},
                        {-1, 3, {"q", "q10", "q20"}},
                        {0, 2, {"q00", "q10"}},
                        {2, 3, {"q20", "q30", "q40"}}};
  for (const Case& c : cases) {
    for (bool gearFirst : {true, false}) {
      TStockAssessmentInterview interview;
      interview.SetGearNames(&gears);
      if (gearFirst) interview.SetGear(c.gear);
      // More columns first, so that a shrinking count is seen too.
      interview.SetNumberOfCPUEColumns(c.columns + 2);
      if (!gearFirst) interview.SetGear(c.gear);
      interview.SetNumberOfCPUEColumns(c.columns);
      ASSERT_EQ(interview.Count(), 3 + c.columns) << c.gear << " " << c.columns;
      TStringArray names;
      for (int i = 3; i < interview.Count(); ++i) names.push_back(interview.ParameterName(i));
      EXPECT_EQ(names, c.names) << "gear " << c.gear << ", gear set first " << gearFirst;
    }
  }
}

}  // namespace
}  // namespace sarvenna

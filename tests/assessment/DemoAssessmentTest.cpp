#include "assessment/DemoAssessment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/Probab.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "probability/SourceModelSummary.h"
#include "stock/MSStock.h"
#include "preferences/Fisher.h"
#include "preferences/SocietySample.h"

namespace sarvenna {
namespace {

// Every fisher of the demonstration states how much more effort and catch rate a boat can
// take than today's: finite limits above today's, so that catch counts in the utility.
TEST(DemoAssessmentTest, FishersStateTheirMaximaAboveToday) {
  const auto demo = BuildDemoAssessment(4);
  const TSocietySample& sample = demo->Preferences();
  ASSERT_GT(sample.NumberOfFishers(), 0);
  for (int j = 0; j < sample.NumberOfFishers(); ++j) {
    const TFisher& fisher = sample.Fisher(j);
    EXPECT_GT(fisher.RelativeMaxCPUE(), 1) << fisher.Name();
    EXPECT_LT(fisher.RelativeMaxCPUE(), 10) << fisher.Name();
    EXPECT_GT(fisher.RelativeMaxEffort(), 1) << fisher.Name();
    EXPECT_LT(fisher.RelativeMaxEffort(), 10) << fisher.Name();
  }
}

// The demonstration's sources summarised: the stock's estimates are its fit's (q from the
// series model's Ln(q)), and each parameter's mean and 5% and 95% quantiles are those of
// the rows the analysis draws from; the interview has no fit, so no estimates; the expert's
// judgement its ten pairs (quantiles from numpy.quantile of them).
TEST(DemoAssessmentTest, SourceModelsSummariseTheirFitsAndRows) {
  const auto demo = BuildDemoAssessment(20);
  TKernelPDFList& list = demo->ProbabilityModels();
  const std::vector<TSourceModelSummary> summaries = SummariseSourceModels(list);
  ASSERT_EQ(summaries.size(), 3u);

  const TSourceModelSummary& stock = summaries[0];
  const auto& source = dynamic_cast<const TMSStock&>(*list.Member(0)->Source());
  EXPECT_EQ(stock.Rows, 20);
  ASSERT_EQ(stock.Parameters.size(), 5u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(stock.Parameters[static_cast<std::size_t>(i)].Estimate, source.GetValue(i)) << i;
  for (int g = 0; g < 2; ++g)
    EXPECT_NEAR(stock.Parameters[3 + static_cast<std::size_t>(g)].Estimate,
                std::exp(source.GLM(g).GetValue(0)), 1e-15)
        << "gear " << g;
  for (std::size_t i = 0; i < stock.Parameters.size(); ++i) {
    const TParameterSummary& parameter = stock.Parameters[i];
    const TVariateArray rows = list.Member(0)->OwnValues(static_cast<int>(i));
    EXPECT_EQ(parameter.Name, list.Member(0)->ParameterName(static_cast<int>(i)));
    EXPECT_NEAR(parameter.Mean, std::accumulate(rows.begin(), rows.end(), 0.0) / 20,
                1e-12 * std::abs(parameter.Mean));
    EXPECT_EQ(parameter.Lower, SampleQuantile(rows, 0.05));
    EXPECT_EQ(parameter.Upper, SampleQuantile(rows, 0.95));
    EXPECT_LT(parameter.Lower, parameter.Upper) << parameter.Name;
  }
  ASSERT_TRUE(stock.Fit.has_value());
  EXPECT_TRUE(stock.Fit->Valid);
  EXPECT_EQ(stock.Fit->Observations, 40);  // two gears, twenty periods

  for (const TParameterSummary& parameter : summaries[1].Parameters)
    EXPECT_TRUE(IsMissing(parameter.Estimate)) << parameter.Name;
  EXPECT_FALSE(summaries[1].Fit.has_value());

  const TSourceModelSummary& judgement = summaries[2];
  EXPECT_EQ(judgement.Name, "Expert judgement");
  EXPECT_EQ(judgement.Source, "");
  const struct {
    double mean, lower, upper;
  } want[] = {{0.396, 0.309, 0.491}, {10180, 8725, 11775}};
  ASSERT_EQ(judgement.Parameters.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const TParameterSummary& parameter = judgement.Parameters[i];
    EXPECT_TRUE(IsMissing(parameter.Estimate));
    EXPECT_NEAR(parameter.Mean, want[i].mean, 1e-12 * want[i].mean) << parameter.Name;
    EXPECT_NEAR(parameter.Lower, want[i].lower, 1e-12 * want[i].lower) << parameter.Name;
    EXPECT_NEAR(parameter.Upper, want[i].upper, 1e-12 * want[i].upper) << parameter.Name;
  }
}

}  // namespace
}  // namespace sarvenna

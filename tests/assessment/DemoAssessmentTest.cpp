#include "assessment/DemoAssessment.h"

#include <gtest/gtest.h>

#include "assessment/OrvelCatchEffort.h"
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

}  // namespace
}  // namespace sarvenna

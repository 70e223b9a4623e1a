#include "numerics/CrossValidation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "numerics/Vector.h"
#include "numerics/fixtures/bandwidths.inc"
#include "numerics/fixtures/sample_shapes.h"

namespace sarvenna {
namespace {

// The score on the fine grid is the pairwise score up to binning. Reference: the
// pair-by-pair leave-one-out score of TVector.
TEST(CrossValidationTest, BinnedScoreMatchesThePairwiseScore) {
  for (const char* shape : {"normal", "lognormal"}) {
    const std::vector<double> values = SampleShape(shape, 3, 200);
    const TCrossValidation score(values);
    TVector vector(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) vector[static_cast<int>(i)] = values[i];
    const double upper = score.UpperBandwidth();
    for (double h : {upper / 10, upper / 3, upper}) {
      const double exact = vector.CrossValidationScore({h});
      EXPECT_NEAR(score.Score(h), exact, 2e-3 * std::abs(exact)) << shape << " h " << h;
    }
  }
}

// Reference bandwidths: the least of R's bw.ucv score on the same samples, and bw.ucv's
// own answer, from fixtures/bandwidths.py. Where bw.ucv stopped at a local minimum (the
// normal sample of 10,000) the bandwidth found here scores no worse than R's.
TEST(CrossValidationTest, BandwidthIsTheLeastScoreOnTheBracket) {
  for (const TBandwidthCase& c : kBandwidthCases) {
    const std::vector<double> values = SampleShape(c.shape, c.seed, c.count);
    const TCrossValidation score(values);
    const double bandwidth = score.Bandwidth();
    EXPECT_NEAR(bandwidth, c.bandwidth, 0.03 * c.bandwidth) << c.shape << " of " << c.count;
    EXPECT_LE(score.Score(bandwidth), score.Score(c.rUcv)) << c.shape << " of " << c.count;
  }
}

TEST(CrossValidationTest, SamplesWithoutSpreadHaveNoBandwidth) {
  EXPECT_EQ(TCrossValidation(std::vector<double>{2, 2, 2}).Bandwidth(), 0);
  EXPECT_EQ(TCrossValidation(std::vector<double>{1}).Bandwidth(), 0);
  EXPECT_EQ(TCrossValidation(std::vector<double>{}).UpperBandwidth(), 0);
}

}  // namespace
}  // namespace sarvenna

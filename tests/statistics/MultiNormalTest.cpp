/*
 * Tests the multivariate normal distribution and the Bayesian chain built from it. A new
 * distribution has identity precision, covariance and Cholesky matrices, a zero mean, unit scales
 * and a normaliser of (2π)^(-n/2). Its density is exp(-q/2) times that normaliser, where q is the
 * precision's quadratic form about the mean, and it is zero outside any set bounds. Draws go
 * through the Cholesky factor, so the factor must be factorised before Draw is called. In a chain
 * the head owns every later link through Append, and the posterior sums the log densities along
 * the chain.
 */
#include "statistics/MultiNormal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

#include "numerics/Probab.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// LogDensity returns exactly minus this value outside the bounds, so the tests compare it with
// EXPECT_EQ.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The row count sets both loop bounds, so the rows must form a square no larger than the matrix's
// dimension.
void SetMatrix(TSqMatrix& matrix, const std::vector<std::vector<double>>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows.size(); ++c) {
      matrix.SetValue(static_cast<int>(r), static_cast<int>(c), rows[r][c]);
    }
  }
}

TEST(MultiNormalTest, CreateGivesIdentityMatricesUnitScalesAndNormaliser) {
  TMultiNormal normal(3);
  EXPECT_EQ(normal.Name(), "Multivariate Normal");
  EXPECT_EQ(normal.Count(), 3);
  // For three variables the normaliser is (2π)^(-1.5), about 0.0635.
  EXPECT_NEAR(normal.Normaliser(), std::pow(2 * std::numbers::pi, -1.5), 1e-15);
  // Every one of the three matrices starts as the 3×3 identity.
  for (const TSqMatrix* m : {&normal.Precision(), &normal.Covariance(), &normal.CholeskyFactor()}) {
    ASSERT_EQ(m->Dimension(), 3);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(m->GetValue(r, c), r == c ? 1.0 : 0.0);
    }
  }
  EXPECT_EQ(normal.Mean(), TVariateArray(3, 0.0));
  EXPECT_EQ(normal.Scale(), TVariateArray(3, 1.0));
  // The objective is the log density.
  const TVariateArray x{0.5, -1, 2};
  EXPECT_DOUBLE_EQ(normal.Objective(x), normal.LogDensity(x));

  // A negative count gives an empty distribution rather than failing.
  TMultiNormal negative(-2);
  EXPECT_EQ(negative.Count(), 0);
}

TEST(MultiNormalTest, EmptyDistributionHasUnitDensity) {
  TMultiNormal normal(0);
  // With no variables (2π)^0 is 1, so the density is 1 and its log is 0.
  EXPECT_EQ(normal.Normaliser(), 1.0);
  EXPECT_EQ(normal.Density({}), 1.0);
  EXPECT_EQ(normal.LogDensity({}), 0.0);
}

// The density against exp(-q/2)/(2π) computed by hand, with bounds [0, 3] on x0.
TEST(MultiNormalTest, DensityIsTheQuadraticFormWithoutDeterminantAndZeroOutsideBounds) {
  TMultiNormal normal(2);
  // The precision's determinant is 2 - 0.25 = 1.75, not 1, so a density that included it would
  // miss the hand value below.
  SetMatrix(normal.Precision(), {{2.0, 0.5}, {0.5, 1.0}});
  normal.Mean() = {1.0, -1.0};
  normal.SetLowerBound(0, 0.0);
  normal.SetUpperBound(0, 3.0);
  struct Case {
    TVariateArray x;
    bool inside;
  };
  const std::vector<Case> cases = {{{1.0, -1.0}, true},   {{2.0, 0.5}, true},
                                   {{0.0, 0.0}, true},  // on the lower bound
                                   {{3.0, 1.0}, true},  // on the upper bound
                                   {{-1e-9, 0.0}, false}, {{3.5, 0.0}, false}};
  for (const Case& c : cases) {
    // These are the deviations from the mean (1, -1).
    const double d0 = c.x[0] - 1.0, d1 = c.x[1] + 1.0;
    // The off-diagonal 0.5 enters twice. For x = (2, 0.5), d = (1, 1.5) and q = 2 + 1.5 + 2.25 =
    // 5.75.
    const double q = 2.0 * d0 * d0 + 2 * 0.5 * d0 * d1 + d1 * d1;
    // The only divisor is 2π, the normaliser for two variables, with no square root of the
    // determinant.
    const double want = std::exp(-q / 2) / (2 * std::numbers::pi);
    // DensityUnbounded ignores the bounds, so it matches the hand value even for the outside
    // cases.
    EXPECT_NEAR(normal.DensityUnbounded(c.x), want, 1e-15) << c.x[0];
    if (c.inside) {
      EXPECT_NEAR(normal.Density(c.x), want, 1e-15) << c.x[0];
      EXPECT_NEAR(normal.LogDensity(c.x), std::log(want), 1e-12) << c.x[0];
    } else {
      EXPECT_EQ(normal.Density(c.x), 0.0) << c.x[0];
      EXPECT_EQ(normal.LogDensity(c.x), -kInfinity) << c.x[0];
    }
  }
}

// Sample covariance of 100,000 draws through the Cholesky factor of a chosen covariance.
TEST(MultiNormalTest, DrawReproducesTheCovariance) {
  const std::vector<std::vector<double>> sigma = {
      {4.0, 1.2, -1.5}, {1.2, 1.0, 0.3}, {-1.5, 0.3, 2.25}};
  const TVariateArray mean = {10.0, -5.0, 0.5};
  TMultiNormal normal(3);
  SetMatrix(normal.Covariance(), sigma);
  // Draw uses the factor and not the covariance, so the factor is loaded with sigma and factorised
  // in place.
  SetMatrix(normal.CholeskyFactor(), sigma);
  normal.CholeskyFactor().Cholesky();
  // A failed factorisation would leave the factor unusable for drawing.
  ASSERT_FALSE(normal.CholeskyFactor().Failed());
  normal.Mean() = mean;

  // A fixed seed on the global generator makes the 100,000 draws repeat from run to run.
  GlobalRan().SetSeed(20240611);
  const int draws = 100000;
  std::vector<double> sum(3, 0.0);
  std::vector<std::vector<double>> cross(3, std::vector<double>(3, 0.0));
  TVariateArray x;
  for (int k = 0; k < draws; ++k) {
    normal.Draw(x);
    ASSERT_EQ(x.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      sum[i] += x[i];
      // The products are taken about the true mean and corrected to the sample mean after the
      // loop.
      for (int j = 0; j < 3; ++j) cross[i][j] += (x[i] - mean[i]) * (x[j] - mean[j]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    const double m = sum[i] / draws;
    // The standard error of the mean is sd/√100000, about 0.003·sd, so 0.02·sd allows roughly six
    // standard errors.
    EXPECT_NEAR(m, mean[i], 0.02 * std::sqrt(sigma[i][i])) << "mean " << i;
    for (int j = 0; j < 3; ++j) {
      // Covariance about the sample mean.
      const double mj = sum[j] / draws;
      // Subtracting the product of the mean errors turns moments about the true mean into moments
      // about the sample mean: (1/n)Σ(xi-μi)(xj-μj) - (x̄i-μi)(x̄j-μj).
      const double c = cross[i][j] / draws - (m - mean[i]) * (mj - mean[j]);
      // The tolerance is relative: sigma 0.3 allows 0.006 and sigma 4 allows 0.08.
      EXPECT_NEAR(c, sigma[i][j], 0.02 * std::abs(sigma[i][j])) << i << "," << j;
    }
  }
}

TEST(MultiNormalTest, FailedDrawLeavesTheCentre) {
  TMultiNormal normal(3);
  normal.Mean() = {1, 2, 3};
  normal.CholeskyFactor().SetSize(2);  // a factor of the wrong size makes the product fail
  TVariateArray out = {9, 9, 9};
  EXPECT_THROW(normal.Draw(out), EVector);
  // After the throw, out holds the mean rather than the 9s it had before.
  EXPECT_EQ(out, (TVariateArray{1, 2, 3}));
}

TEST(MultiNormalTest, SetCountResizesAndResetsEveryScale) {
  TMultiNormal normal(2);
  normal.Scale() = {3.0, 0.5};
  normal.Mean() = {7.0, 8.0};
  normal.Covariance().SetValue(1, 1, 5.0);
  // Growing to four keeps the existing mean entries and covariance values, pads the mean with
  // zeros and resets every scale to 1.
  normal.SetCount(4);
  EXPECT_EQ(normal.Scale(), TVariateArray(4, 1.0));
  EXPECT_EQ(normal.Mean(), (TVariateArray{7.0, 8.0, 0.0, 0.0}));
  EXPECT_EQ(normal.Covariance().Dimension(), 4);
  EXPECT_EQ(normal.Covariance().GetValue(1, 1), 5.0);
  EXPECT_EQ(normal.Precision().Dimension(), 4);
  EXPECT_EQ(normal.CholeskyFactor().Dimension(), 4);
  // For four variables the normaliser is (2π)^(-2).
  EXPECT_NEAR(normal.Normaliser(), std::pow(2 * std::numbers::pi, -2.0), 1e-15);
  // The density works at the new size.
  EXPECT_TRUE(std::isfinite(normal.LogDensity({0, 0, 0, 0})));
  normal.SetCount(0);
  EXPECT_EQ(normal.Normaliser(), 1.0);
  EXPECT_TRUE(normal.Scale().empty());
}

TEST(MultiNormalTest, RecordRoundTrip) {
  TMultiNormal normal(2);
  SetMatrix(normal.Covariance(), {{2.0, 0.3}, {0.3, 1.0}});
  SetMatrix(normal.CholeskyFactor(), {{1.5, 0.2}, {0.0, 0.9}});
  SetMatrix(normal.Precision(), {{0.6, -0.1}, {-0.1, 1.1}});
  normal.Mean() = {4.0, -2.0};
  normal.Scale() = {2.5, 0.25};
  normal.SetName("Prior");
  std::stringstream stream;
  {
    // The writer lives only in this block, so it has finished with the stream before the reader
    // starts.
    TWriter writer(stream);
    normal.WriteTo(writer);
  }
  TReader reader(stream);
  auto copy = TMultiNormal::CreateFromReader(reader);
  EXPECT_EQ(copy->Name(), "Prior");
  EXPECT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->Mean(), normal.Mean());
  EXPECT_EQ(copy->Scale(), normal.Scale());
  // The normaliser is restored exactly, so the copy's densities are compared with EXPECT_EQ.
  EXPECT_EQ(copy->Normaliser(), normal.Normaliser());
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(copy->Covariance().GetValue(r, c), normal.Covariance().GetValue(r, c));
      EXPECT_EQ(copy->CholeskyFactor().GetValue(r, c), normal.CholeskyFactor().GetValue(r, c));
      EXPECT_EQ(copy->Precision().GetValue(r, c), normal.Precision().GetValue(r, c));
    }
  }
  const TVariateArray x{3.0, -1.0};
  EXPECT_EQ(copy->LogDensity(x), normal.LogDensity(x));
  EXPECT_EQ(copy->Objective(x), normal.LogDensity(x));
}

// A chain of three one-variable normals centred at 0, 1 and 3.
struct Chain {
  // The head owns the second and third links through Append. The raw pointers stay valid only
  // while first lives.
  Chain() {
    first = std::make_unique<TBayesMultiNormal>(1);
    auto second = std::make_unique<TBayesMultiNormal>(1);
    auto third = std::make_unique<TBayesMultiNormal>(1);
    second->Mean() = {1.0};
    third->Mean() = {3.0};
    // The raw pointers are taken before the moves, because the unique_ptrs are empty afterwards.
    secondModel = second.get();
    thirdModel = third.get();
    first->Append(std::move(second));
    first->Append(std::move(third));
  }
  std::unique_ptr<TBayesMultiNormal> first;
  TBayesMultiNormal* secondModel;
  TBayesMultiNormal* thirdModel;
};

TEST(BayesMultiNormalTest, PosteriorOfAChainIsTheSumOfItsLogDensities) {
  Chain chain;
  const TVariateArray x{0.5};
  const double l1 = chain.first->LogDensity(x);
  const double l2 = chain.secondModel->LogDensity(x);
  const double l3 = chain.thirdModel->LogDensity(x);
  // ChainLength counts a model and every model after it: three from the head, one from the last
  // link.
  EXPECT_EQ(chain.first->ChainLength(), 3);
  EXPECT_EQ(chain.thirdModel->ChainLength(), 1);
  EXPECT_NEAR(chain.first->LogLikelihood(x), l1, 1e-15);
  // The likelihood is the head's own log density, the posterior sums all three, and the prior sums
  // only the links after the head.
  EXPECT_NEAR(chain.first->LogPosterior(x), l1 + l2 + l3, 1e-12);
  EXPECT_NEAR(chain.first->LogPrior(x), l2 + l3, 1e-12);
  EXPECT_NEAR(chain.first->Posterior(x), std::exp(l1 + l2 + l3), 1e-15);
  EXPECT_NEAR(chain.first->Prior(x), std::exp(l2 + l3), 1e-15);
  EXPECT_NEAR(chain.first->Likelihood(x), std::exp(l1), 1e-15);
  // The last model has no prior: exactly 0 and 1.
  EXPECT_EQ(chain.thirdModel->LogPrior(x), 0.0);
  EXPECT_EQ(chain.thirdModel->Prior(x), 1.0);
}

TEST(BayesMultiNormalTest, UnlinkRemovesOneLinkAndHandsTheModelBack) {
  Chain chain;
  TBayesMultiNormal stranger(1);
  // A model that is not a later link (a stranger, null or the head itself) yields null and leaves
  // the chain unchanged.
  EXPECT_EQ(TBayesMultiNormal::Unlink(*chain.first, &stranger), nullptr);
  EXPECT_EQ(TBayesMultiNormal::Unlink(*chain.first, nullptr), nullptr);
  EXPECT_EQ(TBayesMultiNormal::Unlink(*chain.first, chain.first.get()), nullptr);
  EXPECT_EQ(chain.first->ChainLength(), 3);

  // The removed link comes back owned with its Next cleared, and the head is relinked to the third
  // model.
  std::unique_ptr<TModel> removed = TBayesMultiNormal::Unlink(*chain.first, chain.secondModel);
  ASSERT_EQ(removed.get(), chain.secondModel);
  EXPECT_EQ(removed->Next(), nullptr);
  EXPECT_EQ(chain.first->Next(), chain.thirdModel);
  EXPECT_EQ(chain.first->ChainLength(), 2);
  const TVariateArray x{2.0};
  EXPECT_NEAR(chain.first->LogPosterior(x),
              chain.first->LogDensity(x) + chain.thirdModel->LogDensity(x), 1e-12);
}

}  // namespace
}  // namespace sarvenna

#include "statistics/GLM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "statistics/fixtures/covariate_units.inc"

namespace sarvenna {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::unique_ptr<TDataVector> MakeColumn(const std::string& name, const TVariateArray& values) {
  auto column = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) (*column)[static_cast<int>(i)] = values[i];
  column->SetName(name);
  return column;
}

// A GLM of the given family with a constant, response y and one explanatory column per
// entry of xs.
std::unique_ptr<TGLM> MakeGLM(int family, const TVariateArray& y,
                              const std::vector<TVariateArray>& xs) {
  auto model = std::make_unique<TGLM>();
  model->SetRowCount(static_cast<int>(y.size()));
  model->SetYColumn(MakeColumn("y", y));
  for (std::size_t j = 0; j < xs.size(); ++j) {
    model->AddXColumn(MakeColumn("x" + std::to_string(j + 1), xs[j]));
  }
  model->AddConstant();
  model->SetFamily(family);
  return model;
}

template <typename F>
void ExpectModelError(F&& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected EModel \"" << message << "\"";
  } catch (const EModel& error) {
    EXPECT_EQ(error.what(), message);
  }
}

// ---- The textbook IRLS written independently of the model --------------------------------
// Poisson regression with log link (McCullagh and Nelder, section 2.5): starting from
// mu = y + 0.5, repeat z = eta + (y - mu)/mu, w = mu, beta = (X'WX)^-1 X'Wz until beta
// changes by less than 1e-14. The 3×3 system is solved by Gaussian elimination with
// partial pivoting.
std::vector<double> SolveSmall(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return x;
}

std::vector<double> ReferencePoissonIRLS(const std::vector<std::vector<double>>& rows,
                                         const std::vector<double>& y) {
  const std::size_t p = rows[0].size();
  std::vector<double> mu(y.size()), eta(y.size()), beta(p, 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) {
    mu[i] = y[i] + 0.5;
    eta[i] = std::log(mu[i]);
  }
  for (int iteration = 0; iteration < 100; ++iteration) {
    std::vector<std::vector<double>> xtwx(p, std::vector<double>(p, 0.0));
    std::vector<double> xtwz(p, 0.0);
    for (std::size_t i = 0; i < y.size(); ++i) {
      const double z = eta[i] + (y[i] - mu[i]) / mu[i];
      for (std::size_t r = 0; r < p; ++r) {
        xtwz[r] += mu[i] * rows[i][r] * z;
        for (std::size_t c = 0; c < p; ++c) xtwx[r][c] += mu[i] * rows[i][r] * rows[i][c];
      }
    }
    const std::vector<double> next = SolveSmall(xtwx, xtwz);
    double change = 0;
    for (std::size_t r = 0; r < p; ++r) change = std::max(change, std::abs(next[r] - beta[r]));
    beta = next;
    for (std::size_t i = 0; i < y.size(); ++i) {
      eta[i] = 0;
      for (std::size_t r = 0; r < p; ++r) eta[i] += beta[r] * rows[i][r];
      mu[i] = std::exp(eta[i]);
    }
    if (change < 1e-14) break;
  }
  return beta;
}

// Knuth's multiplication method; fine for the small means used here.
int DrawPoisson(std::mt19937_64& engine, double mean) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double limit = std::exp(-mean);
  int k = 0;
  for (double product = uniform(engine); product > limit; product *= uniform(engine)) ++k;
  return k;
}

// ---- Tests ------------------------------------------------------------------------------

TEST(GLMTest, CreateGivesTheNormalFamily) {
  TGLM model;
  EXPECT_EQ(model.Family(), gfNormalIdentity);
  EXPECT_EQ(model.Name(), "GLM");
  EXPECT_FALSE(model.FirstPassConverged);
  EXPECT_EQ(model.Weights(), nullptr);
  EXPECT_STREQ(GLMFamilyNames[gfPoissonCatchEquation], "Poisson - Catch Equation");
}

TEST(GLMTest, PoissonLogFitOfDoublingCounts) {
  auto model = MakeGLM(gfPoissonLog, {2, 4, 8}, {{0, 1, 2}});
  const double value = model->Fit();
  EXPECT_NEAR(model->GetValue(0), std::log(2.0), 1e-6);
  EXPECT_NEAR(model->GetValue(1), std::log(2.0), 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(model->Fitted()[i], 2 << i, 1e-5) << "row " << i;
  EXPECT_GT(model->Updates(), 0);
  EXPECT_EQ(value, model->FunctionValue);
  EXPECT_DOUBLE_EQ(value, model->PoissonNegLogLik());
  // The linear predictor is left in the working response.
  EXPECT_NEAR(model->WorkingResponse()[2], std::log(8.0), 1e-5);
}

TEST(GLMTest, PoissonLogMatchesAnIndependentIRLS) {
  std::mt19937_64 engine(20240611);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const int n = 200;
  TVariateArray y(n), x1(n), x2(n);
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < n; ++i) {
    x1[i] = uniform(engine);
    x2[i] = uniform(engine);
    y[i] = DrawPoisson(engine, std::exp(1.0 + 0.4 * x1[i] - 0.7 * x2[i]));
    rows.push_back({1.0, x1[i], x2[i]});
  }
  const std::vector<double> reference = ReferencePoissonIRLS(rows, y);
  auto model = MakeGLM(gfPoissonLog, y, {x1, x2});
  model->Fit();
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(model->GetValue(j), reference[j], 1e-6) << "coefficient " << j;
  }
}

// A logbook of 100,000 rows fits. It is 10,000 rows repeated ten times, so its estimates
// are those of the 10,000 rows and its objective ten times theirs; the long model also
// survives its record.
TEST(GLMTest, PoissonLogFitsAHundredThousandRows) {
  std::mt19937_64 engine(90210);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const int n = 10000;
  const int copies = 10;
  TVariateArray y, x1, x2;
  for (int i = 0; i < n; ++i) {
    x1.push_back(uniform(engine));
    x2.push_back(uniform(engine));
    y.push_back(DrawPoisson(engine, std::exp(0.8 - 0.5 * x1.back() + 0.3 * x2.back())));
  }
  auto base = MakeGLM(gfPoissonLog, y, {x1, x2});
  const double baseValue = base->Fit();

  TVariateArray longY, longX1, longX2;
  for (int copy = 0; copy < copies; ++copy) {
    longY.insert(longY.end(), y.begin(), y.end());
    longX1.insert(longX1.end(), x1.begin(), x1.end());
    longX2.insert(longX2.end(), x2.begin(), x2.end());
  }
  auto model = MakeGLM(gfPoissonLog, longY, {longX1, longX2});
  const double value = model->Fit();
  EXPECT_NEAR(value, copies * baseValue, 1e-9 * std::abs(copies * baseValue));
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(model->GetValue(j), base->GetValue(j), 1e-8 * std::abs(base->GetValue(j)))
        << "coefficient " << j;
  }
  ASSERT_EQ(model->Fitted().Count(), copies * n);
  EXPECT_NEAR(model->Fitted()[copies * n - 1], base->Fitted()[n - 1], 1e-8);

  std::stringstream stream;
  {
    TWriter writer(stream);
    model->WriteTo(writer);
  }
  TReader reader(stream);
  const auto copy = TGLM::CreateFromReader(reader);
  EXPECT_EQ(copy->RowCount(), copies * n);
  EXPECT_EQ(copy->GetValue(1), model->GetValue(1));
}

TEST(GLMTest, NormalFamilyIsOneWeightedLeastSquaresStep) {
  const TVariateArray y{1.0, 2.5, 2.9, 4.2, 5.1};
  const TVariateArray x{0, 1, 2, 3, 4};
  const TVariateArray variance{1, 2, 1, 4, 2};
  auto model = MakeGLM(gfNormalIdentity, y, {x});
  model->SetVarianceColumn(MakeColumn("v", variance));
  ASSERT_NE(model->Weights(), nullptr);
  const double value = model->Fit();
  EXPECT_EQ(model->Updates(), 0);

  // The same data through the linear model's own weighted least squares.
  TLinearModel linear;
  linear.SetRowCount(5);
  linear.SetYColumn(MakeColumn("y", y));
  linear.AddXColumn(MakeColumn("x", x));
  linear.AddConstant();
  linear.SetVarianceColumn(MakeColumn("v", variance));
  const double linearValue = linear.Fit();
  for (int j = 0; j < 2; ++j) EXPECT_NEAR(model->GetValue(j), linear.GetValue(j), 1e-12);
  EXPECT_NEAR(value, linearValue, 1e-12);

  // Removing the variance column frees the normal family's weights.
  model->SetVarianceColumn(nullptr);
  EXPECT_EQ(model->Weights(), nullptr);
}

// Params keeps the coefficients before the last update: with a tolerance that stops the
// fit after one update they are the solution of the starting values.
TEST(GLMTest, PoissonStartsAZeroCountAtOneHalf) {
  auto model = MakeGLM(gfPoissonLog, {0, 2}, {});
  model->Tolerance = 1e300;
  model->Fit();
  EXPECT_EQ(model->Updates(), 1);
  // z = (ln 0.5, ln 2) with weights mu = (0.5, 2).
  EXPECT_NEAR(model->Params[0], (0.5 * std::log(0.5) + 2 * std::log(2.0)) / 2.5, 1e-12);
}

TEST(GLMTest, FitNotConvergingAfterTheUpdateLimit) {
  struct Case {
    int family;
    TVariateArray trials;
  };
  for (const Case& c : {Case{gfPoissonLog, {}}, Case{gfPoissonCatchEquation, {20, 30, 40}}}) {
    auto model = MakeGLM(c.family, {2, 4, 8}, {{0, 1, 2}});
    if (!c.trials.empty()) model->SetTrialsColumn(MakeColumn("t", c.trials));
    model->Tolerance = -1;  // never met
    ExpectModelError([&] { model->Fit(); }, kFitNotConverging);
    EXPECT_EQ(model->Updates(), 50) << "family " << c.family;
    // 49 updates are allowed: a fit converging within them succeeds.
    model->Tolerance = DefaultTolerance;
    EXPECT_NO_THROW(model->Fit()) << "family " << c.family;
    EXPECT_LT(model->Updates(), 50);
  }
}

TEST(GLMTest, SetFamilyOutOfRangeRaisesAndKeepsTheFamily) {
  TGLM model;
  model.SetFamily(gfPoissonLog);
  for (int family : {3, -1}) {
    ExpectModelError([&] { model.SetFamily(family); }, kModelTypeDoesNotExist);
    EXPECT_EQ(model.Family(), gfPoissonLog);
  }
}

TEST(GLMTest, CatchEquationNeedsTrials) {
  auto model = MakeGLM(gfPoissonCatchEquation, {1, 2}, {});
  ExpectModelError([&] { model->Fit(); }, kDataVectorNotFound);
}

TEST(GLMTest, CatchEquationRecoversCatchability) {
  // Catch = N·(1 - exp(-q·E)) exactly, q = 0.02, the stock N as trials and ln E offset.
  const TVariateArray stock{1000, 900, 820, 700, 650};
  const TVariateArray effort{10, 20, 15, 30, 25};
  TVariateArray catches, logEffort;
  for (std::size_t i = 0; i < stock.size(); ++i) {
    catches.push_back(stock[i] * (1 - std::exp(-0.02 * effort[i])));
    logEffort.push_back(std::log(effort[i]));
  }
  auto model = MakeGLM(gfPoissonCatchEquation, catches, {});
  model->SetTrialsColumn(MakeColumn("N", stock));
  model->SetOffsetColumn(MakeColumn("ln E", logEffort));
  model->Tolerance = 1e-12;
  model->Fit();
  EXPECT_NEAR(model->GetValue(0), std::log(0.02), 1e-6);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(model->Fitted()[i], catches[i], 1e-5) << "row " << i;
  // At ln E = 0 the model predicts the proportion caught by one unit of effort.
  EXPECT_NEAR(model->Predict({1.0}), 1 - std::exp(-0.02), 1e-9);
}

// A catch above its stock starts from a proportion of 1, where the working response
// fails; the proportion is moved inside (0, 1) and the fit goes on to the maximum of the
// likelihood, here the common mean 20/3 of the three rows.
TEST(GLMTest, CatchEquationMovesFailingProportionsInside) {
  auto model = MakeGLM(gfPoissonCatchEquation, {12, 3, 5}, {});
  model->SetTrialsColumn(MakeColumn("N", {10, 10, 10}));
  model->Tolerance = 1e-12;
  ASSERT_NO_THROW(model->Fit());
  EXPECT_NEAR(model->Fitted()[0], 20.0 / 3.0, 1e-6);
  EXPECT_TRUE(std::isfinite(model->FunctionValue));
}

TEST(GLMTest, ResidualsAreScaledByTheFamilysWeights) {
  auto model = MakeGLM(gfPoissonLog, {2, 5, 7}, {{0, 1, 2}});
  model->Fit();
  const TVector fitted = model->Fitted();
  const TVector& residuals = model->Residuals();
  ASSERT_EQ(residuals.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const double y = (*model->YColumn())[i];
    EXPECT_NEAR(residuals[i], (y - fitted[i]) / fitted[i], 1e-12) << "row " << i;
  }
  // The bootstrap rebuilds the data from the fit and these residuals and restores them.
  model->SetSampleCount(20);
  GlobalRan().SetSeed(7);
  model->Simulate(nullptr);
  EXPECT_EQ((*model->YColumn())[1], 5);
  EXPECT_NEAR(model->Column(1)[0], model->GetValue(1), 1.0);
}

TEST(GLMTest, PredictionsAndLikelihoodAtAPoint) {
  auto model = MakeGLM(gfPoissonLog, {2, 4, 8}, {{0, 1, 2}});
  model->SetValue(0, 0.5);
  model->SetValue(1, -0.25);
  EXPECT_DOUBLE_EQ(model->Predict({1.0, 2.0}), std::exp(0.5 - 0.25 * 2.0));
  // The parameters come from a combined vector at the model's offset.
  model->SetOffset(1);
  const double ln2 = std::log(2.0);
  const double value = model->ExpNegLogLikAt({99, ln2, ln2});
  EXPECT_DOUBLE_EQ(model->GetValue(0), ln2);
  double expected = 0;
  for (double y : {2.0, 4.0, 8.0}) expected += y - y * std::log(y);
  EXPECT_NEAR(value, std::exp(expected), 1e-9 * std::exp(expected));
}

TVariateArray FixtureColumn(const double (&values)[kUnitRows]) {
  return TVariateArray(std::begin(values), std::end(values));
}

// Covariates in units of 1e-7, 1e7 and 1 fitted as R fits them. Reference values: R's
// lm(y ~ x1 + x2 + x3), lm(..., weights = 1/variance) and glm(counts ~ x1 + x2 + x3,
// family = poisson), from fixtures/covariate_units.R.
TEST(GLMTest, FittedValuesDoNotDependOnTheUnitsOfACovariate) {
  const std::vector<TVariateArray> xs = {FixtureColumn(kUnitX1), FixtureColumn(kUnitX2),
                                         FixtureColumn(kUnitX3)};
  struct Case {
    const char* name;
    int family;
    const double* y;
    bool weighted;
    const double* fitted;
  };
  const Case cases[] = {
      {"lm", gfNormalIdentity, kUnitY, false, kOlsFitted},
      {"weighted lm", gfNormalIdentity, kUnitY, true, kWlsFitted},
      {"poisson glm", gfPoissonLog, kUnitCounts, false, kPoissonFitted},
  };
  for (const Case& c : cases) {
    auto model = MakeGLM(c.family, TVariateArray(c.y, c.y + kUnitRows), xs);
    if (c.weighted) model->SetVarianceColumn(MakeColumn("v", FixtureColumn(kUnitVariance)));
    model->Tolerance = 1e-11;
    model->Fit();
    EXPECT_EQ(model->Rank(), 4) << c.name;
    for (int i = 0; i < kUnitRows; ++i) {
      EXPECT_NEAR(model->Fitted()[i], c.fitted[i], 1e-8 * std::abs(c.fitted[i]))
          << c.name << " row " << i;
    }
  }
  // The coefficients themselves, in the covariates' own units, as lm and glm give them.
  auto normal = MakeGLM(gfNormalIdentity, FixtureColumn(kUnitY), xs);
  normal->Fit();
  auto poisson = MakeGLM(gfPoissonLog, FixtureColumn(kUnitCounts), xs);
  poisson->Tolerance = 1e-11;
  poisson->Fit();
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(normal->GetValue(j), kOlsCoefficients[j], 1e-8 * std::abs(kOlsCoefficients[j]));
    EXPECT_NEAR(poisson->GetValue(j), kPoissonCoefficients[j],
                1e-8 * std::abs(kPoissonCoefficients[j]));
  }
}

// The objectives of the families are their negative log-likelihoods, so that a joint fit
// can add a normal index to a Poisson catch series. Reference values: R's -logLik of the
// lm and Poisson glm fits, and -sum(dnorm(y, fitted, sqrt(variance), log = TRUE)) for known
// variances, from fixtures/covariate_units.R. The Poisson objective leaves out the
// parameter-free sum of ln y!.
TEST(GLMTest, ObjectivesAreNegativeLogLikelihoods) {
  const std::vector<TVariateArray> xs = {FixtureColumn(kUnitX1), FixtureColumn(kUnitX2),
                                         FixtureColumn(kUnitX3)};
  auto normal = MakeGLM(gfNormalIdentity, FixtureColumn(kUnitY), xs);
  EXPECT_NEAR(normal->Fit(), kOlsNegLogLik[0], 1e-9 * std::abs(kOlsNegLogLik[0]));

  auto known = MakeGLM(gfNormalIdentity, FixtureColumn(kUnitY), xs);
  known->SetVarianceColumn(MakeColumn("v", FixtureColumn(kUnitVariance)));
  EXPECT_NEAR(known->Fit(), kKnownVarianceNegLogLik[0], 1e-9 * kKnownVarianceNegLogLik[0]);

  auto poisson = MakeGLM(gfPoissonLog, FixtureColumn(kUnitCounts), xs);
  poisson->Tolerance = 1e-11;
  EXPECT_NEAR(poisson->Fit() + kPoissonLogFactorials[0], kPoissonNegLogLik[0],
              1e-9 * kPoissonNegLogLik[0]);
}

// A covariate that repeats another in other units leaves one direction undetermined: the
// fit reports the rank instead of passing over it in silence.
TEST(GLMTest, LinearlyDependentCovariatesLowerTheRank) {
  TVariateArray twice = FixtureColumn(kUnitX1);
  for (double& x : twice) x *= 2e14;
  auto model = MakeGLM(gfNormalIdentity, FixtureColumn(kUnitY), {FixtureColumn(kUnitX1), twice});
  model->Fit();
  EXPECT_EQ(model->Rank(), 2);
  const double slope = model->GetValue(1) + 2e14 * model->GetValue(2);
  // The fitted values are those of the regression on x1 alone.
  auto single = MakeGLM(gfNormalIdentity, FixtureColumn(kUnitY), {FixtureColumn(kUnitX1)});
  single->Fit();
  EXPECT_NEAR(slope, single->GetValue(1), 1e-8 * std::abs(single->GetValue(1)));
  for (int i = 0; i < kUnitRows; ++i)
    EXPECT_NEAR(model->Fitted()[i], single->Fitted()[i], 1e-10) << "row " << i;
}

// A factor covariate is refused by name before the fit starts, in either form: a column
// of kind "X Factor" or a factor layout.
TEST(GLMTest, FactorCovariatesAreRefusedUpFront) {
  const std::string message = std::string(kFactorCovariate) + "\"x1\"" + kFactorCovariateAdvice;
  for (int family : {gfNormalIdentity, gfPoissonLog}) {
    auto kinded = MakeGLM(family, {2, 4, 8, 3}, {{0, 1, 1, 2}});
    kinded->GetXColumn(1).SetVariableKind(varFactor);
    const TVariateArray before = kinded->Values();
    ExpectModelError([&] { kinded->Fit(); }, message);
    EXPECT_EQ(kinded->Values(), before);

    auto layout = MakeGLM(family, {2, 4, 8, 3}, {{0, 1, 1, 2}});
    layout->SetFactorLayout({0, 1, 3}, {0, 1});
    ExpectModelError([&] { layout->Fit(); }, message);
  }
  TLinearModel linear;
  linear.SetRowCount(3);
  linear.SetYColumn(MakeColumn("y", {1, 2, 3}));
  linear.AddXColumn(MakeColumn("x1", {0, 1, 1}));
  linear.GetXColumn(0).SetVariableKind(varFactor);
  ExpectModelError([&] { linear.Fit(); }, message);
}

TEST(GLMTest, FactorColumnsAreRefusedByThePredictor) {
  auto model = MakeGLM(gfPoissonLog, {2, 4, 8}, {{0, 1, 1}});
  model->SetFactorLayout({0, 1, 2}, {0, 1});
  ExpectModelError([&] { model->LinearPredictor(); }, kFactorsNotImplemented);
  ExpectModelError([&] { model->Predict({1, 1}); }, kFactorsNotImplemented);
}

TEST(GLMTest, RecordRoundTripKeepsTheFamilyAndTheFit) {
  auto model = MakeGLM(gfPoissonLog, {3, 4, 9, 11}, {{0, 1, 2, 3}});
  const double value = model->Fit();
  std::stringstream stream;
  {
    TWriter writer(stream);
    model->WriteTo(writer);
  }
  TReader reader(stream);
  std::unique_ptr<TGLM> copy = TGLM::CreateFromReader(reader);
  EXPECT_EQ(copy->Family(), gfPoissonLog);
  ASSERT_NE(copy->Weights(), nullptr);
  EXPECT_EQ(copy->Values(), model->Values());
  EXPECT_NEAR(copy->Fit(), value, 1e-12);
}

// ---- Mixture over alternative columns -------------------------------------------------------

// Counts y = exposure·exp(0.3 + 0.5·x) generated with the first of the exposures below.
struct MixtureData {
  TVariateArray y{3, 6, 9, 14, 20};
  TVariateArray x{0, 0.5, 1, 1.5, 2};
  std::unique_ptr<TDataVector> good = MakeColumn("good", {2, 2.5, 2.4, 2.3, 2.1});
  std::unique_ptr<TDataVector> poor = MakeColumn("poor", {5, 1.5, 4, 1, 1.5});
};

TEST(GLMTest, MixtureOfOneAlternativeIsTheFitWithIt) {
  for (int column : {-1, 1}) {
    MixtureData data;
    auto reference = MakeGLM(gfPoissonLog, data.y, {data.x});
    auto mixture = MakeGLM(gfPoissonLog, data.y, {data.x});
    for (TGLM* model : {reference.get(), mixture.get()}) {
      model->SetTrialsColumn(MakeColumn("t", {1, 1, 1, 1, 1}));
      model->Tolerance = 1e-10;
    }
    if (column < 0) {
      reference->TrialsColumn()->Attach(data.good.get());
    } else {
      reference->GetXColumn(column).Attach(data.good.get());
    }
    const double value = reference->Fit();
    TVariateArray logLiks;
    mixture->MixtureFit({data.poor.get(), data.good.get()}, column, {-kInf, 0.0}, logLiks);
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(mixture->GetValue(j), reference->GetValue(j), 1e-5) << "column " << column;
    }
    EXPECT_NEAR(logLiks[1], -value, 1e-6) << "column " << column;
    EXPECT_EQ(logLiks[0], -kInf);
    EXPECT_NEAR(mixture->FunctionValue, value, 1e-6);
    // A second call from the converged coefficients converges on its first pass.
    mixture->MixtureFit({data.poor.get(), data.good.get()}, column, {-kInf, 0.0}, logLiks);
    EXPECT_TRUE(mixture->FirstPassConverged);
  }
}

TEST(GLMTest, MixtureFollowsTheMoreLikelyAlternative) {
  MixtureData data;
  auto model = MakeGLM(gfPoissonLog, data.y, {data.x});
  model->SetTrialsColumn(MakeColumn("t", {1, 1, 1, 1, 1}));
  TVariateArray logLiks;
  model->MixtureFit({data.good.get(), data.poor.get()}, -1, {std::log(0.5), std::log(0.5)},
                    logLiks);
  ASSERT_EQ(logLiks.size(), 2u);
  // Between 5 and MaxExponent log units apart: both alternatives take part in the refit.
  EXPECT_GT(logLiks[0], logLiks[1] + 5);
  EXPECT_LT(logLiks[0], logLiks[1] + MaxExponent);
  // The posterior weight of the poor alternative is negligible, so the coefficients are
  // those of the fit with the good one.
  auto reference = MakeGLM(gfPoissonLog, data.y, {data.x});
  reference->SetTrialsColumn(MakeColumn("t", {1, 1, 1, 1, 1}));
  reference->TrialsColumn()->Attach(data.good.get());
  reference->Fit();
  EXPECT_NEAR(model->GetValue(1), reference->GetValue(1), 0.01);
  // The objective is the mixture's negative log-likelihood.
  const double mixtureLik = 0.5 * std::exp(logLiks[0]) + 0.5 * std::exp(logLiks[1]);
  EXPECT_NEAR(model->FunctionValue, -std::log(mixtureLik), 1e-9);
}

TEST(GLMTest, MixtureErrors) {
  MixtureData data;
  auto model = MakeGLM(gfPoissonLog, data.y, {data.x});
  TVariateArray logLiks;
  ExpectModelError([&] { model->MixtureFit({data.good.get()}, -1, {0.0}, logLiks); },
                   kDataVectorNotFound);
  ExpectModelError([&] { model->MixtureFit({data.good.get()}, 5, {0.0}, logLiks); },
                   kCovariateIndexOutOfRange);
}

}  // namespace
}  // namespace sarvenna

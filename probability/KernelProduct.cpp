/*
 * Draws from the normalised product of several kernel mixtures, each factor covering some of n
 * parameters through its map. The constructor turns every combination of one non-empty group per
 * factor into a class. For each class it sums the groups' precisions into Λ and precomputes H (the
 * pseudo-inverse of Λ), a factor F with FᵀF = H, and per-row terms whose sums give the log mass of
 * any combination of rows. Draw picks a class by weight, then one row per level, each given the
 * rows already picked. It returns H·η plus a normal deviate with covariance H, where η sums the
 * picked rows' P·μ. Scratch space lives in a TWorkspace, and the second-level weights are cached
 * lazily under a per-class lock.
 */
#include "probability/KernelProduct.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>

#include "numerics/Probab.h"
#include "numerics/SqMatrix.h"
#include "numerics/Vector.h"

namespace sarvenna {

namespace {

// Eigenvalues of the summed precision at or below this are directions without information.
constexpr double kUncoveredPrecision = 1e-9;
// The conditional weights of the second factor are kept for every first row when the
// table holds at most this many entries.
constexpr std::size_t kLargestSecondTable = 4'000'000;
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Plain inner product of n doubles; every vector here is laid out as consecutive length-n rows.
double Dot(const double* a, const double* b, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace

// One factor's group within a class: per row the embedded P·μ (u), H·u (v) and the row's
// own part of the ln mass, b = −½ μᵀPμ + ½ uᵀHu.
struct TKernelProduct::TLevel {
  // Row count of this level; u, v and b each hold that many entries (n per row for u and v).
  int rows = 0;
  TVariateArray u;
  TVariateArray v;
  TVariateArray b;
};

struct TKernelProduct::TClass {
  std::vector<TLevel> levels;
  // H = Λ⁻¹ (pseudo-inverse) and a factor F, row k = √(1/w_k)·(eigenvector k), FᵀF = H.
  TVariateArray covariance;
  TVariateArray factor;
  // ln of the class's total mass: the groups' normalisers, the Gaussian integral of Λ and the
  // log-sum of the first level's terms.
  double logWeight = kMinusInfinity;
  // Cumulative weights of the first level's rows, computed once with nothing picked.
  TVariateArray first;
  // Set only with three or more levels and when the first two levels' row counts multiply to at
  // most kLargestSecondTable.
  bool keepSecond = false;
  // Filled row by row as draws need them, by whichever thread needs a row first: a row
  // is written once, under the lock, and read once marked ready.
  mutable std::vector<TVariateArray> second;
  std::unique_ptr<std::atomic<bool>[]> secondReady;
  std::unique_ptr<std::mutex> secondLock;
};

TKernelProduct::TKernelProduct(int n, std::vector<TFactor> factors)
    : n_(std::max(n, 0)), factors_(std::move(factors)) {
  // A factor with no rows in any group would leave every class empty, so it is dropped before
  // enumeration.
  std::erase_if(factors_, [](const TFactor& f) {
    return std::all_of(f.groups.begin(), f.groups.end(),
                       [](const TKernelGroup& g) { return g.centres.empty(); });
  });
  const int m = static_cast<int>(factors_.size());
  // With no factors there is no workspace and no class, so Draw returns zeros.
  if (m == 0) return;
  workspace_ = NewWorkspace();
  std::vector<TScratch>& scratch = workspace_.scratch;

  // Every choice of one non-empty group per factor, the first factor varying slowest.
  std::vector<int> choice(static_cast<std::size_t>(m), 0);
  const auto groupCount = [&](int f) { return static_cast<int>(factors_[f].groups.size()); };
  // Odometer over group indices, last factor fastest: counts (2,3) give
  // (0,0),(0,1),(0,2),(1,0),(1,1),(1,2), then false.
  const auto advance = [&]() {
    for (int f = m - 1; f >= 0; --f) {
      if (++choice[f] < groupCount(f)) return true;
      choice[f] = 0;
    }
    return false;
  };
  do {
    bool empty = false;
    // A choice containing an empty group is skipped; continue in a do-while still evaluates
    // advance().
    for (int f = 0; f < m; ++f) empty = empty || factors_[f].groups[choice[f]].centres.empty();
    if (empty) continue;

    TClass c;
    // Λ and the normalising constants.
    TSqMatrix lambda(n_);
    lambda.Clear();
    double logWeight = 0;
    for (int f = 0; f < m; ++f) {
      const TFactor& factor = factors_[f];
      const TKernelGroup& group = factor.groups[choice[f]];
      const int k = static_cast<int>(factor.map.size());
      logWeight += group.logNormaliser;
      for (int r = 0; r < k; ++r) {
        const int gr = factor.map[r];
        // Map entries outside 0..n−1 contribute no precision.
        if (gr < 0 || gr >= n_) continue;
        for (int q = 0; q < k; ++q) {
          const int gq = factor.map[q];
          if (gq < 0 || gq >= n_) continue;
          lambda.SetValue(gr, gq, lambda.GetValue(gr, gq) + group.precision[r * k + q]);
        }
      }
    }
    TSqMatrix u(lambda);
    TSqMatrix axes;
    TVector w;
    u.SingularValueDecompose(w, axes);
    c.covariance.assign(static_cast<std::size_t>(n_) * n_, 0.0);
    c.factor.assign(static_cast<std::size_t>(n_) * n_, 0.0);
    int rank = 0;
    double logDeterminant = 0;
    for (int a = 0; a < n_; ++a) {
      // Directions whose eigenvalue is at most 1e-9 get no variance and no factor row, so H has no
      // component along them and draws take only the mean there.
      if (std::abs(w[a]) <= kUncoveredPrecision) continue;
      ++rank;
      logDeterminant += std::log(w[a]);
      const double variance = 1 / w[a];
      const double root = std::sqrt(variance);
      for (int r = 0; r < n_; ++r) {
        c.factor[a * n_ + r] = root * axes.GetValue(r, a);
        for (int q = 0; q < n_; ++q) {
          c.covariance[r * n_ + q] += axes.GetValue(r, a) * variance * axes.GetValue(q, a);
        }
      }
    }
    // Adds ln of ∫exp(−½xᵀΛx) over the covered directions, (2π)^(rank/2)·det^(−1/2), taken over
    // nonzero eigenvalues only.
    logWeight += 0.5 * rank * std::log(2 * std::numbers::pi) - 0.5 * logDeterminant;

    // The levels, largest group first.
    std::vector<int> order(static_cast<std::size_t>(m));
    std::iota(order.begin(), order.end(), 0);
    // Stable, so equal-sized groups keep factor order; the largest group becomes level 0, whose
    // weights are precomputed in c.first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return factors_[a].groups[choice[a]].centres.size() >
             factors_[b].groups[choice[b]].centres.size();
    });
    TVariateArray centre;
    for (int f : order) {
      const TFactor& factor = factors_[f];
      const TKernelGroup& group = factor.groups[choice[f]];
      const int k = static_cast<int>(factor.map.size());
      TLevel level;
      level.rows = static_cast<int>(group.centres.size());
      level.u.assign(static_cast<std::size_t>(level.rows) * n_, 0.0);
      level.v.assign(static_cast<std::size_t>(level.rows) * n_, 0.0);
      level.b.assign(static_cast<std::size_t>(level.rows), 0.0);
      for (int s = 0; s < level.rows; ++s) {
        // A missing centre value counts as the centre of the scale (0), a parameter outside
        // the list not at all.
        centre.assign(static_cast<std::size_t>(k), 0.0);
        for (int r = 0; r < k; ++r) {
          const double x = group.centres[s][r];
          const bool used = factor.map[r] >= 0 && factor.map[r] < n_ && !IsMissing(x);
          centre[r] = used ? x : 0.0;
        }
        double* us = &level.u[static_cast<std::size_t>(s) * n_];
        double* vs = &level.v[static_cast<std::size_t>(s) * n_];
        double quadratic = 0;
        for (int r = 0; r < k; ++r) {
          // Row r of the k×k row-major precision applied to the centre, i.e. (P·μ)_r, scattered to
          // the list parameter it maps to.
          const double pr = Dot(&group.precision[static_cast<std::size_t>(r) * k], centre.data(), k);
          quadratic += centre[r] * pr;
          if (factor.map[r] >= 0 && factor.map[r] < n_) us[factor.map[r]] += pr;
        }
        for (int r = 0; r < n_; ++r) vs[r] = Dot(&c.covariance[static_cast<std::size_t>(r) * n_], us, n_);
        // One row, P=[2] at parameter 0, μ=3: u=6, H=½, v=3, b=−9+9=0; the cross terms between
        // rows come later from running·v.
        level.b[s] = -0.5 * quadratic + 0.5 * Dot(us, vs, n_);
      }
      c.levels.push_back(std::move(level));
    }
    // With only two levels the second one is last and needs a single pass per draw, so it is not
    // cached.
    if (m >= 3) {
      c.keepSecond = static_cast<std::size_t>(c.levels[0].rows) * c.levels[1].rows <=
                     kLargestSecondTable;
      if (c.keepSecond) {
        const auto rows = static_cast<std::size_t>(c.levels[0].rows);
        c.second.resize(rows);
        c.secondReady = std::make_unique<std::atomic<bool>[]>(rows);
        c.secondLock = std::make_unique<std::mutex>();
      }
    }
    std::vector<double> zero(static_cast<std::size_t>(n_), 0.0);
    // Level-0 terms with nothing picked yet; running is zero, so only b and the recursion over
    // later levels count.
    LevelTerms(c, 0, zero.data(), scratch);
    const TVariateArray& terms = scratch[0].terms;
    const double top = *std::max_element(terms.begin(), terms.end());
    CumulativeOf(terms, c.first);
    // When every row term is −∞, the class weight stays −∞ instead of taking log of a sum of
    // non-finite exponentials.
    c.logWeight = logWeight + (std::isfinite(top) ? top + std::log(c.first.back()) : top);
    classes_.push_back(std::move(c));
  } while (advance());

  if (classes_.size() > 1) {
    double top = kMinusInfinity;
    for (const TClass& c : classes_) top = std::max(top, c.logWeight);
    classCumulative_.resize(classes_.size());
    double sum = 0;
    for (std::size_t i = 0; i < classes_.size(); ++i) {
      // If no class has a finite weight, every class gets weight 1.
      sum += std::isfinite(top) ? std::exp(classes_[i].logWeight - top) : 1.0;
      classCumulative_[i] = sum;
    }
  }
}

TKernelProduct::~TKernelProduct() = default;

TKernelProduct::TWorkspace TKernelProduct::NewWorkspace() const {
  TWorkspace workspace;
  workspace.scratch.resize(factors_.size());
  for (TScratch& s : workspace.scratch) s.running.assign(static_cast<std::size_t>(n_), 0.0);
  return workspace;
}

// Term of each row s of level k given running = Σ u of rows picked earlier; summed over all
// levels, these terms give ½ηᵀHη − ½Σ μᵀPμ.
void TKernelProduct::LevelTerms(const TClass& c, int k, const double* running,
                                std::vector<TScratch>& scratches) const {
  const TLevel& level = c.levels[k];
  TScratch& scratch = scratches[k];
  scratch.terms.resize(static_cast<std::size_t>(level.rows));
  const bool last = k + 1 == static_cast<int>(c.levels.size());
  for (int s = 0; s < level.rows; ++s) {
    const std::size_t at = static_cast<std::size_t>(s) * n_;
    // running·v[s] = (earlier u)ᵀ·H·u_s, the cross terms of the quadratic form with the rows
    // already picked.
    double t = level.b[s] + Dot(running, &level.v[at], n_);
    if (!last) {
      for (int r = 0; r < n_; ++r) scratch.running[r] = running[r] + level.u[at + r];
      // Adds the log mass of every continuation over later levels, so a call costs the product of
      // the later levels' row counts.
      t += LogMass(c, k + 1, scratch.running.data(), scratches);
    }
    scratch.terms[s] = t;
  }
}

double TKernelProduct::LogMass(const TClass& c, int k, const double* running,
                               std::vector<TScratch>& scratch) const {
  LevelTerms(c, k, running, scratch);
  const TVariateArray& terms = scratch[k].terms;
  const double top = *std::max_element(terms.begin(), terms.end());
  // An all −∞ (or infinite) level returns that value directly, avoiding exp(−∞ − −∞).
  if (!std::isfinite(top)) return top;
  double sum = 0;
  for (double t : terms) sum += std::exp(t - top);
  return top + std::log(sum);
}

// Terms {0, ln 3} give top ln 3 and cumulative {⅓, 4⁄3}; weights are shifted by the largest term
// so exp does not overflow.
void TKernelProduct::CumulativeOf(const TVariateArray& terms, TVariateArray& cumulative) {
  cumulative.resize(terms.size());
  const double top = *std::max_element(terms.begin(), terms.end());
  double sum = 0;
  for (std::size_t s = 0; s < terms.size(); ++s) {
    // No finite weight at all (every combination infinitely far apart): rows alike.
    sum += std::isfinite(top) ? std::exp(terms[s] - top) : 1.0;
    cumulative[s] = sum;
  }
}

int TKernelProduct::Pick(const TVariateArray& cumulative) const {
  const double target = GlobalRan().Uniform() * cumulative.back();
  const auto found = std::upper_bound(cumulative.begin(), cumulative.end(), target);
  const auto index = static_cast<int>(found - cumulative.begin());
  // Clamps the index when the target equals the total and upper_bound returns the end.
  return std::min(index, static_cast<int>(cumulative.size()) - 1);
}

const TVariateArray& TKernelProduct::SecondWeights(const TClass& c, int firstRow,
                                                   const double* running,
                                                   std::vector<TScratch>& scratch) const {
  const auto row = static_cast<std::size_t>(firstRow);
  // Acquire load pairs with the release store below, so a row marked ready is read fully written.
  if (c.secondReady[row].load(std::memory_order_acquire)) return c.second[row];
  TVariateArray weights;
  LevelTerms(c, 1, running, scratch);
  CumulativeOf(scratch[1].terms, weights);
  const std::lock_guard<std::mutex> lock(*c.secondLock);
  // Weights are computed outside the lock; only the first thread to lock stores them, and a later
  // one discards its copy.
  if (!c.secondReady[row].load(std::memory_order_relaxed)) {
    c.second[row] = std::move(weights);
    c.secondReady[row].store(true, std::memory_order_release);
  }
  return c.second[row];
}

void TKernelProduct::Draw(TVariateArray& out) {
  Draw(out, workspace_);
}

// Scratch comes only from the given workspace; the class data are only read, apart from the
// second-level cache that SecondWeights fills.
void TKernelProduct::Draw(TVariateArray& out, TWorkspace& workspace) const {
  std::vector<TScratch>& scratch = workspace.scratch;
  out.assign(static_cast<std::size_t>(n_), 0.0);
  if (classes_.empty()) return;
  // With one class no random number is used to choose it.
  const TClass& c = classes_[classes_.size() > 1 ? Pick(classCumulative_) : 0];
  TVariateArray running(static_cast<std::size_t>(n_), 0.0);
  TVariateArray cumulative;
  int firstRow = 0;
  for (int k = 0; k < static_cast<int>(c.levels.size()); ++k) {
    const TVariateArray* weights = &cumulative;
    if (k == 0) {
      weights = &c.first;
    } else if (k == 1 && c.keepSecond) {
      weights = &SecondWeights(c, firstRow, running.data(), scratch);
    } else {
      LevelTerms(c, k, running.data(), scratch);
      CumulativeOf(scratch[static_cast<std::size_t>(k)].terms, cumulative);
    }
    const int s = Pick(*weights);
    if (k == 0) firstRow = s;
    const TLevel& level = c.levels[k];
    // running accumulates η, the sum of the picked rows' P·μ, which conditions the next level and
    // gives the centre.
    for (int r = 0; r < n_; ++r) running[r] += level.u[static_cast<std::size_t>(s) * n_ + r];
  }
  // The centre H·η of the chosen product, plus a deviate zᵀF with covariance H.
  for (int r = 0; r < n_; ++r) {
    out[r] = Dot(&c.covariance[static_cast<std::size_t>(r) * n_], running.data(), n_);
  }
  // One standard normal per axis; uncovered axes have zero factor rows and add nothing.
  for (int a = 0; a < n_; ++a) {
    const double z = GlobalRan().Normal();
    for (int r = 0; r < n_; ++r) out[r] += z * c.factor[static_cast<std::size_t>(a) * n_ + r];
  }
}

}  // namespace sarvenna

#include "numerics/Combinations.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace sarvenna {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

enum class TMergeOutcome { Kept, Replaced, Added };

// Adds the term to a log value in log space: value := log(e^value + e^term), except that a
// term further than Threshold from the value only survives when it is the larger. Minus
// infinity is the empty sum. Tells which happened, since the full log-sum tracks the
// assignments behind each value.
TMergeOutcome LogAdd(double& value, double term) {
  if (term == kMinusInfinity) return TMergeOutcome::Kept;
  if (value == kMinusInfinity) {
    value = term;
    return TMergeOutcome::Replaced;
  }
  const double difference = term - value;
  if (std::fabs(difference) > TCombinations::Threshold) {
    if (term <= value) return TMergeOutcome::Kept;
    value = term;
    return TMergeOutcome::Replaced;
  }
  if (std::isinf(value)) return TMergeOutcome::Kept;  // +∞ plus +∞; a NaN still propagates
  // Factored around the larger of the two, so that the smaller one's share is not lost.
  value = std::max(value, term) + std::log1p(std::exp(-std::fabs(difference)));
  return TMergeOutcome::Added;
}

std::uint32_t Bit(int column) {
  return std::uint32_t{1} << column;
}

// Calls action(column) for every set bit of columns, lowest first.
template <typename Action>
void ForEachColumn(std::uint32_t columns, Action&& action) {
  while (columns != 0) {
    action(std::countr_zero(columns));
    columns &= columns - 1;
  }
}

// Frees a vector's storage, not just its elements.
template <typename T>
void Free(std::vector<T>& items) {
  std::vector<T>().swap(items);
}

// ---- Sums over column subsets in linear space ----
//
// FullLogSum and Marginals keep their partial sums as plain numbers in arrays indexed by
// subset, so that extending a sum costs a multiplication and an addition instead of a log
// and an exp. Each number carries its binary exponent apart, so weights spanning any range
// of magnitudes neither underflow nor overflow.

constexpr double kLn2 = 0.693147180559945309417;

// m·2^e with the exponent a whole number held in a double. Zero is m = 0, e = -∞; a NaN
// weight gives a NaN m that carries through.
struct TScaled {
  double m = 0.0;
  double e = kMinusInfinity;
};

// 2^k for whole k in [-1022, 1023], built from its bits.
double Pow2(int k) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// Moves the binary exponent of a finite positive m into e, leaving m in [1, 2).
void Normalize(TScaled& value) {
  if (!(value.m > 0.0) || !std::isfinite(value.m)) return;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value.m);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  if (biased == 0) {  // subnormal: not reached by the sums below, kept correct anyway
    int exponent = 0;
    value.m = 2.0 * std::frexp(value.m, &exponent);
    value.e += exponent - 1;
    return;
  }
  value.m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | (std::uint64_t{1023} << 52));
  value.e += biased - 1023;
}

double LogOf(const TScaled& value, double scale) {
  if (value.m == 0.0) return kMinusInfinity;
  return scale + (value.e * kLn2 + std::log(value.m));
}

// The full log-sum's merge in linear space, LogAdd's rule: a term further than Threshold
// from the sum replaces it when larger and is dropped when smaller. Terms have mantissas in
// [1, 4) and sums in [1, 128), so exponents 64 apart are always beyond the threshold.
const double kThresholdRatio = std::exp(TCombinations::Threshold);
constexpr double kFarShift = 64;

TMergeOutcome MergeWithinThreshold(TScaled& sum, double m, double e) {
  if (sum.m == 0.0) {
    sum = {m, e};
    return TMergeOutcome::Replaced;
  }
  const double shift = e - sum.e;
  if (shift >= kFarShift) {
    sum = {m, e};
    return TMergeOutcome::Replaced;
  }
  if (shift <= -kFarShift) return TMergeOutcome::Kept;
  const int whole = static_cast<int>(shift);
  const double term = whole <= 0 ? m * Pow2(whole) : m;
  const double current = whole <= 0 ? sum.m : sum.m * Pow2(-whole);
  if (term > current * kThresholdRatio) {
    sum = {m, e};
    return TMergeOutcome::Replaced;
  }
  if (term * kThresholdRatio < current) return TMergeOutcome::Kept;
  sum.m = current + term;
  if (whole > 0) sum.e = e;
  return TMergeOutcome::Added;
}

// One row of weights in linear space, relative to its largest finite weight (scale) so that
// the usual weights keep full precision. Zero where excluded or minus infinity; NaN where
// the weight is NaN or plus infinity.
struct TLinearRow {
  std::array<TScaled, TCombinations::MaxDimension> weights{};
  double scale = 0.0;
};

TLinearRow LinearRow(const double* values, int n, std::uint32_t excluded) {
  TLinearRow row;
  double largest = kMinusInfinity;
  for (int column = 0; column < n; ++column)
    if ((excluded >> column & 1u) == 0 && std::isfinite(values[column]) && values[column] > largest)
      largest = values[column];
  row.scale = std::isfinite(largest) ? largest : 0.0;
  for (int column = 0; column < n; ++column) {
    const double value = values[column];
    TScaled& weight = row.weights[static_cast<std::size_t>(column)];
    if ((excluded >> column & 1u) != 0 || value == kMinusInfinity) continue;
    if (!std::isfinite(value)) {
      weight = {std::numeric_limits<double>::quiet_NaN(), 0.0};
      continue;
    }
    const double below = value - row.scale;
    if (below > -700.0) {
      weight = {std::exp(below), 0.0};
    } else {  // beyond exp's range: split off the binary exponent first
      const double exponent = std::floor(below / kLn2);
      weight = {std::abs(exponent) < 0x1p52 ? std::exp(below - exponent * kLn2) : 1.0, exponent};
    }
    Normalize(weight);
  }
  return row;
}

// Binomial coefficients C(a, b) for a <= 32; they number the subsets of one size in
// increasing order of their masks (colex rank: Σ_i C(s_i, i+1) over the members s_0 < s_1 < ...).
constexpr auto kBinomials = [] {
  std::array<std::array<std::uint64_t, 34>, 33> table{};
  for (std::size_t a = 0; a < table.size(); ++a) {
    table[a][0] = 1;
    for (std::size_t b = 1; b <= a; ++b) table[a][b] = table[a - 1][b - 1] + table[a - 1][b];
  }
  return table;
}();

std::size_t Choose(int a, int b) {
  return static_cast<std::size_t>(kBinomials[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]);
}

// Calls visit(rank, subset) for every subset of `size` of n columns in increasing mask
// order, the rank counting from 0 (Gosper's next subset of the same size).
template <typename Visit>
void ForEachSubset(int n, int size, Visit&& visit) {
  const std::uint64_t end = std::uint64_t{1} << n;
  std::uint64_t subset = (std::uint64_t{1} << size) - 1;
  for (std::size_t rank = 0; subset < end; ++rank) {
    visit(rank, subset);
    if (subset == 0) return;
    const std::uint64_t filled = subset | (subset - 1);
    subset = (filled + 1) | (((~filled & (filled + 1)) - 1) >> (std::countr_zero(subset) + 1));
  }
}

// Marginals keeps the sums of all subset sizes side by side at their subsets' masks, m·2^e
// with whole exponents in 32 bits. A weight further below its row's largest than
// 2^25 binary orders (about 2.3e7 in natural log units) is taken as that far below, so that
// the exponents of 32 rows stay above -2^30, far from the zero's.
constexpr std::int32_t kZeroExponent = std::numeric_limits<std::int32_t>::min();
constexpr double kLowestCellExponent = -33554432.0;  // -2^25

struct TDenseSums {
  std::vector<double> m;
  std::vector<std::int32_t> e;
  explicit TDenseSums(int n) : m(std::size_t{1} << n, 0.0), e(std::size_t{1} << n, kZeroExponent) {}
};

struct TDenseRow {
  std::array<double, TCombinations::MaxDimension> m{};
  std::array<std::int64_t, TCombinations::MaxDimension> e{};
  double scale = 0.0;
};

TDenseRow DenseRow(const double* values, int n, std::uint32_t excluded) {
  const TLinearRow linear = LinearRow(values, n, excluded);
  TDenseRow row;
  row.scale = linear.scale;
  for (std::size_t column = 0; column < static_cast<std::size_t>(n); ++column) {
    const TScaled& weight = linear.weights[column];
    row.m[column] = weight.m;
    if (weight.m == 0.0) {
      row.e[column] = kZeroExponent;
    } else if (std::isnan(weight.m)) {
      row.e[column] = 0;
    } else {
      row.e[column] = static_cast<std::int64_t>(std::max(weight.e, kLowestCellExponent));
    }
  }
  return row;
}

// A sum being gathered: terms aligned to the largest exponent, those 2^1000 times smaller
// left out. A zero term's exponent lies below every real one by more than that.
struct TSum {
  double m = 0.0;
  std::int64_t e = kZeroExponent;

  void Add(double termM, std::int64_t termE) {
    const std::int64_t shift = termE - e;
    if (shift <= 0) {
      if (shift > -1000) m += termM * Pow2(static_cast<int>(shift));
    } else {
      m = (shift < 1000 ? m * Pow2(-static_cast<int>(shift)) : 0.0) + termM;
      e = termE;
    }
  }
};

void Store(TDenseSums& sums, std::uint64_t subset, const TSum& sum) {
  TScaled value{sum.m, static_cast<double>(sum.e)};
  Normalize(value);
  sums.m[subset] = value.m;
  sums.e[subset] = value.m == 0.0 ? kZeroExponent : static_cast<std::int32_t>(value.e);
}

// The masks of one subset size whose sums are not zero, when they are few (listed); with
// many of them every subset of the size is visited instead.
struct TLevelMasks {
  bool listed = false;
  std::vector<std::uint32_t> masks;

  // Keeps the list only while it stays below an eighth of the level.
  void Add(std::uint32_t mask, std::size_t levelSize) {
    if (!listed) return;
    masks.push_back(mask);
    if (masks.size() * 8 > levelSize) {
      listed = false;
      Free(masks);
    }
  }
  void Start() {
    listed = true;
    masks.clear();
  }
};

// Calls visit(subset) for the masks of `size` columns with sums that are not zero (and,
// when they are not listed, for the others as well).
template <typename Visit>
void ForEachSum(const TLevelMasks& level, int n, int size, Visit&& visit) {
  if (level.listed) {
    for (const std::uint32_t mask : level.masks) visit(std::uint64_t{mask});
  } else {
    ForEachSubset(n, size, [&](std::size_t, std::uint64_t subset) { visit(subset); });
  }
}

// Adds a row to the sums of the subsets one size away, giving the sums of `size` columns.
// Growing: sums[S] = Σ_{c in S} row[c]·sums[S without c] (the rows above a row, at the
// subsets' masks). Otherwise: sums[S] = Σ_{c not in S} row[c]·sums[S with c] (the rows below,
// at the complements' masks). Few sources are pushed to their targets, whose slots must then
// hold zeros (stale tells which may not); many are gathered by every target.
void ExtendSums(TDenseSums& sums, const TDenseRow& row, int n, int size, bool grow,
                const TLevelMasks& sources, TLevelMasks& targets, const TLevelMasks* stale) {
  const std::uint64_t all = (std::uint64_t{1} << n) - 1;
  const std::size_t levelSize = Choose(n, size);
  const double gatherWork = static_cast<double>(levelSize) * (grow ? size : n - size);
  const double pushWork =
      sources.listed ? static_cast<double>(sources.masks.size()) * (grow ? n - size + 1 : size + 1)
                     : gatherWork;
  targets.Start();
  if (pushWork * 4 < gatherWork) {
    if (stale != nullptr) {
      ForEachSum(*stale, n, size, [&](std::uint64_t subset) {
        sums.m[subset] = 0.0;
        sums.e[subset] = kZeroExponent;
      });
    }
    std::vector<std::uint32_t> reached;
    for (const std::uint32_t source : sources.masks) {
      const double m = sums.m[source];
      const std::int64_t e = sums.e[source];
      for (std::uint64_t rest = grow ? all & ~std::uint64_t{source} : std::uint64_t{source};
           rest != 0; rest &= rest - 1) {
        const auto column = static_cast<std::size_t>(std::countr_zero(rest));
        if (row.m[column] == 0.0) continue;
        const std::uint64_t target = std::uint64_t{source} ^ (std::uint64_t{1} << column);
        TSum sum{sums.m[target], sums.e[target]};
        if (sum.m == 0.0) reached.push_back(static_cast<std::uint32_t>(target));
        sum.Add(m * row.m[column], e + row.e[column]);
        sums.m[target] = sum.m;
        sums.e[target] = static_cast<std::int32_t>(sum.e);
      }
    }
    for (const std::uint32_t target : reached) {
      Store(sums, target, TSum{sums.m[target], sums.e[target]});
      targets.Add(target, levelSize);
    }
    return;
  }
  ForEachSubset(n, size, [&](std::size_t, std::uint64_t subset) {
    TSum sum;
    for (std::uint64_t rest = grow ? subset : all & ~subset; rest != 0; rest &= rest - 1) {
      const auto column = static_cast<std::size_t>(std::countr_zero(rest));
      const std::uint64_t from = subset ^ (std::uint64_t{1} << column);
      sum.Add(sums.m[from] * row.m[column], sums.e[from] + row.e[column]);
    }
    Store(sums, subset, sum);
    if (sum.m != 0.0) targets.Add(static_cast<std::uint32_t>(subset), levelSize);
  });
}

// Leave-one-out sums of `row`, with the sums of the rows above it at the masks of size row
// (heads) and those of the rows below it at the complements' masks of size row+1:
// logWeights[c] = log Σ_{S of size row without c} sums[S]·sums[S with c], plus scale.
void DenseLeaveOneOut(const TDenseSums& sums, const TLevelMasks& heads, int n, int row,
                      double scale, TVariateArray& logWeights) {
  const std::uint64_t all = (std::uint64_t{1} << n) - 1;
  std::array<TSum, TCombinations::MaxDimension> totals{};
  ForEachSum(heads, n, row, [&](std::uint64_t subset) {
    const double head = sums.m[subset];
    if (head == 0.0) return;
    const std::int64_t headExponent = sums.e[subset];
    for (std::uint64_t rest = all & ~subset; rest != 0; rest &= rest - 1) {
      const auto column = static_cast<std::size_t>(std::countr_zero(rest));
      const std::uint64_t with = subset | (std::uint64_t{1} << column);
      totals[column].Add(head * sums.m[with], headExponent + sums.e[with]);
    }
  });
  logWeights.assign(static_cast<std::size_t>(n), kMinusInfinity);
  for (std::size_t column = 0; column < static_cast<std::size_t>(n); ++column) {
    TScaled total{totals[column].m, static_cast<double>(totals[column].e)};
    Normalize(total);
    logWeights[column] = LogOf(total, scale);
  }
}

// Finds a free column for `row` among `cells`, moving the rows already placed along an
// augmenting path over their usable cells (Kuhn's bipartite matching).
bool Augment(int row, std::uint32_t cells,
             const std::array<std::uint32_t, TCombinations::MaxDimension>& usable,
             std::array<int, TCombinations::MaxDimension>& owner, std::uint32_t& visited) {
  for (std::uint32_t rest = cells; rest != 0; rest &= rest - 1) {
    const int column = std::countr_zero(rest);
    if ((visited & Bit(column)) != 0) continue;
    visited |= Bit(column);
    int& holder = owner[static_cast<std::size_t>(column)];
    if (holder < 0 || Augment(holder, usable[static_cast<std::size_t>(holder)], usable, owner, visited)) {
      holder = row;
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- TSubsetIndex ----

void TCombinations::TSubsetIndex::Reset(int keyDepth) {
  keyDepth_ = keyDepth;
  nodes_.assign(1, TNode{});
}

std::uint32_t* TCombinations::TSubsetIndex::Entry(std::uint32_t mask, bool create) {
  if (nodes_.empty()) {
    if (!create) return nullptr;
    nodes_.assign(1, TNode{});
  }
  std::uint32_t node = 0;
  for (int depth = keyDepth_; depth > 0; --depth) {
    const std::uint32_t byte = (mask >> (8 * depth)) & 0xFFu;
    std::uint32_t child = nodes_[node][byte];
    if (child == 0) {
      if (!create) return nullptr;
      child = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();  // may move the nodes: index again below
      nodes_.back().fill(0);
      nodes_[node][byte] = child;
    }
    node = child;
  }
  return &nodes_[node][mask & 0xFFu];
}

void TCombinations::TSubsetIndex::Release() {
  Free(nodes_);
}

// ---- TCombinations ----

TCombinations::TCombinations(int n) {
  SetSize(n);
}

void TCombinations::SetSize(int n) {
  if (n > MaxDimension) throw ECombinations(kWeightsIndexOutOfRange);
  assert(!busy_);
  ReleaseRecords();
  const int oldSize = Dimension();
  TSqMatrix::SetSize(n);
  const int size = Dimension();
  half_ = size > 0 ? (size - 1) / 2 : 0;
  keyDepth_ = size > 0 ? (size - 1) / 8 : 0;
  if (size != oldSize || order_.size() != static_cast<std::size_t>(size)) {
    excluded_.fill(0);
    order_.resize(static_cast<std::size_t>(size));
    levels_.resize(static_cast<std::size_t>(size));
  }
  ResetOrder();
}

std::uint32_t TCombinations::AllColumns() const {
  const int n = Dimension();
  return n >= 32 ? ~std::uint32_t{0} : Bit(n) - 1;
}

std::array<double, TCombinations::MaxDimension> TCombinations::RowWeights(int row) const {
  std::array<double, MaxDimension> weights{};
  const int n = Dimension();
  const double* values = Data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(n);
  std::copy(values, values + n, weights.begin());
  return weights;
}

std::size_t TCombinations::RecordCount() const {
  std::size_t count = 0;
  for (const auto& level : levels_) count += level.size();
  return count;
}

void TCombinations::ReleaseRecords() {
  for (auto& level : levels_) Free(level);
  index_.Release();
}

void TCombinations::ResetOrder() {
  std::iota(order_.begin(), order_.end(), 0);
  half_ = Dimension() > 0 ? (Dimension() - 1) / 2 : 0;
}

std::size_t TCombinations::FindOrAddPartial(std::vector<TPartialSum>& list, std::uint32_t mask) {
  std::uint32_t* entry = index_.Entry(mask, true);
  if (*entry != 0 && *entry <= list.size() && list[*entry - 1].mask == mask) return *entry - 1;
  list.push_back({kMinusInfinity, mask});
  *entry = static_cast<std::uint32_t>(list.size());
  return list.size() - 1;
}

namespace {

// Where the full log-sum records, per subset (indexed by its mask), which extensions count
// (see FullLogSum): bit c set when the row's extension by column c was added to the subset's
// sum or replaced all before it.
struct TSurvivors {
  std::vector<std::uint32_t> columns;
  bool anyDropped = false;  // some extension was dropped or replaced

  explicit TSurvivors(int n) : columns(std::size_t{1} << n, 0) {}
};

// LogAdd's rule for plain numbers.
TMergeOutcome MergePlain(double& sum, double term) {
  if (sum == 0.0 || term > sum * kThresholdRatio) {
    sum = term;
    return TMergeOutcome::Replaced;
  }
  if (term * kThresholdRatio < sum) return TMergeOutcome::Kept;
  sum += term;
  return TMergeOutcome::Added;
}

// Below this share of its row's largest weight a weight may take a sum out of the range of
// plain numbers; so may a level whose sums span more than kWidestLevel.
constexpr double kLowestWeight = -300.0;
const double kWidestLevel = Pow2(-560);
// A subset's terms all within this ratio of their sum are added whatever their order.
const double kOrderFreeRatio = kThresholdRatio * (1.0 - 1e-9);

// The full log-sum in plain numbers, each level scaled so that its largest sum is about 1:
// the fast path for weights that stay within range. Subsets are visited in increasing mask
// order, each gathering its terms; the terms of a subset are merged in the order the rule
// takes them only where that order matters, which needs no bookkeeping as long as every
// cell of the rows before is possible (the subsets one smaller were then first reached in
// increasing mask order). Returns nothing when the weights or the order need the general path.
std::optional<double> PlainFullLogSum(const double* values, int n,
                                      const std::array<std::uint32_t, TCombinations::MaxDimension>& excluded,
                                      TSurvivors& survivors) {
  std::vector<std::array<double, TCombinations::MaxDimension>> weights(static_cast<std::size_t>(n));
  double scale = 0.0;
  for (int row = 0; row < n; ++row) {
    const double* rowValues = values + static_cast<std::size_t>(row) * static_cast<std::size_t>(n);
    const std::uint32_t allowed = ~excluded[static_cast<std::size_t>(row)];
    double largest = kMinusInfinity;
    for (int column = 0; column < n; ++column)
      if ((allowed >> column & 1u) != 0) largest = std::max(largest, rowValues[column]);
    if (largest == kMinusInfinity) return kMinusInfinity;  // nothing possible for this row
    scale += largest;
    auto& rowWeights = weights[static_cast<std::size_t>(row)];
    rowWeights.fill(0.0);
    for (int column = 0; column < n; ++column) {
      if ((allowed >> column & 1u) == 0) continue;
      const double below = rowValues[column] - largest;
      if (below < kLowestWeight) return std::nullopt;
      rowWeights[static_cast<std::size_t>(column)] = std::exp(below);
    }
  }

  // Sums of all levels side by side, at their subsets' masks.
  std::vector<double> sums(std::size_t{1} << n, 0.0);
  for (int column = 0; column < n; ++column) {
    sums[std::size_t{1} << column] = weights[0][static_cast<std::size_t>(column)];
    if (weights[0][static_cast<std::size_t>(column)] > 0.0)
      survivors.columns[std::size_t{1} << column] = Bit(column);
  }
  bool orderTracked = excluded[0] == 0;  // the sources' first-reached order is increasing
  int shift = 0;                         // binary exponent taken out of the level below
  for (int row = 1; row < n; ++row) {
    auto rowWeights = weights[static_cast<std::size_t>(row)];
    for (double& weight : rowWeights) weight *= Pow2(shift);
    double largest = 0.0;
    double smallest = std::numeric_limits<double>::infinity();
    bool general = false;
    ForEachSubset(n, row + 1, [&](std::size_t, std::uint64_t subset) {
      if (general) return;
      double sum = 0.0;
      double lowest = std::numeric_limits<double>::infinity();
      std::uint32_t counted = 0;
      for (std::uint64_t rest = subset; rest != 0; rest &= rest - 1) {
        const int column = std::countr_zero(rest);
        const double term = sums[subset ^ (std::uint64_t{1} << column)] *
                            rowWeights[static_cast<std::size_t>(column)];
        if (term > 0.0) {
          sum += term;
          lowest = std::min(lowest, term);
          counted |= Bit(column);
        }
      }
      if (sum == 0.0) return;
      if (!(sum <= lowest * kOrderFreeRatio)) {
        if (!orderTracked) {
          general = true;
          return;
        }
        // Sources one smaller in increasing mask order: highest column left out first.
        const std::uint32_t reached = counted;
        sum = 0.0;
        counted = 0;
        for (std::uint32_t rest = reached; rest != 0;) {
          const int column = 31 - std::countl_zero(rest);
          rest &= ~Bit(column);
          const double term = sums[subset ^ (std::uint64_t{1} << column)] *
                              rowWeights[static_cast<std::size_t>(column)];
          switch (MergePlain(sum, term)) {
            case TMergeOutcome::Kept:
              break;
            case TMergeOutcome::Replaced:
              counted = Bit(column);
              break;
            case TMergeOutcome::Added:
              counted |= Bit(column);
              break;
          }
        }
        survivors.anyDropped = survivors.anyDropped || counted != reached;
      }
      sums[subset] = sum;
      survivors.columns[subset] = counted;
      largest = std::max(largest, sum);
      smallest = std::min(smallest, sum);
    });
    if (general) return std::nullopt;
    if (largest == 0.0) return kMinusInfinity;
    if (smallest < largest * kWidestLevel) return std::nullopt;
    if (row + 1 < n) {
      int exponent = 0;
      std::frexp(largest, &exponent);
      shift = -exponent;
      scale += exponent * kLn2;
    }
    orderTracked = orderTracked && excluded[static_cast<std::size_t>(row)] == 0;
  }
  return scale + std::log(sums.back());
}

// The full log-sum with the exponents kept apart, for any weights. Subsets are visited in
// increasing mask order as in the plain path; where the order of a subset's terms matters,
// they are merged in the order the rule takes them: their subsets' positions in the order
// each level was first reached (a subset is first reached from the earliest-reached subset
// one smaller that it extends, by the lowest column), which is increasing mask order while
// every cell of the rows so far is possible and is worked out level by level otherwise.
struct TTerm {
  std::uint32_t order;  // the source's place in the order the rule takes them
  int column;
  double m;
  std::int64_t e;
};

// The term that exceeds all the others together by more than the threshold (with a margin
// for rounding), or -1.
int DominantTerm(const TTerm* terms, int count) {
  int top = 0;
  for (int i = 1; i < count; ++i) {
    const std::int64_t apart = terms[i].e - terms[top].e;
    if (apart > 64 || (apart >= -64 && terms[i].m * Pow2(static_cast<int>(apart)) > terms[top].m)) top = i;
  }
  TSum others;
  for (int i = 0; i < count; ++i)
    if (i != top) others.Add(terms[i].m, terms[i].e);
  if (others.m == 0.0) return top;
  const std::int64_t apart = terms[top].e - others.e;
  if (apart > 64) return top;
  if (apart < -64) return -1;
  return terms[top].m * Pow2(static_cast<int>(apart)) > others.m * kThresholdRatio * (1.0 + 1e-9) ? top : -1;
}

double ScaledFullLogSum(const double* values, int n,
                        const std::array<std::uint32_t, TCombinations::MaxDimension>& excluded,
                        TSurvivors& survivors) {
  const std::uint32_t all = n >= 32 ? ~std::uint32_t{0} : Bit(n) - 1;
  std::vector<TDenseRow> rows;
  double scale = 0.0;
  bool anyImpossible = false;
  for (int row = 0; row < n; ++row) {
    rows.push_back(DenseRow(values + static_cast<std::size_t>(row) * static_cast<std::size_t>(n), n,
                            excluded[static_cast<std::size_t>(row)]));
    scale += rows.back().scale;
    anyImpossible = anyImpossible || (row + 1 < n && excluded[static_cast<std::size_t>(row)] != 0);
  }
  TDenseSums sums(n);
  // Positions in the first-reached order, at the subsets' masks (for two levels at a time).
  std::vector<std::uint32_t> position(anyImpossible ? std::size_t{1} << n : 0);
  std::vector<std::uint32_t> starts;
  ForEachColumn(all & ~excluded[0], [&](int column) {
    const std::uint64_t subset = std::uint64_t{1} << column;
    Store(sums, subset, TSum{rows[0].m[static_cast<std::size_t>(column)], rows[0].e[static_cast<std::size_t>(column)]});
    survivors.columns[subset] = Bit(column);
    if (anyImpossible) position[subset] = static_cast<std::uint32_t>(column);
  });

  for (int row = 1; row < n; ++row) {
    const TDenseRow& weights = rows[static_cast<std::size_t>(row)];
    const std::uint32_t allowed = all & ~excluded[static_cast<std::size_t>(row)];
    if (anyImpossible) starts.assign(Choose(n, row) + 1, 0);
    ForEachSubset(n, row + 1, [&](std::size_t, std::uint64_t subset) {
      std::array<TTerm, TCombinations::MaxDimension> terms;
      int count = 0;
      TSum sum;
      double lowestM = 0.0;
      std::int64_t lowestE = 0;
      std::uint32_t creator = std::numeric_limits<std::uint32_t>::max();
      for (std::uint32_t rest = static_cast<std::uint32_t>(subset) & allowed; rest != 0; rest &= rest - 1) {
        const int column = std::countr_zero(rest);
        const std::uint64_t from = subset ^ (std::uint64_t{1} << column);
        if (sums.m[from] == 0.0) continue;
        const double m = sums.m[from] * weights.m[static_cast<std::size_t>(column)];
        const std::int64_t e = sums.e[from] + weights.e[static_cast<std::size_t>(column)];
        const std::uint32_t order = anyImpossible ? position[from] : static_cast<std::uint32_t>(from);
        terms[static_cast<std::size_t>(count++)] = {order, column, m, e};
        sum.Add(m, e);
        const std::int64_t apart = e - lowestE;
        if (count == 1 || apart < -64 || (apart <= 64 && m * Pow2(static_cast<int>(apart)) < lowestM)) {
          lowestM = m;
          lowestE = e;
        }
        creator = std::min(creator, order);
      }
      if (count == 0) return;
      std::uint32_t counted = 0;
      const std::int64_t apart = sum.e - lowestE;
      if (apart <= 64 && sum.m * Pow2(static_cast<int>(apart)) <= lowestM * kOrderFreeRatio) {
        for (int i = 0; i < count; ++i) counted |= Bit(terms[static_cast<std::size_t>(i)].column);
      } else if (const int top = DominantTerm(terms.data(), count); top >= 0) {
        // One term beyond the threshold above all others together: whatever the order, it
        // replaces what came before and drops what comes after.
        const TTerm& term = terms[static_cast<std::size_t>(top)];
        counted = Bit(term.column);
        sum = TSum{term.m, term.e};
        survivors.anyDropped = true;
      } else {
        if (anyImpossible) {
          std::sort(terms.begin(), terms.begin() + count,
                    [](const TTerm& x, const TTerm& y) { return x.order < y.order; });
        } else {  // gathered by increasing column: sources by decreasing mask
          std::reverse(terms.begin(), terms.begin() + count);
        }
        TScaled merged;
        for (int i = 0; i < count; ++i) {
          const TTerm& term = terms[static_cast<std::size_t>(i)];
          switch (MergeWithinThreshold(merged, term.m, static_cast<double>(term.e))) {
            case TMergeOutcome::Kept:
              survivors.anyDropped = true;
              break;
            case TMergeOutcome::Replaced:
              survivors.anyDropped = survivors.anyDropped || i > 0;
              counted = Bit(term.column);
              break;
            case TMergeOutcome::Added:
              counted |= Bit(term.column);
              break;
          }
        }
        sum = TSum{merged.m, static_cast<std::int64_t>(merged.e)};
      }
      Store(sums, subset, sum);
      survivors.columns[subset] = counted;
      if (anyImpossible) {
        position[subset] = creator;  // for now: the creator's position, counted below
        ++starts[creator + 1];
      }
    });
    if (anyImpossible) {
      // Subsets reached from one creator come in increasing order of the added column, as
      // they do in mask order: a stable counting sort by creator gives the positions.
      std::partial_sum(starts.begin(), starts.end(), starts.begin());
      ForEachSubset(n, row + 1, [&](std::size_t, std::uint64_t subset) {
        if (sums.m[subset] != 0.0) position[subset] = starts[position[subset]]++;
      });
    }
  }
  TScaled total{sums.m.back(), static_cast<double>(sums.e.back())};
  if (sums.m.back() == 0.0) total.e = kMinusInfinity;
  return LogOf(total, scale);
}

}  // namespace

double TCombinations::FullLogSum() {
  assert(!busy_);
  const int n = Dimension();
  ReleaseRecords();
  const std::uint32_t all = AllColumns();
  bool anyNaN = false;
  bool anyInfinite = false;
  for (int row = 0; row < n; ++row) {
    excluded_[static_cast<std::size_t>(row)] = 0;
    const auto weights = RowWeights(row);
    for (int column = 0; column < n; ++column) {
      const double weight = weights[static_cast<std::size_t>(column)];
      if (std::isinf(weight)) excluded_[static_cast<std::size_t>(row)] |= Bit(column);
      anyNaN = anyNaN || std::isnan(weight);
    }
    anyInfinite = anyInfinite || excluded_[static_cast<std::size_t>(row)] != 0;
  }
  if (n == 0) return 0.0;
  if (anyNaN) return std::numeric_limits<double>::quiet_NaN();
  level_ = n - 1;

  // Level k holds the subsets of k+1 columns taken by rows 0..k, each sum at its subset's
  // rank; a level's sums are built by merging the extensions of the level below by LogAdd's
  // rule, and the survivors tell which extensions count.
  TSurvivors survivors(n);
  const std::optional<double> plain = PlainFullLogSum(Data(), n, excluded_, survivors);
  double result = 0.0;
  if (plain) {
    result = *plain;
  } else {
    survivors = TSurvivors(n);
    result = ScaledFullLogSum(Data(), n, excluded_, survivors);
  }
  if (result == kMinusInfinity) {
    std::fill(excluded_.begin(), excluded_.begin() + n, all);
    return result;
  }
  // Nothing dropped and every cell possible: every cell lies on a counted assignment.
  if (!survivors.anyDropped && !anyInfinite) return result;

  // A cell counts when some chain of surviving extensions through it reaches all columns:
  // follow them down from the full subset.
  std::array<std::uint32_t, MaxDimension> used{};
  std::vector<std::uint64_t> reached((std::size_t{1} << n) / 64 + 1, 0);
  const auto mark = [&](std::uint64_t subset) {
    reached[subset >> 6] |= std::uint64_t{1} << (subset & 63);
  };
  mark((std::uint64_t{1} << n) - 1);
  for (std::uint64_t subset = (std::uint64_t{1} << n) - 1; subset != 0; --subset) {
    if ((reached[subset >> 6] >> (subset & 63) & 1u) == 0) continue;
    const std::uint32_t columns = survivors.columns[subset];
    used[static_cast<std::size_t>(std::popcount(subset)) - 1] |= columns;
    ForEachColumn(columns, [&](int column) { mark(subset & ~(std::uint64_t{1} << column)); });
  }
  for (int row = 0; row < n; ++row)
    excluded_[static_cast<std::size_t>(row)] = all & ~used[static_cast<std::size_t>(row)];
  return result;
}

void TCombinations::Extend(int from, int to, TExtendMode mode) {
  const int n = Dimension();
  if (from < 0 || from > n || to >= n) throw ECombinations(kWeightsIndexOutOfRange);
  if (from >= 1 && levels_[static_cast<std::size_t>(from) - 1].empty())
    throw ECombinations(kCombinationsError);
  if (from > to) return;
  if (index_.NodeCount() == 0) index_.Reset(keyDepth_);
  const std::uint32_t all = AllColumns();

  for (int k = from; k <= to; ++k) {
    level_ = k;
    const int row = order_[static_cast<std::size_t>(k)];
    const auto weights = RowWeights(row);
    const std::uint32_t allowed = all & ~excluded_[static_cast<std::size_t>(row)];
    std::vector<TPartialSum>& target = levels_[static_cast<std::size_t>(k)];
    // Sums left from an earlier build belong to another row order: start from scratch.
    for (auto& record : target) record.value = kMinusInfinity;

    if (k == 0) {
      ForEachColumn(allowed, [&](int column) {
        const std::size_t record = FindOrAddPartial(target, Bit(column));
        LogAdd(target[record].value, weights[static_cast<std::size_t>(column)]);
      });
      continue;
    }

    std::vector<TPartialSum>& below = levels_[static_cast<std::size_t>(k) - 1];
    if (below.empty()) throw ECombinations(kCombinationsError);
    std::vector<TPartialSum> released;
    std::vector<TPartialSum>* sources = &below;
    if (mode == TExtendMode::Release || mode == TExtendMode::ReleaseAndUnindex) {
      released.swap(below);  // the level is emptied before its records are visited
      sources = &released;
    }
    for (TPartialSum& source : *sources) {
      if (std::isfinite(source.value)) {
        extending_ = source.mask;
        ForEachColumn(allowed & ~source.mask, [&](int column) {
          const std::size_t record = FindOrAddPartial(target, source.mask | Bit(column));
          LogAdd(target[record].value, source.value + weights[static_cast<std::size_t>(column)]);
        });
      }
      if (mode == TExtendMode::Clear) {
        source.value = kMinusInfinity;
      } else if (mode == TExtendMode::ReleaseAndUnindex) {
        if (std::uint32_t* entry = index_.Entry(source.mask, false)) *entry = 0;
      }
    }
  }
}

void TCombinations::Leave(TVariateArray& logWeights) const {
  const int n = Dimension();
  logWeights.assign(static_cast<std::size_t>(n), kMinusInfinity);
  if (n == 1) {
    logWeights[0] = 0.0;
    return;
  }
  if (n == 0) return;
  const std::uint32_t all = AllColumns();
  for (const TPartialSum& record : levels_[static_cast<std::size_t>(n) - 2]) {
    const std::uint32_t missing = all & ~record.mask;
    if (missing == 0) throw ECombinations(kWeightsIndexOutOfRange);
    logWeights[static_cast<std::size_t>(std::countr_zero(missing))] = record.value;
  }
}

void TCombinations::SwapLast(int k) {
  std::swap(order_.at(static_cast<std::size_t>(k)), order_.back());
}

void TCombinations::Rotate() {
  const int n = Dimension();
  if (n == 0) return;
  std::rotate(order_.begin(), order_.begin() + half_ + 1, order_.end());
  half_ = (n - 1) - half_ - 1;
}

bool TCombinations::LevelsPlaceable(const std::vector<int>& order, int last) const {
  const int n = Dimension();
  const std::uint32_t all = AllColumns();
  std::array<std::uint32_t, MaxDimension> allowed{};
  std::array<std::uint32_t, MaxDimension> usable{};
  for (int row = 0; row < n; ++row) {
    const auto at = static_cast<std::size_t>(row);
    allowed[at] = all & ~excluded_[at];
    const auto weights = RowWeights(row);
    ForEachColumn(allowed[at], [&](int column) {
      if (std::isfinite(weights[static_cast<std::size_t>(column)])) usable[at] |= Bit(column);
    });
  }
  std::array<int, MaxDimension> owner{};
  owner.fill(-1);
  for (int k = 0; k <= last && k < n; ++k) {
    const int row = order[static_cast<std::size_t>(k)];
    // Level k has a record when row k finds a column beside some finite placement of the
    // rows before it ...
    auto trial = owner;
    std::uint32_t visited = 0;
    if (!Augment(row, allowed[static_cast<std::size_t>(row)], usable, trial, visited)) return false;
    // ... and its records are finite when row k takes a finite weight there.
    visited = 0;
    if (!Augment(row, usable[static_cast<std::size_t>(row)], usable, owner, visited)) return k == last;
  }
  return true;
}

double TCombinations::Marginals(const TMarginalVisit& visit) {
  assert(!busy_);
  const int n = Dimension();
  if (n == 0) return 0.0;

  // Whatever way this ends, the table is left at rest: records freed, identity order.
  struct TAtRest {
    TCombinations& table;
    ~TAtRest() {
      table.ReleaseRecords();
      table.ResetOrder();
      table.busy_ = false;
    }
  } atRest{*this};
  busy_ = true;
  ResetOrder();

  TVariateArray logWeights;
  if (n == 1) {
    Leave(logWeights);
    row_ = 0;
    visit(row_, logWeights);
    return LogTotal(logWeights, row_);
  }

  // Row r's sums are those of rows 0..r-1 (at the masks of r columns, built before any
  // visit: those rows are unchanged until visited) times those of rows r+1..n-1 (built from
  // their weights as their visits left them, kept at the complements' masks, which the sums
  // of rows 0..r are done with). Failures are raised where building the levels in the order
  // 0..n-1, then rotated by Half+1, would find one empty.
  const int split = half_ + 1;
  if (!LevelsPlaceable(order_, std::max(half_, n - 3))) throw ECombinations(kCombinationsError);
  const auto rowValues = [&](int row) {
    return Data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(n);
  };
  TDenseSums sums(n);
  sums.m[0] = 1.0;
  sums.e[0] = 0;
  std::vector<TLevelMasks> before(static_cast<std::size_t>(n));
  before[0].Start();
  before[0].Add(0, 1);
  std::vector<double> beforeScale(static_cast<std::size_t>(n), 0.0);
  for (int size = 1; size < n; ++size) {
    const auto at = static_cast<std::size_t>(size);
    const TDenseRow row = DenseRow(rowValues(size - 1), n, excluded_[at - 1]);
    ExtendSums(sums, row, n, size, true, before[at - 1], before[at], nullptr);
    beforeScale[at] = beforeScale[at - 1] + row.scale;
  }
  TLevelMasks after;  // no rows below the last: the empty assignment, at the full mask
  after.Start();
  after.Add(static_cast<std::uint32_t>(sums.m.size() - 1), 1);
  sums.m.back() = 1.0;
  sums.e.back() = 0;
  double afterScale = 0.0;
  for (int row = n - 1; row >= 0; --row) {
    const auto at = static_cast<std::size_t>(row);
    if (row == split - 1) {
      Rotate();
      if (!LevelsPlaceable(order_, std::max(half_, n - 3))) throw ECombinations(kCombinationsError);
      ResetOrder();
    }
    DenseLeaveOneOut(sums, before[at], n, row, beforeScale[at] + afterScale, logWeights);
    row_ = row;
    visit(row_, logWeights);
    if (row == 0) break;
    const TDenseRow changed = DenseRow(rowValues(row), n, excluded_[at]);
    TLevelMasks next;
    ExtendSums(sums, changed, n, row, false, after, next, &before[at]);
    after = std::move(next);
    before[at] = TLevelMasks{};
    afterScale += changed.scale;
  }
  return LogTotal(logWeights, row_);
}

double TCombinations::LogTotal(const TVariateArray& logWeights, int row) const {
  const int n = Dimension();
  if (row < 0 || row >= n || logWeights.size() < static_cast<std::size_t>(n))
    throw ECombinations(kWeightsIndexOutOfRange);
  const auto weights = RowWeights(row);
  double total = kMinusInfinity;
  for (std::size_t column = 0; column < static_cast<std::size_t>(n); ++column) {
    if (std::isinf(logWeights[column]) || std::isinf(weights[column])) continue;
    LogAdd(total, logWeights[column] + weights[column]);
  }
  return total;
}

bool TCombinations::Possible(int row, int column) const {
  if (row < 0 || row >= Dimension() || column < 0 || column >= Dimension()) return false;
  return (excluded_[static_cast<std::size_t>(row)] & Bit(column)) == 0;
}

void TCombinations::ExcludeInfinite() {
  const int n = Dimension();
  if (row_ < 0 || row_ >= n) return;
  const auto weights = RowWeights(row_);
  for (int column = 0; column < n; ++column)
    if (std::isinf(weights[static_cast<std::size_t>(column)]))
      excluded_[static_cast<std::size_t>(row_)] |= Bit(column);
}

}  // namespace sarvenna

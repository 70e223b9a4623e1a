#include "numerics/Combinations.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>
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
    markedLevels_.resize(static_cast<std::size_t>(size));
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
  for (const auto& level : markedLevels_) count += level.values.size();
  return count;
}

void TCombinations::ReleaseRecords() {
  for (auto& level : levels_) Free(level);
  for (auto& level : markedLevels_) level = TMarkedList{};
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

std::size_t TCombinations::FindOrAddMarked(TMarkedList& list, std::uint32_t mask) {
  std::uint32_t* entry = index_.Entry(mask, true);
  if (*entry != 0 && *entry <= list.masks.size() && list.masks[*entry - 1] == mask)
    return *entry - 1;
  list.values.push_back(kMinusInfinity);
  list.masks.push_back(mask);
  list.rowMasks.insert(list.rowMasks.end(), static_cast<std::size_t>(list.stride), AllColumns());
  *entry = static_cast<std::uint32_t>(list.masks.size());
  return list.masks.size() - 1;
}

double TCombinations::FullLogSum() {
  assert(!busy_);
  const int n = Dimension();
  ReleaseRecords();
  const std::uint32_t all = AllColumns();
  for (int row = 0; row < n; ++row) {
    excluded_[static_cast<std::size_t>(row)] = 0;
    const auto weights = RowWeights(row);
    for (int column = 0; column < n; ++column)
      if (std::isinf(weights[static_cast<std::size_t>(column)]))
        excluded_[static_cast<std::size_t>(row)] |= Bit(column);
  }
  if (n == 0) return 0.0;
  index_.Reset(keyDepth_);

  // Row 0: one record per column it may take.
  {
    TMarkedList& first = markedLevels_[0];
    first.stride = 1;
    const auto weights = RowWeights(0);
    ForEachColumn(all & ~excluded_[0], [&](int column) {
      const std::size_t record = FindOrAddMarked(first, Bit(column));
      first.values[record] = weights[static_cast<std::size_t>(column)];
      first.rowMasks[record] = all & ~Bit(column);
    });
  }

  for (int row = 1; row < n; ++row) {
    level_ = row;
    const TMarkedList from = std::move(markedLevels_[static_cast<std::size_t>(row) - 1]);
    markedLevels_[static_cast<std::size_t>(row) - 1] = TMarkedList{};
    TMarkedList& to = markedLevels_[static_cast<std::size_t>(row)];
    to = TMarkedList{};
    to.stride = row + 1;
    const auto weights = RowWeights(row);
    const std::uint32_t allowed = all & ~excluded_[static_cast<std::size_t>(row)];
    for (std::size_t source = 0; source < from.masks.size(); ++source) {
      const std::uint32_t mask = from.masks[source];
      extending_ = mask;
      const std::uint32_t* sourceRows = &from.rowMasks[source * static_cast<std::size_t>(row)];
      ForEachColumn(allowed & ~mask, [&](int column) {
        const std::size_t target = FindOrAddMarked(to, mask | Bit(column));
        std::uint32_t* targetRows = &to.rowMasks[target * static_cast<std::size_t>(row + 1)];
        const double term = from.values[source] + weights[static_cast<std::size_t>(column)];
        switch (LogAdd(to.values[target], term)) {
          case TMergeOutcome::Kept:
            return;
          case TMergeOutcome::Replaced:
            // The old assignments of the target are negligible: only the source's count.
            std::copy(sourceRows, sourceRows + row, targetRows);
            targetRows[row] = all & ~Bit(column);
            return;
          case TMergeOutcome::Added:
            for (int k = 0; k < row; ++k) targetRows[k] &= sourceRows[k];
            targetRows[row] &= ~Bit(column);
            return;
        }
      });
    }
  }

  const TMarkedList& last = markedLevels_[static_cast<std::size_t>(n) - 1];
  double result = kMinusInfinity;
  if (last.values.empty()) {
    std::fill(excluded_.begin(), excluded_.begin() + n, all);
  } else {
    assert(last.values.size() == 1);
    result = last.values[0];
    std::copy(last.rowMasks.begin(), last.rowMasks.begin() + n, excluded_.begin());
  }
  ReleaseRecords();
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

void TCombinations::VisitUpperRows(const TMarginalVisit& visit, TVariateArray& logWeights) {
  const int n = Dimension();
  Extend(0, half_, TExtendMode::Release);
  Extend(half_ + 1, n - 2, TExtendMode::Keep);
  Leave(logWeights);
  row_ = order_.back();
  visit(row_, logWeights);
  for (int k = n - 2; k >= half_ + 1; --k) {
    SwapLast(k);
    Extend(k, n - 2, TExtendMode::Clear);
    Leave(logWeights);
    row_ = order_.back();
    visit(row_, logWeights);
  }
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

  // Rows n-1 .. Half+1, then the order rotated so that rows Half .. 0 come last.
  VisitUpperRows(visit, logWeights);
  ReleaseRecords();
  ResetOrder();
  Rotate();
  VisitUpperRows(visit, logWeights);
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

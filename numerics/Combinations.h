#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "numerics/SqMatrix.h"

namespace sarvenna {

SARVENNA_EXCEPTION(ECombinations);

// An extension found no partial assignment to extend: the rows so far cannot all be placed.
inline constexpr const char* kCombinationsError = "Combinations Error";
// A record or an argument addresses a column or level the table does not have.
inline constexpr const char* kWeightsIndexOutOfRange = "Weights index out of range";

// Called by Marginals once for every row: row is the row visited (also Row()), logWeights[c]
// the log of the sum over the assignments of all other rows to all columns except c. The
// visit may replace that row of the table and exclude columns of it (ExcludeInfinite).
using TMarginalVisit = std::function<void(int row, const TVariateArray& logWeights)>;

// Sums over all one-to-one assignments of n rows to n columns in log space: the matrix holds
// log weights W, FullLogSum is log Σ_π exp(Σ_r W[r][π(r)]) (the log permanent of exp(W)),
// and Marginals hands every row its leave-one-out sums. The work grows as 2^n·n (one sum
// per column subset), so n is at most 32. FullLogSum and Marginals keep their sums in
// linear space in arrays indexed by subset mask that live only during the call: plain
// numbers scaled level by level (12·2^n bytes, 12 MiB for n = 20) where the weights allow,
// otherwise with each sum's binary exponent apart (up to 20·2^n bytes), which takes a
// weight more than 2.3e7 natural log units below its row's largest as that far below. The building
// blocks Extend and Leave keep log sums per subset size, found through a 256-way tree keyed
// by the subset's bytes, until ReleaseRecords. Two log values further apart than Threshold
// are not added: the smaller is dropped.
class TCombinations : public TSqMatrix {
 public:
  static constexpr int MaxDimension = 32;
  static constexpr double Threshold = 34.53878;  // ln(1e15): beyond double precision

  // How Extend treats the records of the level it extends from once they are used.
  enum class TExtendMode {
    Keep = 0,               // they stay
    Clear = 1,              // their values become minus infinity (they are rebuilt later)
    Release = 2,            // the level's list is freed
    ReleaseAndUnindex = 3,  // freed and removed from the index
  };

  // An n×n table of zeros with the identity row order and nothing excluded. n > 32 raises
  // ECombinations "Weights index out of range".
  explicit TCombinations(int n = 0);
  TCombinations(const TCombinations&) = delete;
  TCombinations& operator=(const TCombinations&) = delete;
  ~TCombinations() override = default;

  // Resizes the table as TSqMatrix does and frees all records; a new size clears Excluded
  // and resets Order. n > 32 raises ECombinations "Weights index out of range" and changes
  // nothing.
  void SetSize(int n) override;

  // The log of the sum over all assignments, rows in their natural order; minus infinity
  // when none is possible, 0 (the empty assignment) for an empty table. Infinite weights
  // mark impossible cells; a NaN weight gives NaN. Afterwards Excluded(r) holds the columns
  // row r takes in no non-negligible assignment (every column when no assignment is
  // possible): an assignment is negligible when at some row, extended in the order its
  // partial subsets were first reached, it fell further than Threshold below the sum.
  double FullLogSum();

  // Visits the rows from n-1 down to 0, each once, handing each its leave-one-out sums
  // computed from the current weights of all other rows (a visit's change of its row is
  // seen by later rows), and returns LogTotal for row 0 with its sums. Cells in Excluded are
  // impossible. Raises ECombinations "Combinations Error" when some rows cannot all be
  // placed; whatever happens, the records are freed and Order is the identity afterwards.
  double Marginals(const TMarginalVisit& visit);

  // log Σ_c exp(logWeights[c] + W[row][c]), leaving out terms where either is infinite;
  // minus infinity when all are left out.
  double LogTotal(const TVariateArray& logWeights, int row) const;
  // Column is not in Excluded(row).
  bool Possible(int row, int column) const;
  // Adds to Excluded(Row()) every column whose weight in that row is infinite.
  void ExcludeInfinite();

  // The columns row may not take (bit c = column c); 0 outside the table.
  std::uint32_t Excluded(int row) const {
    return row >= 0 && row < Dimension() ? excluded_[static_cast<std::size_t>(row)] : 0;
  }
  int Row() const { return row_; }
  int Level() const { return level_; }
  int Half() const { return half_; }
  int KeyDepth() const { return keyDepth_; }
  const std::vector<int>& Order() const { return order_; }
  // Records and index nodes held now (both 0 between operations).
  std::size_t RecordCount() const;
  std::size_t IndexNodeCount() const { return index_.NodeCount(); }

  // Building blocks of Marginals. Extend builds the partial sums of levels from..to (level k
  // holds the subsets of k+1 columns taken by rows Order[0..k]), each level rebuilt from
  // scratch out of the level below, which afterwards is treated by mode. An empty level to
  // extend from raises "Combinations Error"; levels outside 0..n-1 raise "Weights index out
  // of range".
  void Extend(int from, int to, TExtendMode mode);
  // logWeights[c] := the value of the level n-2 record that lacks column c (minus infinity
  // when there is none); for n = 1 the empty assignment, 0. A record lacking no column
  // raises "Weights index out of range".
  void Leave(TVariateArray& logWeights) const;
  // Swaps Order[k] and Order[n-1].
  void SwapLast(int k);
  // Moves Order[0..Half] behind the other entries and sets Half to (n-1) - Half - 1.
  void Rotate();
  // Frees every record and the index.
  void ReleaseRecords();

 private:
  struct TPartialSum {
    double value;
    std::uint32_t mask;  // the column subset
  };

  // Maps a column subset to the position of its record in the list of its level: one node
  // level per key byte above the lowest, most significant first, each node 256 entries.
  // Entries of inner nodes are node numbers, entries of the lowest level are position + 1
  // (0: none). An entry may be stale after its list was freed; callers check the mask.
  class TSubsetIndex {
   public:
    void Reset(int keyDepth);
    // The entry of mask, created with its path when create is set; null when absent.
    std::uint32_t* Entry(std::uint32_t mask, bool create);
    void Release();
    std::size_t NodeCount() const { return nodes_.size(); }

   private:
    using TNode = std::array<std::uint32_t, 256>;
    std::vector<TNode> nodes_;  // nodes_[0] is the root
    int keyDepth_ = 0;
  };

  std::uint32_t AllColumns() const;
  // The row's weights, read once per level instead of once per record.
  std::array<double, MaxDimension> RowWeights(int row) const;
  // Position of the record of mask in list, appended at minus infinity when missing.
  std::size_t FindOrAddPartial(std::vector<TPartialSum>& list, std::uint32_t mask);
  // Whether Extend could build levels 0..last of order one after the other without finding
  // the level below empty (the failure Marginals reports as Extend would).
  bool LevelsPlaceable(const std::vector<int>& order, int last) const;
  void ResetOrder();

  int level_ = 0;
  int keyDepth_ = 0;
  int half_ = 0;
  std::uint32_t extending_ = 0;
  std::array<std::uint32_t, MaxDimension> excluded_{};
  std::vector<std::vector<TPartialSum>> levels_;
  std::vector<int> order_;
  TSubsetIndex index_;
  int row_ = 0;
  bool busy_ = false;  // inside FullLogSum or Marginals
};

}  // namespace sarvenna

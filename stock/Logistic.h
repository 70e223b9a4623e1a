#pragma once

#include <memory>
#include <string>

#include "stock/Population.h"

namespace sarvenna {

// Discrete-time surplus-production (Schaefer) biomass model:
//   B[t+1] = B[t] + R*B[t]*(1 - B[t]/Binf) - catch[t].
// In the history the catch is the recorded total catch; in the projection it is the
// available biomass times 1 - e^-F, limited by the quota, with an optional closed area
// (refuge) that shelters part of the stock from fishing.
//
// Parameters: [Bnow, r, Binf, q_0, q_1, ...]. The first is a proportion of Binf: the
// starting proportion B[0]/Binf in ComputeHistory and the current proportion B[Now]/Binf
// in BackCalculate and Project. GetOwnParameters and GetParameters return B[0]/Binf, so
// that what they return can be fed back to SetParameters and ComputeHistory.
//
// No operation raises: impossible parameters or a collapsing stock clear Valid and zero the
// stock sizes of the affected periods.
class TLogistic : public TPopulation {
 public:
  // Named "Logistic biomass growth"; three own parameters; R = Binf = 0.
  TLogistic();
  explicit TLogistic(TReader& reader);

  double R() const { return r_; }
  double Binf() const { return binf_; }

  double StockScale() const override;
  void Clone(std::unique_ptr<TPopulation>& target) override;
  // Forward from B[0] = params[0]*Binf with the recorded catches; a catch not below the
  // biomass (B[t] <= C[t]) or Binf <= 0 is a collapse.
  void ComputeHistory(const TVariateArray& params) override;
  // Backward from B[Now] = params[0]*Binf, each period solving the quadratic of the
  // dynamics for the smaller root (the larger when the smaller exceeds Binf);
  // params[0] becomes the implied B[0]/Binf.
  void BackCalculate(TVariateArray& params) override;
  // Projection from B[Now] = params[0]*Binf; single area when NewRefuge equals
  // CurrentRefuge, otherwise an open and a closed part each growing with its share of R
  // and Binf, re-zoned after period Now. Failure (a non-positive stock at the start or end
  // of a period, a quota not below the available biomass, a non-finite value) zeroes the
  // stock after Now.
  void Project(const TVariateArray& params) override;
  // Binf: the smallest value (within 1) with which the history survives at r = 2 and a
  // full starting stock, found by bisection on [0, 0.75*total catch]; the last trial
  // history stays in the column.
  void FillLowerBounds(TVariateArray& params) override;
  // Regression of the CPUE growth rate on CPUE and effort over the history, accepted when
  // 0 < r < 2, 0 < Binf < total catch and the history survives; otherwise a bisection for
  // the smallest surviving Binf at r = 0.5 from a full stock, plus 10.
  void StartValues(TVariateArray& params) override;
  void FillUpperBounds(TVariateArray& params) const override;
  void GetUpperBounds(TVariateArray& params) override;
  void SetParameters(int first, const TVariateArray& values) override;
  void GetOwnParameters(TVariateArray& out) const override;
  void CurrentState(TVariateArray& out) const override;
  void AddRelativeSizes(const TObservationSink& collector) override;
  // B[Now]/Binf (0 when Binf is not positive).
  double CurrentStatus() override;
  // False when R is not above zero (|R| <= 1e-12 counts as zero): a stock that does not
  // grow, as a closed depletion model's parameters give one, has no sustainable yield.
  bool Grows() const;
  // R*Binf/4; Missing when the stock does not grow.
  double MSY() override;
  // -ln(1 - R/2); Missing when the stock does not grow.
  double FAtMSY() override;
  // Half the largest sampled Binf (columns[first + 2]).
  double SampleScale(int first, const DataVectorArray& columns) const override;
  // Periods of unfished growth from B[Now]/Binf to x, with linear interpolation in the
  // last period; 0 when already there; +inf when the level cannot be reached (no stock,
  // no growth left, or not within TimeToLevelLimit periods) and for a stock that does not
  // grow at all (Grows), even one that stands above x: it defines no recovery.
  double TimeToLevel(double x) override;
  std::string ParameterDescription(int i, const std::string& text) const override;
  std::string ParameterName(int i) const override;
  // g(R - g) / (h(R - h)) with h = 1 - e^-F, g = 1 - e^-(m*F), F the current fishing
  // mortality: the ratio of the equilibrium catches at the two exploitation rates. A rate
  // at or beyond R has the equilibrium catch 0 of a collapsed stock; when the current rate
  // has no positive equilibrium catch to compare with, the result is Missing (NaN).
  double RelativeEquilibriumCatch(double m) const override;

 private:
  // Sets R and Binf from params[1], params[2].
  void TakeRates(const TVariateArray& params);
  // Surplus production of a part of the stock that holds the proportion `share` of the
  // area: (1 - part/(share*Binf)) * R * share * whole, where whole is the whole stock.
  // With share 1 and part = whole = B it is the logistic R*B*(1 - B/Binf).
  double Growth(double part, double share, double whole) const;
  // Projection paths; false on failure.
  bool ProjectSingleArea();
  bool ProjectTwoAreas();
  // Fishing of one period from the open part `open`: the catch c (0 without fishing),
  // writing the gear catches; false on failure.
  bool FishPeriod(int t, double open, double& c);
  // Bisection on Binf in [0, hi] until the bracket is narrower than width: the smallest
  // Binf with a surviving history at params[0], params[1]; params[2] is left at the last
  // trial. Returns the upper end of the bracket.
  double SmallestSurvivingBinf(TVariateArray& params, double hi, double width);
  bool RegressionStart(TVariateArray& params);

  double r_ = 0;
  double binf_ = 0;
};

// Largest number of periods TimeToLevel steps through before giving up.
inline constexpr int TimeToLevelLimit = 100000;

}  // namespace sarvenna

#pragma once

#include <memory>
#include <string>

#include "stock/Population.h"

namespace sarvenna {

// Negative exponential yield-per-recruit model: one recruit's numbers fall as
// e^-(F + M) per period while its weight grows as w(x) = Winf*(1 - e^-(K*(x + A)))^Wexp.
// The stock sizes are biomass per recruit and the gear catches yield per recruit.
//
// Parameters: [M, K, A (the "a" of the tables), Winf, Wexp, q_0, q_1, ...]. Weight holds
// the weight at age by period index (Horizon+1 entries): in projections the age of period
// i is i - Now, in the history i. The five values and Weight are set by every trajectory
// computation and are not stored in the record.
//
// No operation raises for a failed trajectory: Valid is cleared and the affected stock
// sizes set to 0.
class TNegExp : public TPopulation {
 public:
  // Named "Negative exponential"; five own parameters; all values 0, Weight sized to the
  // column.
  TNegExp();
  explicit TNegExp(TReader& reader);

  double M() const { return m_; }
  double K() const { return k_; }
  double A() const { return a_; }
  double Winf() const { return winf_; }
  double Wexp() const { return wexp_; }
  const TVariateArray& Weight() const { return weight_; }
  // Weight at age x.
  double WeightAtAge(double x) const;
  // Yield of one recruit fished at F from period Now to Horizon; Weight must hold the
  // weights by age.
  double YieldPerRecruit(double F) const;

  // The base step, then Weight is resized to Horizon+1 entries.
  void SetNow(int t) override;
  void SetProjectionLength(int n) override;
  // Stock[0] / M.
  double StockScale() const override;
  void Clone(std::unique_ptr<TPopulation>& target) override;
  // A cohort of one followed forward, the recorded catches (in numbers) taken at
  // mid-period; a non-positive size (B[Now] included) is a collapse.
  void ComputeHistory(const TVariateArray& params) override;
  // The same cohort worked back from one survivor at Now; params are not changed.
  void BackCalculate(TVariateArray& params) override;
  // Equilibrium biomass and yield per recruit at Now under F[Now] (ages 0..L-1 and a plus
  // group at age L = Horizon - Now), then the age structure moved on one period at a time
  // with one new recruit under each period's F. A period without fishing keeps its gear
  // catches. A non-finite value clears Valid and zeroes the stock after Now.
  void Project(const TVariateArray& params) override;
  void FillLowerBounds(TVariateArray& params) override;
  // 0.3, 0.3, 3, 10, 3; the catchabilities are left alone.
  void StartValues(TVariateArray& params) override;
  void FillUpperBounds(TVariateArray& params) const override;
  void GetUpperBounds(TVariateArray& params) override;
  void SetParameters(int first, const TVariateArray& values) override;
  void GetOwnParameters(TVariateArray& out) const override;
  // B[j] / (unfished biomass per recruit) for j = Now+1..Horizon, with Weight as it stands.
  void AddRelativeSizes(const TObservationSink& collector) override;
  // Biomass per recruit at the current F relative to the unfished one (stored in B[Now]);
  // 1 without fishing, 0 for an empty column.
  double CurrentStatus() override;
  // Largest yield per recruit (of one recruit, whatever the stock sizes hold) and the F
  // giving it, by Brent's maximising line search on [0, 500] from F = 0.5.
  double MSY() override;
  double FAtMSY() override;
  // Half the largest sampled Winf over the smallest sampled M.
  double SampleScale(int first, const DataVectorArray& columns) const override;
  // Periods until the biomass per recruit, unfished from now on, reaches x of the unfished
  // one (interpolated): each period the ages move on by one under natural mortality and
  // a recruit enters. 1 without fishing; +inf when the level is not reached within 10000
  // periods or the biomass stops growing before it.
  double TimeToLevel(double x) override;
  std::string ParameterDescription(int i, const std::string& text) const override;
  std::string ParameterName(int i) const override;

 private:
  // Sets the five values from params[first..first+4] (range-checked).
  void TakeGrowth(const TVariateArray& params, int first);
  // Weight[i] = w(i - Now) for i = Now..Horizon-1 and Weight[Horizon] = w(L).
  void FillProjectionWeights();
  // Sum over i = Now..Horizon-1 of Weight[i]*s^(i-Now) plus Weight[Horizon]*s^plusExponent
  // / (1 - s): the biomass per recruit at survival s per period.
  double BiomassPerRecruit(double s, int plusExponent) const;
  // The search behind MSY and FAtMSY: returns the largest yield and sets F.
  double SearchMSY(double& F);
  bool RunProjection();

  double m_ = 0;
  double k_ = 0;
  double a_ = 0;
  double winf_ = 0;
  double wexp_ = 0;
  TVariateArray weight_;
};

}  // namespace sarvenna

#pragma once

#include <memory>
#include <string>

#include "stock/Population.h"

namespace sarvenna {

// Depletion models: closed populations fished down without recruitment, the stock
// decaying by a natural mortality M per period (0 for the linear models) with the catch
// taken at mid-period. TDepletion holds the dynamics the kinds share; it is not a kind of
// its own.
class TDepletion : public TPopulation {
 protected:
  // History B[t+1] = B[t] e^-M - C[t] e^-M/2 (B[t] - C[t] when M is near zero) from
  // B[0] = n0 over periods 0..Now-1; Valid = B[Now] > 0. Nothing when the column is empty.
  void DecayHistory(double n0, double m);
  // The same worked back from B[Now] = current; returns B[0] (current when the column
  // is empty). Valid = B[Now] > 0.
  double DecayBackwards(double current, double m);
  // Projection from B[Now] = current with the catchabilities params[firstQ..] and natural
  // mortality m (see TLeslie::Project and TDelury::Project).
  void DecayProjection(double current, double m, const TVariateArray& params, int firstQ);
  // -a/b of the regression U = a + b K over the history periods with usable catch per unit
  // effort (summed raw gear catches over summed raw efforts, both present and not zero),
  // K the catch cumulated with discount e^-m up to and including the same period. NaN
  // without gears or with fewer than two usable periods.
  double RegressionStart(double m) const;
  // The starting stock whose history ends with B[Now] = 1 (total catch + 1 without natural
  // mortality); missing catches count as 0.
  double StartFloor(double m) const;
};

// Depletion models: closed populations fished down without recruitment.
//
// TLeslie ("Linear depletion"): B[t+1] = B[t] - C[t] in the history. The projection takes
// the catch through the fishing mortality F, B[t+1] = e^-F * B[t], limited by the quota.
// Parameters [N0, q_0, q_1, ...].
//
// No operation raises: a stock that does not stay positive clears Valid.
class TLeslie : public TDepletion {
 public:
  // Named "Linear depletion"; one own parameter N0.
  TLeslie();
  explicit TLeslie(TReader& reader);

  void Clone(std::unique_ptr<TPopulation>& target) override;
  // B[0] = params[0]; B[t+1] = B[t] - C[t]; Valid = B[Now] > 0.
  void ComputeHistory(const TVariateArray& params) override;
  // B[Now] = params[0]; B[t] = B[t+1] + C[t]; params[0] becomes B[0].
  void BackCalculate(TVariateArray& params) override;
  // From B[Now] = params[0] with q_g = params[1+g]: B[t+1] = e^-F B[t], the catch
  // B[t] - B[t+1] shared among the gears by q_g E_g / F (none without fishing). A binding
  // quota gives B[t+1] = B[t] - Q and cuts the period's effort columns by
  // s = ln(B[t]/B[t+1]) / F. After period Now the stock is rescaled by (1 - p')/(1 - p)
  // when the closed proportion changes. A quota not below the stock is a collapse.
  void Project(const TVariateArray& params) override;
  // The Leslie regression of catch per unit effort on cumulative catch over the history
  // (U = a + b K, N0 = -a/b), at least the total catch + 1. Without gears (or without
  // usable periods) N0 is that floor.
  void StartValues(TVariateArray& params) override;
};

// TLeslieExperiment ("Linear depletion experiment"): the part of a stock of unexploited size
// Binf that lies in a fished experimental area holding the proportion SampleFraction of it.
// Parameters [Binf, Bnow, q_0, ...] with Bnow the proportion (held in SampleFraction); the
// own trajectory is the area's stock, starting from Binf * Bnow.
class TLeslieExperiment : public TLeslie {
 public:
  // Named "Linear depletion"; two own parameters.
  TLeslieExperiment();
  explicit TLeslieExperiment(TReader& reader);

  void Clone(std::unique_ptr<TPopulation>& target) override;
  // SampleFraction = params[1]; the TLeslie history from params[0] * params[1].
  void ComputeHistory(const TVariateArray& params) override;
  // Does nothing: the column and params are left unchanged.
  void BackCalculate(TVariateArray& params) override;
  // The current state params[0] is the whole stock's, B[Now] / SampleFraction: the area's
  // history is worked back from B[Now] = params[0] * params[1], and params[0] becomes
  // B[0] / params[1].
  void ParametersFromEstimates(TVariateArray& params) override;
  // SampleFraction = params[1]; the TLeslie projection from params[0] * params[1] with the
  // catchabilities params[2..].
  void Project(const TVariateArray& params) override;
  // [total catch + 1, 0.01, -inf, ...].
  void FillLowerBounds(TVariateArray& params) override;
  // The TLeslie start N0; SampleFraction drawn uniformly in [0.01, 1) from GlobalRan;
  // params = [N0 / SampleFraction, SampleFraction, q...] (the catchabilities given move one
  // place up).
  void StartValues(TVariateArray& params) override;
  // [100 * largest catch (or +inf), 1, +inf, ...].
  void FillUpperBounds(TVariateArray& params) const override;
  void GetUpperBounds(TVariateArray& params) override;
  // B[0] = values[first] * values[first+1] (when the column is not empty), SampleFraction =
  // values[first+1], q_g = values[first+2+g].
  void SetParameters(int first, const TVariateArray& values) override;
  // [B[0] / SampleFraction, SampleFraction].
  void GetOwnParameters(TVariateArray& out) const override;
  // out[0] = B[Now] / SampleFraction.
  void CurrentState(TVariateArray& out) const override;
  std::string ParameterDescription(int i, const std::string& text) const override;
  std::string ParameterName(int i) const override;

 private:
  // Stores the proportion when it lies in (0, 1]; the bounds of the fit keep it there.
  void TakeSampleFraction(double x);
};

// TDelury ("Linear depletion with natural mortality"): the stock also decays by the natural
// mortality M per period, the catch taken at mid-period:
//   B[t+1] = B[t] e^-M - C[t] e^-M/2   (B[t] - C[t] when M is zero).
// The projection uses Z = F + M, B[t+1] = e^-Z B[t] and the catch F (B[t] - B[t+1]) / Z.
// Parameters [N0, M, q_0, ...].
class TDelury : public TDepletion {
 public:
  // Named "Linear depletion with natural mortality"; two own parameters; M = 0.
  TDelury();
  explicit TDelury(TReader& reader);

  double M() const { return m_; }

  void Clone(std::unique_ptr<TPopulation>& target) override;
  // B[0] = params[0]; M = params[1] (0 when params has one entry).
  void ComputeHistory(const TVariateArray& params) override;
  // B[Now] = params[0]; B[t] = B[t+1] e^M + C[t] e^M/2; params[0] becomes B[0].
  void BackCalculate(TVariateArray& params) override;
  // As TLeslie's projection with Z = F + M; a binding quota Q cuts the effort by the
  // factor s for which the catch sF/(sF + M) B[t] (1 - e^-(sF+M)) is Q, and B[t+1] =
  // e^-(sF+M) B[t]. A zero quota stops fishing; a quota not below the stock is a collapse.
  void Project(const TVariateArray& params) override;
  // M = 0.3 and the regression of catch per unit effort on the catch cumulated with
  // discount e^-M (N0 = -a/b), at least the N0 that leaves a stock of 1 at Now.
  void StartValues(TVariateArray& params) override;
  // [as the base class, 0, -inf, ...]: M is not negative.
  void FillLowerBounds(TVariateArray& params) override;
  // [as the base class, 10, +inf, ...].
  void FillUpperBounds(TVariateArray& params) const override;
  void GetUpperBounds(TVariateArray& params) override;
  // B[0] = values[first], M = values[first+1], q_g = values[first+2+g].
  void SetParameters(int first, const TVariateArray& values) override;
  // [B[0], M].
  void GetOwnParameters(TVariateArray& out) const override;
  std::string ParameterDescription(int i, const std::string& text) const override;
  std::string ParameterName(int i) const override;

 private:
  // Sets M from params[1] (0 without it).
  void TakeMortality(const TVariateArray& params);

  double m_ = 0;
};

}  // namespace sarvenna

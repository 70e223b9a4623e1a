#pragma once

#include <cstdint>
#include <memory>

namespace sarvenna {

class TOrvelCatchEffort;

// The known truth behind the demonstration assessment's data.
struct TDemoTruth {
  double R = 0.4;       // rate of increase
  double Binf = 10000;  // unexploited biomass
  double StartProportion = 0.95;
  double Catchability[2] = {0.0004, 0.00015};  // trawl, handline
  int Periods = 20;
  std::uint64_t Seed = 20240601;
};

// Builds the demonstration assessment: a logistic model of one species fished by two
// gears, twenty periods of catch and effort simulated from TDemoTruth (log-normal catch
// errors, fixed seed), a probability model list with three members (a catch-and-effort
// stock fitted and bootstrapped, an interview of twelve fishers, and an expert frequency
// judgement of the rate and the unexploited biomass), a preference sample of ten
// fishers with ranked cards, and one scenario stepping the effort of both gears from 0 to
// twice today's. bootstrapRows sets the number of bootstrap replicates of the stock.
// Reseeds the global random generator with TDemoTruth::Seed, so the result is the same
// every time, and again after simulating the data, so that examples/demo.toml (which
// holds those data) builds the same assessment.
std::unique_ptr<TOrvelCatchEffort> BuildDemoAssessment(int bootstrapRows = 100);

}  // namespace sarvenna

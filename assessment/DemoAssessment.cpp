#include "assessment/DemoAssessment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>

#include "assessment/AssessmentBuilder.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/MathFunctions.h"
#include "numerics/Probab.h"
#include "preferences/Fisher.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "statistics/GLM.h"
#include "stock/MSStock.h"
#include "stock/Population.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {

namespace {

constexpr int kGears = 2;
constexpr int kLogisticKind = 3;  // "Logistic biomass growth" in the population kinds
constexpr double kCatchErrorSd = 0.05;
constexpr int kPreferenceFishers = 10;

// The simulated fishery: per gear the effort and catch of every period, and the total catch.
struct TFisheryData {
  std::array<TVariateArray, kGears> Effort;
  std::array<TVariateArray, kGears> Catch;
  TVariateArray TotalCatch;
  double FinalBiomass = 0;
};

// Effort rises over fourteen periods (the trawl fleet from 100 to 600 boat days, the
// handline fleet from 200 to 1200) and falls halfway back; the stock follows the logistic dynamics
// with the recorded catches, and each gear's catch is its share of B (1 - e^-F) with a log-normal
// error.
TFisheryData SimulateFishery(const TDemoTruth& truth) {
  TFisheryData data;
  double biomass = truth.StartProportion * truth.Binf;
  for (int t = 0; t < truth.Periods; ++t) {
    // Effort rises to a peak and falls back, so the data tell growth from catchability.
    const double peak = 0.7 * (truth.Periods - 1);
    const double level = t <= peak ? t / peak : 1 - 0.5 * (t - peak) / (truth.Periods - 1 - peak);
    const std::array<double, kGears> effort = {100 + 500 * level, 200 + 1000 * level};
    double F = 0;
    for (int g = 0; g < kGears; ++g) F += truth.Catchability[g] * effort[g];
    const double expected = biomass * (1 - std::exp(-F));
    double total = 0;
    for (int g = 0; g < kGears; ++g) {
      const double noise =
          std::exp(kCatchErrorSd * GlobalRan().Normal() - kCatchErrorSd * kCatchErrorSd / 2);
      const double c = expected * truth.Catchability[g] * effort[g] / F * noise;
      data.Effort[g].push_back(effort[g]);
      data.Catch[g].push_back(c);
      total += c;
    }
    data.TotalCatch.push_back(total);
    biomass += truth.R * biomass * (1 - biomass / truth.Binf) - total;
  }
  data.FinalBiomass = biomass;
  return data;
}

// The catch-and-effort source: a logistic stock with one catch-effort series per gear,
// fitted, and a probability model fed by its bootstrap.
void AddCatchEffortSource(TOrvelCatchEffort& document, const TFisheryData& data,
                          int bootstrapRows) {
  auto stock = NewSourceStock(document, kLogisticKind, data.TotalCatch);
  std::vector<int> gearOfIndex;
  for (int g = 0; g < kGears; ++g) {
    TIndexSeries series;
    series.Gear = g;
    series.Catch = data.Catch[g];
    series.Effort = data.Effort[g];
    AddIndexSeries(*stock, document, series, g);
    gearOfIndex.push_back(g);
  }
  stock->Fit();
  TKernelPDF& member = AddStockMember(document, std::move(stock), gearOfIndex);
  BootstrapStockMember(document, member, bootstrapRows);
}

// Twelve interviewed trawl fishers: catch rates in tonnes per boat day.
const std::vector<TInterviewAnswer>& InterviewAnswers() {
  static const std::vector<TInterviewAnswer> answers = {
      {"Amadou", 12, 1.9, 3.2, 4.6, 8, {1.7}},  {"Bwalya", 20, 2.1, 3.5, 5.0, 10, {1.8}},
      {"Chiara", 6, 1.8, 3.0, 4.2, 7, {1.6}},   {"Dinh", 15, 2.0, 3.4, 4.8, 9, {1.9}},
      {"Esi", 25, 2.3, 3.8, 5.4, 12, {2.0}},    {"Farid", 9, 1.7, 3.1, 4.4, 6, {1.5}},
      {"Grete", 18, 2.2, 3.6, 5.2, 11, {2.0}},  {"Hemi", 4, 1.9, 3.3, 4.5, 8, {1.6}},
      {"Ines", 30, 2.4, 3.9, 5.6, 13, {2.1}},   {"Joaquin", 10, 1.8, 3.2, 4.7, 9, {1.7}},
      {"Kalani", 14, 2.0, 3.5, 4.9, 10, {1.8}}, {"Lwazi", 22, 2.1, 3.7, 5.1, 12, {1.9}},
  };
  return answers;
}

// An expert's judgement of the rate of increase and the unexploited biomass: ten
// equally likely pairs.
void AddExpertJudgement(TOrvelCatchEffort& document) {
  const std::vector<TVariateArray> pairs = {{0.30, 9000}, {0.35, 11000}, {0.40, 10000},
                                            {0.45, 12000}, {0.50, 9500}, {0.32, 10500},
                                            {0.38, 8500}, {0.42, 11500}, {0.48, 10000},
                                            {0.36, 9800}};
  AddFrequencyJudgement(document, "Expert judgement", {"r", "Binf"}, pairs);
}

// Ten fishers rank the cards by a utility of their own, a·C - b·E², so card A (most
// catch, least effort) comes first and card C last; ties in utility become no step.
void AddPreferences(TOrvelCatchEffort& document, const TFisheryData& data) {
  const TVariateArray levels = DefaultCardLevels();
  for (int f = 0; f < kPreferenceFishers; ++f) {
    const double a = 1.0 + 0.15 * f, b = 0.4 + 0.1 * (f % 5);
    const auto utility = [&](int card) {
      const double c = levels[Cards[card].CatchLevel], e = levels[Cards[card].EffortLevel];
      return a * c - b * e * e;
    };
    TIntegerArray order(CardCount);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return utility(x) > utility(y); });
    // The card frame fixes card A first and card C last.
    order.erase(std::find(order.begin(), order.end(), 0));
    order.erase(std::find(order.begin(), order.end(), 2));
    order.insert(order.begin(), 0);
    order.push_back(2);
    TFisherCard card;
    card.Name = InterviewAnswers()[static_cast<std::size_t>(f)].Name;
    for (int c : order) card.Ranking += CardLetter(c);
    for (int l = 0; l < ScoreStepCount; ++l)
      card.Steps.push_back(utility(order[l]) - utility(order[l + 1]) > 0.05 ? 1 : 0);
    card.Steps.front() = 2;
    card.Gear = f % kGears;
    card.Effort = data.Effort[card.Gear].back() / 6;
    card.Catch = data.Catch[card.Gear].back() / 6;
    // A boat can fish twice its days of today and handle twice today's catch rate.
    card.MaxEffort = 2 * data.Effort[card.Gear].back() / 6;
    card.MaxCPUE = 2 * data.Catch[card.Gear].back() / data.Effort[card.Gear].back();
    card.DiscountPercent = 5 + f % 4 * 5;
    AddFisherCard(document, card);
  }
  document.StorePreferenceOptions();
}

// One scenario on effort: both gears stepped from 0 to twice today's effort.
void AddEffortScenario(TOrvelCatchEffort& document, const TFisheryData& data) {
  document.RenameCurrentScenario("Effort");
  document.SetControlType(ctEffort);
  for (int g = 0; g < kGears; ++g) {
    const double today = data.Effort[g].back();
    document.SetEffortCurrent(g, today);
    document.SetEffortNew(g, today);
    document.SetEffortMinimum(g, 0);
    document.SetEffortMaximum(g, 2 * today);
  }
  // Overfished below 30 percent of the unexploited biomass; at most a 10 percent risk of it.
  document.SetLimitState(30);
  document.SetLimitProbability(10);
  document.SetNumberOfIncrements(15);
  document.SetNumberOfSimulations(100);
  document.StoreModelSelection();
}

}  // namespace

std::unique_ptr<TOrvelCatchEffort> BuildDemoAssessment(int bootstrapRows) {
  const TDemoTruth truth;
  GlobalRan().SetSeed(truth.Seed);
  auto document = std::make_unique<TOrvelCatchEffort>();
  document->SetTitle("Demonstration assessment");
  document->SetFisheryName("Coastal snapper fishery");
  document->SetFisheryArea("Northern shelf");
  document->SetCatchUnit("tonnes");
  document->SetEffortUnit("boat days");
  document->SetTimeUnit("year");
  document->SetModelType(mtLogistic);
  document->SetSpeciesGroup("Red snapper");
  document->SetGearNames({"Trawl", "Handline"});

  const TFisheryData data = SimulateFishery(truth);
  // The fit and the bootstraps draw from the seed afresh, as they do after a description
  // file's `seed`: examples/demo.toml, with the simulated data in its CSV files, then
  // builds this very assessment.
  GlobalRan().SetSeed(truth.Seed);
  AddCatchEffortSource(*document, data, bootstrapRows);
  AddInterviewMember(*document, 0, InterviewAnswers(), {data.Effort[0].back()});
  AddExpertJudgement(*document);
  AddPreferences(*document, data);
  AddEffortScenario(*document, data);
  document->SetProjectionTime(document->EstimateProjectionTime());
  return document;
}

}  // namespace sarvenna

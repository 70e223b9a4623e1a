#include "assessment/DemoAssessment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>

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

// The catch-and-effort source: a logistic stock with one catch-effort model per gear,
// fitted, then a member whose parameters view the stock's (the catchabilities through the
// exponent of each model's Ln(q)), filled by the stock's bootstrap.
void AddCatchEffortSource(TOrvelCatchEffort& document, const TFisheryData& data,
                          int bootstrapRows) {
  auto owned = std::make_unique<TMSStock>(0);
  TMSStock& stock = *owned;
  stock.SetName(document.SpeciesName(0));
  stock.SetKind(kLogisticKind);
  stock.SetNumberOfGears(kGears);
  for (int g = 0; g < kGears; ++g) stock.SetGearName(g, document.GearName(g));
  const int periods = static_cast<int>(data.TotalCatch.size());
  stock.TotalCatch().SetLength(periods);
  for (int t = 0; t < periods; ++t) stock.TotalCatch()[t] = data.TotalCatch[t];
  stock.RefreshColumns();
  for (int g = 0; g < kGears; ++g) {
    for (int t = 0; t < periods; ++t) {
      stock.CatchColumn(g)[t] = data.Catch[g][t];
      stock.EffortColumn(g)[t] = data.Effort[g][t];
    }
    stock.AddGearGLM(g).SetName("Catch Effort Model " + document.GearName(g));
  }
  stock.Fit();

  TKernelPDFList& list = document.ProbabilityModels();
  TKernelPDF& member = list.NewFrequencyModel();
  member.SetSource(std::move(owned));
  member.SetName(std::string(PopulationKindNames[kLogisticKind]) + " Probability");
  member.LinkByName(stock);
  for (int g = 0; g < kGears; ++g) {
    const int at = document.CatchabilityIndex(0, g);
    member.AttachParameterColumn(at, &stock.GLM(g).Column(0));
    if (stock.GLM(g).ParameterName(0) == "Ln(q)") member.Column(at).SetTransform(trExponent);
  }
  member.DeleteUnlinked();

  member.DropStandardisation();
  member.SetUsedRows(bootstrapRows);
  stock.Simulate({});
  // The bootstrap leaves the population at its last replicate; the stock is saved showing
  // its fit to the recorded data.
  stock.Fit();
  // The member's catchability columns hold exponent-transformed copies of the models'
  // Ln(q) samples, taken when they were attached: they are refreshed from the bootstrap
  // before the list pools and smooths them.
  member.RefreshColumns();
  document.ResetProbabilityModel();
}

// One interviewed trawl fisher: catch rates in tonnes per boat day.
struct TInterviewAnswer {
  const char* Name;
  double TimeFishing, LastYearCPUE, VirginLow, VirginHigh, RecoveryPeriod, CPUE;
};

constexpr TInterviewAnswer kInterviewAnswers[] = {
    {"Amadou", 12, 1.9, 3.2, 4.6, 8, 1.7},  {"Bwalya", 20, 2.1, 3.5, 5.0, 10, 1.8},
    {"Chiara", 6, 1.8, 3.0, 4.2, 7, 1.6},   {"Dinh", 15, 2.0, 3.4, 4.8, 9, 1.9},
    {"Esi", 25, 2.3, 3.8, 5.4, 12, 2.0},    {"Farid", 9, 1.7, 3.1, 4.4, 6, 1.5},
    {"Grete", 18, 2.2, 3.6, 5.2, 11, 2.0},  {"Hemi", 4, 1.9, 3.3, 4.5, 8, 1.6},
    {"Ines", 30, 2.4, 3.9, 5.6, 13, 2.1},   {"Joaquin", 10, 1.8, 3.2, 4.7, 9, 1.7},
    {"Kalani", 14, 2.0, 3.5, 4.9, 10, 1.8}, {"Lwazi", 22, 2.1, 3.7, 5.1, 12, 1.9},
};

// The interview source: twelve trawl fishers, their answers turned into parameter rows.
void AddInterviewSource(TOrvelCatchEffort& document, const TFisheryData& data) {
  auto owned = std::make_unique<TStockAssessmentInterview>();
  TStockAssessmentInterview& interview = *owned;
  interview.SetGearNames(&document.GearNames());
  interview.SetGear(0);
  interview.TotalEffort()[0] = data.Effort[0].back();
  interview.SetName(interview.Name() + " : " + document.GearName(0));
  interview.SetNumberOfFishers(static_cast<int>(std::size(kInterviewAnswers)));
  interview.First();
  for (const TInterviewAnswer& answer : kInterviewAnswers) {
    interview.SetFisherName(answer.Name);
    interview.SetTimeFishing(answer.TimeFishing);
    interview.SetLastYearCPUE(answer.LastYearCPUE);
    interview.SetVirginCPUELow(answer.VirginLow);
    interview.SetVirginCPUEHigh(answer.VirginHigh);
    interview.SetRecoveryPeriod(answer.RecoveryPeriod);
    interview.CPUE()[0] = answer.CPUE;
    interview.Next();
  }
  interview.Estimate();

  TKernelPDF& member = document.ProbabilityModels().NewFrequencyModel();
  member.SetSource(std::move(owned));
  member.SetName("Prior probability");
  member.SetUsedRows(interview.SampleCount());
  member.LinkByName(interview);
  member.DeleteUnlinked();
  document.InterviewCatchability();
}

// An expert's judgement of the rate of increase and the unexploited biomass: ten
// equally likely pairs.
void AddFrequencyJudgement(TOrvelCatchEffort& document) {
  constexpr std::array<std::array<double, 2>, 10> kPairs = {{{0.30, 9000},
                                                             {0.35, 11000},
                                                             {0.40, 10000},
                                                             {0.45, 12000},
                                                             {0.50, 9500},
                                                             {0.32, 10500},
                                                             {0.38, 8500},
                                                             {0.42, 11500},
                                                             {0.48, 10000},
                                                             {0.36, 9800}}};
  TKernelPDFList& list = document.ProbabilityModels();
  auto member = std::make_unique<TKernelPDF>(2);
  member->SetName("Expert judgement");
  // The rate and the unexploited biomass are the second and third parameters of species 0.
  for (int i = 0; i < 2; ++i) member->MapParameter(i, i + 1);
  member->SetUsedRows(static_cast<int>(kPairs.size()));
  for (std::size_t k = 0; k < kPairs.size(); ++k)
    for (int i = 0; i < 2; ++i) member->Column(i)[static_cast<int>(k)] = kPairs[k][i];
  list.AddModel(std::move(member));
  document.ResetProbabilityModel();
}

// Ten fishers rank the cards by a utility of their own, a·C - b·E², so card A (most
// catch, least effort) comes first and card C last; ties in utility become no step.
void AddPreferences(TOrvelCatchEffort& document, const TFisheryData& data) {
  TSocietySample& sample = document.Preferences();
  const TVariateArray levels = DefaultCardLevels();
  for (int f = 0; f < kPreferenceFishers; ++f) {
    TFisher& fisher = sample.Fisher(sample.AddFisher());
    fisher.SetName(kInterviewAnswers[f].Name);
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
    fisher.Ranking = order;
    for (int l = 0; l < ScoreStepCount; ++l)
      fisher.ScoreSteps[l] = utility(order[l]) - utility(order[l + 1]) > 0.05 ? 1 : 0;
    fisher.ScoreSteps.front() = 2;
    const int gear = f % kGears;
    fisher.SetCurrentEffort(gear, data.Effort[gear].back() / 6);
    fisher.SetCurrentCatch(gear, 0, data.Catch[gear].back() / 6);
    // A boat can fish twice its days of today and handle twice today's catch rate.
    fisher.MaxEffort = 2 * data.Effort[gear].back() / 6;
    fisher.MaxCPUE = 2 * data.Catch[gear].back() / data.Effort[gear].back();
    fisher.SetDiscountPercent(5 + f % 4 * 5);
    fisher.Recompute();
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
  AddCatchEffortSource(*document, data, bootstrapRows);
  AddInterviewSource(*document, data);
  AddFrequencyJudgement(*document);
  AddPreferences(*document, data);
  AddEffortScenario(*document, data);
  document->SetProjectionTime(document->EstimateProjectionTime());
  return document;
}

}  // namespace sarvenna

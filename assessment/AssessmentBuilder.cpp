/*
 * Turns tables of evidence into the parts of an assessment. NewSourceStock checks the total catch
 * and makes a stock. AddIndexSeries attaches each catch-and-effort or population index series to
 * that stock, and FitSourceStock fits it. AddStockMember hands the stock to a new kernel
 * probability model whose catchability columns view the stock's GLM coefficients, and
 * BootstrapStockMember fills that model with replicates and then restores the fit. Interview
 * answers, frequency judgements and fisher preference cards each become another probability model
 * or preference-sample entry, and refused input raises EOrvel.
 */
#include "assessment/AssessmentBuilder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/MathFunctions.h"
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

constexpr const char* kCannotFitPopulation = "The population model cannot be fitted to the data";

// Compares byte by byte through unsigned char, so tolower never gets a negative value; texts of
// different length never match. For example, "binf" matches "Binf".
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Gear -1 is accepted as "no gear". The message counts from 1, so gear 2 of a two-gear assessment
// is reported as "gear number 3".
void CheckGear(const TOrvelCatchEffort& document, int gear) {
  if (gear < -1 || gear >= document.NumberOfGears())
    throw EOrvel("The assessment has no gear number " + std::to_string(gear + 1));
}

// A series may be shorter than the total catch, and its tail is padded with Missing: with periods
// 5 and 3 values, to[3] and to[4] become Missing. A longer series raises. `to` must already hold
// at least `periods` entries.
void CopySeries(const TVariateArray& from, TDataVector& to, const std::string& what,
                int periods) {
  if (static_cast<int>(from.size()) > periods)
    throw EOrvel("The " + what + " series has " + std::to_string(from.size()) +
                 " periods, more than the " + std::to_string(periods) + " of the total catch");
  for (int t = 0; t < periods; ++t)
    to[t] = t < static_cast<int>(from.size()) ? from[static_cast<std::size_t>(t)] : Missing;
}

}  // namespace

std::string DefaultIndexName(const TOrvelCatchEffort& document, const TIndexSeries& series,
                             int number) {
  if (series.Kind == TIndexKind::PopulationIndex)
    return "Index Model " + std::to_string(number);
  std::string name = "Catch Effort Model";
  // The gear's name is added only when the series has a gear and the assessment has more than one,
  // so a single-gear assessment keeps the plain name.
  if (series.Gear >= 0 && document.NumberOfGears() > 1)
    name += " " + document.GearName(series.Gear);
  return name;
}

std::unique_ptr<TMSStock> NewSourceStock(const TOrvelCatchEffort& document, int kind,
                                         const TVariateArray& totalCatch) {
  if (totalCatch.empty()) throw EOrvel("The total catch series is empty");
  // Every period needs a finite catch of at least 0, and the error counts periods from 1.
  for (std::size_t t = 0; t < totalCatch.size(); ++t)
    if (!std::isfinite(totalCatch[t]) || totalCatch[t] < 0)
      throw EOrvel("The total catch of period " + std::to_string(t + 1) +
                   " is not a catch (blanks and negative values are not allowed)");
  auto stock = std::make_unique<TMSStock>(0);
  stock->SetName(document.SpeciesName(0));
  stock->SetKind(kind);
  const int periods = static_cast<int>(totalCatch.size());
  stock->TotalCatch().SetLength(periods);
  for (int t = 0; t < periods; ++t) stock->TotalCatch()[t] = totalCatch[static_cast<std::size_t>(t)];
  stock->RefreshColumns();
  return stock;
}

void AddIndexSeries(TMSStock& stock, const TOrvelCatchEffort& document,
                    const TIndexSeries& series, int number) {
  // The length comes from the stock's total catch, so the stock must come from NewSourceStock
  // before any series is added.
  const int periods = stock.TotalCatch().Count();
  const std::string name =
      series.Name.empty() ? DefaultIndexName(document, series, number) : series.Name;
  if (series.Kind == TIndexKind::PopulationIndex) {
    auto column = std::make_unique<TDataVector>(periods);
    column->SetName("Index");
    CopySeries(series.Index, *column, "index", periods);
    TGLM& model = stock.AddIndex(std::move(column));
    // The index model just added is the last GLM, and the role and link calls below address it by
    // this index.
    const int i = stock.NumberOfGLMs() - 1;
    // The Poisson case keeps the settings that AddIndex gave the model.
    switch (series.ErrorModel) {
      case TIndexErrorModel::LinearNormal:
        model.SetFamily(0);
        model.SetHasConstant(false);
        stock.SetGLMRole(i, 6);
        model.SetParameterName(0, "q");
        break;
      case TIndexErrorModel::Poisson:
        break;
      case TIndexErrorModel::LogNormal:
        model.SetFamily(0);
        // The log transform is set only when the model has a Y column.
        if (model.YColumn() != nullptr) model.YColumn()->SetTransform(trLog);
        stock.SetGLMRole(i, 2);
        stock.SetLinkTransform(i, 2);
        break;
    }
    model.SetName(name);
    // Returns before CheckGear, so the Gear of a population index is never checked or used.
    return;
  }
  CheckGear(document, series.Gear);
  // The series becomes the stock's next gear, g. A series with gear -1 gets an empty gear name.
  const int g = stock.NumberOfGears();
  stock.SetNumberOfGears(g + 1);
  stock.SetGearName(g, series.Gear >= 0 ? document.GearName(series.Gear) : "");
  CopySeries(series.Catch, stock.CatchColumn(g), "catch", periods);
  CopySeries(series.Effort, stock.EffortColumn(g), "effort", periods);
  stock.AddGearGLM(g).SetName(name);
}

bool FitSourceStock(TMSStock& stock, std::string& message) {
  // Only EMathFunction is turned into a false result; any other exception from the fit propagates.
  try {
    stock.Fit();
  } catch (const EMathFunction&) {
    message = kCannotFitPopulation;
    return false;
  }
  return true;
}

TKernelPDF& AddStockMember(TOrvelCatchEffort& document, std::unique_ptr<TMSStock> owned,
                           const std::vector<int>& gearOfIndex) {
  // The reference is taken before ownership moves into the model; moving the unique_ptr does not
  // move the stock, so the reference stays valid.
  TMSStock& stock = *owned;
  TKernelPDF& member = document.ProbabilityModels().NewFrequencyModel();
  member.SetSource(std::move(owned));
  member.SetName(std::string(PopulationKindNames[static_cast<std::size_t>(stock.Kind())]) +
                 " Probability");
  member.LinkByName(stock);
  // GLM i is matched with gearOfIndex[i] in the order the series were added. Entries beyond the
  // shorter of the two lists are ignored, and gear -1 entries attach nothing.
  const int models = std::min(static_cast<int>(gearOfIndex.size()), stock.NumberOfGLMs());
  for (int i = 0; i < models; ++i) {
    const int gear = gearOfIndex[static_cast<std::size_t>(i)];
    if (gear < 0) continue;
    const int at = document.CatchabilityIndex(0, gear);
    member.AttachParameterColumn(at, &stock.GLM(i).Column(0));
    // When the GLM estimates Ln(q), the column is exponentiated so the parameter holds q: Ln(q) =
    // -9.2 gives q ≈ 1.0e-4.
    if (stock.GLM(i).ParameterName(0) == "Ln(q)") member.Column(at).SetTransform(trExponent);
  }
  // Runs after the catchability columns are attached, so those columns count as linked and are
  // kept.
  member.DeleteUnlinked();
  return member;
}

void BootstrapStockMember(TOrvelCatchEffort& document, TKernelPDF& member, int rows,
                          const TProgressCallback& progress) {
  auto* stock = dynamic_cast<TMSStock*>(member.Source());
  if (stock == nullptr) throw EOrvel("The probability model is not fed by a stock model");
  member.DropStandardisation();
  member.SetUsedRows(rows);
  // The fitted values are copied before Simulate overwrites them with replicates.
  const TVariateArray fitted = stock->Values();
  stock->Simulate(progress);
  // The bootstrap leaves the population at its last replicate; the stock is kept showing
  // its fit to the recorded data, refitted from where the first fit ended so that the
  // result does not depend on the replicates drawn.
  for (std::size_t i = 0; i < fitted.size(); ++i) stock->SetValue(static_cast<int>(i), fitted[i]);
  stock->Fit();
  // Columns attached through a transform hold copies taken when they were attached: they
  // are refreshed from the bootstrap before the list pools and smooths them.
  member.RefreshColumns();
  // The document's combined model is reset only after the columns hold the bootstrap values.
  document.ResetProbabilityModel();
}

TKernelPDF& AddInterviewMember(TOrvelCatchEffort& document, int gear,
                               const std::vector<TInterviewAnswer>& answers,
                               const TVariateArray& totalEffort) {
  CheckGear(document, gear);
  // Empty answers are refused before anything is built.
  if (answers.empty()) throw EOrvel("The interview has no fishers");
  auto owned = std::make_unique<TStockAssessmentInterview>();
  TStockAssessmentInterview& interview = *owned;
  interview.SetGearNames(&document.GearNames());
  // There is always at least one CPUE column. With an empty totalEffort, that column's total
  // effort keeps the interview's own value.
  const int columns = std::max<int>(1, static_cast<int>(totalEffort.size()));
  interview.SetNumberOfCPUEColumns(columns);
  interview.SetGear(gear);
  for (int c = 0; c < columns && c < static_cast<int>(totalEffort.size()); ++c)
    interview.TotalEffort()[static_cast<std::size_t>(c)] = totalEffort[static_cast<std::size_t>(c)];
  interview.SetName(interview.Name() + " : " +
                    (gear >= 0 ? document.GearName(gear) : std::string("None")));
  interview.SetNumberOfFishers(static_cast<int>(answers.size()));
  // First and Next walk the fishers, and each answer is written to the current one. CPUE columns
  // that an answer lacks become Missing.
  interview.First();
  for (const TInterviewAnswer& answer : answers) {
    interview.SetFisherName(answer.Name);
    interview.SetTimeFishing(answer.TimeFishing);
    interview.SetLastYearCPUE(answer.LastYearCPUE);
    interview.SetVirginCPUELow(answer.VirginLow);
    interview.SetVirginCPUEHigh(answer.VirginHigh);
    interview.SetRecoveryPeriod(answer.RecoveryPeriod);
    for (int c = 0; c < columns; ++c)
      interview.CPUE()[static_cast<std::size_t>(c)] =
          c < static_cast<int>(answer.CPUE.size()) ? answer.CPUE[static_cast<std::size_t>(c)]
                                                   : Missing;
    interview.Next();
  }
  // Estimation happens before the probability model is created, so a failure leaves the document
  // unchanged.
  interview.Estimate();

  TKernelPDF& member = document.ProbabilityModels().NewFrequencyModel();
  member.SetSource(std::move(owned));
  member.SetName("Prior probability");
  member.SetUsedRows(interview.SampleCount());
  member.LinkByName(interview);
  member.DeleteUnlinked();
  // The gear's catchability is taken from the interview only after the new model is in the
  // document's list.
  document.InterviewCatchability();
  return member;
}

int FindParameter(const TOrvelCatchEffort& document, const std::string& name) {
  // The first match wins, so with names that differ only in letter case the earlier parameter is
  // returned.
  for (int i = 0; i < document.ParameterCount(); ++i)
    if (SameText(document.ParameterName(i), name)) return i;
  return -1;
}

TKernelPDF& AddFrequencyJudgement(TOrvelCatchEffort& document, const std::string& name,
                                  const TStringArray& parameters,
                                  const std::vector<TVariateArray>& rows) {
  if (parameters.empty()) throw EOrvel("The frequency judgement names no parameter");
  if (rows.empty()) throw EOrvel("The frequency judgement has no rows");
  // places[i] is the document parameter fed by column i. A repeated name is refused, since two
  // columns would then feed one parameter.
  std::vector<int> places;
  for (const std::string& parameter : parameters) {
    const int at = FindParameter(document, parameter);
    if (at < 0) throw EOrvel("The assessment has no parameter named " + parameter);
    if (std::find(places.begin(), places.end(), at) != places.end())
      throw EOrvel("The parameter " + parameter + " is named twice");
    places.push_back(at);
  }
  const int n = static_cast<int>(parameters.size());
  auto member = std::make_unique<TKernelPDF>(n);
  member->SetName(name);
  for (int i = 0; i < n; ++i) member->MapParameter(i, places[static_cast<std::size_t>(i)]);
  member->SetUsedRows(static_cast<int>(rows.size()));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // A row with the wrong number of values raises while the model is still held here, so the
    // document gains nothing.
    if (static_cast<int>(rows[k].size()) != n)
      throw EOrvel("Row " + std::to_string(k + 1) + " of the frequency judgement does not have " +
                   std::to_string(n) + " values");
    for (int i = 0; i < n; ++i)
      member->Column(i)[static_cast<int>(k)] = rows[k][static_cast<std::size_t>(i)];
  }
  // The reference is taken before the model moves into the document's list, which then owns it.
  TKernelPDF& added = *member;
  document.ProbabilityModels().AddModel(std::move(member));
  document.ResetProbabilityModel();
  return added;
}

void AddFisherCard(TOrvelCatchEffort& document, const TFisherCard& card) {
  CheckGear(document, card.Gear);
  // CheckGear admits -1, but a card needs a real gear.
  if (card.Gear < 0) throw EOrvel("The fisher " + card.Name + " uses none of the gears");
  TIntegerArray order;
  for (char letter : card.Ranking) {
    // Spaces and commas are skipped, so "A B, D" reads as ABD. Each letter is upper-cased and must
    // convert to a card and back to the same letter.
    if (std::isspace(static_cast<unsigned char>(letter)) || letter == ',') continue;
    const std::string text(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    if (CardLetter(CardFromLetter(text)) != text)
      throw EOrvel("The ranking of " + card.Name + " holds " + text + ", which is not a card");
    order.push_back(CardFromLetter(text));
  }
  TIntegerArray sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // The sorted copy must be exactly 0..CardCount-1, which rules out repeats and gaps. When this
  // fails, the || stops before front() or back() can touch an empty ranking.
  bool permutation = static_cast<int>(order.size()) == CardCount;
  for (int i = 0; permutation && i < CardCount; ++i) permutation = sorted[static_cast<std::size_t>(i)] == i;
  if (!permutation || order.front() != 0 || order.back() != 2)
    throw EOrvel("The ranking of " + card.Name +
                 " must hold the seventeen cards A to Q once each, A first and C last");
  // Empty steps are allowed and become one step each below; otherwise exactly ScoreStepCount
  // values are needed.
  if (!card.Steps.empty() && static_cast<int>(card.Steps.size()) != ScoreStepCount)
    throw EOrvel("The fisher " + card.Name + " must have " + std::to_string(ScoreStepCount) +
                 " score steps");
  for (int step : card.Steps)
    if (step < 0 || step > 2)
      throw EOrvel("The score steps of " + card.Name + " must be 0, 1 or 2");
  for (double value : {card.Effort, card.Catch, card.MaxEffort, card.MaxCPUE})
    if (!std::isfinite(value) || value < 0)
      throw EOrvel("The effort, catch and limits of " + card.Name +
                   " must be numbers of at least 0");

  TSocietySample& sample = document.Preferences();
  // AddFisher returns the new fisher's index in the sample.
  TFisher& fisher = sample.Fisher(sample.AddFisher());
  fisher.SetName(card.Name);
  fisher.Ranking = order;
  for (int l = 0; l < ScoreStepCount; ++l)
    fisher.ScoreSteps[static_cast<std::size_t>(l)] =
        card.Steps.empty() ? 1 : card.Steps[static_cast<std::size_t>(l)];
  fisher.SetCurrentEffort(card.Gear, card.Effort);
  // The catch is recorded for species 0 of the card's gear.
  fisher.SetCurrentCatch(card.Gear, 0, card.Catch);
  fisher.MaxEffort = card.MaxEffort;
  fisher.MaxCPUE = card.MaxCPUE;
  fisher.SetDiscountPercent(card.DiscountPercent);
  // Runs after every field is set, so the fisher's derived values come from the complete card.
  fisher.Recompute();
}

}  // namespace sarvenna

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/MathFunctions.h"

namespace sarvenna {

class TKernelPDF;
class TMSStock;
class TOrvelCatchEffort;
class TStockAssessmentInterview;

// The steps that turn tables of evidence into the source models and probability models of
// an assessment. The window's new-model wizard and the command line's description files
// both build through these, so the two cannot build different assessments from the same
// data. Missing values in the tables are NaN (Missing).

// What an index series measures: a gear's catch and effort, or an index of the population.
enum class TIndexKind { CatchEffort, PopulationIndex };
// How a population index relates to the stock: I = qB, I = B·exp(ln q) with Poisson
// errors, or ln I = ln B + ln q.
enum class TIndexErrorModel { LinearNormal, Poisson, LogNormal };

struct TIndexSeries {
  TIndexKind Kind = TIndexKind::CatchEffort;
  // The assessment's gear of a catch-and-effort series, or -1 when it is none of them;
  // the catchability of a named gear becomes that gear's catchability parameter.
  int Gear = -1;
  // Empty: the default name (DefaultIndexName).
  std::string Name;
  TVariateArray Catch, Effort;  // catch and effort series
  TVariateArray Index;          // population index series
  TIndexErrorModel ErrorModel = TIndexErrorModel::Poisson;
};

// "Catch Effort Model", followed by the gear's name when the series names one of two or
// more gears; "Index Model n" for the population index number n (from 0).
std::string DefaultIndexName(const TOrvelCatchEffort& document, const TIndexSeries& series,
                             int number);

// A new source stock for the assessment's first species, of population kind kind (3 for
// logistic growth, 1 for a depletion experiment), with the total catch of every period.
std::unique_ptr<TMSStock> NewSourceStock(const TOrvelCatchEffort& document, int kind,
                                         const TVariateArray& totalCatch);

// Adds index series number `number` to the stock. A catch-and-effort series adds a gear to
// the stock with the standard catch-effort model; a population index adds an index model
// of the chosen error model. Raises EOrvel when the series is shorter than nothing or
// longer than the total catch, or names a gear the assessment does not have.
void AddIndexSeries(TMSStock& stock, const TOrvelCatchEffort& document,
                    const TIndexSeries& series, int number);

// Fits the stock; a numerical failure gives false and kCannotFitPopulation in message.
bool FitSourceStock(TMSStock& stock, std::string& message);

// Hands the fitted stock to a new probability model of the document: its parameters view
// the stock's by name, each catch-and-effort series' catchability (by the gear of
// gearOfIndex[i], -1 for none) views the series' q, and parameters the stock does not
// supply are removed. Returns the new model.
TKernelPDF& AddStockMember(TOrvelCatchEffort& document, std::unique_ptr<TMSStock> stock,
                           const std::vector<int>& gearOfIndex);

// Fills a stock-fed probability model with `rows` bootstrap replicates of its stock's fit,
// leaving the stock showing its fit to the recorded data.
void BootstrapStockMember(TOrvelCatchEffort& document, TKernelPDF& member, int rows,
                          const TProgressCallback& progress = {});

// One interviewed fisher: time fishing, last year's catch rate, the low and high guesses of
// the unexploited catch rate, the recovery period, and the catch rates of the interview's
// CPUE columns.
struct TInterviewAnswer {
  std::string Name;
  double TimeFishing = 0, LastYearCPUE = 0, VirginLow = 0, VirginHigh = 0,
         RecoveryPeriod = 0;
  TVariateArray CPUE;
};

// Estimates an interview model from the answers about gear (-1 for none) and hands it to a
// new probability model "Prior probability" of the document; totalEffort holds the fishery's
// total effort of each CPUE column. Estimation failures propagate with nothing added.
TKernelPDF& AddInterviewMember(TOrvelCatchEffort& document, int gear,
                               const std::vector<TInterviewAnswer>& answers,
                               const TVariateArray& totalEffort);

// An expert's frequency judgement: equally likely rows of values of the named parameters
// (parameter names of the document, any letter case). Raises EOrvel naming an unknown
// parameter.
TKernelPDF& AddFrequencyJudgement(TOrvelCatchEffort& document, const std::string& name,
                                  const TStringArray& parameters,
                                  const std::vector<TVariateArray>& rows);

// The index of the parameter named name in the document (any letter case), or -1.
int FindParameter(const TOrvelCatchEffort& document, const std::string& name);

// One fisher's preference card: the ranking of the cards (letters A..Q, best first; A first
// and C last), the score steps between neighbours (0 none, 1 a step, 2 a large step; empty:
// one step each), today's activity with one gear and the stated limits (0: no limit).
struct TFisherCard {
  std::string Name;
  std::string Ranking;
  std::vector<int> Steps;
  int Gear = 0;
  double Effort = 0, Catch = 0, MaxEffort = 0, MaxCPUE = 0;
  double DiscountPercent = 10;
};

// Adds the fisher to the document's preference sample. Raises EOrvel when the ranking is
// not the seventeen cards once each, A first and C last.
void AddFisherCard(TOrvelCatchEffort& document, const TFisherCard& card);

}  // namespace sarvenna

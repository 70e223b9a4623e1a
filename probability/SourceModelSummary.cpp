#include "probability/SourceModelSummary.h"

#include "numerics/Probab.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "stock/MSStock.h"

namespace sarvenna {

namespace {

// The fitted models whose sample columns a member's columns may view and whose values are
// estimates at the optimum of a fit: a stock and its series models, or a regression model
// and the rest of its chain. Other sources (interview answers turned into points) have no
// such estimates.
std::vector<const TModel*> FittedModels(const TModel& source) {
  std::vector<const TModel*> models;
  if (const auto* stock = dynamic_cast<const TMSStock*>(&source)) {
    models.push_back(stock);
    for (int i = 0; i < stock->NumberOfGLMs(); ++i) models.push_back(&stock->GLM(i));
  } else if (dynamic_cast<const TLinearModel*>(&source) != nullptr) {
    for (const TModel* model = &source; model != nullptr; model = model->Next())
      models.push_back(model);
  }
  return models;
}

// The fit's estimate of the parameter whose column the member's column views, in the
// member column's transform (a stock's Ln(q) seen as q); Missing when it views none.
double EstimateOf(const TDataVector& column, const std::vector<const TModel*>& models) {
  const TDataVector* viewed = column.Source();
  if (viewed == nullptr) return Missing;
  for (const TModel* model : models) {
    for (int k = 0; k < model->Count(); ++k) {
      if (&model->Column(k) != viewed) continue;
      TVector value(1);
      value[0] = model->GetValue(k);
      Transform from = viewed->GetTransform();
      try {
        ConvertTransform(value, from, column.GetTransform());
      } catch (const EVector&) {
        return Missing;
      }
      return value[0];
    }
  }
  return Missing;
}

double Mean(const TVariateArray& values) {
  double sum = 0;
  int count = 0;
  for (const double x : values) {
    if (IsMissing(x)) continue;
    sum += x;
    ++count;
  }
  return count > 0 ? sum / count : Missing;
}

}  // namespace

std::vector<TSourceModelSummary> SummariseSourceModels(TKernelPDFList& list) {
  std::vector<TSourceModelSummary> summaries;
  for (int m = 0; m < list.ModelCount(); ++m) {
    const TKernelPDF& member = *list.Member(m);
    TSourceModelSummary summary;
    summary.Name = member.Name();
    summary.Rows = member.UsedRows();
    std::vector<const TModel*> models;
    if (const TModel* source = member.Source()) {
      summary.Source = source->Name();
      models = FittedModels(*source);
    }
    for (int i = 0; i < member.Count(); ++i) {
      const TVariateArray values = member.OwnValues(i);
      summary.Parameters.push_back({member.ParameterName(i), EstimateOf(member.Column(i), models),
                                    Mean(values), SampleQuantile(values, 0.05),
                                    SampleQuantile(values, 0.95)});
    }
    if (auto* stock = dynamic_cast<TMSStock*>(member.Source())) summary.Fit = StockFitAtEstimates(*stock);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace sarvenna

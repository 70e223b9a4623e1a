/*
 * Reads a workbook selection into the model of the selected entry, sending each import kind to
 * that model's own reader, and turns a failed import into the message to show. As checks the
 * model's dynamic type and throws EModel on a mismatch. ImportCatchEffort routes catch and effort
 * columns to a community or to a stock. A frequency-data kernel error saying the rows were clamped
 * into the parameters' bounds is returned as a notice rather than rethrown, and
 * ImportFailureMessage chooses between a failure's own text and kImportError.
 */
#include "ui/probability/SelectionImports.h"

#include <memory>

#include "probability/KernelPDFList.h"
#include "probability/WeightedNormalKernel.h"
#include "statistics/DataVectors.h"
#include "statistics/LinearModel.h"
#include "stock/Community.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {

const char* const kImportError =
    "Error importing from Excel: Check correct data range is selected on the active sheet";

namespace {

// A failed cast throws instead of returning null, so every caller below uses the reference
// directly.
template <typename T>
T& As(TModel& target) {
  auto* model = dynamic_cast<T*>(&target);
  if (!model) throw EModel("Model structure error");
  return *model;
}

void ImportCatchEffort(TModel& target, const TSheetRange& range, bool effort, bool catches) {
  // A community reads both kinds itself; anything that is neither a community nor a TMSStock makes
  // As throw EModel.
  if (auto* community = dynamic_cast<TSpAbModel*>(&target)) {
    community->ImportFromRange(range, effort, catches);
    return;
  }
  auto& stock = As<TMSStock>(target);
  // Effort columns shared with a community are the community's to read.
  if (effort && !stock.OwnsEffort()) return;
  stock.ImportColumns(range, effort, catches);
}

}  // namespace

std::string ImportSelection(TSelectionImport what, TModel& target, const TSheetRange& range) {
  switch (what) {
    case TSelectionImport::FrequencyData:
      try {
        As<TKernelPDF>(target).AddDataFromSheet(range);
      } catch (const EKernel& failure) {
        // The rows were read and clamped into the bounds: a notice, not a failure.
        if (std::string(failure.what()) == kFrequencyDataOutsideLimits) return failure.what();
        // Any other kernel refusal, and every non-kernel exception, propagates to the caller.
        throw;
      }
      break;
    case TSelectionImport::Catch:
      ImportCatchEffort(target, range, false, true);
      break;
    case TSelectionImport::Effort:
      ImportCatchEffort(target, range, true, false);
      break;
    case TSelectionImport::CatchEffort:
      ImportCatchEffort(target, range, true, true);
      break;
    case TSelectionImport::InterviewData:
      As<TStockAssessmentInterview>(target).ImportFromSpreadsheet(range);
      break;
    case TSelectionImport::IndexModel:
      // A community takes the whole range; a stock gets one column read into a new TDataVector,
      // whose ownership passes to AddIndex.
      if (auto* community = dynamic_cast<TSpAbModel*>(&target)) {
        community->ImportIndices(range);
      } else {
        auto column = std::make_unique<TDataVector>();
        column->ReadFromRange(range);
        As<TMSStock>(target).AddIndex(std::move(column));
      }
      break;
    case TSelectionImport::GLMData:
      As<TLinearModel>(target).ImportFromSheet(range);
      break;
    case TSelectionImport::ParameterGLMData:
      As<TKernelPDFList>(target).LoadParameterData(range);
      break;
    case TSelectionImport::SmoothingMatrix:
      As<TKernelPDF>(target).ImportSmoothing(range);
      break;
  }
  // Each case that returned no notice reports success as an empty string.
  return {};
}

std::string ImportFailureMessage(TSelectionImport what, const std::exception& failure) {
  const bool kernel = dynamic_cast<const EKernel*>(&failure) != nullptr;
  // Here only kernel errors keep their text: an EModel from As on a target that is not a
  // TKernelPDF gives kImportError, though for other kinds it would give "Model structure error".
  if (what == TSelectionImport::SmoothingMatrix) return kernel ? failure.what() : kImportError;
  const bool modelRefused = kernel || dynamic_cast<const EModel*>(&failure) ||
                            dynamic_cast<const EMSStock*>(&failure) ||
                            dynamic_cast<const ECommunity*>(&failure) ||
                            dynamic_cast<const ESpAbModel*>(&failure) ||
                            dynamic_cast<const EStockAssessmentInterview*>(&failure);
  // An exception of any other type, such as a standard library error, is treated as a wrong
  // selection and gets the generic message.
  return modelRefused ? failure.what() : kImportError;
}

}  // namespace sarvenna

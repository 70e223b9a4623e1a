#pragma once

#include <exception>
#include <string>

namespace sarvenna {

class TModel;
class TSheetRange;

// What the workbook selection is read as. Each goes through the reader of the model it
// fills; the selection layouts are those of the readers.
enum class TSelectionImport {
  FrequencyData,     // a probability model's rows, headers naming its parameters
  Catch,             // a stock's or community's gear catches
  Effort,            // their gear efforts
  CatchEffort,       // efforts, an optional total catch, then catches
  InterviewData,     // an interview's answers, one fisher a row
  IndexModel,        // a stock's survey index (one column), a community's (one per species)
  GLMData,           // a linear model's data columns named by their headers
  ParameterGLMData,  // a nested list's parameter data named by their headers
  SmoothingMatrix,   // a probability model's smoothing matrix, n x n numbers
};

// "Error importing from Excel: Check correct data range is selected on the active sheet".
extern const char* const kImportError;

// Reads range into target, the model of the selected entry, through target's own reader.
// A stock that shares its effort columns with its community reads no effort (nothing at
// all for Effort and CatchEffort). A target that is not a model of the import's kind
// raises EModel "Model structure error". Returns the notice of an import that succeeded
// with one (frequency data clamped into the parameters' bounds), else an empty text;
// other failures of the readers propagate.
std::string ImportSelection(TSelectionImport what, TModel& target, const TSheetRange& range);

// The message of a failed import: the reader's own when the model it reads into refused
// the data (for the smoothing matrix only the kernel's refusals), the import message
// otherwise.
std::string ImportFailureMessage(TSelectionImport what, const std::exception& failure);

}  // namespace sarvenna

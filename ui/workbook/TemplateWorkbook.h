#pragma once

#include <memory>
#include <vector>

#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// File name of the template workbook in the installation directory.
inline constexpr const char* TemplateWorkbookFileName = "Korvane Template.xlsx";

// The first sheets of a new assessment's workbook: example tables laid out as the imports
// read them, a bold header row above the values, and a short note to the right of each
// table saying what to select:
//   "Catch and Effort": effort per gear, the total catch, the catch per gear;
//   "Interviews": one fisher per row, name, time fishing, CPUE last year, unexploited CPUE
//     low and high, recovery period, current CPUE;
//   "Frequency Data": one parameter set per row, headers naming the parameters;
//   "Fishers' Cards": one fisher per row (one gear, one catch category): name, importance,
//     discount, effort and CPUE, the four limits, seventeen card letters, sixteen steps.
std::vector<std::unique_ptr<TWorkbookSheet>> TemplateSheets();

}  // namespace sarvenna

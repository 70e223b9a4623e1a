// Feeds arbitrary bytes to the .csv import of the workbook: the text becomes a sheet or is
// refused with an exception.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "sheets/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sarvenna::TWorkbook workbook;
  try {
    workbook.ImportCsv(std::string_view(reinterpret_cast<const char*>(data), size), "Input");
  } catch (const std::exception&) {
  }
  return 0;
}

// Feeds arbitrary bytes to the .xlsx reader: a workbook is read or refused with an
// exception, within the memory limit the fuzzer sets.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "sheets/XlsxFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    sarvenna::ReadXlsx(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  return 0;
}

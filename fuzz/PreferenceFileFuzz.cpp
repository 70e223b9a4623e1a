// Feeds arbitrary bytes to the preference-file reader. A file is either refused with an
// exception or read into a sample that saves and reads back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "preferences/SocietySample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarvenna;
  TSocietySample sample;
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    sample.LoadFromStream(in);
  } catch (const std::exception&) {
    return 0;
  }
  std::ostringstream first;
  sample.SaveToStream(first);
  TSocietySample reread;
  try {
    std::istringstream in(first.str());
    reread.LoadFromStream(in);
  } catch (const std::exception&) {
    std::abort();
  }
  std::ostringstream second;
  reread.SaveToStream(second);
  if (second.str() != first.str()) std::abort();
  return 0;
}

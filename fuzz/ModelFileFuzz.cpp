// Feeds arbitrary bytes to the model-file reader. A file is either refused with an
// exception or read into a document that saves and reads back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/ValueStream.h"

namespace {

std::string Saved(sarvenna::TOrvelCatchEffort& document) {
  std::ostringstream out;
  sarvenna::TWriter writer(out);
  document.SaveToStream(writer);
  writer.FlushBuffer();
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarvenna;
  TOrvelCatchEffort document;
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TReader reader(in);
    document.LoadFromStream(reader);
  } catch (const std::exception&) {
    return 0;
  }
  // What was accepted must save into a file that reads back the same.
  const std::string first = Saved(document);
  TOrvelCatchEffort reread;
  try {
    std::istringstream in(first);
    TReader reader(in);
    reread.LoadFromStream(reader);
  } catch (const std::exception&) {
    std::abort();
  }
  if (Saved(reread) != first) std::abort();
  return 0;
}

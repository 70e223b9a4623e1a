#include "ui/probability/DocumentSnapshot.h"

#include <sstream>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

std::string StoredBytes(TOrvelCatchEffort& document) {
  std::stringstream stream;
  TWriter writer(stream);
  document.SaveToStream(writer);
  writer.FlushBuffer();
  return stream.str();
}

}  // namespace

TDocumentSnapshot::TDocumentSnapshot(TOrvelCatchEffort& document)
    : document_(document), bytes_(StoredBytes(document)) {}

bool TDocumentSnapshot::Changed() const {
  return StoredBytes(document_) != bytes_;
}

bool TDocumentSnapshot::Restore() {
  // Unchanged: the objects stay, with what the file does not keep (a fit's objective).
  if (!Changed()) return false;
  std::stringstream stream(bytes_);
  TReader reader(stream);
  document_.LoadFromStream(reader);
  return true;
}

}  // namespace sarvenna

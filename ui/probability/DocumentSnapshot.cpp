#include "ui/probability/DocumentSnapshot.h"

#include "assessment/ModelFile.h"

namespace sarvenna {

TDocumentSnapshot::TDocumentSnapshot(TOrvelCatchEffort& document)
    : document_(document), bytes_(ModelFileBytes(document)) {}

bool TDocumentSnapshot::Changed() const {
  return ModelFileBytes(document_) != bytes_;
}

bool TDocumentSnapshot::Restore() {
  // Unchanged: the objects stay, with what the file does not keep (a fit's objective).
  if (!Changed()) return false;
  ReadModelFileBytes(document_, bytes_);
  return true;
}

}  // namespace sarvenna

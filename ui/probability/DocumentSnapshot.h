#pragma once

#include <string>

namespace sarvenna {

class TOrvelCatchEffort;

// The document as its file holds it, taken before an action that may fail part way, so
// that the action can put it back. Restoring replaces every model object of the document:
// whoever keeps pointers to them must let go (the screens rebuild their views).
class TDocumentSnapshot {
 public:
  explicit TDocumentSnapshot(TOrvelCatchEffort& document);

  // True when the document's stored state differs from the snapshot.
  bool Changed() const;
  // Puts the snapshot back when the document changed; true when it did.
  bool Restore();

 private:
  TOrvelCatchEffort& document_;
  std::string bytes_;
};

}  // namespace sarvenna

#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace sarvenna {

class TOrvelCatchEffort;

// The model screens a picture can be taken of without the probability models screen
// that opens them: "grid" (the catch-and-effort model's data in the data edit grid),
// "editor" (the model editor on that model) and "kernel" (the smoothing editor of that
// model's probability model). Null for another name or when the document has no
// catch-and-effort model. The document must outlive the screen.
std::unique_ptr<QWidget> CreateModelScreen(const QString& name, TOrvelCatchEffort& document);

}  // namespace sarvenna

/*
 * Keeps one process-wide sink in a function-local static. SetMessageSink swaps it, ShowMessage
 * forwards to it when one is set, and TMessageCapture installs a collecting sink for its own
 * lifetime.
 */
#include "numerics/Messages.h"

#include <utility>

namespace sarvenna {

namespace {

TMessageSink& CurrentSink() {
  static TMessageSink sink;
  return sink;
}

}  // namespace

TMessageSink SetMessageSink(TMessageSink sink) {
  return std::exchange(CurrentSink(), std::move(sink));
}

void ShowMessage(const std::string& message) {
  if (CurrentSink()) CurrentSink()(message);
}

TMessageCapture::TMessageCapture()
    : previous_(
          SetMessageSink([this](const std::string& message) { messages_.push_back(message); })) {}

TMessageCapture::~TMessageCapture() {
  SetMessageSink(std::move(previous_));
}

}  // namespace sarvenna

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sarvenna {

// Notices the core shows to the user without stopping the operation (for example the
// switch to fixed smoothing of a small kernel density). The application shows them in a
// message box, the command-line tool on standard error; without a sink they are dropped.
using TMessageSink = std::function<void(const std::string& message)>;

// Installs the sink for the whole process and returns the previous one.
TMessageSink SetMessageSink(TMessageSink sink);

// Passes a notice to the installed sink, if any.
void ShowMessage(const std::string& message);

// Collects every notice shown while it lives, then puts the previous sink back; for
// tests and for callers that report notices themselves.
class TMessageCapture {
 public:
  TMessageCapture();
  ~TMessageCapture();
  TMessageCapture(const TMessageCapture&) = delete;
  TMessageCapture& operator=(const TMessageCapture&) = delete;

  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
  TMessageSink previous_;
};

}  // namespace sarvenna

#pragma once

#include <stdexcept>
#include <string>

namespace sarvenna {

// Root of every exception the core raises. Each unit derives its own class (EVector,
// EKernel, EOrvel, ...) so that callers can tell where a failure came from; the message
// is the text shown to the user as it stands.
class ESarvenna : public std::runtime_error {
 public:
  explicit ESarvenna(const std::string& message) : std::runtime_error(message) {}
};

// Declares a unit's exception class in one line: SARVENNA_EXCEPTION(EVector);
#define SARVENNA_EXCEPTION(Name)                                                  \
  class Name : public ::sarvenna::ESarvenna {                                     \
   public:                                                                        \
    explicit Name(const std::string& message) : ::sarvenna::ESarvenna(message) {} \
  }

}  // namespace sarvenna

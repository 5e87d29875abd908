// Exception types. Misuse of a component raises EComponentError with the fixed text; a
// programming error raises EAssertionFailed ("Assertion failure" unless a text is given).
#pragma once

#include <stdexcept>
#include <string>

namespace kino {

class EComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EAssertionFailed : public std::logic_error {
 public:
  EAssertionFailed() : std::logic_error("Assertion failure") {}
  explicit EAssertionFailed(const std::string& text) : std::logic_error(text) {}
};

// Raises EAssertionFailed when the condition does not hold.
inline void Check(bool condition) {
  if (!condition) throw EAssertionFailed();
}

}  // namespace kino

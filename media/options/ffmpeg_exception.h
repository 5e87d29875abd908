// Exceptions of the option processing and the engine. Whatever opens a file or runs a task
// catches std::exception and reports the message.
#pragma once

#include <stdexcept>
#include <string>

namespace kino {

// Raised by the fatal-error routine (FatalError) with the text it also put into LastErrMsg.
class FFmpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by the option machinery where a failure is not reported by a code: a number or time
// that does not convert, a list that cannot grow.
class EOptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kino

// Base classes of the media components.
#pragma once

#include <string>

namespace kino {

// Anything that can be named as the sender of a log line or an event.
class TObject {
 public:
  virtual ~TObject() = default;
  virtual std::string ClassName() const = 0;
};

class TFFBaseComponent : public TObject {
 public:
  static constexpr int kDefaultTimeoutMs = 30000;

  const std::string& About() const { return FAbout; }
  void SetAbout(const std::string& value) { FAbout = value; }
  static std::string Version() { return "5.4b"; }
  // Milliseconds; 0 or less disables the matching interrupt rule.
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int ms) { FReadTimeout = ms; }
  int WriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(int ms) { FWriteTimeout = ms; }
  // The about text: the class name without its first letter, and the version. The application
  // shows it in a box; without one it is only returned.
  std::string AboutText() const;

 private:
  std::string FAbout;
  int FReadTimeout = kDefaultTimeoutMs;
  int FWriteTimeout = kDefaultTimeoutMs;
};

}  // namespace kino

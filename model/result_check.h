// Whether a finished task really produced what was asked: its outputs are read back with the
// decoder component and compared with what the built task promised (the kinds of streams it
// mapped, the length of its inputs or its -t). Shared by the window and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/decoder/custom_decoder.h"
#include "media/encoder/custom_encoder.h"

namespace kino::app {

// What one output file of a task should hold.
struct TResultExpectation {
  std::string FileName;
  std::int64_t Duration = -1;  // microseconds; -1: the length is not judged (LengthUnjudged)
  int VideoStreams = 0;
  int AudioStreams = 0;
  int SubtitleStreams = 0;
  std::string NotReadBack;     // why the output is not read at all; empty: it is
  std::string LengthUnjudged;  // why its length is not judged, when it is not
};

// What was read back.
struct TResultFacts {
  bool Opened = false;
  std::string OpenError;
  std::int64_t Duration = -1;  // microseconds, -1 when it could not be measured
  int VideoStreams = 0;
  int AudioStreams = 0;
  int SubtitleStreams = 0;
};

enum class TResultState { Ok, Failed, Unchecked };

struct TResultCheck {
  TResultState State = TResultState::Ok;
  // Failed: why, e.g. "Output is 12.3 s long, expected 60.0 s"; Unchecked: what could not be
  // judged, e.g. "The length depends on -shortest".
  std::string Reason;
  bool Failed() const { return State == TResultState::Failed; }
};

// "ok", "failed", "unchecked".
const char* ResultWord(TResultState state);

// The expectations of every output of a built task that has not run yet (its output contexts
// are still open then); call it right after building the task.
std::vector<TResultExpectation> ExpectResults(const TCustomEncoder& encoder, int task);
// The allowed shortfall of an output expected to last `expected` microseconds: 1 s or 2 %.
std::int64_t LengthTolerance(std::int64_t expected);
TResultCheck CompareResult(const TResultExpectation& expected, const TResultFacts& facts);
// Reads the output back with the decoder (its libraries loaded) and compares; the file is closed
// again afterwards. A length the container does not tell (or only guesses from the bit rate) is
// measured from its packets' times.
TResultCheck CheckResult(const TResultExpectation& expected, TCustomDecoder& decoder);
// Every output of a task: the first failure, else the first output not checked, else ok.
TResultCheck CheckResults(const std::vector<TResultExpectation>& expected, TCustomDecoder& decoder);

}  // namespace kino::app

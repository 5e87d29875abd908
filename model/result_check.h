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
  bool Checkable = false;      // a local file its muxer writes itself
  std::int64_t Duration = -1;  // microseconds; -1: the length is not judged
  int VideoStreams = 0;
  int AudioStreams = 0;
  int SubtitleStreams = 0;
};

// What was read back.
struct TResultFacts {
  bool Opened = false;
  std::string OpenError;
  std::int64_t Duration = -1;  // microseconds, -1 when the file does not tell
  int VideoStreams = 0;
  int AudioStreams = 0;
  int SubtitleStreams = 0;
};

struct TResultCheck {
  bool Ok = true;
  std::string Reason;  // why not, e.g. "Output is 12.3 s long, expected 60.0 s"
};

// The expectations of every output of a built task that has not run yet (its output contexts
// are still open then); call it right after building the task.
std::vector<TResultExpectation> ExpectResults(const TCustomEncoder& encoder, int task);
// The allowed shortfall of an output expected to last `expected` microseconds: 1 s or 2 %.
std::int64_t LengthTolerance(std::int64_t expected);
TResultCheck CompareResult(const TResultExpectation& expected, const TResultFacts& facts);
// Reads the output back with the decoder (its libraries loaded) and compares; the file is closed
// again afterwards.
TResultCheck CheckResult(const TResultExpectation& expected, TCustomDecoder& decoder);
// Every output of a task; the first failure wins.
TResultCheck CheckResults(const std::vector<TResultExpectation>& expected,
                          TCustomDecoder& decoder);

}  // namespace kino::app

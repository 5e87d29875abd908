// The command line's reading back of finished outputs: what each task promised is noted when it
// is built, and checked when it finishes (main thread).
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "model/result_check.h"
#include "media/decoder/custom_decoder.h"
#include "media/encoder/custom_encoder.h"

namespace kino::cli {

class TResultVerifier {
 public:
  explicit TResultVerifier(bool enabled) : FEnabled(enabled) {}
  // After the encoder has loaded its libraries.
  bool LoadAVLib(const std::string& folder);
  // Right after the task is built, before the run.
  void Expect(const TCustomEncoder& encoder, int task);
  // The result of a task that finished; none when the check is off or the task did not finish.
  std::optional<app::TResultCheck> Verify(const TTerminateInfo& info);

 private:
  bool FEnabled;
  TCustomDecoder FDecoder;
  std::map<int, std::vector<app::TResultExpectation>> FExpected;
};

}  // namespace kino::cli

#include "cli/result_verify.h"

namespace kino::cli {

bool TResultVerifier::LoadAVLib(const std::string& folder) {
  return !FEnabled || FDecoder.LoadAVLib(folder);
}

void TResultVerifier::Expect(const TCustomEncoder& encoder, int task) {
  if (FEnabled) FExpected[task] = app::ExpectResults(encoder, task);
}

std::optional<app::TResultCheck> TResultVerifier::Verify(const TTerminateInfo& info) {
  if (!FEnabled || !info.Finished || info.Exception) return std::nullopt;
  const auto expected = FExpected.find(info.TaskIndex);
  if (expected == FExpected.end()) return std::nullopt;
  return app::CheckResults(expected->second, FDecoder);
}

}  // namespace kino::cli

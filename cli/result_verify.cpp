#include "cli/result_verify.h"

namespace kino::cli {

bool TResultVerifier::LoadAVLib(const std::string& folder) {
  return !FEnabled || FDecoder.LoadAVLib(folder);
}

void TResultVerifier::Expect(const TCustomEncoder& encoder, int task) {
  if (FEnabled) FExpected[task] = app::ExpectResults(encoder, task);
}

std::optional<app::TResultCheck> TResultVerifier::Verify(const TTerminateInfo& info) {
  // Taken out: a long batch would keep every task's expectations to its end.
  auto expected = FExpected.extract(info.TaskIndex);
  if (!FEnabled || !info.Finished || info.Exception || expected.empty()) return std::nullopt;
  return app::CheckResults(expected.mapped(), FDecoder);
}

}  // namespace kino::cli

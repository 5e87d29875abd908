#include "cli/disk_pause.h"

#include <thread>

#include "media/support/local_file.h"

namespace kino::cli {

// Files: those there already, and those a waiting task will make.
void TDiskPause::Watch(const std::string& output) {
  if (RegularOrNewLocalFile(output)) FGuard.Watch(output);
}

bool TDiskPause::Due() {
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastPoll < std::chrono::seconds(1)) return false;
  FLastPoll = now;
  return true;
}

void TDiskPause::Report(app::TDiskSpaceGuard::TChange change) {
  if (change != app::TDiskSpaceGuard::dsNone)
    FView.DiskSpace(change == app::TDiskSpaceGuard::dsLow, FGuard.Message());
}

void TDiskPause::Check(TCustomEncoder& encoder) {
  if (!Due()) return;
  const auto change = FGuard.Poll();
  if (change == app::TDiskSpaceGuard::dsLow) encoder.Pause();
  if (change == app::TDiskSpaceGuard::dsBack) encoder.Resume();
  Report(change);
}

void TDiskPause::HoldWhileLow(const std::function<bool()>& stopping) {
  if (!Due()) return;
  Report(FGuard.Poll());
  while (FGuard.Low() && !stopping()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (Due()) Report(FGuard.Poll());
  }
}

}  // namespace kino::cli

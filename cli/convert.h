// Converting the jobs of a command line through the encoder component.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/disk_pause.h"
#include "cli/job_args.h"
#include "cli/progress_view.h"
#include "media/encoder/encoder_types.h"

namespace kino::cli {

struct TConvertSettings {
  int threads = 1;  // 0: every task in the main thread
  TThreadPriority priority = tpNormal;
  TViewMode view = TViewMode::Plain;
  std::string logLevel = "warning";
  std::string logFile;
  bool overwrite = false;  // existing output files may be replaced
  bool verify = true;  // read every finished output back (result_verify.h)
  std::string stateFile;  // the batch's journal (batch_state.h); empty: none
  std::int64_t minFree = app::kAutoMinFree;  // the disk-space reserve (disk_pause.h); 0: none
  std::chrono::seconds minFreeWait = kDefaultMinFreeWait;  // 0: wait for ever
  std::string captionsFile;  // drawn onto every output video (caption_burn.h); empty: none
};

// Runs every job and returns the exit code: 0 when every task finished, 1 when one could not
// be built, failed or was stopped. Ctrl-C stops gracefully (outputs are finished properly);
// a second Ctrl-C ends the process at once.
int ConvertJobs(const std::vector<TJob>& jobs, const TConvertSettings& settings,
                std::ostream& out, std::ostream& err);

}  // namespace kino::cli

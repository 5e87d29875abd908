// The output options dialog's size line: the expected size of the chosen bit rates over the
// clip, or with "Target Size (MB)" the rates that fill the target or why it cannot hold the clip.
#pragma once

#include <cstdint>
#include <string>

#include "model/output_settings.h"
#include "model/size_budget.h"

namespace kino::app {

// What the dialog knows of the source's timing and sound besides TSourceFacts.
struct TSourceTiming {
  std::int64_t Duration = -1;  // microseconds; -1 unknown
  double FrameRate = 0;        // 0 unknown
  bool HasAudio = false;
  int AudioChannels = 2;
};

// The muxer a format of kFormats writes with.
std::string FormatMuxer(int format);
// The output as the budget sees it: the clip's length, the picture the settings give it.
TFitSource FitSourceOf(const TOutputSettings& s, const TSourceFacts& src,
                       const TSourceTiming& timing, const TClipRange& clip);

struct TSizeEstimate {
  std::int64_t Bytes = -1;  // expected size; -1 unknown
  TBudget Budget;           // with a target: the rates that fit it
  std::string Refusal;      // with a target: why it cannot be done; empty: it can
  std::string Text;         // the line the dialog shows
};

TSizeEstimate EstimateOutput(const TOutputSettings& s, const TSourceFacts& src,
                             const TSourceTiming& timing, const TClipRange& clip);
// The settings with the bit rates the target leaves (kbit/s, as the dialog's edits hold them);
// unchanged without a target or when it cannot be done.
TOutputSettings WithFittedRates(const TOutputSettings& s, const TSizeEstimate& estimate);

}  // namespace kino::app

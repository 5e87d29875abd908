// The key frames of one stream of a file, from a pass over its packets (read, not decoded) on
// its own demuxer context and thread: which picture a seek toward a time lands on. A damaged
// file may flag the wrong packets; the index only tells where decoding would start, never which
// picture a time shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "media/support/ffmpeg.h"

namespace kino {

// Where the pass reads: the file, its forced format ("" to probe), the stream, and how its
// stamps become microseconds from the stream's start (the decoder's picture times).
struct TKeyFrameSource {
  std::string fileName;
  std::string format;
  int stream = -1;
  AVRational timeBase{1, 1000000};
  std::int64_t startTime = AV_NOPTS_VALUE;
};

class TKeyFrameIndex {
 public:
  TKeyFrameIndex() = default;
  ~TKeyFrameIndex() { Stop(); }
  TKeyFrameIndex(const TKeyFrameIndex&) = delete;
  TKeyFrameIndex& operator=(const TKeyFrameIndex&) = delete;

  // Starts the pass in the background; only local files are read (a second connection to a
  // stream or device could take what the decoder reads).
  void Start(const TKeyFrameSource& source);
  // Ends the pass early (at the next packet) and waits for it.
  void Stop();
  // The pass has read the whole stream; until then nothing is known.
  bool Ready() const { return FReady.load(std::memory_order_acquire); }
  // The last key frame at or before t (microseconds), AV_NOPTS_VALUE when there is none or the
  // index is not ready.
  std::int64_t KeyAtOrBefore(std::int64_t t) const;
  std::size_t Count() const { return Ready() ? FKeys.size() : 0; }

  // The pass itself: the key frame times, sorted; empty when the file cannot be read.
  static std::vector<std::int64_t> Scan(const TKeyFrameSource& source, const std::atomic<bool>& stop);

 private:
  std::vector<std::int64_t> FKeys;
  std::atomic<bool> FReady{false};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace kino

// Scrubbing a long-GOP file as a hand drags the options dialog's slider: drags of 20 moves at
// 60 Hz between random positions, each move handed to the frame scrubber as the dialog hands it
// (one slider step a picture; one step either way is the next or previous picture). Times, from
// the last move, how long the picture of that position takes to be delivered ready to paint, and
// prints median, p90 and worst over the drags. Every last picture is checked against a linear
// decode.
//
//   bench/make_bench_media.sh && build/bin/scrub_bench [file] [drags]
//
// The default file is build/bench-media/720p_h264_gop250.mp4 (1280x720, 25 fps, a key frame
// every 250 pictures, 500 pictures).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/decoder/frame_scrubber.h"
#include "media/support/loader.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

std::size_t HashOf(const kino::TBitmap& bitmap) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bitmap.Bits()), bitmap.ByteSize()));
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * (values.size() - 1) + 0.5))];
}

double ProcessorMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// What the scrubber delivered last, and when.
class Sink {
 public:
  kino::TFrameScrubber::TDeliver Deliver() {
    return [this](const kino::TScrubPicture& picture) {
      std::lock_guard lock(mutex_);
      last_ = picture;
      at_ = Clock::now();
      changed_.notify_all();
    };
  }
  std::pair<kino::TScrubPicture, Clock::time_point> WaitFor(std::uint64_t request) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return last_.request >= request; }))
      Die("no picture for move " + std::to_string(request));
    return {last_, at_};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  kino::TScrubPicture last_;
  Clock::time_point at_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : KINORAMA_BENCH_MEDIA "/720p_h264_gop250.mp4";
  const int drags = argc > 2 ? std::atoi(argv[2]) : 40;
  kino::TFFDecoder linear;
  if (!linear.LoadAVLib(kino::DefaultLibraryFolder())) Die(linear.LastErrMsg());
  if (!linear.LoadFile(file)) Die(file + ": " + linear.LastErrMsg());
  std::map<std::int64_t, std::size_t> pictures;
  kino::TBitmap bitmap;
  while (linear.Decode(-1) && linear.CopyToBitmap(bitmap)) pictures[linear.FrameInfo().PTS] = HashOf(bitmap);
  if (pictures.size() < 2) Die(file + ": too few pictures");
  linear.CloseFile();

  kino::TFFDecoder decoder;
  if (!decoder.LoadFile(file) || !decoder.Decode(-1)) Die(file + ": " + decoder.LastErrMsg());
  const std::int64_t duration = decoder.FileStreamInfo().Duration;
  const int steps = static_cast<int>(pictures.size());
  // The dialog's slider: one step a picture, the last step showing the last picture.
  const auto time = [&](int position) {
    return std::llround(std::min(position, steps - 1) * double(duration) / steps);
  };
  Sink sink;
  kino::TFrameScrubber scrubber(decoder, sink.Deliver());
  while (!scrubber.KeyFrames().Ready()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::mt19937 random(7);
  std::uniform_int_distribution<int> place(0, steps);
  std::vector<double> waits;
  int position = 0;
  const double startMs = ProcessorMs();
  for (int d = 0; d < drags; ++d) {
    const int from = position, to = place(random);
    constexpr int kMoves = 20;
    constexpr auto kMoveTime = std::chrono::microseconds(16667);
    const Clock::time_point start = Clock::now();
    std::uint64_t last = 0;
    Clock::time_point lastMove = start;
    for (int m = 1; m <= kMoves; ++m) {
      std::this_thread::sleep_until(start + (m - 1) * kMoveTime);
      const int next = from + (to - from) * m / kMoves;
      if (next == position && last) continue;
      const kino::TScrubMove move = next == position + 1   ? kino::TScrubMove::Next
                                    : next == position - 1 ? kino::TScrubMove::Previous
                                                           : kino::TScrubMove::To;
      last = scrubber.Request(move, time(next));
      lastMove = Clock::now();
      position = next;
    }
    const auto [picture, at] = sink.WaitFor(last);
    waits.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(at - lastMove).count()));
    const auto want = pictures.lower_bound(time(to));
    const auto expected = want == pictures.end() ? std::prev(pictures.end()) : want;
    if (picture.request != last || picture.info.PTS != expected->first ||
        HashOf(*picture.bitmap) != expected->second)
      Die("wrong picture after the drag to " + std::to_string(to));
    if (std::getenv("BENCH_VERBOSE"))
      std::printf("%d -> %d: %.1f ms\n", from, to, waits.back());
  }
  std::printf("picture of the last position delivered after: median %.1f ms, p90 %.1f ms, worst "
              "%.1f ms (%d drags of 20 moves at 60 Hz; %zu key frames; %d moves stopped, %d taken "
              "over; processor %.0f ms a drag)\n",
              Percentile(waits, 0.5), Percentile(waits, 0.9),
              *std::max_element(waits.begin(), waits.end()), drags, scrubber.KeyFrames().Count(),
              scrubber.Stopped(), scrubber.TakenOver(), (ProcessorMs() - startMs) / drags);
  return 0;
}

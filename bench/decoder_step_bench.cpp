// Frame stepping on a long-GOP H.264 file: the time of DecodePreviousFrame from random pictures
// and through a whole GOP, and of a seek plus decode to an exact picture at a random time; once
// with the decoder's default picture cache and once without. Prints median, mean and worst.
//
//   bench/make_bench_media.sh && build/bin/decoder_step_bench [file] [samples]
//
// The default file is build/bench-media/720p_h264_gop250.mp4 (1280x720, 25 fps, a key frame
// every 250 pictures, 500 pictures). Every result (time and pixels) is checked against a linear
// decode.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "media/decoder/decoder_tool.h"
#include "media/decoder/ff_decoder.h"
#include "media/support/loader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
  std::printf("%-34s n=%zu  median %8.1f ms  mean %8.1f ms  worst %8.1f ms\n", name, ms.size(), median,
              mean, ms.back());
}

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

struct Picture {
  std::int64_t pts;
  std::size_t hash;
  bool key;
  bool operator==(const Picture& o) const { return pts == o.pts && hash == o.hash; }
};

Picture Current(const kino::TFFDecoder& d) {
  const kino::TFrameInfo f = d.FrameInfo();
  const std::string_view bytes(reinterpret_cast<const char*>(f.Buffer), f.Ready ? f.Size : 0);
  return {f.PTS, std::hash<std::string_view>{}(bytes), f.IsKeyFrame};
}

void Expect(const kino::TFFDecoder& d, const Picture& want, const std::string& what) {
  if (!(Current(d) == want)) Die("wrong picture " + what);
}

// Random steps back and random exact pictures, then the walk back through the last GOP. A
// negative cacheFrames keeps the default.
void Run(const std::string& file, const std::vector<Picture>& pictures, int samples, const char* label,
         int cacheFrames) {
  kino::TFFDecoder d;
  if (cacheFrames >= 0) d.SetPictureCacheFrames(cacheFrames);
  if (!d.LoadFile(file)) Die(file + ": " + d.LastErrMsg());
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> pick(1, pictures.size() - 1);
  std::vector<double> previous, exact, walk;
  for (int i = 0; i < samples; ++i) {
    const size_t n = pick(random);
    if (!kino::DecodeFrameAt(d, pictures[n].pts)) Die("cannot reach picture " + std::to_string(n));
    auto t0 = Clock::now();
    if (!d.DecodePreviousFrame(-1)) Die(d.LastErrMsg());
    previous.push_back(Ms(Clock::now() - t0));
    Expect(d, pictures[n - 1], "before " + std::to_string(n));

    const size_t m = pick(random);
    t0 = Clock::now();
    if (!kino::DecodeFrameAt(d, pictures[m].pts)) Die(d.LastErrMsg());
    exact.push_back(Ms(Clock::now() - t0));
    Expect(d, pictures[m], "at " + std::to_string(m));
  }
  const size_t last = pictures.size() - 1;
  size_t key = last;
  while (key > 0 && !pictures[key].key) --key;
  if (!kino::DecodeFrameAt(d, pictures[last].pts)) Die("cannot reach the last picture");
  for (size_t n = last; n > key; --n) {
    const auto t0 = Clock::now();
    if (!d.DecodePreviousFrame(-1)) Die(d.LastErrMsg());
    walk.push_back(Ms(Clock::now() - t0));
    Expect(d, pictures[n - 1], "before " + std::to_string(n) + " in the walk");
  }
  std::printf("%s:\n", label);
  Report("  DecodePreviousFrame after a seek", previous);
  Report("  DecodePreviousFrame through a GOP", walk);
  Report("  seek + decode to an exact picture", exact);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : KINORAMA_BENCH_MEDIA "/720p_h264_gop250.mp4";
  const int samples = argc > 2 ? std::atoi(argv[2]) : 40;
  kino::TFFDecoder linear;
  if (!linear.LoadAVLib(kino::DefaultLibraryFolder())) Die(linear.LastErrMsg());
  if (!linear.LoadFile(file)) Die(file + ": " + linear.LastErrMsg());
  linear.SetPictureCacheFrames(0);
  std::vector<Picture> pictures;
  const auto start = Clock::now();
  while (linear.Decode(-1)) pictures.push_back(Current(linear));
  std::printf("%s: %zu pictures, linear decode %.1f ms per picture\n", file.c_str(), pictures.size(),
              Ms(Clock::now() - start) / std::max<size_t>(1, pictures.size()));
  if (pictures.size() < 2) Die("no pictures");
  Run(file, pictures, samples, "default picture cache", -1);
  Run(file, pictures, samples, "no picture cache", 0);
  return 0;
}

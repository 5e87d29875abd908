// Frame stepping on a long-GOP H.264 file: the time of DecodePreviousFrame from random pictures,
// and of a seek plus decode to an exact picture at a random time. Prints median, mean and worst.
//
//   bench/make_bench_media.sh && build/bin/decoder_step_bench [file] [samples]
//
// The default file is build/bench-media/720p_h264_gop250.mp4 (1280x720, 25 fps, a key frame
// every 250 pictures, 500 pictures). Every result is checked against a linear decode.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : KINORAMA_BENCH_MEDIA "/720p_h264_gop250.mp4";
  const int samples = argc > 2 ? std::atoi(argv[2]) : 40;
  kino::TFFDecoder linear, d;
  if (!d.LoadAVLib(kino::DefaultLibraryFolder())) Die(d.LastErrMsg());
  if (!linear.LoadFile(file) || !d.LoadFile(file)) Die(file + ": " + linear.LastErrMsg());

  std::vector<std::int64_t> times;
  const auto start = Clock::now();
  while (linear.Decode(-1)) times.push_back(linear.FrameInfo().PTS);
  std::printf("%s: %zu pictures, linear decode %.1f ms per picture\n", file.c_str(), times.size(),
              Ms(Clock::now() - start) / std::max<size_t>(1, times.size()));
  if (times.size() < 2) Die("no pictures");

  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> pick(1, times.size() - 1);
  std::vector<double> previous, exact;
  for (int i = 0; i < samples; ++i) {
    const size_t n = pick(random);
    if (!kino::DecodeFrameAt(d, times[n])) Die("cannot reach picture " + std::to_string(n));
    auto t0 = Clock::now();
    if (!d.DecodePreviousFrame(-1)) Die(d.LastErrMsg());
    previous.push_back(Ms(Clock::now() - t0));
    if (d.FrameInfo().PTS != times[n - 1]) Die("wrong picture before " + std::to_string(n));

    const size_t m = pick(random);
    t0 = Clock::now();
    if (!kino::DecodeFrameAt(d, times[m])) Die(d.LastErrMsg());
    exact.push_back(Ms(Clock::now() - t0));
    if (d.FrameInfo().PTS != times[m]) Die("wrong picture at " + std::to_string(m));
  }
  Report("DecodePreviousFrame", previous);
  Report("seek + decode to an exact picture", exact);
  return 0;
}

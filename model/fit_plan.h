// How an output is fitted into a size: which encoders take two passes and what holds them back
// on a source that needs less than the target, the option words of each encode, and the
// verdict on what came out. Shared by the window's runner and the command line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kino::app {

struct TFitEncoder {
  bool TwoPass = false;  // the encoder reads the statistics of a first pass
  // Words that stop the encoder from spending bits beyond a good picture, so that a still
  // slide comes out smaller than the target instead of inflated to it; empty: none known.
  std::string QualityCap;
};

// By the encoder's name ("libx264", "mpeg4", "libvpx", ...); unknown encoders get one capped pass.
TFitEncoder FitEncoderOf(const std::string& encoderName);

enum class TFitPass { Single, First, Second };

// A first pass writes its pictures nowhere: only its statistics count.
inline constexpr const char* kFirstPassOutput = "/dev/null";

// The words appended to an output's options for one encode at these rates (bits per second;
// a rate of 0 leaves that stream alone). Two-pass encodes share logPrefix; a first pass also
// names the null muxer, for kFirstPassOutput.
std::string FitOptions(const TFitEncoder& encoder, std::int64_t videoRate, std::int64_t audioRate,
                       TFitPass pass, const std::string& logPrefix);

// From the first-pass statistics of the MPEG-video encoders (one "in:… q:… itex:… ptex:… mv:…
// misc:… hbits:…;" entry per picture): the fewest bits a second pass can spend, every picture at
// the coarsest quantiser; -1 when the text is no such log. The 5.1 libraries crash when a
// second pass is asked for less, so such a pass is not run.
std::int64_t FewestSecondPassBits(const std::string& log, int coarsestQuantiser = 31);
std::int64_t FewestSecondPassBits(std::istream& log, int coarsestQuantiser = 31);
// Whether the first pass left statistics in logFolder (libvpx at the realtime deadline leaves
// none) that allow a second pass at this rate over length microseconds (see
// FewestSecondPassBits); when they do not, one capped pass is run instead.
bool SecondPassPossible(const std::string& logFolder, std::int64_t videoRate, std::int64_t length);

enum class TFitVerdictKind { Fits, TryAgain, TooLarge };

struct TFitVerdict {
  TFitVerdictKind Kind = TFitVerdictKind::Fits;
  // "7.6 MB of 8.0 MB", or for TooLarge "The output is 0.4 MB larger than the target (8.4 MB
  // of 8.0 MB)".
  std::string Text;
};

// What to do with an output of actualBytes after the given try (1: the first; one more is
// allowed when it is too large).
TFitVerdict JudgeFit(std::int64_t actualBytes, std::int64_t target, int attempt);

}  // namespace kino::app

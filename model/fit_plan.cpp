/*
 * Plans the encodes that fit an output into a target size and judges what they produce.
 * FitEncoderOf looks an encoder up in kEncoders. FitOptions then builds the option words of each
 * pass from that entry and the planned rates. After a first pass, SecondPassPossible reads its
 * .log statistics through FewestSecondPassBits to decide whether a second pass can reach the rate.
 * JudgeFit compares the finished size with the target and allows one retry.
 */
#include "model/fit_plan.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

#include "model/filter_graph_text.h"
#include "model/size_budget.h"

namespace kino::app {
namespace {

struct TEncoderRow {
  std::string_view Name;
  bool TwoPass;
  std::string_view QualityCap;
};

// The quality caps are each encoder's quantiser floor at a picture that looks clean.
constexpr std::array<TEncoderRow, 10> kEncoders = {{
    {"libx264", true, "-qmin 20"},
    {"mpeg4", true, "-qmin 3"},
    {"libxvid", true, "-qmin 3"},
    {"msmpeg4", true, "-qmin 3"},
    {"mpeg1video", true, "-qmin 3"},
    {"mpeg2video", true, "-qmin 3"},
    {"wmv2", true, "-qmin 3"},
    {"flv", true, "-qmin 3"},
    {"libvpx", true, "-qmin 10"},
    {"libvpx-vp9", true, "-qmin 10"},
}};

std::string Rate(std::int64_t bitsPerSecond) { return std::to_string(bitsPerSecond); }

}  // namespace

TFitEncoder FitEncoderOf(const std::string& encoderName) {
  for (const TEncoderRow& row : kEncoders)
    if (row.Name == encoderName) return {row.TwoPass, std::string(row.QualityCap)};
  return {};
}

std::string FitOptions(const TFitEncoder& encoder, std::int64_t videoRate, std::int64_t audioRate,
                       TFitPass pass, const std::string& logPrefix) {
  std::string words;
  if (audioRate > 0) words += " -b:a " + Rate(audioRate);
  // Without a video rate only the audio words are returned, so the cap and the pass words come
  // only with video.
  if (videoRate <= 0) return words;
  words += " -b:v " + Rate(videoRate);
  // One pass has no statistics to spread the bits with: a buffer of one second holds it to the
  // rate instead.
  if (pass == TFitPass::Single) words += " -maxrate " + Rate(videoRate) + " -bufsize " + Rate(videoRate);
  if (!encoder.QualityCap.empty()) words += " " + encoder.QualityCap;
  // For example, a first pass at 800,000 with libx264 gives " -b:v 800000 -qmin 20 -pass 1
  // -passlogfile "<prefix>" -f null".
  if (pass != TFitPass::Single)
    words += std::string(" -pass ") + (pass == TFitPass::First ? "1" : "2") + " -passlogfile \"" +
             QuotedOptionText(logPrefix) + "\"";
  if (pass == TFitPass::First) words += " -f null";  // written to kFirstPassOutput
  return words;
}

std::int64_t FewestSecondPassBits(const std::string& log, int coarsestQuantiser) {
  std::istringstream entries(log);
  return FewestSecondPassBits(entries, coarsestQuantiser);
}

std::int64_t FewestSecondPassBits(std::istream& entries, int coarsestQuantiser) {
  constexpr double kLambdaPerQuantiser = 118;  // FF_QP2LAMBDA
  std::string entry;
  double bits = 0;
  bool any = false;
  // Each ';'-terminated entry is split into name:value words; a word without a colon is ignored
  // and a blank entry is skipped.
  while (std::getline(entries, entry, ';')) {
    std::map<std::string, double> field;
    std::istringstream words(entry);
    for (std::string word; words >> word;)
      if (const size_t colon = word.find(':'); colon != std::string::npos)
        field[word.substr(0, colon)] = std::atof(word.c_str() + colon + 1);
    if (field.empty()) continue;
    if (!field.count("q") || !field.count("itex") || !field.count("ptex")) return -1;
    // The log's q is a lambda, and dividing by 118 gives the quantiser, e.g. 354 gives 3.
    const double quantiser = field["q"] / kLambdaPerQuantiser;
    // Texture bits shrink with the quantiser; motion vectors and headers do not.
    bits += (field["itex"] + field["ptex"]) * quantiser / coarsestQuantiser + field["mv"] +
            field["misc"] + field["hbits"];
    any = true;
  }
  // The sum is truncated; a log with no entry gives -1.
  return any ? static_cast<std::int64_t>(bits) : -1;
}

bool SecondPassPossible(const std::string& logFolder, std::int64_t videoRate, std::int64_t length) {
  std::error_code error;
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator(logFolder, error)) {
    // Only the statistics: x264's .mbtree beside them is binary, gigabytes for a long film.
    if (entry.path().extension() != ".log") continue;
    std::ifstream file(entry.path());
    // An empty statistics file means the first pass wrote nothing usable, so no second pass is
    // run.
    if (file.peek() == std::ifstream::traits_type::eof()) return false;
    any = true;
    const std::int64_t fewest = FewestSecondPassBits(file);
    // Bits per second × microseconds / 1e6 gives the budget in bits, e.g. 500,000 over 10 s is
    // 5,000,000 bits; this refuses any log whose fewest bits exceed about 4,545,454, because a 10
    // % margin is required.
    const double budgetBits = static_cast<double>(videoRate) * static_cast<double>(length) / 1e6;
    if (fewest >= 0 && budgetBits < static_cast<double>(fewest) * 1.1) return false;
  }
  // No .log file, or a failure to read the folder, means one pass only.
  return any && !error;
}

TFitVerdict JudgeFit(std::int64_t actualBytes, std::int64_t target, int attempt) {
  const std::string against = SizeAgainstTarget(actualBytes, target);
  if (actualBytes <= target) return {TFitVerdictKind::Fits, against};
  // The first try that comes out too large gets TryAgain; from the second try on it is TooLarge.
  if (attempt < 2) return {TFitVerdictKind::TryAgain, against};
  // Rounded up: an excess is never shown as "0.0 MB".
  const std::int64_t step = kMegabyte / 10;
  // The excess is rounded up to whole tenth-of-megabyte steps, so even one byte over becomes one
  // full step.
  const std::int64_t excess = (actualBytes - target + step - 1) / step * step;
  return {TFitVerdictKind::TooLarge, "The output is " + MegabyteText(excess) +
                                         " larger than the target (" + against + ")"};
}

}  // namespace kino::app

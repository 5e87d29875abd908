// -target: a disc or camcorder format configured in one option.
#include <cmath>
#include <cstring>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// kNormPrefixes is searched in order and the first matching prefix is stripped from the target
// name.
struct TNormPrefix {
  const char* prefix;
  TTargetNorm norm;
};
constexpr TNormPrefix kNormPrefixes[] = {
    {"pal-", TTargetNorm::PAL}, {"ntsc-", TTargetNorm::NTSC}, {"film-", TTargetNorm::FILM}};

const char* FrameRateOf(TTargetNorm norm) {
  switch (norm) {
    case TTargetNorm::PAL: return "25";
    case TTargetNorm::NTSC: return "30000/1001";
    // FILM and Unknown both get the film rate.
    default: return "24000/1001";
  }
}

// A setting of the target: an option of this file, or an entry of the file group's codec or
// format dictionary.
struct TSetting {
  // kind chooses the destination in ApplyTargetSettings: parsed as an option, or set in the
  // group's codec or format dictionary.
  enum Kind { Option, Codec, Format } kind;
  std::string name;
  std::string value;
};

// Unknown target names give an empty list, which opt_target uses to refuse them; PAL gets a GOP of
// 15, NTSC and FILM 18, so "pal-dvd" gives 720x576 at 25 with g 15.
std::vector<TSetting> TargetSettings(const std::string& target, TTargetNorm norm) {
  const bool pal = norm == TTargetNorm::PAL;
  const std::string rate = FrameRateOf(norm);
  const std::string gop = pal ? "15" : "18";
  using S = TSetting;
  if (target == "vcd")
    return {{S::Option, "c:v", "mpeg1video"}, {S::Option, "c:a", "mp2"},
            {S::Option, "f", "vcd"},          {S::Option, "s", pal ? "352x288" : "352x240"},
            {S::Option, "r", rate},           {S::Codec, "g", gop},
            {S::Codec, "b:v", "1150000"},     {S::Codec, "maxrate", "1150000"},
            {S::Codec, "minrate", "1150000"}, {S::Codec, "bufsize", "327680"},
            {S::Codec, "b:a", "224000"},      {S::Option, "ar", "44100"},
            {S::Option, "ac", "2"},           {S::Format, "packetsize", "2324"},
            {S::Format, "muxrate", "1411200"}};
  if (target == "svcd")
    return {{S::Option, "c:v", "mpeg2video"}, {S::Option, "c:a", "mp2"},
            {S::Option, "f", "svcd"},         {S::Option, "s", pal ? "480x576" : "480x480"},
            {S::Option, "r", rate},           {S::Option, "pix_fmt", "yuv420p"},
            {S::Codec, "g", gop},             {S::Codec, "b:v", "2040000"},
            {S::Codec, "maxrate", "2516000"}, {S::Codec, "minrate", "0"},
            {S::Codec, "bufsize", "1835008"}, {S::Codec, "scan_offset", "1"},
            {S::Codec, "b:a", "224000"},      {S::Option, "ar", "44100"},
            {S::Format, "packetsize", "2324"}};
  if (target == "dvd")
    return {{S::Option, "c:v", "mpeg2video"}, {S::Option, "c:a", "ac3"},
            {S::Option, "f", "dvd"},          {S::Option, "s", pal ? "720x576" : "720x480"},
            {S::Option, "r", rate},           {S::Option, "pix_fmt", "yuv420p"},
            {S::Codec, "g", gop},             {S::Codec, "b:v", "6000000"},
            {S::Codec, "maxrate", "9000000"}, {S::Codec, "minrate", "0"},
            {S::Codec, "bufsize", "1835008"}, {S::Format, "packetsize", "2048"},
            {S::Format, "muxrate", "10080000"}, {S::Codec, "b:a", "448000"},
            {S::Option, "ar", "48000"}};
  // dv50 always uses yuv422p; plain dv uses yuv420p for PAL and yuv411p otherwise; neither sets
  // codec or format entries.
  if (target == "dv" || target == "dv50")
    return {{S::Option, "f", "dv"},
            {S::Option, "s", pal ? "720x576" : "720x480"},
            {S::Option, "pix_fmt", target == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p"},
            {S::Option, "r", rate},
            {S::Option, "ar", "48000"},
            {S::Option, "ac", "2"}};
  return {};
}

}  // namespace

// The first video stream whose rate rounds, in thousandths, to a known value decides: 30000/1001
// is 29970.03, so 29970 and NTSC; 24000/1001 gives 23976, also NTSC; 25/1 gives PAL. Other rates
// move on to the next stream, so FILM is never guessed.
TTargetNorm GuessTargetNorm(const std::vector<TNormCandidate>& streams) {
  for (const TNormCandidate& s : streams) {
    if (s.type != AVMEDIA_TYPE_VIDEO || s.frameRate.num <= 0 || s.frameRate.den <= 0) continue;
    const long long rate = std::llround(s.frameRate.num * 1000.0 / s.frameRate.den);
    if (rate == 25000) return TTargetNorm::PAL;
    if (rate == 29970 || rate == 23976) return TTargetNorm::NTSC;
  }
  return TTargetNorm::Unknown;
}

std::vector<TNormCandidate> TCustomFFmpegOpt::TargetNormCandidates() const {
  std::vector<TNormCandidate> candidates;
  for (int i = 0; i < InputFileCount(); ++i) {
    AVFormatContext* ctx = InputFileContext(i);
    // Every stream of each open input, in file then stream order; a null context adds none.
    for (unsigned j = 0; ctx && j < ctx->nb_streams; ++j)
      candidates.push_back({ctx->streams[j]->codecpar->codec_type,
                            av::av_guess_frame_rate(ctx, ctx->streams[j], nullptr)});
  }
  return candidates;
}

int TCustomFFmpegOpt::ApplyTargetSettings(TFileOptionSet* o, const std::string& target,
                                          TTargetNorm norm) {
  // Settings apply in list order; the first option that fails returns its error, with the earlier
  // ones already applied.
  for (const TSetting& s : TargetSettings(target, norm)) {
    if (s.kind == TSetting::Option) {
      const int ret = parse_single_option(o, s.name, s.value, FOptionDef);
      if (ret < 0) return ret;
    } else {
      AVDict& dict = s.kind == TSetting::Codec ? o->g->codec_opts : o->g->format_opts;
      // Flags 0 replace an existing entry of the same key.
      av::av_dict_set(dict.address(), s.name.c_str(), s.value.c_str(), 0);
    }
  }
  if (target == "vcd") o->mux_preload = 0.44f;
  return 0;
}

int TCustomFFmpegOpt::opt_target(TFileOptionSet* o, const std::string&, const std::string& arg) {
  Check(o && o->g);
  TTargetNorm norm = TTargetNorm::Unknown;
  std::string target = arg;
  for (const TNormPrefix& p : kNormPrefixes) {
    // rfind at position 0 is a prefix test.
    if (target.rfind(p.prefix, 0) == 0) {
      norm = p.norm;
      target.erase(0, std::strlen(p.prefix));
      break;
    }
  }
  // Without a prefix the norm comes from the open inputs; the log names PAL or NTSC because the
  // guess returns nothing else.
  if (norm == TTargetNorm::Unknown) {
    norm = GuessTargetNorm(TargetNormCandidates());
    if (norm == TTargetNorm::Unknown)
      FatalError(
          "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\nPlease prefix target "
          "with \"pal-\", \"ntsc-\" or \"film-\",\r\nor set a framerate with \"-r xxx\".");
    GlobalLogger()->LogFmt(this, llInfo, "Assuming %s for target.",
                           norm == TTargetNorm::PAL ? "PAL" : "NTSC");
  }
  // The name is checked only after the norm, so an unknown name with no guessable norm fails on
  // the norm first; a refused name sets the error and applies nothing.
  if (TargetSettings(target, norm).empty()) {
    const std::string text = FormatText("Unknown target: %s", target.c_str());
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llError, text);
    return AVERROR(EINVAL);
  }
  return ApplyTargetSettings(o, target, norm);
}

}  // namespace kino

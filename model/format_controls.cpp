/*
 * Decides which encoder choices and controls of the options dialog apply to one output format. A
 * constexpr table holds one row per format, in kFormats' order: whether the format carries
 * pictures, which codec choices its container takes, and whether it sets each encoder itself.
 * FormatControls reads the row and turns off each choice whose library encoder name, from
 * VideoEncoderName or AudioEncoderName, the hasEncoder callback denies. HasEncoder is the callback
 * backed by the codec library.
 */
#include "model/format_controls.h"

#include <string_view>

#include "media/support/entry_tables.h"
#include "model/output_options_builder.h"

namespace kino::app {

namespace {

// What each format's container holds of the dialog's encoder choices, in the order of
// kVideoCodecs (Auto, DivX, XviD, X264) and kAudioCodecs (Auto, AAC, AC3, FLAC, MP3). Formats
// whose rules set the encoder (or a disc target that sets both) offer Auto alone.
struct TFormatRule {
  std::string_view Format;
  // False turns off every video choice but Auto, whatever the source holds.
  bool Video;
  std::array<bool, 4> VideoCodecs;
  std::array<bool, 5> AudioCodecs;
  // The format picks that encoder itself; both flags are copied straight into TFormatControls.
  bool VideoSet, AudioSet;
};

constexpr bool Y = true, N = false;
constexpr TFormatRule kRules[] = {
    {"VCD", Y, {Y, N, N, N}, {Y, N, N, N, N}, Y, Y},
    {"DVD", Y, {Y, N, N, N}, {Y, N, N, N, N}, Y, Y},
    {"3GP", Y, {Y, Y, Y, Y}, {Y, Y, N, N, N}, N, N},
    {"AVI", Y, {Y, Y, Y, Y}, {Y, Y, Y, N, Y}, N, N},
    {"FLV", Y, {Y, N, N, Y}, {Y, Y, N, N, Y}, N, N},
    {"iPod", Y, {Y, N, N, N}, {Y, N, N, N, N}, Y, Y},
    {"MKV", Y, {Y, N, N, N}, {Y, Y, Y, Y, Y}, Y, N},
    {"MOV", Y, {Y, Y, Y, Y}, {Y, Y, Y, N, Y}, N, N},
    {"MP4", Y, {Y, Y, Y, Y}, {Y, Y, Y, N, Y}, N, N},
    {"OGG", Y, {Y, N, N, N}, {Y, N, N, N, N}, Y, Y},
    {"PSP", Y, {Y, N, N, N}, {Y, N, N, N, N}, Y, Y},
    {"RM10", Y, {Y, N, N, N}, {Y, N, Y, N, N}, Y, N},
    {"RM20", Y, {Y, N, N, N}, {Y, N, Y, N, N}, Y, N},
    {"SWF", Y, {Y, N, N, N}, {Y, N, N, N, Y}, N, N},
    {"WMV", Y, {Y, N, N, N}, {Y, N, N, N, N}, Y, Y},
    {"WebM", Y, {Y, N, N, N}, {Y, N, N, N, N}, Y, Y},
    {"M1V", Y, {Y, N, N, N}, {Y, N, N, N, N}, N, N},
    {"M2V", Y, {Y, N, N, N}, {Y, N, N, N, N}, N, N},
    {"AAC", N, {Y, N, N, N}, {Y, Y, N, N, N}, N, N},
    {"AC3", N, {Y, N, N, N}, {Y, N, Y, N, N}, N, N},
    {"MP2", N, {Y, N, N, N}, {Y, N, N, N, N}, N, N},
    {"MP3", N, {Y, N, N, N}, {Y, N, N, N, Y}, N, N},
    {"WAV", N, {Y, N, N, N}, {Y, N, N, N, N}, N, N},
    {"WMA", N, {Y, N, N, N}, {Y, N, N, N, N}, N, Y},
};

constexpr bool RulesFollowTheFormats() {
  if (std::size(kRules) != kFormats.size()) return false;
  for (size_t i = 0; i < kFormats.size(); ++i)
    if (kRules[i].Format != kFormats[i]) return false;
  return true;
}
// FormatControls indexes kRules by format number, so a format added or moved without its rule here
// stops the build.
static_assert(RulesFollowTheFormats(), "one rule per format, in the formats' order");

}  // namespace

std::string VideoEncoderName(int videoCodec) {
  switch (videoCodec) {
    case 1: return "mpeg4";  // DivX is MPEG-4 with its tag
    case 2: return "libxvid";
    case 3: return "libx264";
    default: return "";
  }
}

std::string AudioEncoderName(int audioCodec, const std::string& aacEncoder) {
  switch (audioCodec) {
    case 1: return aacEncoder;
    case 2: return "ac3";
    case 3: return "flac";
    case 4: return "libmp3lame";
    default: return "";
  }
}

TFormatControls FormatControls(int format, bool sourceHasVideo,
                               const std::function<bool(const std::string&)>& hasEncoder,
                               const std::string& aacEncoder) {
  TFormatControls controls;
  // An unknown format gets the defaults: Video true and every codec flag false, Auto included.
  if (format < 0 || format >= static_cast<int>(std::size(kRules))) return controls;
  const TFormatRule& rule = kRules[format];
  // An empty name (Auto) or a missing callback counts as available.
  const auto has = [&](const std::string& name) { return name.empty() || !hasEncoder || hasEncoder(name); };
  controls.Video = rule.Video && sourceHasVideo;
  controls.Norm = rule.Format == "VCD" || rule.Format == "DVD";
  controls.VideoCodecSet = rule.VideoSet;
  controls.AudioCodecSet = rule.AudioSet;
  // Auto stays on; any other video choice needs pictures written, the rule's yes and the encoder.
  // For example, FLV's {Y,N,N,Y} with a video source but no libx264 gives
  // {true,false,false,false}.
  for (size_t i = 0; i < kVideoCodecs.size(); ++i)
    controls.VideoCodecs[i] =
        i == 0 || (controls.Video && rule.VideoCodecs[i] && has(VideoEncoderName(int(i))));
  // Audio choices do not depend on Video, so formats without pictures still offer theirs.
  for (size_t i = 0; i < kAudioCodecs.size(); ++i)
    controls.AudioCodecs[i] = i == 0 || (rule.AudioCodecs[i] && has(AudioEncoderName(int(i), aacEncoder)));
  return controls;
}

bool HasEncoder(const std::string& name) {
  // False when the library function is not bound; otherwise, whether the library finds an encoder
  // of that name.
  return av::avcodec_find_encoder_by_name && av::avcodec_find_encoder_by_name(name.c_str());
}

}  // namespace kino::app

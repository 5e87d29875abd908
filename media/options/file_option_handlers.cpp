// Handlers of per-file options that store into the file's option set or its dictionaries.
#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/options/number_text.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// Inclusive upper bound for the index part of -streamid, so indexes 0 through 1023 are accepted.
constexpr int kMaxStreamIdIndex = 1023;

// Writes into the codec option dictionary of the option set's group, so o and o->g must both be
// non-null.
void SetCodecOption(TFileOptionSet* o, const std::string& key, const std::string& value) {
  Check(o && o->g);
  av::av_dict_set(o->g->codec_opts.address(), key.c_str(), value.c_str(), 0);
}

}  // namespace

int TCustomFFmpegOpt::opt_bitrate(TFileOptionSet* o, const std::string& opt,
                                  const std::string& arg) {
  // A bare "b" is stored as the video bitrate "b:v", while a suffixed form such as "b:a" is stored
  // under its own name.
  if (opt == "b") {
    GlobalLogger()->Log(this, llWarning, "Please use -b:a or -b:v, -b is ambiguous");
    SetCodecOption(o, "b:v", arg);
  } else {
    SetCodecOption(o, opt, arg);
  }
  return 0;
}

int TCustomFFmpegOpt::opt_qscale(TFileOptionSet* o, const std::string& opt,
                                 const std::string& arg) {
  if (opt == "qscale") {
    GlobalLogger()->Log(this, llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
    return parse_single_option(o, "q:v", arg, FOptionDef);
  }
  // Keeps whatever follows the six characters of "qscale", so "qscale:a" is parsed as "q:a".
  return parse_single_option(o, "q" + opt.substr(6), arg, FOptionDef);
}

int TCustomFFmpegOpt::opt_profile(TFileOptionSet* o, const std::string& opt,
                                  const std::string& arg) {
  // A bare "profile" goes to video, as a bare -b does.
  if (opt == "profile") {
    GlobalLogger()->Log(this, llWarning,
                        "Please use -profile:a or -profile:v, -profile is ambiguous");
    SetCodecOption(o, "profile:v", arg);
  } else {
    SetCodecOption(o, opt, arg);
  }
  return 0;
}

int TCustomFFmpegOpt::opt_attach(TFileOptionSet* o, const std::string&, const std::string& arg) {
  Check(o != nullptr);
  // Asks grow_list for one more slot and writes the argument into the last slot, so each -attach
  // adds one entry in command-line order.
  grow_list(o->attachments, o->attachments.size() + 1);
  o->attachments.back() = arg;
  return 0;
}

int TCustomFFmpegOpt::opt_timecode(TFileOptionSet* o, const std::string&,
                                   const std::string& arg) {
  // The timecode is stored as global metadata first, and the codec option is set only if that
  // parse succeeds; the handler returns 0 either way.
  if (parse_single_option(o, "metadata:g", "timecode=" + arg, FOptionDef) >= 0)
    SetCodecOption(o, "gop_timecode", arg);
  return 0;
}

int TCustomFFmpegOpt::opt_streamid(TFileOptionSet* o, const std::string& opt,
                                   const std::string& arg) {
  Check(o != nullptr);
  // Splits at the first colon, so "2:5" gives index 2 and value 5, while "2" alone has no colon
  // and is rejected as bad syntax.
  const size_t colon = arg.find(':');
  const std::string indexText = arg.substr(0, colon);
  const std::string valueText = colon == std::string::npos ? "" : arg.substr(colon + 1);
  int index = 0;
  int value = 0;
  std::string text;
  if (colon == std::string::npos || !TextToInt(indexText, index) || !TextToInt(valueText, value))
    text = FormatText("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                      arg.c_str(), opt.c_str());
  else if (index < 0 || index > kMaxStreamIdIndex)
    text = FormatText("The value for \"%s\" was \"%s\" which is not within %d - %d", "streamid",
                      indexText.c_str(), 0, kMaxStreamIdIndex);
  else if (value < 0)
    text = FormatText("The value for \"%s\" was \"%s\" which is not within %d - %d", "streamid",
                      valueText.c_str(), 0, INT32_MAX);
  // A non-empty message means one of the checks failed; it is recorded as the last option error
  // before it is logged.
  if (!text.empty()) {
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llError, text);
    return AVERROR(EINVAL);
  }
  // Requests size index+1 (index 3 asks for 4) and then overwrites that slot, so a repeated index
  // keeps its last value.
  grow_list(o->streamid_map, static_cast<size_t>(index) + 1);
  o->streamid_map[static_cast<size_t>(index)] = value;
  return 0;
}

// A layout name or mask; only layouts with a channel mask have the number the codec option takes.
int TCustomFFmpegOpt::opt_channel_layout(TFileOptionSet* o, const std::string& opt,
                                         const std::string& arg) {
  AVChannelLayout layout{};
  const int ret = av::av_channel_layout_from_string(&layout, arg.c_str());
  // Only a native-order layout with a non-zero mask counts as known, because only that mask can be
  // passed on as a number.
  const bool known = ret >= 0 && layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask != 0;
  const std::uint64_t mask = known ? layout.u.mask : 0;
  // The channel count is read before the uninit call releases the layout.
  const int channels = layout.nb_channels;
  av::av_channel_layout_uninit(&layout);
  if (!known) {
    const std::string text = FormatText("Unknown channel layout: %s", arg.c_str());
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llError, text);
    return AVERROR(EINVAL);
  }
  // If routing the mask fails, that error is returned and the channel count is not set.
  const int routed = RouteToFileGroup(o, opt, std::to_string(mask));
  if (routed < 0) return routed;
  const size_t colon = opt.find(':');
  // Carries the stream specifier over, so "channel_layout:a" also sets "ac:a" to the layout's
  // channel count.
  const std::string ac = "ac" + (colon == std::string::npos ? "" : opt.substr(colon));
  return parse_single_option(o, ac, std::to_string(channels), FOptionDef);
}

}  // namespace kino

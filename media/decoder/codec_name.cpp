/*
 * Builds readable stream labels: a codec name with its trimmed long name when a decoder is known,
 * otherwise a fallback from the codec tag. It also picks a stream's frame rate.
 */
#include "media/decoder/codec_name.h"

#include "media/decoder/str_format.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

std::string Trim(const char* text) {
  std::string s = text ? text : "";
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// The codec context's own name field of older libraries is gone; the tag rules follow directly.
std::string CodecNameText(const AVCodecParameters* par) {
  if (const AVCodec* codec = av::avcodec_find_decoder(par->codec_id)) {
    const std::string longName = Trim(codec->long_name);
    if (longName.empty()) return codec->name;
    return StrFormat("%s(%s)", codec->name, longName.c_str());
  }
  if (par->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  const std::uint32_t tag = par->codec_tag;
  // The tag's four bytes are taken lowest first. If all are printable ASCII they are shown as text
  // next to the hex value; otherwise only the hex is shown.
  const char bytes[4] = {static_cast<char>(tag & 0xFF), static_cast<char>(tag >> 8 & 0xFF),
                         static_cast<char>(tag >> 16 & 0xFF), static_cast<char>(tag >> 24 & 0xFF)};
  bool printable = true;
  for (char c : bytes) printable = printable && c >= 32 && c <= 126;
  if (printable)
    return StrFormat("%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2], bytes[3], tag);
  return StrFormat("0x%04x", tag);
}

AVRational StreamFrameRate(const AVStream* st) {
  // The average rate counts only when both its parts are nonzero; otherwise r_frame_rate is
  // returned as it is.
  if (st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0) return st->avg_frame_rate;
  return st->r_frame_rate;
}

}  // namespace kino

/*
 * Finds the encoder an output's option words select. ChosenEncoder scans for the codec flags of
 * one stream kind. OutputVideoEncoder falls back to the muxer that -f or the file name picks, and
 * asks the codec library for that muxer's default video encoder.
 */
#include "model/output_encoder.h"

#include "media/support/entry_tables.h"

namespace kino::app {

std::string ChosenEncoder(const std::vector<std::string>& words, char kind) {
  const std::string c = std::string("-c:") + kind, codec = std::string("-codec:") + kind,
                    old = std::string("-") + kind + "codec";
  std::string chosen;
  // The last matching flag wins; a flag in last place has no value and is skipped. The prefix test
  // also catches per-stream forms such as "-c:v:0", and plain "-c" counts for every kind.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-c" || w == "-codec" || w == old || w.rfind(c, 0) == 0 || w.rfind(codec, 0) == 0)
      chosen = words[i + 1];
  }
  return chosen;
}

std::string OutputVideoEncoder(const std::vector<std::string>& words, const std::string& file) {
  if (std::string chosen = ChosenEncoder(words, 'v'); !chosen.empty()) return chosen;
  std::string forced;
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "-f") forced = words[i + 1];
  const AVOutputFormat* format =
      av::av_guess_format(forced.empty() ? nullptr : forced.c_str(), file.c_str(), nullptr);
  if (!format || format->video_codec == AV_CODEC_ID_NONE) return "";
  const AVCodec* encoder = av::avcodec_find_encoder(format->video_codec);
  return encoder ? encoder->name : "";
}

}  // namespace kino::app

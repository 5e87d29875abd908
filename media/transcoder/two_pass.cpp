// Two-pass encoding: the pass log file "<prefix>-<output stream index>.log". libx264 reads and
// writes it itself ("stats"); for other encoders pass 1 appends the encoder's statistics and
// pass 2 hands the whole file to the encoder.
#include <cstdio>
#include <cstring>

#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

constexpr const char* kDefaultPassLogPrefix = "rivazazir2pass";

}  // namespace

int TCustomFFmpeg::InitPassLog(TOutputStream* ost) {
  AVCodecContext* enc = ost->enc_ctx.get();
  int index = 0;
  for (size_t i = 0; i < Foutput_streams.size(); ++i)
    if (Foutput_streams[i].get() == ost) index = static_cast<int>(i);
  const std::string prefix =
      ost->logfile_prefix.empty() ? kDefaultPassLogPrefix : ost->logfile_prefix;
  const std::string name = FormatText("%s-%d.log", prefix.c_str(), index);
  if (std::strcmp(ost->enc->name, "libx264") == 0) {
    av::av_dict_set(ost->opts.address(), "stats", name.c_str(), AV_DICT_DONT_OVERWRITE);
    return 0;
  }
  auto fail = [&](int code, const std::string& text) {
    GlobalLogger()->Log(this, llFatal, text);
    return InitFail(code, text);
  };
  if (enc->flags & AV_CODEC_FLAG_PASS2) {
    std::vector<char> buffer;
    const int ret = read_whole_file(name, buffer);
    if (ret == AVERROR(ENOMEM))
      return fail(AVERROR(ENOMEM),
                  FormatText("Could not allocate file buffer: Error reading log file \"%s\" "
                             "for pass-2 encoding",
                             name.c_str()));
    if (ret < 0)
      return fail(-1, FormatText("Error reading log file \"%s\" for pass-2 encoding",
                                 name.c_str()));
    enc->stats_in = static_cast<char*>(av::av_malloc(buffer.size() + 1));
    if (!enc->stats_in)
      return fail(AVERROR(ENOMEM),
                  FormatText("Could not allocate file buffer: Error reading log file \"%s\" "
                             "for pass-2 encoding",
                             name.c_str()));
    std::memcpy(enc->stats_in, buffer.data(), buffer.size());
    enc->stats_in[buffer.size()] = '\0';
  }
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) return fail(-1, FormatText("Cannot write log file %s for pass-1 encoding", name.c_str()));
    ost->logfile.reset(file);
  }
  return 0;
}

// The encoder's pass-1 statistics of the last packet, appended to the log file.
void TCustomFFmpeg::WritePassStats(TOutputStream* ost) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  if (ost->logfile && enc->stats_out) std::fputs(enc->stats_out, ost->logfile.get());
}

}  // namespace kino

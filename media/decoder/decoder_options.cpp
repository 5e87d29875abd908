/*
 * A thin layer between the decoder and TFFOptions with the option-parser helpers, so the decoder
 * reaches the option layer only through these calls.
 */
#include "media/decoder/decoder_options.h"

#include "media/options/error_text.h"
#include "media/options/ff_options.h"
#include "media/support/entry_tables.h"

namespace kino::decoder_options {

std::unique_ptr<TFFOptions> Create() { return std::make_unique<TFFOptions>(); }

void Reset(TFFOptions& options) { options.init_opts(); }

bool HasScalerOptions(const TFFOptions& options) { return options.sws_opts() != nullptr; }

int Default(TFFOptions& options, const std::string& opt, const std::string& arg) {
  return options.opt_default(opt, arg);
}

AVDictionary** FormatOptions(TFFOptions& options) { return options.format_opts().address(); }

// flags starts at -1 and is returned changed only when the scaler option object exists and
// av_opt_get_int succeeds; any failure also gives -1.
std::int64_t ScalerFlags(TFFOptions& options) {
  std::int64_t flags = -1;
  if (!options.sws_opts() || av::av_opt_get_int(options.sws_opts(), "sws_flags", 0, &flags) < 0)
    return -1;
  return flags;
}

AVDict CodecOptions(TFFOptions& options, AVFormatContext* ic, AVStream* st, const AVCodec* codec) {
  // The stream's codec id selects which of the stored codec options apply to it.
  return filter_codec_options(options.codec_opts().get(), st->codecpar->codec_id, ic, st, codec);
}

TStreamInfoOptions StreamInfoOptions(TFFOptions& options, AVFormatContext* ic) {
  return stream_info_options(ic, options.codec_opts().get());
}

std::vector<std::string> SplitOptionString(const std::string& text) {
  return split_option_string(text);
}

std::string ErrorText(const std::string& prefix, int code) { return error_text(prefix, code); }

}  // namespace kino::decoder_options

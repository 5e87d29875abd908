// The decoder's use of the option layer, in one place: the option object for the next open, the
// per-stream codec option dictionaries and the error texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/support/ffmpeg.h"
#include "media/options/option_parser.h"
#include "media/support/ffmpeg_ptr.h"

namespace kino {

class TFFOptions;

namespace decoder_options {

std::unique_ptr<TFFOptions> Create();
// A fresh set of option dictionaries.
void Reset(TFFOptions& options);
bool HasScalerOptions(const TFFOptions& options);
// 0 when a library option set took the pair, a negative code otherwise.
int Default(TFFOptions& options, const std::string& opt, const std::string& arg);
// The container options, handed to the opener (which takes what it knows).
AVDictionary** FormatOptions(TFFOptions& options);
// The scaler option "sws_flags", or -1 when it cannot be read.
std::int64_t ScalerFlags(TFFOptions& options);
// The codec options meant for one stream and decoder.
AVDict CodecOptions(TFFOptions& options, AVFormatContext* ic, AVStream* st, const AVCodec* codec);
// One codec option dictionary per stream, for avformat_find_stream_info (freed with it).
TStreamInfoOptions StreamInfoOptions(TFFOptions& options, AVFormatContext* ic);

std::vector<std::string> SplitOptionString(const std::string& text);
// prefix + ": " + the text of a library error code.
std::string ErrorText(const std::string& prefix, int code);

}  // namespace decoder_options
}  // namespace kino

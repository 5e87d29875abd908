// The formats an output's format filters ask for ("format", "aformat"), and the format choice
// against what an encoder supports.
#pragma once

#include <string>

#include "media/support/ffmpeg.h"

namespace kino {

// The target when the encoder lists it (or lists nothing), else the best of the encoder's list
// for it, with the warning "Incompatible pixel format ..." when a target was given. ctx gives
// the standard compliance (the JPEG encoders' lists depend on it).
AVPixelFormat ChoosePixelFormat(const AVCodec* codec, const AVCodecContext* ctx,
                                AVPixelFormat target);
// The current format when the encoder lists it (or lists nothing), else the encoder's first.
AVSampleFormat ChooseSampleFormat(const AVCodec* codec, AVSampleFormat current);

// "|"-joined lists for the output's format filters; empty when there is nothing to ask for.
// Pixel formats: the context's format (chosen against the encoder), else the encoder's list.
// With keep set, only the context's format, and the graph's automatic conversion is switched
// off. "strict" in opts is applied to the context first.
std::string PixelFormatList(AVCodecContext* ctx, const AVCodec* codec, const AVDictionary* opts,
                            bool keep, AVFilterGraph* graph);
std::string SampleFormatList(const AVCodecContext* ctx, const AVCodec* codec);
std::string SampleRateList(const AVCodecContext* ctx, const AVCodec* codec);
std::string ChannelLayoutList(const AVCodecContext* ctx, const AVCodec* codec);

}  // namespace kino

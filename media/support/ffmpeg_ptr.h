// Owners for FFmpeg objects: one deleter per type, each calling the library's free function
// through the entry tables.
#pragma once

#include <memory>

#include "media/support/entry_tables.h"

namespace kino {

struct AVDeleter {
  void operator()(AVFrame* p) const { av::av_frame_free(&p); }
  void operator()(AVPacket* p) const { av::av_packet_free(&p); }
  void operator()(AVCodecContext* p) const { av::avcodec_free_context(&p); }
  void operator()(AVCodecParameters* p) const { av::avcodec_parameters_free(&p); }
  void operator()(AVFilterGraph* p) const { av::avfilter_graph_free(&p); }
  void operator()(AVFilterInOut* p) const { av::avfilter_inout_free(&p); }
  void operator()(SwsContext* p) const { av::sws_freeContext(p); }
  void operator()(SwrContext* p) const { av::swr_free(&p); }
  void operator()(AVBSFContext* p) const { av::av_bsf_free(&p); }
  void operator()(AVDictionary* p) const { av::av_dict_free(&p); }
  void operator()(AVAudioFifo* p) const { av::av_audio_fifo_free(p); }
};

template <typename T>
using AVPtr = std::unique_ptr<T, AVDeleter>;

using FramePtr = AVPtr<AVFrame>;
using PacketPtr = AVPtr<AVPacket>;
using CodecContextPtr = AVPtr<AVCodecContext>;
using CodecParametersPtr = AVPtr<AVCodecParameters>;
using FilterGraphPtr = AVPtr<AVFilterGraph>;
using FilterInOutPtr = AVPtr<AVFilterInOut>;
using SwsContextPtr = AVPtr<SwsContext>;
using SwrContextPtr = AVPtr<SwrContext>;
using BsfContextPtr = AVPtr<AVBSFContext>;
using DictionaryPtr = AVPtr<AVDictionary>;

// Input format contexts close with avformat_close_input; output ones free with
// avformat_free_context after their I/O is closed.
struct InputFormatDeleter {
  void operator()(AVFormatContext* p) const { av::avformat_close_input(&p); }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;

}  // namespace kino

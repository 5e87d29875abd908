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
  void operator()(AVBufferRef* p) const { av::av_buffer_unref(&p); }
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
using BufferRefPtr = AVPtr<AVBufferRef>;

// Input format contexts close with avformat_close_input; output ones free with
// avformat_free_context after their I/O is closed.
struct InputFormatDeleter {
  void operator()(AVFormatContext* p) const { av::avformat_close_input(&p); }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;

// I/O contexts opened with avio_open/avio_open2 close with avio_closep.
struct AVIOCloser {
  void operator()(AVIOContext* p) const { av::avio_closep(&p); }
};
using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOCloser>;

// Owner of a dictionary. The library replaces dictionaries through AVDictionary** (av_dict_set,
// avformat_open_input, avcodec_open2), so the owner hands out the address of its pointer and
// frees whatever it holds in the end.
class AVDict {
 public:
  AVDict() = default;
  explicit AVDict(AVDictionary* dict) : dict_(dict) {}
  ~AVDict() { reset(); }
  AVDict(AVDict&& other) noexcept : dict_(other.release()) {}
  AVDict& operator=(AVDict&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  AVDict(const AVDict&) = delete;
  AVDict& operator=(const AVDict&) = delete;

  AVDictionary* get() const { return dict_; }
  AVDictionary** address() { return &dict_; }
  explicit operator bool() const { return dict_ != nullptr; }
  AVDictionary* release() {
    AVDictionary* dict = dict_;
    dict_ = nullptr;
    return dict;
  }
  void reset(AVDictionary* dict = nullptr) {
    if (dict_ && dict_ != dict) av::av_dict_free(&dict_);
    dict_ = dict;
  }

 private:
  AVDictionary* dict_ = nullptr;
};

}  // namespace kino

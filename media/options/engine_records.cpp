#include "media/options/engine_records.h"


#include "media/support/file_names.h"

namespace kino {
namespace {

}  // namespace

void InputFileCloser::operator()(AVFormatContext* p) const {
  if (!standIn) {
    CloseInputUnicodeAware(&p);
    return;
  }
  // No demuxer ever ran on it: its format must not be asked to close anything.
  p->iformat = nullptr;
  av::avformat_free_context(p);
}

void CloseOutputContext(AVFormatContext* ctx, TFileGate* gate) noexcept {
  if (!ctx) return;
  // A file never opened (its task did not start) is not ours to delete.
  const bool wroteFile = ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE) && ctx->pb;
  if (wroteFile) {
    // Opened through the context's callbacks, so closed through them.
    if (ctx->io_close2) ctx->io_close2(ctx, ctx->pb);
    else av::avio_close(ctx->pb);
    ctx->pb = nullptr;
  }
  try {
    // With the files nested muxers (tee, segments) made and left empty.
    if (gate) gate->RemoveEmpty();
  } catch (...) {  // a file left behind, never a crash while closing
  }
  av::avformat_free_context(ctx);
}

OutputFileContextPtr MakeOutputFileContext(AVFormatContext* ctx, TFileGate* gate) {
  if (gate) {
    InstallUnicodeIO(ctx);
    gate->Install(ctx);
  }
  return OutputFileContextPtr(ctx, [gate](AVFormatContext* p) { CloseOutputContext(p, gate); });
}

TChannelLayout::~TChannelLayout() {
  if (av::av_channel_layout_uninit) av::av_channel_layout_uninit(&layout);
}

int TChannelLayout::assign(const AVChannelLayout* src) {
  av::av_channel_layout_uninit(&layout);
  return src ? av::av_channel_layout_copy(&layout, src) : 0;
}

TInputStream::~TInputStream() {
  if (av::avsubtitle_free) av::avsubtitle_free(&prev_sub.subtitle);
}

}  // namespace kino

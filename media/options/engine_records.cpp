#include "media/options/engine_records.h"

#include <filesystem>
#include <system_error>

#include "media/support/file_names.h"

namespace kino {
namespace {

// Only a regular file is ever deleted: an output written to a device (/dev/null has size 0)
// or through a protocol stays.
void DeleteIfEmpty(const std::string& libraryName) {
  std::string name = FileNameFromLibrary(libraryName.c_str());
  if (name.rfind("file:", 0) == 0) name.erase(0, 5);
  if (name.empty()) return;
  std::error_code ec;
  const std::filesystem::path path(name);
  if (!std::filesystem::is_regular_file(path, ec) || ec) return;
  if (std::filesystem::file_size(path, ec) == 0 && !ec) std::filesystem::remove(path, ec);
}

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

void CloseOutputContext(AVFormatContext* ctx) noexcept {
  if (!ctx) return;
  // A file never opened (its task did not start) is not ours to delete.
  const bool wroteFile = ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE) && ctx->pb;
  if (wroteFile) {
    av::avio_closep(&ctx->pb);
    if (ctx->url) DeleteIfEmpty(ctx->url);
  }
  av::avformat_free_context(ctx);
}

OutputFileContextPtr MakeOutputFileContext(AVFormatContext* ctx) {
  return OutputFileContextPtr(ctx, [](AVFormatContext* p) { CloseOutputContext(p); });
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

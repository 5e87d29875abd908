// io_open / io_close2 callbacks: how a format context opens "unicode:utf8:" names.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "media/support/entry_tables.h"
#include "media/support/file_names.h"

namespace kino {
namespace {

// Size of each I/O buffer; it comes from av_malloc because the I/O context takes it over, and
// CloseOwnIO frees whatever buffer the context holds by then.
constexpr int kBufferSize = 32768;
struct UnicodeFile {
  TUnicodeContext ctx;
};

// The I/O contexts opened here, so closing tells them from the library's own.
std::mutex gOpenLock;
// Guarded by gOpenLock; an entry is added only after a context is fully set up, and removed before
// that context is freed.
std::set<const AVIOContext*> gOpen;

using IoOpen = decltype(AVFormatContext::io_open);
using IoClose2 = decltype(AVFormatContext::io_close2);
// The library's own openers, the same for every context of one loaded library.
std::atomic<IoOpen> gDefaultOpen{nullptr};
std::atomic<IoClose2> gDefaultClose{nullptr};

bool IsOwnIO(const AVIOContext* pb);
void CloseOwnIO(AVIOContext* pb);

// A read of zero bytes becomes end of file and any negative result becomes an I/O error; otherwise
// the byte count passes through.
int ReadPacket(void* opaque, uint8_t* buf, int size) {
  const int n = UnicodeRead(&static_cast<UnicodeFile*>(opaque)->ctx, buf, size);
  return n == 0 ? AVERROR_EOF : n < 0 ? AVERROR(EIO) : n;
}

int WritePacket(void* opaque, uint8_t* buf, int size) {
  const int n = UnicodeWrite(&static_cast<UnicodeFile*>(opaque)->ctx, buf, size);
  return n < 0 ? AVERROR(EIO) : n;
}

// The force bit is cleared, so UnicodeSeek receives only the whence mode.
int64_t Seek(void* opaque, int64_t pos, int whence) {
  const int64_t at = UnicodeSeek(&static_cast<UnicodeFile*>(opaque)->ctx, pos, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(EIO) : at;
}

// Steps run in order: wrapper, file, buffer, I/O context, registration; a failure after the file
// opened undoes the earlier steps, and any open failure reports ENOENT whatever its cause.
int OpenUnicode(AVIOContext** pb, const char* url, int flags) {
  *pb = nullptr;
  std::unique_ptr<UnicodeFile> file(new (std::nothrow) UnicodeFile);
  if (!file) return AVERROR(ENOMEM);
  if (UnicodeOpen(&file->ctx, url, flags) != 0) return AVERROR(ENOENT);
  auto* buffer = static_cast<unsigned char*>(av::av_malloc(kBufferSize));
  AVIOContext* io =
      buffer ? av::avio_alloc_context(buffer, kBufferSize, (flags & AVIO_FLAG_WRITE) ? 1 : 0,
                                      file.get(), ReadPacket, WritePacket, Seek)
             : nullptr;
  try {
    if (!io) throw std::bad_alloc();
    std::lock_guard lock(gOpenLock);
    gOpen.insert(io);
  } catch (const std::exception&) {
    // avio_context_free releases only the context, so the buffer is freed separately.
    if (io) av::avio_context_free(&io);
    av::av_free(buffer);
    UnicodeClose(&file->ctx);
    return AVERROR(ENOMEM);
  }
  file.release();  // the I/O context's opaque now
  *pb = io;
  return 0;
}

bool HasPrefix(const char* url) {
  return url && std::strncmp(url, kUnicodePrefix, std::strlen(kUnicodePrefix)) == 0;
}

// No exception may cross these callbacks: the library calling them is C.
int IoOpenCallback(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                   AVDictionary** options) noexcept {
  // Names without the prefix go to the saved library opener, so InstallUnicodeIO must have run
  // before the first call.
  try {
    if (HasPrefix(url)) return OpenUnicode(pb, url, flags);
    return gDefaultOpen.load()(s, pb, url, flags, options);
  } catch (...) {
    return AVERROR(ENOMEM);
  }
}

int IoClose2Callback(AVFormatContext* s, AVIOContext* pb) noexcept {
  try {
    if (!IsOwnIO(pb)) return gDefaultClose.load()(s, pb);
    // Read before the context is freed, so its error can still be returned.
    const int error = pb->error;
    CloseOwnIO(pb);
    return error;
  } catch (...) {
    return AVERROR(EIO);
  }
}

bool IsOwnIO(const AVIOContext* pb) {
  std::lock_guard lock(gOpenLock);
  return gOpen.count(pb) != 0;
}

void CloseOwnIO(AVIOContext* pb) {
  {
    std::lock_guard lock(gOpenLock);
    gOpen.erase(pb);
  }
  auto* file = static_cast<UnicodeFile*>(pb->opaque);
  // Pending writes are flushed while the buffer and the file are still open; the file is closed
  // and its wrapper deleted only after the context is gone.
  av::avio_flush(pb);
  av::av_freep(&pb->buffer);
  av::avio_context_free(&pb);
  UnicodeClose(&file->ctx);
  delete file;
}

}  // namespace

int OpenInputUnicodeAware(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                          AVDictionary** options) {
  if (!HasPrefix(url)) return av::avformat_open_input(ps, url, fmt, options);
  // A null *ps gets a fresh context, which also receives the callbacks, so later io_open calls on
  // it handle the prefix too.
  if (!*ps && !(*ps = av::avformat_alloc_context())) return AVERROR(ENOMEM);
  InstallUnicodeIO(*ps);
  AVIOContext* pb = nullptr;
  if (const int ret = OpenUnicode(&pb, url, AVIO_FLAG_READ); ret < 0) {
    av::avformat_free_context(*ps);
    *ps = nullptr;
    return ret;
  }
  (*ps)->pb = pb;
  (*ps)->flags |= AVFMT_FLAG_CUSTOM_IO;
  // With the custom-I/O flag set just before this call, the library leaves pb to the caller, so pb
  // must be closed here on failure and by CloseInputUnicodeAware on success.
  const int ret = av::avformat_open_input(ps, url, fmt, options);
  if (ret < 0) CloseOwnIO(pb);  // the library freed the context but not our I/O
  return ret;
}

void CloseInputUnicodeAware(AVFormatContext** ps) {
  // pb is taken before closing because avformat_close_input frees the context; only custom I/O
  // found in gOpen is closed here.
  AVIOContext* pb = *ps && ((*ps)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*ps)->pb : nullptr;
  av::avformat_close_input(ps);
  if (pb && IsOwnIO(pb)) CloseOwnIO(pb);
}

void InstallUnicodeIO(AVFormatContext* ctx) {
  // Each callback is saved and replaced only if it is not ours yet, so installing twice never
  // stores our own callback as the default, which would make it call itself.
  if (ctx->io_open != IoOpenCallback) {
    gDefaultOpen = ctx->io_open;
    ctx->io_open = IoOpenCallback;
  }
  if (ctx->io_close2 != IoClose2Callback) {
    gDefaultClose = ctx->io_close2;
    ctx->io_close2 = IoClose2Callback;
  }
}

}  // namespace kino

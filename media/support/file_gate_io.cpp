// The gate as a format context's io_open / io_close2: every file a muxer opens passes it. Muxers
// that open files of their own (tee, segment, image sequences, HLS) hand their own contexts the
// parent's callbacks and opaque pointer, so they pass it too.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "media/support/entry_tables.h"
#include "media/support/fifo_wait.h"
#include "media/support/file_gate.h"
#include "media/support/local_file.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// No exception may cross these callbacks: the library calling them is C.
int GateOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
             AVDictionary** options) noexcept {
  // Any exception from Open, whatever its kind, becomes AVERROR(ENOMEM), so that nothing unwinds
  // through the library's C frames. The opaque pointer holds the gate that Install set.
  try {
    return static_cast<TFileGate*>(s->opaque)->Open(s, pb, url, flags, options);
  } catch (...) {
    return AVERROR(ENOMEM);
  }
}

int GateClose2(AVFormatContext* s, AVIOContext* pb) noexcept {
  try {
    // Any exception from Close becomes AVERROR(EIO).
    return static_cast<TFileGate*>(s->opaque)->Close(s, pb);
  } catch (...) {
    return AVERROR(EIO);
  }
}

}  // namespace

void TFileGate::SetRules(TWriteRules rules) {
  std::lock_guard lock(FLock);
  FRules = std::move(rules);
}

// The checks keep a second Install on an already gated context from saving GateOpen as the next
// opener, which would make Open call itself without end. FNextOpen and FNextClose are shared by
// all contexts, so the last context installed sets them.
void TFileGate::Install(AVFormatContext* ctx) {
  std::lock_guard lock(FLock);
  if (ctx->io_open != GateOpen) {
    FNextOpen = ctx->io_open;
    ctx->io_open = GateOpen;
  }
  if (ctx->io_close2 != GateClose2) {
    FNextClose = ctx->io_close2;
    ctx->io_close2 = GateClose2;
  }
  ctx->opaque = this;
}

int TFileGate::Open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options) {
  // A null url becomes an empty name, and an empty name counts as local, so a write with no name
  // is still checked by PassGate instead of passing straight through.
  const std::string name = url ? url : "";
  const std::string path = LocalFilePath(name);
  // Reading, and other protocols (a network stream, a pipe), are not files made here.
  const bool local = !path.empty() || name.empty();
  if (!(flags & AVIO_FLAG_WRITE) || !local || path == "-" || path.rfind("pipe:", 0) == 0)
    return FNextOpen(s, pb, url, flags, options);
  TGateResult result;
  {
    std::lock_guard lock(FLock);
    // Called under the lock because SetRules may replace FRules from another thread. No descriptor
    // is asked for, so the file is only checked or created here and is opened again by FNextOpen
    // below.
    result = PassGate(path, FRules);
  }
  if (result.error < 0) return RefuseWith(result);
  int probe = -1;
  // A probe descriptor left open by the wait stays open until the real open is done and is closed
  // after it.
  if (const int waited = WaitForFifoReader(path, FStopped, &probe); waited < 0) return waited;
  const int ret = FNextOpen(s, pb, url, flags, options);
  if (probe >= 0) ::close(probe);
  // The lock is taken again only after the opens, so a slow open does not block other threads. A
  // replaced file, a device or a pipe leaves no record.
  std::lock_guard lock(FLock);
  if (!result.created) return ret;
  // The library could not open a file the gate just created, so it is removed while its name is
  // still that inode. Size and time are not compared.
  if (ret < 0) {
    RemoveRecordedFile(result.record, false);
    return ret;
  }
  FCreated.push_back(result.record);
  // Keyed by the I/O context so that Close can tell which created file it closes.
  FOpenCreated[*pb] = result.record.path;
  return ret;
}

int TFileGate::RefuseWith(const TGateResult& result) {
  {
    std::lock_guard lock(FLock);
    // PassGate's error is a negative errno, so AVERROR(-error) hands the library its own negative
    // code.
    FRefusal = result.text;
  }
  GlobalLogger()->Log(nullptr, llError, result.text);
  return AVERROR(-result.error);
}

int TFileGate::Close(AVFormatContext* s, AVIOContext* pb) {
  // The next closer runs first, so the final size and time are on disk before Refresh records
  // them.
  const int ret = FNextClose(s, pb);
  Refresh(pb);
  return ret;
}

void TFileGate::Refresh(const AVIOContext* pb) {
  std::lock_guard lock(FLock);
  const auto open = FOpenCreated.find(pb);
  if (open == FOpenCreated.end()) return;
  const auto record = FindCreated(open->second);
  FOpenCreated.erase(open);
  // The map entry is erased in any case, so RemoveEmpty no longer counts the file as open. The
  // record is updated only while its path still names the same inode.
  if (record == FCreated.end() || !IsRecordedFile(*record, false)) return;
  if (const auto now = RecordFile(record->path)) *record = *now;
}

std::vector<TCreatedFile>::iterator TFileGate::FindCreated(const std::string& path) {
  struct stat info = {};
  // lstat does not follow a link, so a link to a created file does not count as that file. Callers
  // hold FLock.
  if (::lstat(path.c_str(), &info) != 0) return FCreated.end();
  return std::find_if(FCreated.begin(), FCreated.end(), [&](const TCreatedFile& record) {
    return record.device == info.st_dev && record.inode == info.st_ino;
  });
}

std::vector<TCreatedFile> TFileGate::Created() const {
  std::lock_guard lock(FLock);
  return FCreated;
}

bool TFileGate::WasCreated(const std::string& path) const {
  std::lock_guard lock(FLock);
  // The cast only reaches the non-const FindCreated; nothing is changed.
  return const_cast<TFileGate*>(this)->FindCreated(path) != FCreated.end();
}

void TFileGate::RemoveEmpty() {
  std::lock_guard lock(FLock);
  // Files still open are kept. A record leaves the list only when its file holds 0 bytes and
  // removing it succeeded, so a file that is gone or has grown stays listed.
  std::erase_if(FCreated, [this](const TCreatedFile& record) {
    for (const auto& open : FOpenCreated)
      if (open.second == record.path) return false;
    const std::optional<TCreatedFile> now = RecordFile(record.path);
    return now && now->size == 0 && RemoveRecordedFile(record, false);
  });
}

bool TFileGate::RemoveCreated(const std::string& path) {
  std::lock_guard lock(FLock);
  const auto record = FindCreated(path);
  // When removal fails the record stays, and a later call can try again.
  if (record == FCreated.end() || !RemoveRecordedFile(*record, false)) return false;
  FCreated.erase(record);
  return true;
}

void TFileGate::Reset() {
  std::lock_guard lock(FLock);
  // Only the records are forgotten; the files on disk stay.
  FCreated.clear();
  FOpenCreated.clear();
  FRefusal.clear();
}

std::string TFileGate::Refusal() const {
  std::lock_guard lock(FLock);
  return FRefusal;
}

}  // namespace kino

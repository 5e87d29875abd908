/*
 * Keeps the program's journal file and guards it against other instances and crashes. The file is
 * read whole and refused unless it is a regular file within the size limit that begins with the
 * journal marker. An exclusive flock on a sibling ".lock" file holding the pid keeps other
 * instances out. Text is then appended, or replaced by a temporary file renamed over the journal.
 * Appends only flag a sync, which a background thread does with fdatasync at most once per spacing
 * interval. Open must come first, and Close stops the thread, syncs what is pending and releases
 * the lock.
 */
#include "model/journal_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "model/regular_file_read.h"

namespace kino::app {
namespace {

// The least time between two syncs of the sync thread; appends made within it share the next one.
constexpr std::chrono::milliseconds kSyncSpacing{200};
constexpr std::string_view kTemporaryInfix = ".tmp-";

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Gathers the first non-space characters, up to the marker's length, so a marker with whitespace
// before or inside it still matches; empty text gives an empty head and fails.
bool StartsWithMarker(const std::string& text) {
  std::string head;  // an earlier, indented form of the journal counts too
  for (size_t i = 0; i < text.size() && head.size() < kJournalMarker.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i]))) head += text[i];
  return head == kJournalMarker;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISLNK(mode)) return "is a symbolic link";
  return "is not a regular file";
}

// The whole content of the journal at path, refusing what cannot be one; a missing file is an
// empty journal.
bool ReadJournal(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  struct stat info {};
  // lstat, not stat, so a symbolic link at path is refused rather than followed.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    return reason = SystemError(path), false;
  }
  if (!S_ISREG(info.st_mode)) return reason = path + " " + KindOf(info.st_mode), false;
  // O_NOFOLLOW refuses a link put there after lstat, O_NONBLOCK keeps a FIFO from blocking the
  // open, and fstat rechecks the file actually opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return reason = SystemError(path), false;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) reason = path + " is not a regular file";
  // Checked from st_size and again while reading, since the file can grow in between.
  if (ok && info.st_size > kJournalSizeLimit)
    reason = path + " is larger than a journal may be", ok = false;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; n == 0 is the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) reason = SystemError(path), ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (static_cast<std::int64_t>(text.size()) > kJournalSizeLimit)
      reason = path + " is larger than a journal may be", ok = false;
  }
  ::close(fd);
  if (ok && !StartsWithMarker(text))
    reason = path + " is not a journal of this program", ok = false;
  // Any refusal leaves text empty, so no partial content reaches the caller.
  if (!ok) text.clear();
  return ok;
}

// A lock file holds nothing but the holder's pid.
bool IsLockFile(int fd) {
  // A pid with its newline fits well under 32 bytes, so 32 or more bytes, or any other character,
  // marks a foreign file. A freshly created, empty file passes.
  char text[40];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  return n >= 0 && n < 32 && std::all_of(text, text + n, [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || c == '\n';
         });
}

std::string HolderPid(int fd) {
  // One byte stays unused; a failed pread (n < 0) gives an empty string and "unknown".
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  return pid.empty() ? "unknown" : pid;
}

// What a rewrite cut off by a kill left: "<file>.tmp-XXXXXX" holding a journal. Only files of
// that form are taken for one.
void RemoveStaleTemporaries(const std::string& path) {
  const std::filesystem::path journal(path);
  const std::string prefix = journal.filename().string() + std::string(kTemporaryInfix);
  std::error_code error;
  const std::filesystem::path folder = journal.has_parent_path() ? journal.parent_path() : ".";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Only names with exactly six characters after the prefix, as mkostemp makes, that are regular
    // files and not links.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
        !entry.is_regular_file(error) || entry.is_symlink(error))
      continue;
    std::string text, reason;
    // Only removed when it reads as a journal, so unrelated files with the same name shape stay.
    if (entry.file_size(error) <= static_cast<std::uintmax_t>(kJournalSizeLimit) &&
        ReadJournal(entry.path().string(), text, reason))
      std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace

TJournalStore::~TJournalStore() { Close(); }

TJournalStore::TOpen TJournalStore::Open(const std::string& path, std::string& text,
                                         std::string& reason) {
  // Reopening first gives up the previous lock, descriptor and sync thread.
  Close();
  FPath = path;
  // Looked at before the lock is made, so a refused path gets nothing beside it either.
  if (!ReadJournal(path, text, reason)) return TOpen::Refused;
  // Held when another process has the flock; Refused on any other failure.
  if (const TOpen locked = Lock(reason); locked != TOpen::Opened) return locked;
  if (!ReadJournal(path, text, reason)) {  // what it holds now that no one else writes it
    Close();
    return TOpen::Refused;
  }
  // Done only while holding the lock, so no other instance can be in the middle of a rewrite.
  RemoveStaleTemporaries(path);
  // A missing or empty journal gets no append descriptor; Append reports "not written yet" until
  // Replace creates the file.
  if (!text.empty()) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      reason = SystemError(path);
      Close();
      return TOpen::Refused;
    }
    SetAppendFile(fd);
  }
  FSize = static_cast<std::int64_t>(text.size());
  StartSyncing();
  return TOpen::Opened;
}

TJournalStore::TOpen TJournalStore::Lock(std::string& reason) {
  const std::string name = FPath + ".lock";
  // O_CREAT makes the file with mode 0644 when absent; O_NOFOLLOW refuses a link at that name.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return reason = SystemError(name), TOpen::Refused;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !IsLockFile(fd)) {
    ::close(fd);
    return reason = name + " is not a lock file of this program", TOpen::Refused;
  }
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    reason = FPath + " is held by another running instance (pid " + HolderPid(fd) + ")";
    ::close(fd);
    return TOpen::Held;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first keeps a shorter pid from leaving digits of the previous holder's.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    reason = SystemError(name);
    ::close(fd);
    return TOpen::Refused;
  }
  FLock = fd;
  return TOpen::Opened;
}

void TJournalStore::Close() {
  // The thread is stopped before the append file goes, so its final fdatasync still has a
  // descriptor.
  StopSyncing();
  SetAppendFile(-1);
  if (FLock >= 0) ::close(FLock);  // also releases the lock
  FLock = -1;
  FSize = 0;
}

bool TJournalStore::Append(const std::string& lines, std::string& error) {
  if (FFile < 0) return error = FPath + ": not written yet", false;
  if (!WriteAll(FFile, lines)) return error = SystemError(FPath), false;
  FSize += static_cast<std::int64_t>(lines.size());
  {
    const std::lock_guard lock(FMutex);
    // Only flagged, under the mutex SyncLoop waits on; the write is not synced here.
    FSyncWanted = true;
  }
  FWake.notify_all();
  return true;
}

bool TJournalStore::Replace(const std::string& text, std::string& error) {
  std::string name =
      FPath + std::string(kTemporaryInfix) + "XXXXXX";  // beside it: the rename is atomic
  // mkostemp fills the XXXXXX of name in place and creates the file exclusively.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return error = SystemError(name), false;
  // fsync before rename, so the journal name never points at partial content; on failure the
  // temporary is unlinked and the old journal stays.
  if (!WriteAll(fd, text) || ::fsync(fd) != 0 || ::rename(name.c_str(), FPath.c_str()) != 0) {
    error = SystemError(FPath);
    ::unlink(name.c_str());
    ::close(fd);
    return false;
  }
  const std::string folder = std::filesystem::path(FPath).parent_path().string();
  // Syncing the folder makes the rename itself durable.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  SetAppendFile(fd);  // it now names the journal, its offset at the end
  FSize = static_cast<std::int64_t>(text.size());
  return true;
}

bool TJournalStore::MoveAside(const std::string& suffix, std::string& aside, std::string& error) {
  // With suffix "bad": "<path>.bad", then "<path>.bad.1", "<path>.bad.2", up to the first name
  // with nothing there, links included.
  aside = FPath + "." + suffix;
  std::error_code ignored;
  for (int n = 1; std::filesystem::symlink_status(aside, ignored).type() !=
                  std::filesystem::file_type::not_found;
       ++n)
    aside = FPath + "." + suffix + "." + std::to_string(n);
  if (::rename(FPath.c_str(), aside.c_str()) != 0) return error = SystemError(FPath), false;
  // The journal path now holds no file; Append fails until Replace writes one.
  SetAppendFile(-1);
  FSize = 0;
  return true;
}

void TJournalStore::SetAppendFile(int fd) {
  std::unique_lock lock(FMutex);
  // Waits while SyncLoop is inside fdatasync on the old descriptor, so it is not closed under it.
  FWake.wait(lock, [this] { return !FSyncing; });
  if (FFile >= 0) ::close(FFile);
  FFile = fd;
  FSyncWanted = false;  // a new file was synced whole
}

void TJournalStore::StartSyncing() {
  FStopping = false;
  // The thread uses this object; Close, also run by the destructor, joins it.
  FSyncer = std::thread([this] { SyncLoop(); });
}

void TJournalStore::StopSyncing() {
  if (!FSyncer.joinable()) return;
  {
    const std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  FSyncer.join();
  // After the join, appends still pending are synced on the caller's thread.
  if (FSyncWanted && FFile >= 0) ::fdatasync(FFile);
  FSyncWanted = false;
}

void TJournalStore::SyncLoop() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FSyncWanted || FStopping; });
    // Stopping with nothing pending ends the loop; a wanted sync still runs first.
    if (!FSyncWanted) return;
    FSyncWanted = false;
    // Tells SetAppendFile the descriptor is in use while the mutex is released.
    FSyncing = true;
    const int fd = FFile;
    // The mutex is released during fdatasync so Append is not blocked by it.
    lock.unlock();
    if (fd >= 0) ::fdatasync(fd);
    lock.lock();
    FSyncing = false;
    FWake.notify_all();
    // Each sync makes the file system commit what every other writer has pending too (the
    // outputs): changes of the next moment share one.
    FWake.wait_for(lock, kSyncSpacing, [this] { return FStopping; });
  }
}

}  // namespace kino::app

// The journal's file on disk. Only a path that is free or holds a journal is taken (never a
// folder, device, pipe, symbolic link, media file or anything too large to be one); one live
// process holds it at a time ("<file>.lock" holds the holder's pid). Lines are appended in
// order and synced behind the caller by a thread of its own (changes arriving during a sync
// share the next one); a rewrite goes through a temporary file made beside it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kino::app {

// How every journal begins.
inline constexpr std::string_view kJournalMarker = R"({"format":"kinorama-queue")";
// A file larger than this is not taken for a journal.
inline constexpr std::int64_t kJournalSizeLimit = std::int64_t{64} << 20;

class TJournalStore {
 public:
  enum class TOpen { Opened, Refused, Held };

  TJournalStore() = default;
  ~TJournalStore();
  TJournalStore(const TJournalStore&) = delete;
  TJournalStore& operator=(const TJournalStore&) = delete;

  // Takes path and reads what it holds into text (empty when it does not exist yet); reason
  // tells why it was refused or who holds it.
  TOpen Open(const std::string& path, std::string& text, std::string& reason);
  void Close();
  bool IsOpen() const { return FLock >= 0; }
  const std::string& Path() const { return FPath; }
  // Bytes the file holds now.
  std::int64_t Size() const { return FSize; }
  // Adds whole lines at the end. False (error) when they could not all be written: the next
  // change must then rewrite the file.
  bool Append(const std::string& lines, std::string& error);
  // Replaces the whole file, synced before it takes the name.
  bool Replace(const std::string& text, std::string& error);
  // Moves the file to the first free "<file>.<suffix>[.n]"; the journal then starts afresh.
  bool MoveAside(const std::string& suffix, std::string& aside, std::string& error);

 private:
  TOpen Lock(std::string& reason);
  void StartSyncing();
  void StopSyncing();
  void SyncLoop();
  void SetAppendFile(int fd);

  std::string FPath;
  int FLock = -1;
  int FFile = -1;  // opened for appending; -1 until the file exists
  std::int64_t FSize = 0;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FSyncWanted = false;
  bool FSyncing = false;
  bool FStopping = false;
  std::thread FSyncer;
};

}  // namespace kino::app

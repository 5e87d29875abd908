// The one gate for every file the program creates, truncates or removes. A file that exists is
// written only when replacing was allowed; a new file is created exclusively at the moment of
// writing; an input is never written; and only a file this program created (and that is still
// that file) is ever removed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;

namespace kino {

// A file made by this program: enough to tell later that a name still stands for that file.
struct TCreatedFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // last modification, nanoseconds since the epoch
};

// The record of the regular file at path (not following a final link); nullopt when there is
// none.
std::optional<TCreatedFile> RecordFile(const std::string& path);
// Whether path is still the recorded regular file (same device and inode; with sameContent also
// the same size and modification time).
bool IsRecordedFile(const TCreatedFile& record, bool sameContent);
// Removes the recorded file only when its path still names it; never a link, device or pipe.
bool RemoveRecordedFile(const TCreatedFile& record, bool sameContent);

// How a local file may be opened for writing.
struct TWriteRules {
  bool replace = false;             // an existing regular file may be truncated
  std::vector<std::string> inputs;  // local paths that are never written
};

// The outcome of passing the gate: created (a new file now exists and is ours), or an error
// (negative errno) with the reason in text. A device, a pipe or a replaced file passes uncreated.
struct TGateResult {
  int error = 0;
  bool created = false;
  TCreatedFile record;
  std::string text;
};

// Checks a local path against the rules and creates it exclusively when it does not exist.
// With fd given, the file stays open for writing there (created, replaced, or a device).
TGateResult PassGate(const std::string& path, const TWriteRules& rules, int* fd = nullptr);

// Writes the bytes as the file at path through the gate; a file it created and could not fill
// is removed again. False with the reason in errorText.
bool WriteThroughGate(const std::string& path, const void* data, size_t size,
                      const TWriteRules& rules, std::string& errorText);

// The local files a library name reads: "file:", "unicode:utf8:", "cache:", "async:",
// "subfile" and "concat:" are resolved; another protocol names none.
std::vector<std::string> NamedLocalFiles(const std::string& libraryName);
// The local files an output name writes: tee's list ("[options]name|…") with the tee format,
// else the name itself.
std::vector<std::string> OutputLocalFiles(const std::string& libraryName, bool teeFormat);

// The first two names (indices) that are one file (same canonical path, or same device and
// inode); nullopt when all differ.
std::optional<std::pair<size_t, size_t>> FirstSameFiles(const std::vector<std::string>& paths);

// The gate of one task's output containers: installed on a format context (io_open/io_close2),
// it checks every file a muxer opens for writing, nested muxers (tee, segment, image sequences)
// included, and keeps the records of the files it created.
class TFileGate {
 public:
  TFileGate() = default;
  TFileGate(const TFileGate&) = delete;
  TFileGate& operator=(const TFileGate&) = delete;

  void SetRules(TWriteRules rules);
  // Asked while an output waits for a FIFO's reader: true ends the wait and the open fails.
  void SetStopCheck(std::function<bool()> stopped) { FStopped = std::move(stopped); }
  // Makes the context (and the muxers it opens) open and close files through this gate. The
  // gate must outlive the context.
  void Install(AVFormatContext* ctx);

  // What the io_open callback does, also for the main file of a container.
  int Open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
           AVDictionary** options);
  int Close(AVFormatContext* s, AVIOContext* pb);

  // The files created in this run, their records as of their closing.
  std::vector<TCreatedFile> Created() const;
  bool WasCreated(const std::string& path) const;
  // Removes the created files that are closed and still hold 0 bytes.
  void RemoveEmpty();
  // Forgets the files of an earlier run (a task started again).
  void Reset();
  // Removes a created file (a partial output); false when it is not ours.
  bool RemoveCreated(const std::string& path);
  // The reason of the last refusal, empty when nothing was refused.
  std::string Refusal() const;

 private:
  using IoOpen = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
  using IoClose2 = int (*)(AVFormatContext*, AVIOContext*);

  int RefuseWith(const TGateResult& result);
  void Refresh(const AVIOContext* pb);
  std::vector<TCreatedFile>::iterator FindCreated(const std::string& path);

  mutable std::mutex FLock;  // muxers of one task may open files from the library's threads
  TWriteRules FRules;
  std::vector<TCreatedFile> FCreated;
  std::map<const AVIOContext*, std::string> FOpenCreated;  // open files this gate created
  std::string FRefusal;
  IoOpen FNextOpen = nullptr;  // what the contexts did before the gate (same for all)
  IoClose2 FNextClose = nullptr;
  std::function<bool()> FStopped;
};

}  // namespace kino

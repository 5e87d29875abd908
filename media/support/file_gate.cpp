/*
 * Guards the files the program writes. PassGate refuses empty names, outputs that are the same
 * file as an input, folders and, unless replacing is allowed, existing regular files; it then
 * opens the file or creates it exclusively. A file it creates is recorded by device, inode, size
 * and modification time, and RemoveRecordedFile deletes a path only while it still names that
 * file. WriteThroughGate writes a whole buffer this way and removes the file it created if the
 * write fails. The rest maps library-style names to the local paths they touch and finds outputs
 * that name the same file.
 */
#include "media/support/file_gate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "media/support/file_names.h"
#include "media/support/local_file.h"

namespace kino {
namespace {

std::int64_t ModificationNs(const struct stat& info) {
  // Seconds and nanoseconds as one count: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

TCreatedFile RecordOf(const std::string& path, const struct stat& info) {
  return {path, info.st_dev, info.st_ino, static_cast<std::int64_t>(info.st_size),
          ModificationNs(info)};
}

bool Matches(const TCreatedFile& record, const struct stat& info, bool sameContent) {
  // Identity is device plus inode, so a different file later put under the same name does not
  // match.
  if (!S_ISREG(info.st_mode) || info.st_dev != record.device || info.st_ino != record.inode)
    return false;
  // With sameContent, size and modification time must also be exactly as recorded.
  return !sameContent ||
         (info.st_size == record.size && ModificationNs(info) == record.mtimeNs);
}

TGateResult Refused(int error, std::string text) {
  TGateResult result;
  // Errors are stored negated so that callers test error < 0; EEXIST becomes -EEXIST.
  result.error = -error;
  result.text = std::move(text);
  return result;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string AlreadyExists(const std::string& path) {
  return "The file " + Quoted(path) + " already exists and replacing it was not allowed.";
}

std::string InputNamed(const std::string& path, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs)
    if (SameFile(path, input)) return input;
  return {};
}

// A new file, made exclusively: a file that appeared meanwhile is refused, never truncated.
TGateResult CreateNew(const std::string& path, int* fd) {
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle < 0) {
    if (errno == EEXIST)
      return Refused(EEXIST, AlreadyExists(path));
    // errno is saved before the message is built, since the calls that build it may change errno.
    const int error = errno;
    return Refused(error, "Cannot write " + path + ": " + std::strerror(error));
  }
  struct stat info = {};
  ::fstat(handle, &info);
  TGateResult result;
  result.created = true;
  result.record = RecordOf(path, info);
  // Without a descriptor requested, the file is still created and recorded, then closed.
  if (fd) *fd = handle;
  else ::close(handle);
  return result;
}

TGateResult OpenExisting(const std::string& path, bool truncate, int* fd) {
  // Without a descriptor there is nothing to open, and the existing file passes the gate
  // untouched.
  if (!fd) return {};
  const int handle = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  if (handle < 0) {
    const int error = errno;
    return Refused(error, "Cannot write " + path + ": " + std::strerror(error));
  }
  *fd = handle;
  return {};
}

// The scheme of a protocol name and what follows it (after its ",,key,value,,:" options).
bool SplitProtocol(const std::string& name, std::string& scheme, std::string& rest) {
  size_t end = 0;
  while (end < name.size() && (std::isalnum(static_cast<unsigned char>(name[end])) ||
                               name[end] == '+' || name[end] == '-' || name[end] == '.'))
    ++end;
  // A scheme needs at least two characters and something after it, so a one-letter prefix such as
  // "c:" is not taken as a protocol.
  if (end < 2 || end >= name.size()) return false;
  scheme = name.substr(0, end);
  if (name[end] == ':') {
    rest = name.substr(end + 1);
    return true;
  }
  if (name[end] != ',') return false;
  // The options end at ",,:". "subfile,,start,10,,:a.mp4" gives scheme "subfile" and rest "a.mp4";
  // without ",,:" the first ':' after the scheme ends them.
  const size_t options = name.find(",,:", end);
  const size_t colon = options == std::string::npos ? name.find(':', end) : options + 2;
  if (colon == std::string::npos) return false;
  rest = name.substr(colon + 1);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty part.
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::optional<TCreatedFile> RecordFile(const std::string& path) {
  struct stat info = {};
  // lstat does not follow links, so a link is not a regular file and gets no record.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return RecordOf(path, info);
}

bool IsRecordedFile(const TCreatedFile& record, bool sameContent) {
  struct stat info = {};
  // lstat again: a link put at the recorded path never matches.
  return ::lstat(record.path.c_str(), &info) == 0 && Matches(record, info, sameContent);
}

bool RemoveRecordedFile(const TCreatedFile& record, bool sameContent) {
  // Unlinks only while the path still names the recorded file, so a file put there by anyone else
  // stays.
  return IsRecordedFile(record, sameContent) && ::unlink(record.path.c_str()) == 0;
}

TGateResult PassGate(const std::string& path, const TWriteRules& rules, int* fd) {
  if (path.empty()) return Refused(EINVAL, "The output file name is empty.");
  const std::string input = InputNamed(path, rules.inputs);
  if (!input.empty())
    return Refused(EINVAL, "The output " + Quoted(path) + " is the same file as the input " +
                               Quoted(input) + ".");
  struct stat info = {};
  // stat follows links, so an existing link is judged by its target.
  if (::stat(path.c_str(), &info) != 0) {
    // A link to nowhere is refused by the exclusive creation too: it is not followed.
    return CreateNew(path, fd);
  }
  if (S_ISDIR(info.st_mode))
    return Refused(EISDIR, "The output " + Quoted(path) + " is a folder.");
  // Opened as it is: no truncation, whatever replace says.
  if (!S_ISREG(info.st_mode)) return OpenExisting(path, false, fd);  // a device or a pipe
  if (!rules.replace) return Refused(EEXIST, AlreadyExists(path));
  return OpenExisting(path, true, fd);
}

bool WriteThroughGate(const std::string& path, const void* data, size_t size,
                      const TWriteRules& rules, std::string& errorText) {
  int fd = -1;
  const TGateResult gate = PassGate(path, rules, &fd);
  if (gate.error < 0) {
    errorText = gate.text;
    return false;
  }
  const auto* bytes = static_cast<const char*>(data);
  int error = 0;
  for (size_t done = 0; done < size && !error;) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    // An interrupted write is retried, and a partial one continues from where it stopped.
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  // A failed close counts as a write error when nothing failed before it.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error) return true;
  // Only a file this call created is removed. sameContent is false because the partial write has
  // already changed its size and time.
  if (gate.created) RemoveRecordedFile(gate.record, false);
  errorText = "Cannot write " + path + ": " + std::strerror(error);
  return false;
}

std::vector<std::string> NamedLocalFiles(const std::string& libraryName) {
  std::string name = libraryName;
  if (name.rfind(kUnicodePrefix, 0) == 0) name.erase(0, std::strlen(kUnicodePrefix));
  std::string scheme, rest;
  // Without a scheme, the whole name is taken as the local path.
  if (!SplitProtocol(name, scheme, rest)) return name.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{name};
  if (scheme == "file") return rest.empty() ? std::vector<std::string>{} : std::vector{rest};
  // Wrapping protocols are unwrapped recursively: "cache:file:a.mp4" yields "a.mp4".
  if (scheme == "cache" || scheme == "async" || scheme == "subfile") return NamedLocalFiles(rest);
  // Another scheme that HasProtocolPrefix recognises names no local file; otherwise the name is
  // kept whole.
  if (scheme != "concat") return HasProtocolPrefix(name) ? std::vector<std::string>{}
                                                         : std::vector<std::string>{name};
  std::vector<std::string> files;
  // Each '|' part of a concat list is resolved on its own: "concat:a.ts|file:b.ts" gives "a.ts"
  // and "b.ts".
  for (const std::string& part : Split(rest, '|'))
    for (std::string& file : NamedLocalFiles(part)) files.push_back(std::move(file));
  return files;
}

std::vector<std::string> OutputLocalFiles(const std::string& libraryName, bool teeFormat) {
  if (!teeFormat) {
    const std::string path = LocalFilePath(libraryName);
    return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
  }
  std::vector<std::string> files;
  for (std::string slave : Split(libraryName, '|')) {
    // A leading "[options]" is dropped from each tee output, so "[f=mp4]a.mp4|b.mkv" looks up
    // "a.mp4" and "b.mkv"; without a ']' the whole part is dropped.
    if (!slave.empty() && slave[0] == '[') {
      const size_t close = slave.find(']');
      slave.erase(0, close == std::string::npos ? slave.size() : close + 1);
    }
    const std::string path = LocalFilePath(slave);
    if (!path.empty()) files.push_back(path);
  }
  return files;
}

std::optional<std::pair<size_t, size_t>> FirstSameFiles(const std::vector<std::string>& paths) {
  // One key per name, so a batch of 100,000 outputs is one pass, not every pair.
  std::unordered_map<std::string, size_t> first;
  std::optional<std::pair<size_t, size_t>> found;
  for (size_t j = 0; j < paths.size(); ++j) {
    const std::string key = SameFileKey(paths[j]);
    // Names with an empty key take no part in the comparison.
    if (key.empty()) continue;
    const auto [at, added] = first.emplace(key, j);
    // emplace keeps the first index of each key, and the pair kept has the lowest earlier index.
    // For keys B, A, A, B the result is (1, 2) at first, then (0, 3).
    if (!added && (!found || at->second < found->first)) found = std::make_pair(at->second, j);
  }
  return found;
}

}  // namespace kino

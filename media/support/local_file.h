// Names given to the media libraries that stand for files on this machine.
#pragma once

#include <string>

namespace kino {

// A protocol prefix: a scheme of two or more letters (digits, "+", "-", "." after the first)
// before the first ":", other than "file". One letter is a drive.
bool HasProtocolPrefix(const std::string& name);
// The path of the local file a library name stands for ("file:" and "unicode:utf8:" removed);
// empty when another protocol serves the name.
std::string LocalFilePath(const std::string& libraryName);
// Whether a library name stands for a regular local file, there already or to be made when its
// task starts (not a device, a pipe, the standard output "-" or another protocol).
bool RegularOrNewLocalFile(const std::string& libraryName);
// Whether two paths are one file: the same device and inode when both exist, else the same
// absolute path after resolving links (so "./a", "b/../a", links and hard links all match "a").
bool SameFile(const std::string& a, const std::string& b);
// What names one file, for finding two names of it among many in one pass: its device and
// inode when it exists, else its absolute path with links resolved; empty for a device, a pipe
// or a name that cannot be told. Two names of one file have the same key.
std::string SameFileKey(const std::string& path);

}  // namespace kino

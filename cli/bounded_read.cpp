/*
 * Reads a whole file, or the standard input for "-", into a string. Reading stops once the limit
 * plus one byte is in hand, so an endless stream cannot grow the text further. A failed open, a
 * read error or an oversized content each yield nothing and a message.
 */
#include "cli/bounded_read.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "model/disk_space.h"

namespace kino::cli {
namespace {

struct TCloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<std::string> ReadBounded(const std::string& path, std::size_t maxBytes,
                                       const std::string& what, std::string& error) {
  std::unique_ptr<std::FILE, TCloseFile> owned;
  std::FILE* file = stdin;
  // The standard input is never closed; only a file opened here is owned.
  if (path != "-") {
    owned.reset(std::fopen(path.c_str(), "rb"));
    file = owned.get();
  }
  if (!file) {
    error = "cannot read " + what + " " + path;
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  while (text.size() <= maxBytes) {
    // With maxBytes 100, the first read asks for 101 bytes; getting all 101 ends the loop with
    // text over the limit.
    const std::size_t wanted = std::min(sizeof chunk, maxBytes + 1 - text.size());
    const std::size_t got = std::fread(chunk, 1, wanted, file);
    text.append(chunk, got);
    // A short read means end of file or an error; ferror tells which.
    if (got < wanted) break;
  }
  if (std::ferror(file)) {
    error = "cannot read " + what + " " + path;
    return std::nullopt;
  }
  if (text.size() > maxBytes) {
    error = what + " " + path + " is larger than " +
            app::SizeText(static_cast<std::int64_t>(maxBytes));
    return std::nullopt;
  }
  return text;
}

}  // namespace kino::cli

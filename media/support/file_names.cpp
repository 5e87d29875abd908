/*
 * Maps file names between the program and the media libraries, and carries out the open, read,
 * write, seek and close of the "unicode" protocol over a plain descriptor. A name gets
 * kUnicodePrefix only when it is an image file name, the protocol flag is set and the name is not
 * valid UTF-8; FileNameFromLibrary strips the prefix again under the same conditions.
 * RegisterUnicodeProtocol only sets that shared flag. An open file's descriptor sits in the
 * context's PrivData, offset by one.
 */
#include "media/support/file_names.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

#include "media/support/entry_tables.h"

namespace kino {
namespace {

// Atomic because the loader sets it while other threads may read it.
std::atomic<bool> gProtocolAvailable{false};

// Used only when the library's own image guesser is not bound. Entries are compared without case
// against the text after the last dot.
constexpr const char* kImageExtensions[] = {
    "jpeg", "jpg",  "jps",  "ljpg", "jls",    "png",      "pns",      "mng",
    "ppm",  "pnm",  "pgm",  "pgmyuv", "pbm",  "pam",      "mpg1-img", "mpg2-img",
    "mpg4-img", "ffv1-img", "y", "raw", "bmp", "gif",     "tga",      "tiff",
    "tif",  "sgi",  "ptx",  "pcx",  "pix",    "sun",      "ras",      "rs",
    "im1",  "im8",  "im24", "im32", "sunras", "j2c",      "j2k",      "jp2",
    "jpc",  "dpx",  "exr",  "pic",  "yuv10",  "xbm",      "xface",    "xwd"};
static_assert(std::size(kImageExtensions) == 48);

// The name without "unicode:utf8:" (everything up to the second ':').
std::string StripPrefix(const std::string& url) {
  // For example, "unicode:utf8:a.png" has colons at 7 and 12 and gives "a.png"; a name with fewer
  // than two colons comes back whole.
  const size_t first = url.find(':');
  const size_t second = first == std::string::npos ? first : url.find(':', first + 1);
  return second == std::string::npos ? url : url.substr(second + 1);
}

// The system code page is UTF-8: a round trip changes exactly the malformed names.
bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    // The lead byte gives the count of continuation bytes: 0xxxxxxx 0, 110xxxxx 1, 1110xxxx 2,
    // 11110xxx 3. A stray continuation byte or 0xF8 and above gives -1.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The check also rejects a sequence cut off by the end of the text.
    if (extra < 0 || i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += extra + 1;
  }
  return true;
}

// The descriptor is stored plus one so that descriptor 0 is not a null PrivData; a null PrivData
// yields -1.
int FdOf(TUnicodeContext* ctx) { return static_cast<int>(reinterpret_cast<std::intptr_t>(ctx->PrivData)) - 1; }

}  // namespace

bool UnicodeProtocolAvailable() { return gProtocolAvailable; }

void RegisterUnicodeProtocol() {
  gProtocolAvailable = av::ffurl_protocol_next && av::ffurl_register_protocol;
  // 5.1 lets no application register a URL protocol: the flag stays off and nothing happens.
}

bool IsImageFileName(const std::string& name) {
  if (av::ff_guess_image2_codec) return av::ff_guess_image2_codec(name.c_str()) != 0;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1);
  for (const char* candidate : kImageExtensions)
    if (strcasecmp(ext.c_str(), candidate) == 0) return true;
  return false;
}

bool NeedsUnicodeProtocol(const std::string& name) {
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    // The scheme is wrapped in colons so that only a whole entry matches: "http:x" finds ":http:",
    // while "ht:x" finds nothing.
    const std::string scheme = ":" + name.substr(0, colon) + ":";
    if (std::string(":unicode:stream:gopher:http:pipe:rtp:tcp:udp:").find(scheme) != std::string::npos)
      return false;
  }
  return !IsValidUtf8(name);
}

std::string FileNameToLibrary(const std::string& name) {
  if (IsImageFileName(name) && UnicodeProtocolAvailable() && NeedsUnicodeProtocol(name))
    return kUnicodePrefix + name;
  return name;
}

std::string FileNameFromLibrary(const char* name) {
  if (!name) return {};
  const std::string text(name);
  // The prefix is 13 characters, so at least one character must follow it.
  if (IsImageFileName(text) && UnicodeProtocolAvailable() && text.size() >= 14 &&
      text.rfind(kUnicodePrefix, 0) == 0)
    return StripPrefix(text);
  return text;
}

int UnicodeOpen(TUnicodeContext* ctx, const char* url, int flags) {
  const std::string path = StripPrefix(url);
  int mode = O_RDONLY;
  // Read-write is tested first because it contains the write bit. Each writing open creates and
  // truncates.
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    mode = O_RDWR | O_CREAT | O_TRUNC;
  else if (flags & AVIO_FLAG_WRITE)
    mode = O_WRONLY | O_CREAT | O_TRUNC;
  const int fd = open(path.c_str(), mode | O_CLOEXEC, 0644);
  // Every failure gives -2, whatever the errno.
  if (fd < 0) return -2;
  ctx->PrivData = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
  return 0;
}

int UnicodeRead(TUnicodeContext* ctx, unsigned char* buf, int size) {
  const ssize_t n = read(FdOf(ctx), buf, size);
  return n < 0 ? -1 : static_cast<int>(n);
}

int UnicodeWrite(TUnicodeContext* ctx, const unsigned char* buf, int size) {
  const ssize_t n = write(FdOf(ctx), buf, size);
  return n < 0 ? -1 : static_cast<int>(n);
}

std::int64_t UnicodeSeek(TUnicodeContext* ctx, std::int64_t pos, int whence) {
  // AVSEEK_SIZE asks for the size without moving, and fstat answers it.
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return fstat(FdOf(ctx), &info) == 0 ? info.st_size : -1;
  }
  const off_t at = lseek(FdOf(ctx), pos, whence);
  return at < 0 ? -1 : at;
}

int UnicodeClose(TUnicodeContext* ctx) {
  const int fd = FdOf(ctx);
  // Clearing PrivData first makes a second close return 0 without closing again.
  ctx->PrivData = nullptr;
  return fd >= 0 ? close(fd) : 0;
}

}  // namespace kino

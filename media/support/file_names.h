// File names handed to the media libraries, and the "unicode" protocol for names of image files
// that the system code page cannot hold. On this platform names are UTF-8 and the code page is
// UTF-8, and 5.1 has no protocol registration, so no name is ever wrapped; a name that already
// carries "unicode:utf8:" is still opened, through the format context's io_open callback.
#pragma once

#include <cstdint>
#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVInputFormat;

namespace kino {

inline constexpr const char* kUnicodePrefix = "unicode:utf8:";

// Set by RegisterUnicodeProtocol when the format library has the registration entries.
bool UnicodeProtocolAvailable();
// Called by the loader after libavformat is bound.
void RegisterUnicodeProtocol();

bool IsImageFileName(const std::string& name);
bool NeedsUnicodeProtocol(const std::string& name);
// The name as the libraries take it.
std::string FileNameToLibrary(const std::string& name);
// A name given back by the libraries, as shown to the user.
std::string FileNameFromLibrary(const char* name);

// The protocol's operations on an open file. The context holds the file in PrivData.
struct TUnicodeContext {
  void* PrivData = nullptr;
};
int UnicodeOpen(TUnicodeContext* ctx, const char* url, int flags);  // 0, or -2
int UnicodeRead(TUnicodeContext* ctx, unsigned char* buf, int size);   // count, -1 on failure
int UnicodeWrite(TUnicodeContext* ctx, const unsigned char* buf, int size);
std::int64_t UnicodeSeek(TUnicodeContext* ctx, std::int64_t pos, int whence);
int UnicodeClose(TUnicodeContext* ctx);

// Makes the context open "unicode:utf8:" names through the protocol's operations; every other
// name goes to the library's own opener. Covers the files a demuxer or muxer opens itself.
void InstallUnicodeIO(AVFormatContext* ctx);
// avformat_open_input / avformat_close_input that also take a "unicode:utf8:" name for the main
// file (opened through the protocol as the context's own I/O).
int OpenInputUnicodeAware(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                          AVDictionary** options);
void CloseInputUnicodeAware(AVFormatContext** ps);

}  // namespace kino

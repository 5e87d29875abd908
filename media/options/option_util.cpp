// Small helpers of the option machinery: whole-file reading and dictionary lookups.
#include <cstdio>

#include "media/options/option_parser.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

// The deleter makes every return path of read_whole_file close the file. unique_ptr skips the
// deleter when fopen has failed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// The size comes from seeking to the end. The buffer gets one extra zero byte so the text can be
// used as a C string, and it is left empty on every failure. An unopenable file returns -1, not an
// AVERROR code.
int read_whole_file(const std::string& name, std::vector<char>& buffer) {
  buffer.clear();
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(name.c_str(), "rb"));
  if (!f) {
    av::av_log(nullptr, AV_LOG_ERROR, "Cannot read file \"%s\"\n", name.c_str());
    return -1;
  }
  std::fseek(f.get(), 0, SEEK_END);
  const long long size = ftello(f.get());
  if (size < 0) {
    av::av_log(nullptr, AV_LOG_ERROR, "IO error\n");
    return AVERROR(EIO);
  }
  std::fseek(f.get(), 0, SEEK_SET);
  try {
    // resize can throw for a huge size; that is reported as ENOMEM.
    buffer.resize(static_cast<size_t>(size) + 1);
  } catch (const std::exception&) {
    av::av_log(nullptr, AV_LOG_ERROR, "Could not allocate file buffer\n");
    return AVERROR(ENOMEM);
  }
  const size_t read = std::fread(buffer.data(), 1, static_cast<size_t>(size), f.get());
  if (read < static_cast<size_t>(size)) {
    buffer.clear();
    // A short read with no stream error means the file shrank.
    if (!std::ferror(f.get())) return AVERROR_EOF;
    av::av_log(nullptr, AV_LOG_ERROR, "Error while reading file \"%s\"\n", name.c_str());
    return AVERROR(EIO);
  }
  buffer[static_cast<size_t>(size)] = '\0';
  return 0;
}

// Appends 4096-byte chunks until avio_read returns zero or less, and still returns 0 then.
int read_library_file(const std::string& url, std::string& text) {
  text.clear();
  AVIOContext* raw = nullptr;
  const int ret = av::avio_open(&raw, url.c_str(), AVIO_FLAG_READ);
  if (ret < 0) return ret;
  AVIOContextPtr avio(raw);
  unsigned char chunk[4096];
  int read = 0;
  while ((read = av::avio_read(avio.get(), chunk, sizeof chunk)) > 0)
    text.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(read));
  return 0;
}

// Returns defaultValue when the key is missing or dict is null.
std::string dict_value_or(const AVDictionary* dict, const std::string& key,
                          const std::string& defaultValue) {
  const AVDictionaryEntry* entry = av::av_dict_get(dict, key.c_str(), nullptr, 0);
  return entry ? entry->value : defaultValue;
}

}  // namespace kino

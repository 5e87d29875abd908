// The option machinery beside TFFOptions: splitting option strings into words, looking words up
// in an option table, applying options, the log-level option, per-stream codec options and the
// last option error. Everything that calls the media libraries needs them loaded.
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "media/options/ffmpeg_exception.h"
#include "media/options/option_def.h"

namespace kino {

// The last option error: one text for the whole process, set or extended by the parsing steps
// and copied into LastErrMsg by the openers. Lines are joined with "\r\n".
std::string LastOptionError();
void SetLastOptionError(const std::string& text);
void AppendLastOptionError(const std::string& text);
void ClearLastOptionError();

// Splits an 8-bit option string into words: blanks (space, tab) separate words outside double
// quotes; a run of backslashes before a quote is halved and an odd run makes the quote literal;
// other backslashes are kept. A zero byte ends the text.
std::vector<std::string> split_option_string(const std::string& text);

// The row whose name equals the part of name before its first ":" (first match), or the
// terminating row.
const TOptionDef* find_option_def(const TOptionDef* table, const std::string& name);
// Index of the first option word naming the row `name` (also behind a "no" prefix), -1 if none.
int locate_option_word(const std::vector<std::string>& words, const TOptionDef* table,
                       const std::string& name);
// Applies the log level given by "-loglevel" (or else "-v") at once, before any other option.
bool prescan_loglevel(const std::vector<std::string>& words, const TOptionDef* table);

void add_group_option(TOptionParseContext* octx, TOptionGroup* group, const TOptionDef* po,
                      const std::string& arg, const std::string& key);
// Stores one option's value, or calls its handler. Conversion failures raise EOptionError.
int apply_option(TFileOptionSet* optctx, const TOptionDef* po, const std::string& opt,
                 const std::string& arg);
// A time option's value in microseconds (a duration, as av_parse_time reads it); raises
// EOptionError naming the option when the text is not one.
std::int64_t parse_duration_option(const std::string& opt, const std::string& arg);
// Applies an option by name, as handlers do for other options. Returns the negative result of
// the option, else 1 when the row takes an argument and 0 when not.
int parse_single_option(TFileOptionSet* optctx, const std::string& opt,
                        const std::optional<std::string>& arg, const TOptionDef* table);
// Applies a group in order; refuses rows without any of `flags` when flags is not 0.
int apply_option_group(TFileOptionSet* optctx, TOptionGroup* group, const std::string& name,
                       const std::string& fileName, std::uint32_t flags);

// The handler of "loglevel" and "v": "repeat", a level name or a number.
int set_log_level(const std::string& arg);

// Reads a whole file; the buffer gets a zero byte after the data and the size counts it.
int read_whole_file(const std::string& name, std::vector<char>& buffer);

// Reads a whole file through the library's I/O (a URL of any protocol works). 0, or the
// library's code when it cannot be opened.
int read_library_file(const std::string& url, std::string& text);

// The value of key in dict, or the default.
std::string dict_value_or(const AVDictionary* dict, const std::string& key,
                          const std::string& defaultValue);

// Positive when the stream matches the specifier, 0 when not, negative on a bad specifier.
int match_stream_specifier(AVFormatContext* s, AVStream* st, const std::string& spec);
// The entries of opts meant for this stream's codec: keys with a stream specifier are taken
// only for matching streams (and without it); keys with the stream's type letter in front are
// taken without the letter. Encoding when s has an output format. None on a bad specifier.
AVDict filter_codec_options(const AVDictionary* opts, AVCodecID codec_id, AVFormatContext* s,
                            AVStream* st, const AVCodec* codec);

// One codec option dictionary per stream of a format context, for avformat_find_stream_info.
class TStreamInfoOptions {
 public:
  TStreamInfoOptions() = default;
  ~TStreamInfoOptions();
  TStreamInfoOptions(TStreamInfoOptions&& other) noexcept;
  TStreamInfoOptions& operator=(TStreamInfoOptions&& other) noexcept;
  TStreamInfoOptions(const TStreamInfoOptions&) = delete;
  TStreamInfoOptions& operator=(const TStreamInfoOptions&) = delete;

  bool empty() const { return dicts_.empty(); }
  size_t size() const { return dicts_.size(); }
  AVDictionary** data() { return empty() ? nullptr : dicts_.data(); }
  AVDictionary* operator[](size_t i) const { return dicts_[i]; }
  void push_back(AVDict dict) { dicts_.push_back(dict.release()); }
  void clear();

 private:
  std::vector<AVDictionary*> dicts_;
};
// None (empty) when the context has no streams or memory runs out.
TStreamInfoOptions stream_info_options(AVFormatContext* s, const AVDictionary* codec_opts);

// Enlarges a list to newCount elements, new ones value-initialised; a longer list is left
// alone. Raises "Array too big." or "Could not alloc buffer.".
template <typename T>
void grow_list(std::vector<T>& list, size_t newCount) {
  if (newCount >= static_cast<size_t>(std::numeric_limits<std::int32_t>::max()) / sizeof(T))
    throw EOptionError("Array too big.");
  if (list.size() >= newCount) return;
  try {
    list.resize(newCount);
  } catch (const std::bad_alloc&) {
    throw EOptionError("Could not alloc buffer.");
  }
}

}  // namespace kino

// Preset texts and preset files: key=value lines that set codecs and library options.
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

std::string Trim(const std::string& text) {
  size_t first = 0;
  // Every byte up to and including the space, control characters among them, counts as a blank.
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The scan resumes after the inserted text, so a replacement is never searched again.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// CR LF, lone CR and lone LF all become the given break.
std::string NormaliseBreaks(const std::string& text, const std::string& lineBreak) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR directly followed by LF is one break, so "a\r\nb\rc" gives "a", "b" and "c" joined by
      // lineBreak.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += lineBreak;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  const std::string normalised = NormaliseBreaks(text, "\n");
  size_t start = 0;
  // A trailing break adds no empty last line, but "a\n\nb" keeps the empty middle line. Empty text
  // gives no lines.
  while (start < normalised.size()) {
    size_t end = normalised.find('\n', start);
    if (end == std::string::npos) end = normalised.size();
    lines.push_back(normalised.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Code points are encoded in 1, 2, 3 or 4 bytes, depending on whether they are below 0x80, 0x800
  // or 0x10000.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 text (after its byte-order mark) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  std::string out;
  // The code unit at byte i, read in the order given by bigEndian.
  auto unit = [&](size_t i) -> std::uint32_t {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    return hi << 8 | lo;
  };
  // A final odd byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) < 0xE000) {
      // A high and a low surrogate combine. For example, 0xD83D followed by 0xDE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// The lines of a text file: a byte-order mark selects UTF-8 or UTF-16, otherwise the bytes are
// the system code page (UTF-8 here).
std::vector<std::string> LoadTextLines(const std::string& path) {
  // A file that cannot be opened reads as empty and yields no lines.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind at position 0 tests for a prefix. Each byte-order mark is removed before the lines are
  // split.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
    bytes.erase(0, 3);
  else if (bytes.rfind("\xFF\xFE", 0) == 0)
    bytes = Utf16ToUtf8(bytes.substr(2), false);
  else if (bytes.rfind("\xFE\xFF", 0) == 0)
    bytes = Utf16ToUtf8(bytes.substr(2), true);
  return SplitLines(bytes);
}

const char* CodecKeyTarget(const std::string& key) {
  const std::pair<const char*, const char*> keys[] = {
      {"acodec", "codec:a"}, {"vcodec", "codec:v"}, {"scodec", "codec:s"}, {"dcodec", "codec:d"}};
  // The match ignores case, so "VCodec" also selects codec:v.
  for (const auto& [name, target] : keys)
    if (strcasecmp(key.c_str(), name) == 0) return target;
  return nullptr;
}

}  // namespace

int TCustomFFmpegOpt::RouteToFileGroup(TFileOptionSet* o, const std::string& key,
                                       const std::string& value) {
  Check(o && o->g);
  // Route into empty dictionaries so that exactly this option's entries are copied.
  AVDict savedCodec = std::move(FOptions->codec_opts());
  AVDict savedFormat = std::move(FOptions->format_opts());
  const int ret = FOptions->opt_default(key, value);
  if (ret >= 0) {
    av::av_dict_copy(o->g->codec_opts.address(), FOptions->codec_opts().get(), 0);
    av::av_dict_copy(o->g->format_opts.address(), FOptions->format_opts().get(), 0);
  }
  FOptions->codec_opts() = std::move(savedCodec);
  FOptions->format_opts() = std::move(savedFormat);
  return ret;
}

int TCustomFFmpegOpt::ApplyPresetOption(TFileOptionSet* o, const std::string& key,
                                        const std::string& value) {
  // The four codec keys go through the normal option table as per-type codec options; every other
  // key is treated as a library option.
  if (const char* target = CodecKeyTarget(key))
    return parse_single_option(o, target, value, FOptionDef);
  return RouteToFileGroup(o, key, value);
}

// syntaxPrefix and optionPrefix start the two kinds of error text; preset files pass the path and
// the file name. Lines that are empty after trimming, or that start with "#", are skipped.
int TCustomFFmpegOpt::ApplyPresetLines(TFileOptionSet* o, const std::vector<std::string>& lines,
                                       const std::string& syntaxPrefix,
                                       const std::string& optionPrefix) {
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // Only the first "=" splits the line, so "x=a=b" gives the key "x" and the value "a=b".
    const size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    // Unless FHaltOnInvalidOption is set, a line with an empty key or value is logged and still
    // applied.
    if (key.empty() || value.empty()) {
      const std::string text = FormatText("%sInvalid syntax: \"%s\"", syntaxPrefix.c_str(),
                                          line.c_str());
      GlobalLogger()->Log(this, llError, text);
      if (FHaltOnInvalidOption) {
        SetLastOptionError(text);
        return AVERROR(EINVAL);
      }
    }
    GlobalLogger()->LogFmt(this, llDebug, "Applying preset %s with argument %s.\n", key.c_str(),
                           value.c_str());
    // The error slot is cleared first, so the text appended below follows only what this option
    // recorded.
    ClearLastOptionError();
    const int ret = ApplyPresetOption(o, key, value);
    if (ret < 0) {
      const std::string text =
          FormatText("%sInvalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                     optionPrefix.c_str(), line.c_str(), key.c_str(), value.c_str());
      GlobalLogger()->Log(this, llError, text);
      if (FHaltOnInvalidOption) {
        AppendLastOptionError(text);
        return ret;
      }
    }
  }
  return 0;
}

int TCustomFFmpegOpt::ParsePresetText(TFileOptionSet* o, const std::string& presets,
                                      const std::string& kind) {
  if (presets.empty()) return 0;
  GlobalLogger()->LogFmt(this, llInfo, "ParsePresets for %s:%s%s", kind.c_str(), "\r\n",
                         NormaliseBreaks(presets, "\r\n").c_str());
  // "<CRLF>" lets one-line preset text hold several lines: "vcodec=x<CRLF>b=1" gives two lines.
  std::string text = NormaliseBreaks(Trim(presets), "\n");
  ReplaceAll(text, "<CRLF>", "\n");
  return ApplyPresetLines(o, SplitLines(text), "", "");
}

int TCustomFFmpegOpt::ApplyPresetFile(TFileOptionSet* o, const std::string& opt,
                                      const std::string& arg) {
  // opt must start with one of a, f, s or v.
  Check(!opt.empty() && std::strchr("afsv", opt[0]) != nullptr);
  std::error_code ec;
  // Anything that is not an existing regular file, including a directory, is refused before any
  // line is read.
  if (!std::filesystem::is_regular_file(arg, ec)) {
    const std::string text = FormatText("Preset file \"%s\" not found", arg.c_str());
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llError, text);
    return AVERROR(EINVAL);
  }
  GlobalLogger()->LogFmt(this, llInfo, "Parse preset file: %s", arg.c_str());
  const std::string name = std::filesystem::path(arg).filename().string();
  return ApplyPresetLines(o, LoadTextLines(arg), arg + ": ", name + ": ");
}

int TCustomFFmpegOpt::opt_preset(TFileOptionSet* o, const std::string& opt,
                                 const std::string& arg) {
  return ApplyPresetFile(o, opt, arg);
}

}  // namespace kino

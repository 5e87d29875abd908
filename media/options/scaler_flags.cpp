#include "media/options/scaler_flags.h"

#include <cstring>
#include <memory>
#include <optional>

#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/ffmpeg_ptr.h"

namespace kino {
namespace {

constexpr const char* kBlanks = " \n\t\r";

// A token as the graph and option parsers cut it (quotes and escapes taken off).
std::string Token(const char** cursor, const char* terminators) {
  std::unique_ptr<char, decltype(av::av_free)> text(av::av_get_token(cursor, terminators),
                                                    av::av_free);
  return text ? text.get() : "";
}

void SkipLabels(const char** cursor) {
  *cursor += std::strspn(*cursor, kBlanks);
  while (**cursor == '[') {
    const char* end = std::strchr(*cursor, ']');
    *cursor = end ? end + 1 : *cursor + std::strlen(*cursor);
    *cursor += std::strspn(*cursor, kBlanks);
  }
}

// Whether the scaler takes the flags: checked against its own option table.
bool KnownScalerFlags(const std::string& flags) {
  SwsContextPtr scaler(av::sws_alloc_context());
  if (!scaler) return true;  // nothing to check with: the graph decides
  const AVOption* option = av::av_opt_find(scaler.get(), "sws_flags", nullptr, 0, 0);
  int value = 0;
  return !option || av::av_opt_eval_flags(scaler.get(), option, flags.c_str(), &value) >= 0;
}

// The value the arguments give the filter's "flags" option, by name or by position (the
// filter's options in table order, aliases and constants left out, until the first name).
std::optional<std::string> FlagsArgument(const AVFilter* filter, const std::string& arguments) {
  const AVClass* options = filter->priv_class;
  if (!options) return std::nullopt;
  std::optional<std::string> flags;
  const char* cursor = arguments.c_str();
  const AVOption* shorthand = nullptr;
  int lastOffset = -1;
  bool positional = true;
  while (*cursor) {
    const char* implicitKey = nullptr;
    while (positional && (shorthand = av::av_opt_next(&options, shorthand))) {
      if (shorthand->type == AV_OPT_TYPE_CONST || shorthand->offset == lastOffset) continue;
      lastOffset = shorthand->offset;
      implicitKey = shorthand->name;
      break;
    }
    char* key = nullptr;
    char* value = nullptr;
    if (av::av_opt_get_key_value(&cursor, "=", ":", implicitKey ? AV_OPT_FLAG_IMPLICIT_KEY : 0,
                                 &key, &value) < 0)
      return flags;  // the filter refuses the arguments itself
    if (key) positional = false;
    const std::string name = key ? key : implicitKey ? implicitKey : "";
    if (name == "flags") flags = value;
    av::av_free(key);
    av::av_free(value);
    if (*cursor) ++cursor;
  }
  return flags;
}

// filter: the scale filter they were given to; empty for the graph's own sws_flags.
std::string Refusal(const std::string& flags, const std::string& filter) {
  if (filter.empty())
    return FormatText("Unknown scaler flags \"%s\" in the filtergraph.", flags.c_str());
  return FormatText("Unknown scaler flags \"%s\" for the filter \"%s\".", flags.c_str(),
                    filter.c_str());
}

}  // namespace

std::string RefusedScalerFlags(const std::string& description) {
  const char* cursor = description.c_str();
  cursor += std::strspn(cursor, kBlanks);
  if (std::strncmp(cursor, "sws_flags=", 10) == 0) {
    cursor += 10;
    const std::string flags = Token(&cursor, ";");
    if (!KnownScalerFlags(flags)) return Refusal(flags, "");
    if (*cursor == ';') ++cursor;
  }
  while (*cursor) {
    SkipLabels(&cursor);
    const std::string instance = Token(&cursor, "=,;[");
    std::string arguments;
    if (*cursor == '=') {
      ++cursor;
      arguments = Token(&cursor, "[],;");
    }
    const std::string name = instance.substr(0, instance.find('@'));
    if (name == "scale" || name == "scale2ref") {
      const AVFilter* filter = av::avfilter_get_by_name(name.c_str());
      const std::optional<std::string> flags =
          filter ? FlagsArgument(filter, arguments) : std::nullopt;
      if (flags && !KnownScalerFlags(*flags)) return Refusal(*flags, name);
    }
    SkipLabels(&cursor);
    if (*cursor != ',' && *cursor != ';') break;  // the end, or the graph parser's to refuse
    ++cursor;
  }
  return {};
}

}  // namespace kino

// Looking option words up in a table and applying them.
#include "media/options/option_parser.h"

#include <cstring>
#include <mutex>

#include "media/options/error_text.h"
#include "media/options/file_option_set.h"
#include "media/options/format_text.h"
#include "media/options/number_text.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {
namespace {

std::mutex gLastOptionErrorLock;
std::string gLastOptionError;

// Only the first colon splits the name, so "c:v:0" gives "v:0", "c:v" gives "v", and a plain "b"
// gives an empty specifier.
std::string SpecifierOf(const std::string& opt) {
  const size_t colon = opt.find(':');
  return colon == std::string::npos ? std::string() : opt.substr(colon + 1);
}

// Never returns. The EOptionError it throws leaves apply_option before anything is stored, so a
// failed conversion changes no destination.
[[noreturn]] void ConversionError(const char* kind, const std::string& opt,
                                  const std::string& arg) {
  throw EOptionError(FormatText("Expected %s for \"%s\" but found \"%s\"", kind, opt.c_str(),
                                arg.c_str()));
}

// Stores a value where the row says: a new pair of a per-stream list, a field of the per-file
// set or a variable of the task. Spec is the pair's value type, Scalar the field's.
template <typename Spec, typename Scalar, typename V>
void Store(TFileOptionSet* o, const TOptionDef& po, const std::string& opt, V value) {
  // ofSpec is tested before ofOffset, so a row carrying both appends to a list. Check fails when
  // there is no per-file set (the global group) or when the variant alternative does not match
  // Spec.
  if (po.flags & ofSpec) {
    auto* member = std::get_if<TSpecList<Spec> TFileOptionSet::*>(&po.u.dst_ptr);
    Check(o && member);
    TSpecList<Spec>& list = o->**member;
    // Each occurrence adds one value-initialised pair, so "-c:v x -c:a y" keeps both pairs in
    // order. grow_list may throw EOptionError when the list cannot grow.
    grow_list(list, list.size() + 1);
    list.back().specifier = SpecifierOf(opt);
    list.back().u = std::move(value);
  } else if (po.flags & ofOffset) {
    auto* member = std::get_if<Scalar TFileOptionSet::*>(&po.u.dst_ptr);
    Check(o && member);
    o->**member = std::move(value);
  } else {
    // Neither flag: the row points at a variable of the task, and a null pointer fails Check.
    auto* variable = std::get_if<Scalar*>(&po.u.dst_ptr);
    Check(variable && *variable);
    **variable = std::move(value);
  }
}

// The last error is cleared first so any text the handler appends describes only this call. Any
// non-negative handler result becomes 0.
int CallHandler(TFileOptionSet* o, const TOptionDef* po, const std::string& opt,
                const std::string& arg) {
  ClearLastOptionError();
  const int ret = po->u.func_arg(o, opt, arg);
  if (ret >= 0) return 0;
  const std::string text = FormatText("Failed to set value \"%s\" for option \"%s\": %s",
                                      arg.c_str(), opt.c_str(), error_text(ret).c_str());
  AppendLastOptionError(text);
  av::av_log(nullptr, AV_LOG_ERROR, "%s\n", text.c_str());
  return ret;
}

}  // namespace

std::string LastOptionError() {
  std::lock_guard lock(gLastOptionErrorLock);
  return gLastOptionError;
}

void SetLastOptionError(const std::string& text) {
  std::lock_guard lock(gLastOptionErrorLock);
  gLastOptionError = text;
}

void AppendLastOptionError(const std::string& text) {
  std::lock_guard lock(gLastOptionErrorLock);
  gLastOptionError = gLastOptionError.empty() ? text : gLastOptionError + "\r\n" + text;
}

void ClearLastOptionError() { SetLastOptionError(std::string()); }

// The scan is linear and relies on the table ending with a nameless row, which is returned on no
// match and which callers detect by its null name.
const TOptionDef* find_option_def(const TOptionDef* table, const std::string& name) {
  const std::string base = name.substr(0, name.find(':'));
  const TOptionDef* po = table;
  for (; po->name; ++po)
    if (base == po->name) break;
  return po;
}

void add_group_option(TOptionParseContext* octx, TOptionGroup* group, const TOptionDef* po,
                      const std::string& arg, const std::string& key) {
  // The row's flags, not the caller, pick the group: a row without per-file flags goes to the
  // global group even when a file group is passed.
  TOptionGroup* target = IsPerFile(*po) ? group : &octx->global_opts;
  target->opts.push_back(TOption{po, key, arg});
}

// av_parse_time with duration set reads plain seconds, so "1.5" gives 1500000 and "00:01:00" gives
// 60000000.
std::int64_t parse_duration_option(const std::string& opt, const std::string& arg) {
  std::int64_t us = 0;
  if (av::av_parse_time(&us, arg.c_str(), 1) < 0)
    throw EOptionError(FormatText("Invalid %s specification for \"%s\": \"%s\"", "duration",
                                  opt.c_str(), arg.c_str()));
  return us;
}

int apply_option(TFileOptionSet* o, const TOptionDef* po, const std::string& opt,
                 const std::string& arg) {
  const std::uint32_t flags = po->flags;
  // The order of these tests decides the kind when a row has several value flags. Bool rows are
  // stored as int from the "0" or "1" that parse_single_option substitutes.
  if (flags & ofString) {
    Store<std::string, std::optional<std::string>>(o, *po, opt, arg);
  } else if (flags & (ofBool | ofInt)) {
    int value = 0;
    if (!ScaledTextToInt(arg, value)) ConversionError("integer", opt, arg);
    Store<int, int>(o, *po, opt, value);
  } else if (flags & ofInt64) {
    std::int64_t value = 0;
    if (!ScaledTextToInt64(arg, value)) ConversionError("int64", opt, arg);
    Store<std::int64_t, std::int64_t>(o, *po, opt, value);
  } else if (flags & ofTime) {
    Store<std::int64_t, std::int64_t>(o, *po, opt, parse_duration_option(opt, arg));
  } else if (flags & ofFloat) {
    float value = 0;
    if (!ScaledTextToFloat(arg, value)) ConversionError("float", opt, arg);
    Store<float, float>(o, *po, opt, value);
  } else if (flags & ofDouble) {
    double value = 0;
    if (!ScaledTextToDouble(arg, value)) ConversionError("double", opt, arg);
    Store<double, double>(o, *po, opt, value);
  } else if (po->u.func_arg) {
    return CallHandler(o, po, opt, arg);
  }
  return 0;
}

int parse_single_option(TFileOptionSet* o, const std::string& opt,
                        const std::optional<std::string>& argument, const TOptionDef* table) {
  std::optional<std::string> arg = argument;
  const TOptionDef* po = find_option_def(table, opt);
  // The "no" prefix is tried only when the whole word names no row. For example, "noaccurate_seek"
  // becomes "accurate_seek" with "0" if that row is Bool; otherwise po stays the terminating row
  // and falls through to "default".
  if (!po->name && opt.rfind("no", 0) == 0) {
    const TOptionDef* negated = find_option_def(table, opt.substr(2));
    if (negated->name && (negated->flags & ofBool)) {
      po = negated;
      arg = "0";
    }
  } else if (po->flags & ofBool) {
    // A Bool row takes no word, so any argument passed is replaced by "1".
    arg = "1";
  }
  // An unknown name is handed to the table's "default" row when one exists.
  if (!po->name) po = find_option_def(table, "default");
  if (!po->name) {
    SetLastOptionError(FormatText("Unrecognized option \"%s\"", opt.c_str()));
    av::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\"\n", opt.c_str());
    return AVERROR(EINVAL);
  }
  if ((po->flags & ofHasArg) && !arg) {
    SetLastOptionError(FormatText("Missing argument for option \"%s\"", opt.c_str()));
    av::av_log(nullptr, AV_LOG_ERROR, "Missing argument for option \"%s\"\n", opt.c_str());
    return AVERROR(EINVAL);
  }
  const int ret = apply_option(o, po, opt, arg.value_or(std::string()));
  if (ret < 0) return ret;
  // A result of 1 tells the caller that the following word was consumed as the argument.
  return (po->flags & ofHasArg) ? 1 : 0;
}

int apply_option_group(TFileOptionSet* o, TOptionGroup* group, const std::string& name,
                       const std::string& fileName, std::uint32_t flags) {
  av::av_log(nullptr, AV_LOG_DEBUG, "Parsing a group of options: %s.\n", name.c_str());
  for (const TOption& option : group->opts) {
    const TOptionDef* po = option.opt;
    // With flags set to ofOutput, an input-only row is refused here. Options applied before the
    // refusal or a failure stay applied, because the loop stops at the first error.
    if (flags != 0 && (po->flags & flags) == 0) {
      av::av_log(nullptr, AV_LOG_ERROR,
                 "Option %s (%s) cannot be applied to %s %s -- you are trying to apply an input "
                 "option to an output file or vice versa. Move this option before the file it "
                 "belongs to.\n",
                 option.key.c_str(), po->help, name.c_str(), fileName.c_str());
      return AVERROR(EINVAL);
    }
    av::av_log(nullptr, AV_LOG_DEBUG, "Applying option %s (%s) with argument %s.\n",
               option.key.c_str(), po->help, option.val.c_str());
    const int ret = apply_option(o, po, option.key, option.val);
    if (ret < 0) return ret;
  }
  av::av_log(nullptr, AV_LOG_DEBUG, "Successfully parsed a group of options.\n");
  return 0;
}

}  // namespace kino

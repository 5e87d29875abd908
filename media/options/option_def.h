// Option definitions (rows of the option table), parsed options and option groups.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "media/support/ffmpeg_ptr.h"

namespace kino {

struct TFileOptionSet;

// Option flags. Only the bits marked "tested" change behaviour; the others describe the option.
enum : std::uint32_t {
  ofHasArg = 0x1,      // tested: takes the next word as its argument
  ofBool = 0x2,        // tested: 0/1, takes no word
  ofExpert = 0x4,
  ofString = 0x8,      // tested
  ofVideo = 0x10,
  ofAudio = 0x20,
  ofInt = 0x80,        // tested
  ofFloat = 0x100,     // tested
  ofSubtitle = 0x200,
  ofInt64 = 0x400,     // tested
  ofInfo = 0x800,
  ofData = 0x1000,
  ofPerFile = 0x2000,  // tested: belongs to the file group
  ofOffset = 0x4000,   // tested: the destination is a field of the per-file option set
  ofSpec = 0x8000,     // tested: the destination is a (specifier, value) list of the per-file set
  ofTime = 0x10000,    // tested: duration in microseconds
  ofDouble = 0x20000,  // tested
  ofInput = 0x40000,   // tested: allowed in an input file's group
  ofOutput = 0x80000,  // tested: allowed in an output file's group
};
constexpr std::uint32_t kPerFileFlags = ofPerFile | ofOffset | ofSpec;
constexpr std::uint32_t kValueFlags = ofString | ofBool | ofInt | ofInt64 | ofTime | ofFloat | ofDouble;

// The library code for a name nobody knows (0xABAFB008).
constexpr int kOptionNotFound = AVERROR_OPTION_NOT_FOUND;

// One (stream specifier, value) pair of a per-stream option. The specifier is the typed option
// name's text after its first ":" (empty when there is none).
template <typename T>
struct TSpecifierValue {
  std::string specifier;
  T u{};
};
// Pairs in the order the options were applied.
template <typename T>
using TSpecList = std::vector<TSpecifierValue<T>>;

// Handler of a row: the per-file option set being parsed (none for the global group), the option
// name as typed (with any specifier) and the argument. Negative on failure (a library code).
using TOptionHandler =
    std::function<int(TFileOptionSet* o, const std::string& opt, const std::string& arg)>;

// Where a row stores its value: a variable of the task object, a field of the per-file option
// set, or a (specifier, value) list of the per-file option set. The kind comes from the flags;
// the alternative must agree with it.
using TOptionDst = std::variant<
    std::monostate, int*, std::int64_t*, float*, double*, std::optional<std::string>*,
    int TFileOptionSet::*, std::int64_t TFileOptionSet::*, float TFileOptionSet::*,
    double TFileOptionSet::*, std::optional<std::string> TFileOptionSet::*,
    TSpecList<std::string> TFileOptionSet::*, TSpecList<int> TFileOptionSet::*,
    TSpecList<std::int64_t> TFileOptionSet::*, TSpecList<float> TFileOptionSet::*,
    TSpecList<double> TFileOptionSet::*>;

struct TOptionDefUnion {
  TOptionDst dst_ptr;
  TOptionHandler func_arg;
};

// One row of the option table. A row without a name ends the table.
struct TOptionDef {
  const char* name = nullptr;
  std::uint32_t flags = 0;
  TOptionDefUnion u;
  const char* help = "";
  const char* argname = "";
};

inline bool IsPerFile(const TOptionDef& po) { return (po.flags & kPerFileFlags) != 0; }

// One matched option word.
struct TOption {
  const TOptionDef* opt = nullptr;
  std::string key;  // the word as typed, without "-"
  std::string val;  // the argument
};

struct TOptionGroup {
  std::vector<TOption> opts;
  AVDict codec_opts;
  AVDict format_opts;
  AVDict resample_opts;
  SwsContextPtr sws_opts;
  AVDict swr_opts;

  int nb_opts() const { return static_cast<int>(opts.size()); }
};

struct TOptionParseContext {
  TOptionGroup global_opts;
  TOptionGroup file_opts;
};

}  // namespace kino

/*
 * Sorts the words of one file's option string and routes library-level option names to the codec,
 * container, scaler or resampler holders. parse_options steps SortWord over the words: a word is a
 * table row (added to the file group), a library option taking the next word as its value (stored
 * in this object's dictionaries or scaler object), a "no" negation of a boolean row, or an invalid
 * word that fails or is skipped. After the last word, close_file_group moves everything routed
 * into the file group and starts fresh holders. Scaler values are set on a real scaler object;
 * resampler values are tried on a throwaway resampler and only kept as dictionary entries.
 */
#include "media/options/ff_options.h"

#include <algorithm>
#include <cstring>

#include "media/options/format_text.h"
#include "media/options/option_parser.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// The lookup name is opt cut at its first ':' and at this length: "b:v" gives "b", and a name
// without ':' gets min(npos, 127), so at most 127 characters.
constexpr size_t kMaxOptionName = 127;

// Finds name in a class with a fake object; an option without flags counts as none.
const AVOption* FindOption(const AVClass* cls, const char* name, int searchFlags) {
  // The class pointer's address serves as the fake object that AV_OPT_SEARCH_FAKE_OBJ expects; an
  // entry with flags of 0 is treated as unknown here.
  const AVOption* o = av::av_opt_find(&cls, name, nullptr, 0, searchFlags);
  return o && o->flags ? o : nullptr;
}

constexpr int kSearchAll = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;

// The key is the full word with its specifier ("b:v"); flag options append to an earlier value of
// the same key, any other type replaces it, so the last value wins.
void StoreRouted(AVDict& dict, const AVOption* o, const std::string& opt, const std::string& arg) {
  av::av_dict_set(dict.address(), opt.c_str(), arg.c_str(),
                  o->type == AV_OPT_TYPE_FLAGS ? AV_DICT_APPEND : 0);
}

// Records the text for LastOptionError as well as logging it, and passes ret through so callers
// can return it directly.
int OptionSetError(const std::string& opt, int ret) {
  SetLastOptionError(FormatText("Error setting option \"%s\"", opt.c_str()));
  av::av_log(nullptr, AV_LOG_ERROR, "Error setting option \"%s\"\n", opt.c_str());
  return ret;
}

}  // namespace

TFFOptions::~TFFOptions() { uninit_parse_context(); }

void TFFOptions::init_opts() {
  uninit_opts();
  EnsureScalerOptions();
}

void TFFOptions::uninit_opts() {
  Fsws_opts.reset();
  Fswr_opts.reset();
  Fformat_opts.reset();
  Fcodec_opts.reset();
  Fresample_opts.reset();
}

// A 16x16 scaler serves only as an object that scaler options can be set on.
bool TFFOptions::EnsureScalerOptions() {
  // Created lazily, so a failed allocation is retried by the next scaler option; Fsws_flags is
  // read only here, so changing it later leaves an existing object unchanged.
  if (!Fsws_opts)
    Fsws_opts.reset(av::sws_getContext(16, 16, AVPixelFormat(0), 16, 16, AVPixelFormat(0),
                                       Fsws_flags, nullptr, nullptr, nullptr));
  return Fsws_opts != nullptr;
}

void TFFOptions::init_parse_context() {
  uninit_parse_context();
  Foctx = TOptionParseContext();
  init_opts();
}

void TFFOptions::uninit_parse_context() {
  Foctx.file_opts = TOptionGroup();
  Foctx.global_opts = TOptionGroup();
  uninit_opts();
}

// The moves must come before init_opts: its uninit_opts would otherwise free what was collected.
// After a move the members are empty, and init_opts gives a fresh scaler object.
void TFFOptions::close_file_group() {
  TOptionGroup& g = Foctx.file_opts;
  g.sws_opts = std::move(Fsws_opts);
  g.swr_opts = std::move(Fswr_opts);
  g.codec_opts = std::move(Fcodec_opts);
  g.format_opts = std::move(Fformat_opts);
  g.resample_opts = std::move(Fresample_opts);
  init_opts();
}

int TFFOptions::SetScalerOption(const char* name, const std::string& opt, const std::string& arg) {
  if (!EnsureScalerOptions()) return OptionSetError(opt, AVERROR(ENOMEM));
  const int ret = av::av_opt_set(Fsws_opts.get(), name, arg.c_str(), 0);
  return ret < 0 ? OptionSetError(opt, ret) : 0;
}

// The value is tried on a scratch resampler; only an accepted one is kept.
int TFFOptions::CheckResamplerOption(const char* name, const std::string& opt,
                                     const std::string& arg) {
  SwrContextPtr swr(av::swr_alloc());
  const int ret = swr ? av::av_opt_set(swr.get(), name, arg.c_str(), 0) : AVERROR(ENOMEM);
  if (ret < 0) return OptionSetError(opt, ret);
  // Stored under the name without its specifier, unlike codec and container entries, which keep
  // the full word.
  av::av_dict_set(Fswr_opts.address(), name, arg.c_str(), 0);
  return 0;
}

int TFFOptions::opt_default(const std::string& opt, const std::string& arg) {
  // Raises the global logger's level even when the option is then rejected.
  if (opt == "debug" || opt == "fdebug") GlobalLogger()->SetLogLevel(AVLevelToLevel(AV_LOG_DEBUG));
  const std::string name = opt.substr(0, std::min(opt.find(':'), kMaxOptionName));
  const AVClass* cc = av::avcodec_get_class();
  const AVClass* fc = av::avformat_get_class();

  const AVOption* codecOption = FindOption(cc, name.c_str(), kSearchAll);
  // Fallback for a name starting with v, a or s: "ab" is looked up as "b", searching the codec
  // class itself but not its children, and is stored under "ab".
  if (!codecOption && !opt.empty() && std::strchr("vas", opt[0]))
    codecOption = FindOption(cc, opt.c_str() + 1, AV_OPT_SEARCH_FAKE_OBJ);
  if (codecOption) StoreRouted(Fcodec_opts, codecOption, opt, arg);

  // A name known to both codec and container is stored in both sets.
  const AVOption* formatOption = FindOption(fc, name.c_str(), kSearchAll);
  if (formatOption) {
    StoreRouted(Fformat_opts, formatOption, opt, arg);
    if (codecOption)
      av::av_log(nullptr, AV_LOG_VERBOSE, "Routing option %s to both codec and muxer layer\n",
                 opt.c_str());
  }
  if (codecOption || formatOption) return 0;

  // Scaler and resampler are tried only when neither codec nor container knew the name, the scaler
  // first, so a name both know goes only to the scaler.
  if (FindOption(av::sws_get_class(), name.c_str(), kSearchAll))
    return SetScalerOption(name.c_str(), opt, arg);
  if (FindOption(av::swr_get_class(), name.c_str(), kSearchAll))
    return CheckResamplerOption(name.c_str(), opt, arg);
  return kOptionNotFound;
}

int TFFOptions::parse_options(TFileOptionSet* /*optctx*/, const std::vector<std::string>& argv,
                              const TOptionDef* options, const std::string& inout,
                              bool AReturnOnInvalidOption) {
  av::av_log(nullptr, AV_LOG_DEBUG, "Parsing the options.\n");
  (void)inout;
  size_t i = 0;
  while (i < argv.size()) {
    const int ret = SortWord(argv, i, options, AReturnOnInvalidOption);
    // SortWord returns 1 to go on; a failure returns here before close_file_group, so what was
    // routed stays in this object's holders until the next reset.
    if (ret <= 0) return ret;
  }
  close_file_group();
  av::av_log(nullptr, AV_LOG_DEBUG, "Finished parsing the options.\n");
  return 0;
}

int TFFOptions::SortWord(const std::vector<std::string>& argv, size_t& i,
                         const TOptionDef* options, bool halt) {
  const std::string& word = argv[i];
  av::av_log(nullptr, AV_LOG_DEBUG, "Reading option \"%s\" ... ", word.c_str());
  // "-" alone and words without a leading dash land here; without halt only this one word is
  // skipped.
  if (word.size() < 2 || word[0] != '-') {
    if (halt) {
      SetLastOptionError(word.empty() ? "Failed to parse options"
                                      : "Failed to parse options on " + word);
      if (word.empty())
        av::av_log(nullptr, AV_LOG_ERROR, "Failed to parse options\n");
      else
        av::av_log(nullptr, AV_LOG_ERROR, "Failed to parse options on %s\n", word.c_str());
      return AVERROR(EINVAL);
    }
    if (word.empty())
      av::av_log(nullptr, AV_LOG_ERROR, "Invalid option found while parsing options, ignore\n");
    else
      av::av_log(nullptr, AV_LOG_ERROR, "Invalid option %s found while parsing options, ignore\n",
                 word.c_str());
    ++i;
    return 1;
  }
  const std::string name = word.substr(1);
  const bool hasNext = i + 1 < argv.size();
  const TOptionDef* po = find_option_def(options, name);
  // find_option_def answers with a row whose name is null when nothing matches.
  if (po->name) {
    std::string arg = "1";
    if (po->flags & ofHasArg) {
      // A missing argument fails with EINVAL even when not halting.
      if (!hasNext) {
        av::av_log(nullptr, AV_LOG_ERROR, "Missing argument for option \"%s\".\n", name.c_str());
        return AVERROR(EINVAL);
      }
      arg = argv[++i];
    }
    ++i;
    add_group_option(&Foctx, &Foctx.file_opts, po, arg, name);
    av::av_log(nullptr, AV_LOG_DEBUG, "matched as option \"%s\" (%s) with argument \"%s\".\n",
               po->name, po->help, arg.c_str());
    return 1;
  }
  // A library option needs the following word as its value: "-b:v 1M" is routed and both words are
  // consumed. As the last word it falls through to the negation check.
  if (hasNext) {
    const int ret = opt_default(name, argv[i + 1]);
    if (ret >= 0) {
      av::av_log(nullptr, AV_LOG_DEBUG, "matched as AVOption \"%s\" with argument \"%s\".\n",
                 name.c_str(), argv[i + 1].c_str());
      i += 2;
      return 1;
    }
    // A value the scaler or resampler rejects is returned even without halt.
    if (ret != kOptionNotFound) {
      av::av_log(nullptr, AV_LOG_ERROR, "Error parsing option \"%s\" with argument \"%s\".\n",
                 name.c_str(), argv[i + 1].c_str());
      return ret;
    }
  }
  // Tried only after library routing, so "-nofoo" gives the boolean row "foo" the value "0" only
  // when no library option of that name took it.
  if (name.rfind("no", 0) == 0) {
    const TOptionDef* negated = find_option_def(options, name.substr(2));
    if (negated->name && (negated->flags & ofBool)) {
      add_group_option(&Foctx, &Foctx.file_opts, negated, "0", name);
      av::av_log(nullptr, AV_LOG_DEBUG, "matched as option \"%s\" (%s) with argument 0.\n",
                 negated->name, negated->help);
      ++i;
      return 1;
    }
  }
  av::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\".\n", name.c_str());
  if (halt) return kOptionNotFound;
  // Only the unknown word is skipped: with "-xyz 5", "5" is read next as a word of its own and
  // fails or is skipped by the dash check.
  ++i;
  return 1;
}

}  // namespace kino

// The option-parsing context: the dictionaries that collect the library option names routed
// while one file's option string is sorted, the scaler object used as an option holder, and the
// parse context with the global and the file group. One per task object (and per decoder).
#pragma once

#include <string>
#include <vector>

#include "media/options/option_def.h"

namespace kino {

inline constexpr const char* kInputFile = "input file";
inline constexpr const char* kOutputFile = "output file";

class TFFOptions {
 public:
  TFFOptions() = default;
  ~TFFOptions();
  TFFOptions(const TFFOptions&) = delete;
  TFFOptions& operator=(const TFFOptions&) = delete;

  // The reset: frees the option objects and makes a fresh scaler option object with empty
  // dictionaries.
  void init_opts();
  void uninit_opts();
  // Frees both groups and resets the option objects.
  void init_parse_context();
  void uninit_parse_context();
  TOptionParseContext* GetOptionParseContext() { return &Foctx; }

  // Routes one library option name to the codec, container, scaler or resampler option sets.
  // 0 when one of them took it, kOptionNotFound when none knows the name, or the library's code
  // when the scaler or resampler rejects the value.
  int opt_default(const std::string& opt, const std::string& arg);
  // Sorts words into the global and the file group (the routed library options move into the
  // file group at the end). inout names the group ("input file" / "output file").
  int parse_options(TFileOptionSet* optctx, const std::vector<std::string>& argv,
                    const TOptionDef* options, const std::string& inout,
                    bool AReturnOnInvalidOption);
  // Moves the option objects into the file group and starts fresh ones.
  void close_file_group();

  int sws_flags() const { return Fsws_flags; }
  void Setsws_flags(int value) { Fsws_flags = value; }
  SwsContext* sws_opts() const { return Fsws_opts.get(); }
  AVDict& swr_opts() { return Fswr_opts; }
  AVDict& format_opts() { return Fformat_opts; }
  AVDict& codec_opts() { return Fcodec_opts; }
  AVDict& resample_opts() { return Fresample_opts; }
  TOptionParseContext& OptionParseContext() { return Foctx; }

 private:
  bool EnsureScalerOptions();
  int SetScalerOption(const char* name, const std::string& opt, const std::string& arg);
  int CheckResamplerOption(const char* name, const std::string& opt, const std::string& arg);
  // One sorting step at words[i]; advances i. 1: go on, else the result of parse_options.
  int SortWord(const std::vector<std::string>& argv, size_t& i, const TOptionDef* options,
               bool halt);

  int Fsws_flags = SWS_BICUBIC;
  SwsContextPtr Fsws_opts;
  AVDict Fswr_opts;
  AVDict Fformat_opts;
  AVDict Fcodec_opts;
  AVDict Fresample_opts;
  TOptionParseContext Foctx;
};

}  // namespace kino

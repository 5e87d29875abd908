/*
 * Drives TFFOptions through routing and sorting. opt_default sends a name to the codec, container,
 * scaler or resampler option sets. parse_options walks split words against a small TOptionDef
 * table, files the rows into the global and file groups of the parse context, and moves the routed
 * dictionaries into the file group when that group closes. The LogCapture base records log lines
 * for the message checks. init_parse_context runs before each new parse because a parse leaves the
 * groups filled.
 */
#include "media/options/ff_options.h"

#include <gtest/gtest.h>

#include "media/options/file_option_set.h"
#include "media/options/option_parser.h"
#include "tests/media/options/log_capture.h"

namespace kino {
namespace {

std::string Value(const AVDict& dict, const char* key) {
  const AVDictionaryEntry* e = av::av_dict_get(dict.get(), key, nullptr, 0);
  return e ? e->value : "<none>";
}
int Count(const AVDict& dict) { return av::av_dict_count(dict.get()); }

class FFOptionsTest : public test::LogCapture {
 protected:
  // Three rows: a boolean written into overwrite, a time offset and a per-stream string; the last
  // two are given as member pointers into TFileOptionSet and allowed for inputs and outputs, and
  // the fourth row is left default.
  void SetUp() override {
    test::LogCapture::SetUp();
    options.init_parse_context();
    table.resize(4);
    table[0].name = "y";
    table[0].flags = ofBool;
    table[0].u.dst_ptr = &overwrite;
    table[1].name = "ss";
    table[1].flags = ofHasArg | ofTime | ofOffset | ofInput | ofOutput;
    table[1].u.dst_ptr = &TFileOptionSet::start_time;
    table[2].name = "c";
    table[2].flags = ofHasArg | ofString | ofSpec | ofInput | ofOutput;
    table[2].u.dst_ptr = &TFileOptionSet::codec_names;
  }
  // Parses the split words for an output file; halt decides whether a bad word ends parsing with
  // an error or is logged and skipped.
  int Parse(const std::string& text, bool halt) {
    return options.parse_options(nullptr, split_option_string(text), table.data(), kOutputFile,
                                 halt);
  }
  TOptionGroup& FileGroup() { return options.OptionParseContext().file_opts; }
  TOptionGroup& GlobalGroup() { return options.OptionParseContext().global_opts; }
  std::vector<std::string> Keys(const TOptionGroup& g) {
    std::vector<std::string> keys;
    for (const TOption& o : g.opts) keys.push_back(o.key + "=" + o.val);
    return keys;
  }

  TFFOptions options;
  std::vector<TOptionDef> table;
  int overwrite = 0;
};

// A fresh object has scaler flags 4 and no scaler object; init_opts makes one set to bicubic, a
// second init_opts empties codec_opts again, and uninit_opts drops the scaler object.
TEST_F(FFOptionsTest, InitMakesAScalerOptionObjectAndEmptyDictionaries) {
  TFFOptions fresh;
  EXPECT_EQ(fresh.sws_flags(), 4);
  EXPECT_EQ(fresh.sws_opts(), nullptr);
  fresh.init_opts();
  ASSERT_NE(fresh.sws_opts(), nullptr);
  std::int64_t flags = 0;
  ASSERT_GE(av::av_opt_get_int(fresh.sws_opts(), "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, SWS_BICUBIC);
  EXPECT_EQ(fresh.opt_default("b:v", "800k"), 0);
  EXPECT_EQ(Count(fresh.codec_opts()), 1);
  fresh.init_opts();  // the reset
  EXPECT_EQ(Count(fresh.codec_opts()), 0);
  fresh.uninit_opts();
  EXPECT_EQ(fresh.sws_opts(), nullptr);
}

TEST_F(FFOptionsTest, RoutesNamesToTheLibraryOptionSets) {
  EXPECT_EQ(options.opt_default("b:v", "800k"), 0);          // codec
  EXPECT_EQ(options.opt_default("astrict", "experimental"), 0);  // codec, without the "a"
  EXPECT_EQ(options.opt_default("vstrict", "unofficial"), 0);
  EXPECT_EQ(options.opt_default("fflags", "+genpts"), 0);    // container
  EXPECT_EQ(options.opt_default("fflags", "+igndts"), 0);    // flags values are appended
  EXPECT_EQ(options.opt_default("packetsize", "2324"), 0);
  EXPECT_EQ(Value(options.codec_opts(), "b:v"), "800k");
  EXPECT_EQ(Value(options.codec_opts(), "astrict"), "experimental");
  EXPECT_EQ(Value(options.codec_opts(), "vstrict"), "unofficial");
  // Two values that start with a plus are joined, so fflags holds "+genpts+igndts" instead of only
  // the later one.
  EXPECT_EQ(Value(options.format_opts(), "fflags"), "+genpts+igndts");
  EXPECT_EQ(Value(options.format_opts(), "packetsize"), "2324");
  EXPECT_EQ(Count(options.codec_opts()), 3);

  // A name both the codec and the container know goes to both.
  EXPECT_EQ(options.opt_default("strict", "-2"), 0);
  EXPECT_EQ(Value(options.codec_opts(), "strict"), "-2");
  EXPECT_EQ(Value(options.format_opts(), "strict"), "-2");
  EXPECT_TRUE(Logged(llVerbose, "Routing option strict to both codec and muxer layer"));

  // Scaler options go straight onto the scaler object; resampler options into swr_opts.
  EXPECT_EQ(options.opt_default("sws_flags", "bilinear"), 0);
  std::int64_t flags = 0;
  av::av_opt_get_int(options.sws_opts(), "sws_flags", 0, &flags);
  EXPECT_EQ(flags, SWS_BILINEAR);
  EXPECT_EQ(options.opt_default("async", "1000"), 0);
  EXPECT_EQ(Value(options.swr_opts(), "async"), "1000");
  EXPECT_EQ(Count(options.resample_opts()), 0);

  EXPECT_EQ(options.opt_default("nosuchoption", "1"), kOptionNotFound);
  // An x prefix is not taken off, so xstrict is not read as strict and stays unknown.
  EXPECT_EQ(options.opt_default("xstrict", "1"), kOptionNotFound);
}

TEST_F(FFOptionsTest, RejectedScalerAndResamplerValues) {
  ClearLastOptionError();
  // A scaler value the library rejects gives a negative code, sets the last option error and logs
  // it; a bad resampler value leaves swr_opts empty.
  EXPECT_LT(options.opt_default("sws_flags", "nonsense"), 0);
  EXPECT_EQ(LastOptionError(), "Error setting option \"sws_flags\"");
  EXPECT_TRUE(Logged(llError, "Error setting option \"sws_flags\""));
  EXPECT_LT(options.opt_default("async", "many"), 0);
  EXPECT_EQ(Count(options.swr_opts()), 0);
}

// Besides storing the value among the codec options, debug raises the logger to llDebug.
TEST_F(FFOptionsTest, DebugRaisesTheLogLevel) {
  logger()->SetLogLevel(llInfo);
  EXPECT_EQ(options.opt_default("debug", "mb_type"), 0);
  EXPECT_EQ(logger()->LogLevel(), llDebug);
  EXPECT_EQ(Value(options.codec_opts(), "debug"), "mb_type");
}

TEST_F(FFOptionsTest, ScalerOptionWithoutInitCreatesTheObject) {
  TFFOptions fresh;
  EXPECT_EQ(fresh.opt_default("sws_flags", "neighbor"), 0);
  ASSERT_NE(fresh.sws_opts(), nullptr);
}

// -y and -noy are table rows and land in the global group as 1 and 0; -ss and both -c:v stay in
// the file group in order, while -b:v and -sws_flags are not rows and go through routing.
TEST_F(FFOptionsTest, SortsWordsIntoGroupsAndMovesRoutedOptions) {
  ASSERT_EQ(Parse("-y -ss 10 -c:v copy -b:v 800k -noy -c:v libx264 -sws_flags lanczos", true), 0);
  EXPECT_EQ(Keys(GlobalGroup()), (std::vector<std::string>{"y=1", "noy=0"}));
  EXPECT_EQ(Keys(FileGroup()), (std::vector<std::string>{"ss=10", "c:v=copy", "c:v=libx264"}));
  // close_file_group moved the routed options into the file group and started fresh ones.
  EXPECT_EQ(Value(FileGroup().codec_opts, "b:v"), "800k");
  ASSERT_NE(FileGroup().sws_opts, nullptr);
  std::int64_t flags = 0;
  av::av_opt_get_int(FileGroup().sws_opts.get(), "sws_flags", 0, &flags);
  EXPECT_EQ(flags, SWS_LANCZOS);
  // Afterwards the parser's own codec dictionary is empty, and its scaler object is a new one, not
  // the one that was moved.
  EXPECT_EQ(Count(options.codec_opts()), 0);
  ASSERT_NE(options.sws_opts(), nullptr);
  EXPECT_NE(options.sws_opts(), FileGroup().sws_opts.get());
  EXPECT_TRUE(Logged(llDebug, "Finished parsing the options."));
}

TEST_F(FFOptionsTest, StrayWordsWithAndWithoutTheHaltFlag) {
  ClearLastOptionError();
  // With halt set, the first word without a dash ends parsing with EINVAL and names that word; an
  // empty word gives the message with no name.
  EXPECT_EQ(Parse("-y stray -ss 1", true), AVERROR(EINVAL));
  EXPECT_EQ(LastOptionError(), "Failed to parse options on stray");
  EXPECT_TRUE(Logged(llError, "Failed to parse options on stray"));
  options.init_parse_context();
  EXPECT_EQ(Parse("-y \"\"", true), AVERROR(EINVAL));
  EXPECT_EQ(LastOptionError(), "Failed to parse options");

  options.init_parse_context();
  ClearLines();
  // Without halt, a lone dash, a stray word and an empty word are each logged and skipped, and -ss
  // 1 is still filed.
  EXPECT_EQ(Parse("- -y stray \"\" -ss 1", false), 0);
  EXPECT_TRUE(Logged(llError, "Invalid option - found while parsing options, ignore"));
  EXPECT_TRUE(Logged(llError, "Invalid option stray found while parsing options, ignore"));
  EXPECT_TRUE(Logged(llError, "Invalid option found while parsing options, ignore"));
  EXPECT_EQ(Keys(FileGroup()), std::vector<std::string>{"ss=1"});
}

TEST_F(FFOptionsTest, UnknownNamesAndMissingArguments) {
  EXPECT_EQ(Parse("-foo bar", true), kOptionNotFound);
  EXPECT_TRUE(Logged(llError, "Unrecognized option \"foo\"."));

  options.init_parse_context();
  ClearLines();
  EXPECT_EQ(Parse("-foo bar -ss 2", false), 0);
  EXPECT_TRUE(Logged(llError, "Unrecognized option \"foo\"."));
  EXPECT_TRUE(Logged(llError, "Invalid option bar found while parsing options, ignore"));
  EXPECT_EQ(Keys(FileGroup()), std::vector<std::string>{"ss=2"});

  // A boolean behind "no" is found only for boolean rows.
  options.init_parse_context();
  EXPECT_EQ(Parse("-noss", true), kOptionNotFound);

  for (bool halt : {true, false}) {
    options.init_parse_context();
    ClearLines();
    // A last option that lacks its argument fails with EINVAL whatever halt says.
    EXPECT_EQ(Parse("-y -ss", halt), AVERROR(EINVAL));
    EXPECT_TRUE(Logged(llError, "Missing argument for option \"ss\"."));
    // Sorting stopped before the group was closed: the routed options stay behind.
    EXPECT_EQ(FileGroup().sws_opts, nullptr);
  }
}

TEST_F(FFOptionsTest, ALibraryRejectingAValueStopsSorting) {
  for (bool halt : {true, false}) {
    options.init_parse_context();
    // A rejected value fails the parse in both modes and stops it there, so the later -y never
    // reaches the global group.
    EXPECT_LT(Parse("-ss 1 -sws_flags nonsense -y", halt), 0) << halt;
    EXPECT_TRUE(Logged(llError, "Error parsing option \"sws_flags\" with argument \"nonsense\"."));
    EXPECT_EQ(GlobalGroup().nb_opts(), 0);
  }
}

}  // namespace
}  // namespace kino

/*
 * Exercises the option parser over a sixteen-row table built in the fixture. Some rows write to
 * test variables, some write to fields of a TFileOptionSet, and the rest call a recording handler.
 * Tests find rows with find_option_def and push text through apply_option, parse_single_option or
 * an option group. They then read back the destination, the recorded call, the last-error text or
 * the captured log. The last-error text is shared state, so every test starts with it cleared.
 */
#include "media/options/option_parser.h"

#include <gtest/gtest.h>

#include "media/options/ff_options.h"
#include "media/options/file_option_set.h"
#include "media/options/number_text.h"
#include "media/support/errors.h"
#include "tests/media/options/log_capture.h"

namespace kino {
namespace {

// A small table with one row of every kind, over variables of the test.
class OptionParserTest : public test::LogCapture {
 protected:
  // The log capture is set up first so anything logged later is caught. The last-error text is
  // cleared because it would otherwise carry over from an earlier test.
  void SetUp() override {
    test::LogCapture::SetUp();
    ClearLastOptionError();
    // Both handler rows share this lambda. It records the set, name and argument it was given and
    // returns whatever handlerResult holds at call time, so a test can change the result after
    // SetUp.
    auto handler = [this](TFileOptionSet* o, const std::string& opt, const std::string& arg) {
      calls.push_back({o, opt, arg});
      return handlerResult;
    };
    // Row order matters: HandlerMessageIsKeptBeforeTheFailure replaces entry 7, the "h" row. The
    // default TOptionDef at the end has a null name and ends every search.
    table = {
        Row("flag", ofBool, &flag),
        Row("num", ofHasArg | ofInt, &num),
        Row("big", ofHasArg | ofInt64, &big),
        Row("dur", ofHasArg | ofTime, &dur),
        Row("f32", ofHasArg | ofFloat, &f32),
        Row("f64", ofHasArg | ofDouble, &f64),
        Row("text", ofHasArg | ofString, &text),
        Row("h", ofHasArg, TOptionHandler(handler)),
        Row("ss", ofHasArg | ofTime | ofOffset | ofInput | ofOutput, &TFileOptionSet::start_time),
        Row("f", ofHasArg | ofString | ofOffset | ofInput | ofOutput, &TFileOptionSet::format),
        Row("c", ofHasArg | ofString | ofSpec | ofInput | ofOutput, &TFileOptionSet::codec_names),
        Row("q", ofHasArg | ofDouble | ofSpec | ofOutput, &TFileOptionSet::qscale),
        Row("copyinkf", ofBool | ofSpec | ofOutput, &TFileOptionSet::copy_initial_nonkeyframes),
        Row("shortest", ofBool | ofOffset | ofOutput, &TFileOptionSet::shortest),
        Row("to", ofHasArg | ofTime | ofOffset | ofOutput, &TFileOptionSet::stop_time),
        Row("map", ofHasArg | ofPerFile | ofOutput, TOptionHandler(handler)),
        TOptionDef{},
    };
  }
  // Builds a row that writes into a destination, either a test variable or a TFileOptionSet field.
  // Help repeats the name so no row has empty help.
  static TOptionDef Row(const char* name, std::uint32_t flags, TOptionDst dst) {
    TOptionDef row;
    row.name = name;
    row.flags = flags;
    row.u.dst_ptr = dst;
    row.help = name;
    return row;
  }
  // Builds a row whose argument goes to a handler instead of a destination.
  static TOptionDef Row(const char* name, std::uint32_t flags, TOptionHandler handler) {
    TOptionDef row;
    row.name = name;
    row.flags = flags;
    row.u.func_arg = std::move(handler);
    row.help = name;
    return row;
  }
  // Returns the matching row, or the terminating row with a null name when nothing matches, so
  // callers test name rather than the pointer.
  const TOptionDef* Find(const std::string& name) { return find_option_def(table.data(), name); }
  // Passes the name as typed, colon part included, so spec rows see the specifier. o stays null
  // for rows that write to test variables.
  int Apply(const std::string& opt, const std::string& arg, TFileOptionSet* o = nullptr) {
    return apply_option(o, Find(opt), opt, arg);
  }

  struct Call {
    TFileOptionSet* o;
    std::string opt, arg;
  };
  int flag = 0, num = 0;
  std::int64_t big = 0, dur = 0;
  float f32 = 0;
  double f64 = 0;
  std::optional<std::string> text;
  // Value the handler returns. A positive value comes back from apply_option as 0, while a
  // negative one passes through.
  int handlerResult = 0;
  std::vector<Call> calls;
  std::vector<TOptionDef> table;
  // Destination for the per-file rows (ofOffset or ofSpec).
  TFileOptionSet set;
};

// Only the part before the first colon is compared, exactly and case-sensitively. "co" is not a
// prefix match for "c", and the empty name finds the terminator.
TEST_F(OptionParserTest, FindComparesTheNameBeforeTheColon) {
  EXPECT_STREQ(Find("c:v")->name, "c");
  EXPECT_STREQ(Find("c")->name, "c");
  EXPECT_EQ(Find("C")->name, nullptr);
  EXPECT_EQ(Find("co")->name, nullptr);
  EXPECT_EQ(Find("")->name, nullptr);
}

TEST_F(OptionParserTest, ValuesOfEveryKind) {
  EXPECT_EQ(Apply("flag", "1"), 0);
  EXPECT_EQ(Apply("num", "-42"), 0);
  EXPECT_EQ(Apply("big", "9000000000"), 0);
  EXPECT_EQ(Apply("dur", "1.5"), 0);
  EXPECT_EQ(Apply("f32", "0.25"), 0);
  EXPECT_EQ(Apply("f64", "2.5e1"), 0);
  EXPECT_EQ(Apply("text", "abc"), 0);
  EXPECT_EQ(Apply("text", "def"), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(num, -42);
  EXPECT_EQ(big, 9000000000LL);
  EXPECT_EQ(dur, 1500000);
  EXPECT_FLOAT_EQ(f32, 0.25f);
  EXPECT_DOUBLE_EQ(f64, 25.0);
  EXPECT_EQ(text, "def");
  EXPECT_EQ(Apply("dur", "01:02:03.5"), 0);
  EXPECT_EQ(dur, 3723500000LL);
}

// Sizes and rates take the unit prefixes of today's command line.
TEST_F(OptionParserTest, NumbersTakeUnitPrefixes) {
  // Decimal prefixes are powers of 1000, an added i makes them powers of 1024, and a trailing B
  // multiplies by 8. So "1kB" is 1000 × 8 = 8000, and "2MiB" is 2 × 1048576 × 8 = 16777216.
  const std::tuple<const char*, const char*, std::int64_t> whole[] = {
      {"big", "300k", 300000},        {"big", "300K", 300000},     {"big", "2M", 2000000},
      {"big", "1.5G", 1500000000},    {"big", "1Ki", 1024},        {"big", "1kB", 8000},
      {"big", "2MiB", 16777216},      {"num", "64k", 64000},       {"num", "-1k", -1000},
  };
  for (const auto& [opt, arg, expected] : whole) {
    ASSERT_EQ(Apply(opt, arg), 0) << arg;
    EXPECT_EQ(std::string(opt) == "big" ? big : num, expected) << arg;
  }
  EXPECT_EQ(Apply("f64", "2.5k"), 0);
  EXPECT_DOUBLE_EQ(f64, 2500.0);
  EXPECT_EQ(Apply("f32", "1M"), 0);
  EXPECT_FLOAT_EQ(f32, 1e6f);
  // Each of these is rejected: 1000.1 is not whole, 3G overflows an int, a prefix with no digits,
  // an unknown or doubled suffix, a blank before the prefix, and 1e38 × 1000, which is beyond
  // float range.
  for (const auto& [opt, arg] : std::vector<std::pair<const char*, const char*>>{
           {"num", "1.0001k"}, {"num", "3G"}, {"num", "k"}, {"big", "1x"}, {"big", "1kk"},
           {"big", "1 k"}, {"f32", "1e38k"}})
    EXPECT_THROW(Apply(opt, arg), EOptionError) << opt << " " << arg;
}

// Messages quote the row name and the argument as typed. Boolean rows parse as integers, so "yes"
// gets the integer message. Integer rows refuse fractions, empty text, values past the int range,
// trailing blanks and hex.
TEST_F(OptionParserTest, ConversionFailuresRaise) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"num", "2.5", "Expected integer for \"num\" but found \"2.5\""},
      {"num", "", "Expected integer for \"num\" but found \"\""},
      {"num", "3000000000", "Expected integer for \"num\" but found \"3000000000\""},
      {"num", "12 ", "Expected integer for \"num\" but found \"12 \""},
      {"flag", "yes", "Expected integer for \"flag\" but found \"yes\""},
      {"big", "0x10", "Expected int64 for \"big\" but found \"0x10\""},
      {"f32", "1e99", "Expected float for \"f32\" but found \"1e99\""},
      {"f32", "nan", "Expected float for \"f32\" but found \"nan\""},
      {"f64", "abc", "Expected double for \"f64\" but found \"abc\""},
      {"dur", "soon", "Invalid duration specification for \"dur\": \"soon\""},
  };
  for (const auto& [opt, arg, message] : cases) {
    // Reaching ADD_FAILURE means the conversion was accepted when it should have thrown.
    try {
      Apply(opt, arg);
      ADD_FAILURE() << opt << " " << arg << " did not raise";
    } catch (const EOptionError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

// Float and double rows read the fraction with the user's decimal separator, so with ',' set,
// "0.5" and "1.25" fail. The separator is global, so the saved value is put back before the last
// checks.
TEST_F(OptionParserTest, DecimalFractionsFollowTheUserLocale) {
  const char saved = UserDecimalSeparator();
  SetUserDecimalSeparator(',');
  EXPECT_EQ(Apply("f32", "0,5"), 0);
  EXPECT_FLOAT_EQ(f32, 0.5f);
  EXPECT_THROW(Apply("f32", "0.5"), EOptionError);
  EXPECT_THROW(Apply("f64", "1.25"), EOptionError);
  SetUserDecimalSeparator(saved);
  EXPECT_EQ(Apply("f64", "1.25"), 0);
  EXPECT_DOUBLE_EQ(f64, 1.25);
}

// Offset rows overwrite one field. Spec rows append one pair per call, in call order, with
// everything after the first colon as the specifier: "" for bare "c", "v:0" for "c:v:0".
TEST_F(OptionParserTest, PerFileFieldsAndPairs) {
  EXPECT_EQ(Apply("ss", "1.5", &set), 0);
  EXPECT_EQ(Apply("f", "mp4", &set), 0);
  EXPECT_EQ(Apply("c:v", "copy", &set), 0);
  EXPECT_EQ(Apply("c", "aac", &set), 0);
  EXPECT_EQ(Apply("c:v:0", "libx264", &set), 0);
  EXPECT_EQ(Apply("q:a", "2.5", &set), 0);
  EXPECT_EQ(Apply("copyinkf:v", "1", &set), 0);
  EXPECT_EQ(set.start_time, 1500000);
  EXPECT_EQ(set.format, "mp4");
  ASSERT_EQ(set.codec_names.size(), 3u);
  EXPECT_EQ(set.codec_names[0].specifier, "v");
  EXPECT_EQ(set.codec_names[0].u, "copy");
  EXPECT_EQ(set.codec_names[1].specifier, "");
  EXPECT_EQ(set.codec_names[2].specifier, "v:0");
  EXPECT_EQ(set.codec_names[2].u, "libx264");
  ASSERT_EQ(set.qscale.size(), 1u);
  EXPECT_DOUBLE_EQ(set.qscale[0].u, 2.5);
  ASSERT_EQ(set.copy_initial_nonkeyframes.size(), 1u);
  EXPECT_EQ(set.copy_initial_nonkeyframes[0].u, 1);
  // A per-file row without a per-file option set is an internal error.
  EXPECT_THROW(Apply("ss", "1"), EAssertionFailed);
  // Spec rows need a set just as offset rows do.
  EXPECT_THROW(Apply("c:v", "x"), EAssertionFailed);
}

// The handler returns 5, which is reported as 0. With no set passed, the handler receives null.
TEST_F(OptionParserTest, HandlerResults) {
  handlerResult = 5;
  EXPECT_EQ(Apply("h", "arg1"), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opt, "h");
  EXPECT_EQ(calls[0].arg, "arg1");
  EXPECT_EQ(calls[0].o, nullptr);

  // Text set before the call must not reach the failure message.
  SetLastOptionError("from the handler");
  handlerResult = AVERROR(EINVAL);
  EXPECT_EQ(Apply("map", "0:v", &set), AVERROR(EINVAL));
  EXPECT_EQ(calls.back().o, &set);
  // apply_option cleared the text before the call; the handler set nothing.
  EXPECT_EQ(LastOptionError(),
            "Failed to set value \"0:v\" for option \"map\": Invalid argument / Invalid data "
            "found when processing input");
  EXPECT_TRUE(Logged(llError, "Failed to set value \"0:v\" for option \"map\""));
}

// Row 7 is "h". When the handler sets its own text, apply_option keeps it and appends its own line
// after a CR LF pair.
TEST_F(OptionParserTest, HandlerMessageIsKeptBeforeTheFailure) {
  table[7].u.func_arg = [](TFileOptionSet*, const std::string&, const std::string&) {
    SetLastOptionError("why it failed");
    return AVERROR_OPTION_NOT_FOUND;
  };
  EXPECT_EQ(Apply("h", "x"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(LastOptionError(),
            "why it failed\r\nFailed to set value \"x\" for option \"h\": Option not found");
}

// Returns 1 when the argument was used and 0 for a boolean, which takes none. The "no" prefix
// stores 0 in a boolean row.
TEST_F(OptionParserTest, ParseSingleOption) {
  EXPECT_EQ(parse_single_option(&set, "c:a", "aac", table.data()), 1);
  EXPECT_EQ(set.codec_names.back().u, "aac");
  EXPECT_EQ(parse_single_option(&set, "shortest", std::nullopt, table.data()), 0);
  EXPECT_EQ(set.shortest, 1);
  EXPECT_EQ(parse_single_option(&set, "noshortest", std::nullopt, table.data()), 0);
  EXPECT_EQ(set.shortest, 0);
  // A boolean always gets "1" when named directly.
  EXPECT_EQ(parse_single_option(&set, "shortest", "7", table.data()), 0);
  EXPECT_EQ(set.shortest, 1);

  // The "no" prefix is accepted only on boolean rows, so "nonum" is unrecognized just like an
  // unknown name. Both return AVERROR(EINVAL) and set the last-error text.
  EXPECT_EQ(parse_single_option(&set, "nonum", "1", table.data()), AVERROR(EINVAL));
  EXPECT_EQ(LastOptionError(), "Unrecognized option \"nonum\"");
  EXPECT_EQ(parse_single_option(&set, "bogus", "1", table.data()), AVERROR(EINVAL));
  EXPECT_EQ(LastOptionError(), "Unrecognized option \"bogus\"");
  EXPECT_TRUE(Logged(llError, "Unrecognized option \"bogus\""));
  // A row with ofHasArg that gets no argument fails with its own message.
  EXPECT_EQ(parse_single_option(&set, "num", std::nullopt, table.data()), AVERROR(EINVAL));
  EXPECT_EQ(LastOptionError(), "Missing argument for option \"num\"");
}

// add_group_option sends rows that are not per-file, such as num, to global_opts, and keeps the
// rest in the group passed. apply_option_group applies rows in order and stops at the first one
// lacking the requested direction. ss carries ofInput, but to does not.
TEST_F(OptionParserTest, GroupRefusesRowsOfTheOtherDirection) {
  TOptionParseContext octx;
  add_group_option(&octx, &octx.file_opts, Find("ss"), "1", "ss");
  add_group_option(&octx, &octx.file_opts, Find("to"), "5", "to");
  add_group_option(&octx, &octx.file_opts, Find("num"), "3", "num");  // global: other group
  ASSERT_EQ(octx.file_opts.nb_opts(), 2);
  ASSERT_EQ(octx.global_opts.nb_opts(), 1);

  EXPECT_EQ(apply_option_group(&set, &octx.file_opts, kInputFile, "in.mp4", ofInput),
            AVERROR(EINVAL));
  EXPECT_EQ(set.start_time, 1000000);  // applied before the refusal
  EXPECT_EQ(set.stop_time, kInt64Max);
  EXPECT_TRUE(Logged(llError,
                     "Option to (to) cannot be applied to input file in.mp4 -- you are trying to "
                     "apply an input option to an output file or vice versa. Move this option "
                     "before the file it belongs to."));
  // Applied as an output, the same group accepts both rows.
  EXPECT_EQ(apply_option_group(&set, &octx.file_opts, kOutputFile, "out.mp4", ofOutput), 0);
  EXPECT_EQ(set.stop_time, 5000000);
}

}  // namespace
}  // namespace kino

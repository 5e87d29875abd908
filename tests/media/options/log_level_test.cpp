/*
 * Drives set_log_level and the prescan helpers against the fixture's logger and checks the level
 * and flags they leave on it. Named levels, bare numbers and the repeat prefix are tried in turn.
 * Bad text must fail with EINVAL, record an error that lists the level names and leave the level
 * unchanged. The last test builds a small option table, then checks which word index
 * locate_option_word reports and which level prescan_loglevel applies.
 */
#include <gtest/gtest.h>

#include "media/options/option_parser.h"
#include "tests/media/options/log_capture.h"

namespace kino {
namespace {

class LogLevelTest : public test::LogCapture {
 protected:
  // set_log_level changes both the level and the flags of this logger, so both are put back to
  // info and flag 1 before the base tear-down releases it.
  void TearDown() override {
    logger()->SetLogLevel(llInfo);
    logger()->SetLogFlags(1);
    test::LogCapture::TearDown();
  }
};

TEST_F(LogLevelTest, NamesNumbersAndRepeat) {
  struct Case {
    const char* arg;
    TLogLevel level;
    std::uint32_t flags;
  };
  // Numbers that are not a named level still land on one: 24 gives warning, -8 quiet and 99 debug.
  // A "repeat" prefix, with or without "+", makes the flags 0, and every other entry expects 1.
  const Case cases[] = {
      {"quiet", llQuiet, 1},  {"panic", llPanic, 1},     {"fatal", llFatal, 1},
      {"error", llError, 1},  {"warning", llWarning, 1}, {"info", llInfo, 1},
      {"verbose", llVerbose, 1}, {"debug", llDebug, 1},  {"24", llWarning, 1},
      {"-8", llQuiet, 1},     {"99", llDebug, 1},        {"repeat+error", llError, 0},
      {"repeaterror", llError, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from verbose, so a level left by the previous case cannot make it pass.
    logger()->SetLogLevel(llVerbose);
    EXPECT_EQ(set_log_level(c.arg), 0) << c.arg;
    EXPECT_EQ(logger()->LogLevel(), c.level) << c.arg;
    EXPECT_EQ(logger()->LogFlags(), c.flags) << c.arg;
  }
}

TEST_F(LogLevelTest, RepeatAloneOnlyClearsTheSkipFlag) {
  logger()->SetLogLevel(llWarning);
  // A bare "repeat" changes only the flags, and the warning level stays.
  EXPECT_EQ(set_log_level("repeat"), 0);
  EXPECT_EQ(logger()->LogFlags(), 0u);
  EXPECT_EQ(logger()->LogLevel(), llWarning);
  // An empty level after "+" also keeps the level.
  EXPECT_EQ(set_log_level("repeat+"), 0);
  EXPECT_EQ(logger()->LogLevel(), llWarning);
  EXPECT_EQ(set_log_level("repeat+info"), 0);
  EXPECT_EQ(logger()->LogLevel(), llInfo);
  EXPECT_EQ(logger()->LogFlags(), 0u);
}

TEST_F(LogLevelTest, InvalidLevelListsTheNames) {
  logger()->SetLogLevel(llDebug);
  ClearLastOptionError();
  // The repeat prefix must come first, so "error+repeat" is rejected like the other two, and
  // "Debug" fails because case matters.
  for (const char* arg : {"99x", "Debug", "error+repeat"}) {
    EXPECT_EQ(set_log_level(arg), AVERROR(EINVAL)) << arg;
    // The message quotes the argument and lists the names, each quoted and ended by CRLF.
    EXPECT_EQ(LastOptionError(),
              "Invalid loglevel \"" + std::string(arg) +
                  "\". Possible levels are numbers or:\r\n\"quiet\"\r\n\"panic\"\r\n\"fatal\"\r\n"
                  "\"error\"\r\n\"warning\"\r\n\"info\"\r\n\"verbose\"\r\n\"debug\"\r\n");
  }
  EXPECT_TRUE(Logged(llError, "Invalid loglevel \"99x\". Possible levels are numbers or:"));
  EXPECT_TRUE(Logged(llError, "\"verbose\""));
  // None of the three failures touched the debug level set above.
  EXPECT_EQ(logger()->LogLevel(), llDebug);
}

TEST_F(LogLevelTest, PrescanFindsLoglevelBeforeV) {
  // Rows 0 and 1 take an argument word, and row 2 is a bool with a destination, so it takes none.
  std::vector<TOptionDef> table(4);
  int dummy = 0;
  table[0].name = "loglevel";
  table[0].flags = ofHasArg;
  table[1].name = "v";
  table[1].flags = ofHasArg;
  table[2].name = "y";
  table[2].flags = ofBool;
  table[2].u.dst_ptr = &dummy;
  using Words = std::vector<std::string>;
  // A row's argument word is skipped with it, and words without "-" are skipped.
  const Words words = {"-v", "-loglevel", "x", "-loglevel", "error", "-v", "debug"};
  // Trace for loglevel: word 0 is -v, which takes word 1 as its argument; word 2 has no dash; word
  // 3 is the first -loglevel that counts.
  EXPECT_EQ(locate_option_word(words, table.data(), "loglevel"), 3);
  EXPECT_EQ(locate_option_word(words, table.data(), "v"), 0);
  // "-nologlevel" is reported at index 0 when looking for loglevel.
  EXPECT_EQ(locate_option_word(Words{"-nologlevel", "x"}, table.data(), "loglevel"), 0);
  // The ":x" after v is ignored when matching, and -y at index 0 takes no argument word.
  EXPECT_EQ(locate_option_word(Words{"-y", "-v:x", "1"}, table.data(), "v"), 1);
  // -1 means that no word matched.
  EXPECT_EQ(locate_option_word(Words{"loglevel", "-y"}, table.data(), "loglevel"), -1);

  logger()->SetLogLevel(llInfo);
  // Both -v and -loglevel are given, and -loglevel wins even though -v comes first.
  prescan_loglevel(Words{"-y", "-v", "debug", "-loglevel", "warning"}, table.data());
  EXPECT_EQ(logger()->LogLevel(), llWarning);
  // -v alone is used when there is no -loglevel.
  prescan_loglevel(Words{"-v", "error"}, table.data());
  EXPECT_EQ(logger()->LogLevel(), llError);
  prescan_loglevel(Words{"-y", "-loglevel"}, table.data());  // no word follows: nothing
  EXPECT_EQ(logger()->LogLevel(), llError);
}

}  // namespace
}  // namespace kino

/*
 * Checks how one option string is parsed for a file through the fixture's Parse and ParseInput,
 * which return a code and leave the results in Set(), the task's last error message and the logged
 * lines. The fourth argument of Parse is the halt flag: on, a bad option ends the parse with a
 * code; off, it is logged and the parse returns 0. The tests cover stray words, refused
 * input/output options, two forms of time values, per-stream pairs and their lookup, booleans with
 * the no prefix, library options, conversion raises, log levels and quoting.
 */
#include <gtest/gtest.h>

#include "media/options/number_text.h"
#include "tests/media/options/task_fixture.h"

namespace kino {
namespace {

using test::kInvalidArgument;
using Strings = std::vector<std::string>;

// Adds nothing to the shared task fixture; every test below works through its Parse helpers,
// Set(), the task and the captured log lines.
class ParseOptionStringTest : public test::TaskTest {};

// The rows of the halt-flag outcome table that end in a code, with the flag on and off.
TEST_F(ParseOptionStringTest, HaltFlagOutcomes) {
  // One row of the table: the option string, the code expected with the halt flag on, and the last
  // error message then expected.
  struct Case {
    const char* options;
    // With the flag off the same string is expected to return 0 instead.
    int withHalt;
    std::string lastErrMsg;  // with the flag
  };
  // Rows cover a stray word, an unknown option, a value the option refuses, a missing argument, a
  // library option with a bad value and an option reported as not supported.
  const Case cases[] = {
      {"-y stray", AVERROR(EINVAL), "Failed to parse options on stray\r\n" + kInvalidArgument},
      {"-nosuchoption 1", AVERROR_OPTION_NOT_FOUND, "Option not found"},
      {"-vsync 3", AVERROR(EINVAL),
       "The value for \"vsync\" was \"3\" which is invalid\r\nFailed to set value \"3\" for "
       "option \"vsync\": " + kInvalidArgument + "\r\n" + kInvalidArgument},
      {"-t 5 -ss", AVERROR(EINVAL), kInvalidArgument},
      {"-sws_flags nonsense", AVERROR(EINVAL),
       "Error setting option \"sws_flags\"\r\n" + kInvalidArgument},
      {"-report", AVERROR(EINVAL),
       "options \"report\" not supported\r\nFailed to set value \"1\" for option \"report\": " +
           kInvalidArgument + "\r\n" + kInvalidArgument},
  };
  for (const Case& c : cases) {
    // Cleared per row so that the fatal-line check below only sees lines from this row's parse.
    ClearLines();
    EXPECT_EQ(Parse(c.options), c.withHalt) << c.options;
    EXPECT_EQ(task->LastErrMsg(), c.lastErrMsg) << c.options;
    // The halting code is also logged at fatal level with its error text.
    EXPECT_TRUE(Logged(llFatal, error_text(c.withHalt))) << c.options;
    // Run again without the flag, the same string gives 0, and the last error message is empty, so
    // a previous parse's message is not carried over.
    EXPECT_EQ(Parse(c.options, "", kOutputFile, false), 0) << c.options;
    EXPECT_EQ(task->LastErrMsg(), "") << c.options;
  }
}

TEST_F(ParseOptionStringTest, WithoutTheHaltFlagTheRestStillApplies) {
  // An unknown option and two stray words are each logged, yet -y and -ss still apply: -ss 2 is
  // stored as 2000000 microseconds.
  ASSERT_EQ(Parse("-foo bar -y -ss 2 stray", "", kOutputFile, false), 0);
  EXPECT_TRUE(Logged(llError, "Unrecognized option \"foo\"."));
  EXPECT_TRUE(Logged(llError, "Invalid option bar found while parsing options, ignore"));
  EXPECT_TRUE(Logged(llError, "Invalid option stray found while parsing options, ignore"));
  EXPECT_EQ(task->Ffile_overwrite, 1);
  EXPECT_EQ(Set().start_time, 2000000);

  // A handler failing only logs; the group stops there, what came before stays applied.
  ASSERT_EQ(Parse("-shortest -streamid 1024:5 -fs 100", "", kOutputFile, false), 0);
  EXPECT_EQ(Set().shortest, 1);
  // -fs follows the failing -streamid, so the limit keeps its kInt64Max default.
  EXPECT_EQ(Set().limit_filesize, kInt64Max);

  // Sorting stops at a missing argument: neither group nor the preset text is applied.
  task->Ffile_overwrite = 0;
  // Ffile_overwrite was reset just above so that a 0 here proves -y was not applied; the preset's
  // acodec is also absent from codec_names.
  ASSERT_EQ(Parse("-y -t 5 -ss", "acodec=aac", kOutputFile, false), 0);
  EXPECT_EQ(task->Ffile_overwrite, 0);
  EXPECT_EQ(Set().recording_time, kInt64Max);
  EXPECT_TRUE(Set().codec_names.empty());
  EXPECT_TRUE(Logged(llError, "Missing argument for option \"ss\"."));
}

TEST_F(ParseOptionStringTest, InputOutputRefusal) {
  // ParseInput parses for an input file, where -fs is refused; -ss before it is still applied, as
  // 1 second becomes 1000000.
  EXPECT_EQ(ParseInput("-ss 1 -fs 5"), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg(), kInvalidArgument);
  EXPECT_TRUE(Logged(llError, "Option fs (set the limit file size in bytes) cannot be applied to "
                              "input file file.mp4 -- you are trying to apply an input option to "
                              "an output file or vice versa."));
  EXPECT_EQ(Set().start_time, 1000000);
  EXPECT_EQ(Set().limit_filesize, kInt64Max);
  // The same -fs is accepted on an output file.
  EXPECT_EQ(Parse("-fs 5"), 0);
  EXPECT_EQ(Set().limit_filesize, 5);
  // -itsoffset is refused on an output, and -timestamp on either kind of file.
  EXPECT_EQ(Parse("-itsoffset 1"), AVERROR(EINVAL));
  for (const char* kind : {kInputFile, kOutputFile})
    EXPECT_EQ(Parse("-timestamp now", "", kind), AVERROR(EINVAL)) << kind;
  // Without the flag the group stops at the refusal, the opening goes on.
  EXPECT_EQ(Parse("-fs 5 -y", "", kInputFile, false), 0);
  // The refusal stops the group, so -fs is not stored although the parse returns 0.
  EXPECT_EQ(Set().limit_filesize, kInt64Max);
  // -to is taken on inputs too, as today's command line has it.
  EXPECT_EQ(ParseInput("-ss 1 -to 5"), 0);
  EXPECT_EQ(Set().stop_time, 5000000);
}

TEST_F(ParseOptionStringTest, EmptyStringsAndBlanks) {
  // An empty option string still applies the preset text and logs no "ParseOptions for" line.
  EXPECT_EQ(Parse("", "acodec=aac"), 0);
  EXPECT_EQ(Pairs(Set().codec_names), Strings{"a=aac"});
  EXPECT_FALSE(Logged("ParseOptions for"));
  // A string of blanks is not treated as empty: it is parsed and logged with its blanks.
  EXPECT_EQ(Parse("   \t "), 0);
  EXPECT_TRUE(Logged(llInfo, "ParseOptions for output file:    \t "));
}

TEST_F(ParseOptionStringTest, StartTimeInTwoForms) {
  // -ss takes seconds: 1.5 is stored as 1500000 microseconds.
  ASSERT_EQ(Parse("-ss 1.5"), 0);
  const std::int64_t seconds = Set().start_time;
  // The _microsecond form takes the value as is and must give the same 1500000.
  ASSERT_EQ(Parse("-ss_microsecond 1500000"), 0);
  EXPECT_EQ(Set().start_time, seconds);
  EXPECT_EQ(seconds, 1500000);
  // Both forms write the same field, so the later one wins: 3 seconds is replaced by 1500000.
  ASSERT_EQ(Parse("-ss 3 -ss_microsecond 1500000"), 0);
  EXPECT_EQ(Set().start_time, 1500000);
  // A clock form 00:00:03 is also accepted and, coming last, gives 3000000.
  ASSERT_EQ(Parse("-ss_microsecond 1500000 -ss 00:00:03"), 0);
  EXPECT_EQ(Set().start_time, 3000000);
  // The _microsecond forms also exist for -t and -itsoffset, and a negative offset of -40 is kept.
  ASSERT_EQ(ParseInput("-t 10 -t_microsecond 2500000 -itsoffset_microsecond -40"), 0);
  EXPECT_EQ(Set().recording_time, 2500000);
  EXPECT_EQ(Set().input_ts_offset, -40);
}

TEST_F(ParseOptionStringTest, PerStreamLookupTakesTheLastMatch) {
  task->OpenInput(test::MediaFile("h264_aac.mp4"));
  AVFormatContext* in = task->InputContext(0);
  // Every -c and -vcodec occurrence is kept as a pair in order; -vcodec is stored under the v
  // specifier.
  ASSERT_EQ(Parse("-c:v copy -c:a aac -c:v libx264 -vcodec mpeg4 -c:v:1 h264"), 0);
  EXPECT_EQ(Pairs(Set().codec_names), (Strings{"v=copy", "a=aac", "v=libx264", "v=mpeg4",
                                               "v:1=h264"}));
  std::string video = "default", audio = "default";
  // The lookup takes the last pair that matches the stream: for video stream 0, v:1=h264 does not
  // match, so mpeg4 is the last match.
  task->MatchPerStreamOption(Set().codec_names, in, in->streams[0], video);
  task->MatchPerStreamOption(Set().codec_names, in, in->streams[1], audio);
  EXPECT_EQ(video, "mpeg4");
  EXPECT_EQ(audio, "aac");
  // A new parse replaces the list, so only the two pairs of this string are searched.
  ASSERT_EQ(Parse("-c:v copy -c:v libx264"), 0);
  task->MatchPerStreamOption(Set().codec_names, in, in->streams[0], video);
  EXPECT_EQ(video, "libx264");
  // No pair matches: the caller's default stays.
  int frames = 7;
  // The only pair is for audio, so it does not match video stream 0.
  ASSERT_EQ(Parse("-frames:a 10"), 0);
  std::int64_t maxFrames = 7;
  task->MatchPerStreamOption(Set().max_frames, in, in->streams[0], maxFrames);
  EXPECT_EQ(maxFrames, frames);
}

TEST_F(ParseOptionStringTest, BooleansAndTheNoPrefix) {
  // The last of -y and -noy wins.
  ASSERT_EQ(Parse("-y -noy"), 0);
  EXPECT_EQ(task->Ffile_overwrite, 0);
  ASSERT_EQ(Parse("-noy -y"), 0);
  EXPECT_EQ(task->Ffile_overwrite, 1);
  // The no prefix is only accepted before a known boolean option; otherwise the option is not
  // found.
  EXPECT_EQ(Parse("-nofoo"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(Parse("-nossx 1"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(Parse("-nof"), AVERROR_OPTION_NOT_FOUND);  // f is no boolean
  // -y and -n take no argument: a word after them is a stray word.
  EXPECT_EQ(Parse("-y 1"), AVERROR(EINVAL));
  // -n sets Fno_file_overwrite, -nostats clears Fprint_stats, -noshortest cancels -shortest, and a
  // per-stream boolean -copyinkf:v is stored as the pair v=1.
  ASSERT_EQ(Parse("-n -nostats -shortest -noshortest -copyinkf:v"), 0);
  EXPECT_EQ(task->Fno_file_overwrite, 1);
  EXPECT_EQ(task->Fprint_stats, 0);
  EXPECT_EQ(Set().shortest, 0);
  EXPECT_EQ(Pairs(Set().copy_initial_nonkeyframes), Strings{"v=1"});
}

TEST_F(ParseOptionStringTest, LibraryOptionsAndTheirLetters) {
  // Library options go to the codec dictionary under their written name, -fflags to the format
  // dictionary; since -b comes with :v, no ambiguity warning is logged.
  ASSERT_EQ(Parse("-b:v 800k -astrict experimental -vstrict unofficial -fflags +genpts"), 0);
  EXPECT_EQ(Codec("b:v"), "800k");
  EXPECT_EQ(Codec("astrict"), "experimental");
  EXPECT_EQ(Codec("vstrict"), "unofficial");
  EXPECT_EQ(Format("fflags"), "+genpts");
  EXPECT_FALSE(Logged(llWarning, "Please use -b:a or -b:v, -b is ambiguous"));

  // -astrict reaches audio encoders as strict, -vstrict video encoders.
  AVFormatContext* raw = nullptr;
  ASSERT_GE(av::avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr), 0);
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> out(
      raw, [](AVFormatContext* p) { av::avformat_free_context(p); });
  AVStream* v = av::avformat_new_stream(out.get(), nullptr);
  AVStream* a = av::avformat_new_stream(out.get(), nullptr);
  v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  // filter_codec_options picks for each stream the entries whose prefix or specifier fits its
  // type: astrict and vstrict become strict, and b:v reaches only the video stream.
  AVDict audio = filter_codec_options(Set().g->codec_opts.get(), AV_CODEC_ID_AAC, out.get(), a,
                                      nullptr);
  AVDict video = filter_codec_options(Set().g->codec_opts.get(), AV_CODEC_ID_MPEG4, out.get(),
                                      v, nullptr);
  EXPECT_EQ(dict_value_or(audio.get(), "strict", "-"), "experimental");
  EXPECT_EQ(dict_value_or(video.get(), "strict", "-"), "unofficial");
  EXPECT_EQ(dict_value_or(video.get(), "b", "-"), "800k");
  EXPECT_EQ(dict_value_or(audio.get(), "b", "-"), "-");

  // A bare -b is stored as b:v, with a warning that it is ambiguous.
  ASSERT_EQ(Parse("-b 500k -b:a 64k"), 0);
  EXPECT_EQ(Codec("b:v"), "500k");
  EXPECT_EQ(Codec("b:a"), "64k");
  EXPECT_TRUE(Logged(llWarning, "Please use -b:a or -b:v, -b is ambiguous"));
}

TEST_F(ParseOptionStringTest, ConversionFailuresRaiseWhateverTheFlag) {
  // Values that fail to convert raise with a message naming the expected type, whether or not the
  // halt flag is set.
  for (bool halt : {true, false}) {
    EXPECT_EQ(RaisedBy("-vol 2.5", halt), "Expected integer for \"vol\" but found \"2.5\"");
    EXPECT_EQ(RaisedBy("-fs 1x", halt), "Expected int64 for \"fs\" but found \"1x\"");
    EXPECT_EQ(RaisedBy("-muxdelay x", halt), "Expected float for \"muxdelay\" but found \"x\"");
    EXPECT_EQ(RaisedBy("-q:v two", halt), "Expected double for \"q:v\" but found \"two\"");
    EXPECT_EQ(RaisedBy("-t later", halt), "Invalid duration specification for \"t\": \"later\"");
  }
  // The separator is saved so the test can put it back; with ',' set, 0.5 is refused and 0,5 is
  // read as 0.5f.
  const char saved = UserDecimalSeparator();
  SetUserDecimalSeparator(',');
  EXPECT_EQ(RaisedBy("-muxdelay 0.5"), "Expected float for \"muxdelay\" but found \"0.5\"");
  EXPECT_EQ(RaisedBy("-muxdelay 0,5"), "");
  EXPECT_FLOAT_EQ(Set().mux_max_delay, 0.5f);
  SetUserDecimalSeparator(saved);
  // The task is fine for the next parse after a raise.
  EXPECT_EQ(RaisedBy("-vol 2.5"), "Expected integer for \"vol\" but found \"2.5\"");
  EXPECT_EQ(Parse("-vol 512 -ss 1"), 0);
  EXPECT_EQ(task->Faudio_volume, 512);
  EXPECT_EQ(Set().start_time, 1000000);
}

TEST_F(ParseOptionStringTest, LogLevelOptions) {
  // With the repeat+ prefix the flags are expected to be 0; the plain -v warning below gives flags
  // 1.
  ASSERT_EQ(Parse("-loglevel repeat+info"), 0);
  EXPECT_EQ(logger()->LogLevel(), llInfo);
  EXPECT_EQ(logger()->LogFlags(), 0u);
  ASSERT_EQ(Parse("-v warning"), 0);
  EXPECT_EQ(logger()->LogLevel(), llWarning);
  EXPECT_EQ(logger()->LogFlags(), 1u);
  // A bad level fails with a message that lists the possible levels, from "quiet" to "debug",
  // before the usual set-value lines.
  EXPECT_EQ(Parse("-loglevel 99x"), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg().rfind("Invalid loglevel \"99x\". Possible levels are numbers or:\r\n"
                                     "\"quiet\"\r\n",
                                     0),
            0u);
  EXPECT_NE(task->LastErrMsg().find("\"debug\"\r\n\r\nFailed to set value \"99x\" for option "
                                    "\"loglevel\": " + kInvalidArgument + "\r\n" +
                                    kInvalidArgument),
            std::string::npos);
  // Level and flags are put back after this test changed them.
  logger()->SetLogLevel(llDebug);
  logger()->SetLogFlags(0);
}

TEST_F(ParseOptionStringTest, LogLevelIsSetBeforeTheParseIsLogged) {
  logger()->SetLogLevel(llDebug);
  ClearLines();
  // -loglevel error comes after -y but is applied before the debug line "Parsing the options."
  // would be written, so that line is missing.
  ASSERT_EQ(Parse("-y -loglevel error"), 0);
  EXPECT_FALSE(Logged("Parsing the options."));
  logger()->SetLogLevel(llDebug);
  ClearLines();
  // With the level left at debug, the parse traces reading, grouping and applying each option.
  ASSERT_EQ(Parse("-y"), 0);
  EXPECT_TRUE(Logged(llDebug, "Parsing the options."));
  EXPECT_TRUE(Logged(llDebug, "Reading option \"-y\" ... matched as option \"y\" (overwrite "
                              "output files) with argument \"1\"."));
  EXPECT_TRUE(Logged(llDebug, "Parsing a group of options: global."));
  EXPECT_TRUE(Logged(llDebug, "Applying option y (overwrite output files) with argument 1."));
}

TEST_F(ParseOptionStringTest, QuotedArguments) {
  // Quotes group words and \" keeps a quote in the value; metadata without a specifier is stored
  // with an empty key, as in "=title=My clip".
  ASSERT_EQ(Parse("-metadata title=\"My clip\" -metadata:s:a \"comment=say \\\"hi\\\"\""), 0);
  EXPECT_EQ(Pairs(Set().metadata), (Strings{"=title=My clip", "s:a=comment=say \"hi\""}));
  // The quoted filter text keeps its comma and space, and -vf is stored under v.
  ASSERT_EQ(Parse("-vf \"scale=352:288, setsar=1\" -an"), 0);
  EXPECT_EQ(Pairs(Set().filters), Strings{"v=scale=352:288, setsar=1"});
  EXPECT_EQ(Set().audio_disable, 1);
}

}  // namespace
}  // namespace kino

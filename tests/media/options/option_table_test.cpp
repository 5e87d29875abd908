/*
 * Checks the option table the task builds: row count, room for the terminator, unique names, and
 * that each row has exactly one of a value destination or a handler, plus help text. It checks
 * exact flags and help for sample rows, and the fixed first and last rows. It also applies every
 * value row to show each stores without an internal error. Finally it reads the starting values of
 * the task's global settings and of a fresh per-file set. Rows are read by walking OptionDef() up
 * to the row with a null name.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/media/options/task_fixture.h"

namespace kino {
namespace {

class OptionTableTest : public test::TaskTest {
 protected:
  // The terminating row is not included.
  std::vector<const TOptionDef*> Rows() {
    std::vector<const TOptionDef*> rows;
    for (const TOptionDef* po = task->OptionDef(); po->name; ++po) rows.push_back(po);
    return rows;
  }
  // Returns the terminator, not null, when the name is absent, so callers check name.
  const TOptionDef* Row(const char* name) { return find_option_def(task->OptionDef(), name); }
};

TEST_F(OptionTableTest, RowsAreUniqueAndComplete) {
  const auto rows = Rows();
  // The listed rows, "debug_ts", which gives the timestamp-debugging flag its own name, and the
  // eight options of today's command line (hide_banner, sseof, stream_loop, bitexact,
  // autorotate, max_muxing_queue_size, disposition, fps_mode).
  EXPECT_EQ(rows.size(), 167u);
  // The + 1 is the slot the terminating row needs.
  EXPECT_LE(rows.size() + 1, static_cast<size_t>(kOptionTableCapacity));
  std::set<std::string> names;
  for (const TOptionDef* po : rows) {
    EXPECT_TRUE(names.insert(po->name).second) << po->name;
    const bool hasValue = (po->flags & kValueFlags) != 0;
    // A row stores a value (some bit of kValueFlags) or calls a handler, never both and never
    // neither.
    EXPECT_NE(hasValue, static_cast<bool>(po->u.func_arg)) << po->name;
    EXPECT_FALSE(std::string(po->help).empty()) << po->name;
    // Per-file rows must name the direction they apply to; timestamp is the one exception.
    if (IsPerFile(*po) && std::string(po->name) != "timestamp") {
      EXPECT_NE(po->flags & (ofInput | ofOutput), 0u) << po->name;
    }
  }
  task->BuildOptionTable();  // a second call changes nothing
  EXPECT_EQ(Rows().size(), 167u);
}

// Each value row stores into a destination of its own kind: no internal error.
TEST_F(OptionTableTest, EveryValueRowStoresWhereItSays) {
  // One per-file set serves every row, so rows that write the same field overwrite each other in
  // table order.
  TScopedFileOptions set(*task);
  for (const TOptionDef* po : Rows()) {
    if (!(po->flags & kValueFlags)) continue;
    // String rows get "text" and every other kind parses "1". The ":a" suffix gives spec rows a
    // specifier, and lookup ignores it for the others.
    const char* arg = (po->flags & ofString) ? "text" : "1";
    TFileOptionSet* o = IsPerFile(*po) ? set.get() : nullptr;
    EXPECT_NO_THROW(EXPECT_EQ(apply_option(o, po, std::string(po->name) + ":a", arg), 0))
        << po->name;
  }
  EXPECT_EQ(set->format, "text");
  EXPECT_EQ(set->start_time, 1);  // ss 1, then ss_microsecond 1: the later row wins
}

TEST_F(OptionTableTest, SampleRows) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    const char* help;
  };
  // Flags are compared as whole numbers, so a change to any bit of these rows shows up here.
  const Case cases[] = {
      {"L", 0x800, "show license"},
      {"-help", 0x800, "show help"},
      {"report", 0x0, "generate a report"},
      {"y", 0x2, "overwrite output files"},
      {"vol", 0xA1, "change audio volume (256=normal)"},
      {"override_ffserver", 0x80006, "override the options from ffserver"},
      {"vsync", 0x5, "video sync method"},
      {"sameq", 0x14, "Removed"},
      {"Join", 0x800, "Join"},
      {"t", 0xD4001, "record or transcode \"duration\" seconds of audio/video"},
      {"to_microsecond", 0x84401, "record or transcode stop time"},
      {"itsscale", 0x68005, "set the input ts scale"},
      {"s", 0xC8219, "set frame size (WxH or abbreviation)"},
      {"dn", 0xC4012, "disable data"},
      {"map", 0x82005, "set input stream mapping"},
      {"timestamp", 0x2001, "set the recording timestamp (\"now\" to set the current time)"},
      {"dcodec", 0xC3005, "force data codec (\"copy\" to copy stream)"},
      {"TimeStart", 0xC2005, "TimeStart"},
      {"timelength", 0xC2005, "timelength"},
      {"to", 0xD4001, "record or transcode stop time"},  // inputs too, as today's command line
      {"hide_banner", 0x6, "do not show program banner"},
      {"sseof", 0x54001, "set the start time offset relative to EOF"},
      {"stream_loop", 0x44081, "set number of times input stream shall be looped"},
      {"bitexact", 0xC4006, "bitexact mode"},
      {"autorotate", 0x48006, "automatically insert correct rotate filters"},
      {"disposition", 0x8800D, "disposition"},
      {"fps_mode", 0x88019, "set framerate mode for matching video streams"},
  };
  for (const Case& c : cases) {
    const TOptionDef* po = Row(c.name);
    ASSERT_NE(po->name, nullptr) << c.name;
    EXPECT_EQ(po->flags, c.flags) << c.name;
    EXPECT_STREQ(po->help, c.help) << c.name;
  }
  // The table order is fixed at both ends.
  EXPECT_STREQ(Rows().front()->name, "L");
  EXPECT_STREQ(Rows().back()->name, "dcodec");
}

// These are read before any parse; the parse at the end then changes two of them.
TEST_F(OptionTableTest, GlobalSettingsStartAtTheirDefaults) {
  EXPECT_FLOAT_EQ(task->Faudio_drift_threshold, 0.1f);
  EXPECT_FLOAT_EQ(task->Fdts_error_threshold, 108000.0f);
  EXPECT_FLOAT_EQ(task->Fmax_error_rate, 2.0f / 3.0f);
  EXPECT_EQ(task->Faudio_volume, 256);
  EXPECT_EQ(task->Fvideo_sync_method, -1);
  EXPECT_EQ(task->Fcopy_tb, -1);
  EXPECT_EQ(task->Fprint_stats, -1);
  EXPECT_FALSE(task->Fvstats_filename);
  EXPECT_TRUE(task->HaltOnInvalidOption());
  EXPECT_EQ(task->ReadTimeout(), 30000);
  EXPECT_EQ(task->VideoHookBitsPixel(), 32);
  ASSERT_EQ(Parse("-debug_ts -dts_error_threshold 3600.5"), 0);
  EXPECT_EQ(task->Fdebug_ts, 1);
  EXPECT_FLOAT_EQ(task->Fdts_error_threshold, 3600.5f);
}

TEST_F(OptionTableTest, FileOptionSetStartsAtItsDefaults) {
  TScopedFileOptions set(*task);
  // A fresh set points g at the parse context's file_opts group. The limits start at their largest
  // values and start_time at AV_NOPTS_VALUE.
  EXPECT_EQ(set->g, &task->Options()->OptionParseContext().file_opts);
  EXPECT_EQ(set->start_time, AV_NOPTS_VALUE);
  EXPECT_EQ(set->recording_time, INT64_MAX);
  EXPECT_EQ(set->stop_time, INT64_MAX);
  EXPECT_EQ(set->limit_filesize, INT64_MAX);
  EXPECT_EQ(set->accurate_seek, 1);
  EXPECT_EQ(set->chapters_input_file, 2147483647);
  EXPECT_FLOAT_EQ(set->mux_max_delay, 0.7f);
  EXPECT_FALSE(set->format);
}

}  // namespace
}  // namespace kino

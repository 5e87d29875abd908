/*
 * Tests the guard in front of output files: extracting the local file names behind protocol
 * prefixes, finding when two names reach the same file, creating outputs exclusively, removing
 * only a file that still matches its record, and waiting on FIFOs. PassGate returns a TGateResult
 * whose record is later handed to RemoveRecordedFile, so creation and cleanup form one sequence.
 * The tests use real files in a temporary folder, including hard links, symlinks and device nodes.
 */
#include "media/support/file_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "media/support/fifo_wait.h"
#include "media/support/ffmpeg.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

namespace fs = std::filesystem;

TEST(FileGate, NamedLocalFilesResolveProtocolsThatNameFiles) {
  const struct {
    const char* name;
    std::vector<std::string> files;
  } cases[] = {
      {"in.mp4", {"in.mp4"}},
      {"file:in.mp4", {"in.mp4"}},
      {"unicode:utf8:in.mp4", {"in.mp4"}},
      {"cache:in.mp4", {"in.mp4"}},
      {"async:cache:in.mp4", {"in.mp4"}},
      {"subfile,,start,0,end,0,,:in.mp4", {"in.mp4"}},
      {"subfile:in.mp4", {"in.mp4"}},
      {"concat:a.mp4|cache:b.mp4|file:c.mp4", {"a.mp4", "b.mp4", "c.mp4"}},
      {"C:in.mp4", {"C:in.mp4"}},
      {"http://host/in.mp4", {}},
      {"pipe:0", {}},
      {"", {}},
  };
  // Prefixes such as file:, cache:, async:, unicode:utf8: and subfile with its options are peeled
  // off, concat: is split at '|', and network URLs, pipes and the empty name give no files; "C:"
  // is not taken as a protocol.
  for (const auto& c : cases) EXPECT_EQ(NamedLocalFiles(c.name), c.files) << c.name;
  // With true the output name is split at '|', a leading [options] block is dropped and the URL
  // part is skipped.
  EXPECT_EQ(OutputLocalFiles("a.mkv|[f=nut]b.nut|http://x/y", true),
            (std::vector<std::string>{"a.mkv", "b.nut"}));
  // With false the '|' stays part of one file name.
  EXPECT_EQ(OutputLocalFiles("a|b.mkv", false), std::vector<std::string>{"a|b.mkv"});
}

TEST(FileGate, SameFilesByPathOrInode) {
  test::TempDir dir;
  std::ofstream(dir.file("a.mkv")) << "x";
  fs::create_hard_link(dir.file("a.mkv"), dir.file("hard.mkv"));
  // Turns each braced list into the vector FirstSameFiles takes; the result is compared with an
  // index pair or tested as empty.
  const auto same = [](std::vector<std::string> paths) { return FirstSameFiles(paths); };
  // Neither file exists, so the match comes from the paths alone once "x/.." is resolved.
  EXPECT_EQ(same({dir.file("new.mkv"), dir.file("x/../new.mkv")}),
            std::make_pair(size_t{0}, size_t{1}));
  // The hard link shares the inode of a.mkv, so indices 1 and 2 match though the names differ.
  EXPECT_EQ(same({dir.file("b.mkv"), dir.file("a.mkv"), dir.file("hard.mkv")}),
            std::make_pair(size_t{1}, size_t{2}));
  EXPECT_FALSE(same({dir.file("a.mkv"), dir.file("b.mkv")}));
  // The first name that has a second, not the first second name found.
  EXPECT_EQ(same({dir.file("p.mkv"), dir.file("q.mkv"), dir.file("./q.mkv"), dir.file("p.mkv")}),
            std::make_pair(size_t{0}, size_t{3}));
  EXPECT_FALSE(same({"/dev/null", "/dev/null"}));  // devices take any number of writers
}

TEST(FileGate, PassGateCreatesExclusivelyAndReplacesOnlyWhenAllowed) {
  test::TempDir dir;
  const std::string found = dir.file("found.mkv");
  std::ofstream(found) << "keep";
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling.mkv"));
  // Replacing is refused, and input.mp4 is listed as an input of the task.
  const TWriteRules keep{false, {dir.file("input.mp4")}};
  std::ofstream(dir.file("input.mp4")) << "in";

  EXPECT_EQ(PassGate(found, keep).error, -EEXIST);
  // A dangling symlink counts as an existing name, and the gate does not create its target.
  EXPECT_EQ(PassGate(dir.file("dangling.mkv"), keep).error, -EEXIST);
  EXPECT_FALSE(fs::exists(dir.file("nowhere")));
  // An output naming one of the inputs is refused with -EINVAL even when replacing is allowed.
  EXPECT_EQ(PassGate(dir.file("./input.mp4"), {true, keep.inputs}).error, -EINVAL);
  EXPECT_EQ(PassGate("", keep).text, "The output file name is empty.");
  // An empty name inside the folder names the folder itself.
  EXPECT_EQ(PassGate(dir.file(""), keep).error, -EISDIR);
  // Devices pass without being created, so nothing of theirs is recorded for later removal.
  const TGateResult device = PassGate("/dev/null", keep);
  EXPECT_EQ(device.error, 0);
  EXPECT_FALSE(device.created);

  const TGateResult made = PassGate(dir.file("new.mkv"), keep);
  ASSERT_EQ(made.error, 0) << made.text;
  EXPECT_TRUE(made.created);
  // The record taken at creation is what RemoveRecordedFile checks later.
  EXPECT_TRUE(IsRecordedFile(made.record, true));
  // With replacing allowed an existing file passes, but created stays false because the gate did
  // not make it.
  const TGateResult replaced = PassGate(found, {true, {}});
  EXPECT_EQ(replaced.error, 0);
  EXPECT_FALSE(replaced.created);
}

TEST(FileGate, OnlyTheRecordedFileIsRemoved) {
  test::TempDir dir;
  const std::string path = dir.file("made.mkv");
  // Default rules on a name that does not exist yet.
  const TGateResult made = PassGate(path, {});
  ASSERT_TRUE(made.created);
  // Another file now under that name (replaced by someone else): not ours.
  std::ofstream(dir.file("theirs")) << "theirs";
  fs::rename(dir.file("theirs"), path);
  // The record no longer matches the file at that path, so nothing is removed.
  EXPECT_FALSE(RemoveRecordedFile(made.record, false));
  EXPECT_TRUE(fs::exists(path));
  // A link to the file is not the file.
  const auto record = RecordFile(path);
  ASSERT_TRUE(record);
  fs::rename(path, dir.file("moved.mkv"));
  fs::create_symlink(dir.file("moved.mkv"), path);
  // The symlink at the recorded path is not followed to the file it points to.
  EXPECT_FALSE(RemoveRecordedFile(*record, false));
  EXPECT_TRUE(fs::exists(dir.file("moved.mkv")));
  // Changed since it was recorded: kept when the content must be the same.
  fs::remove(path);
  fs::rename(dir.file("moved.mkv"), path);
  std::ofstream(path, std::ios::app) << " more";
  // The true flag requires unchanged content, so the appended bytes keep the file.
  EXPECT_FALSE(RemoveRecordedFile(*record, true));
  // Without that requirement the same file is removed though its content changed.
  EXPECT_TRUE(RemoveRecordedFile(*record, false));
  EXPECT_FALSE(fs::exists(path));
}

TEST(FileGate, WriteThroughGate) {
  test::TempDir dir;
  const std::string path = dir.file("pic.bmp");
  std::string error;
  // The length argument sets how many bytes are written: all three of "new".
  EXPECT_TRUE(WriteThroughGate(path, "new", 3, {}, error)) << error;
  // The default rules refuse the now existing file, and the error text says so.
  EXPECT_FALSE(WriteThroughGate(path, "again", 5, {}, error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_TRUE(WriteThroughGate(path, "again", 5, {true, {}}, error)) << error;
  // Replacing truncated the file to the five bytes written.
  EXPECT_EQ(fs::file_size(path), 5u);
  // Writing to a full device fails, and the device node is left in place rather than removed as a
  // failed output.
  EXPECT_FALSE(WriteThroughGate("/dev/full", "x", 1, {}, error));
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// Opening a FIFO for writing blocks until a reader comes: the wait is looked after here so that a
// stop ends it, and a reader there lets it through at once.
TEST(FileGate, AFifoWaitsForItsReaderUntilStopped) {
  test::TempDir dir;
  const std::string fifo = dir.file("out.mkv");
  // A real FIFO under an output name; the plain file and the missing name cover the paths that
  // must not wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir.file("plain.mkv")) << "x";
  int looks = 0;
  // Counts how often the wait asks whether to stop, and answers yes at the third ask.
  const auto stopAtThirdLook = [&looks] { return ++looks >= 3; };
  const auto never = [] { return false; };
  const struct {
    std::string path;
    bool reader;
    std::function<bool()> stopped;
    int result;
    bool probe;
    int looks;
  } cases[] = {
      {dir.file("plain.mkv"), false, never, 0, false, 0},
      {dir.file("missing.mkv"), false, never, 0, false, 0},
      {fifo, true, never, 0, true, 0},
      {fifo, false, stopAtThirdLook, AVERROR_EXIT, false, 3},
  };
  for (const auto& c : cases) {
    looks = 0;
    // The read end is opened non-blocking so that this open does not itself wait for a writer.
    const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    // Starts below zero so that any descriptor the wait hands back shows as non-negative.
    int probe = -2;
    // A plain or missing file returns 0 at once with no probe; a FIFO with a reader yields an open
    // probe without asking to stop; without a reader it asks until stopped and returns
    // AVERROR_EXIT.
    EXPECT_EQ(WaitForFifoReader(c.path, c.stopped, &probe), c.result) << c.path;
    EXPECT_EQ(probe >= 0, c.probe) << c.path;
    EXPECT_EQ(looks, c.looks) << c.path;
    // The probe descriptor is left to the caller, so the test closes it along with the reader.
    if (probe >= 0) ::close(probe);
    if (reader >= 0) ::close(reader);
  }
}

}  // namespace
}  // namespace kino

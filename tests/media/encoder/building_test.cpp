// Building the task list: records, the forms of the building operations, properties, refusals.
#include <sstream>

#include "media/support/errors.h"
#include "media/support/loader.h"
#include "tests/media/encoder/encoder_test_env.h"
#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

using BuildingTest = EncoderTest;

// The message of the EComponentError fn raises, or "" when it raises none.
template <typename Fn>
std::string Raised(Fn fn) {
  // Raised catches only EComponentError, so any other exception still escapes and fails the test,
  // while a normal return of fn gives "".
  try {
    fn();
  } catch (const EComponentError& e) {
    return e.what();
  }
  return "";
}

// A fresh encoder from the fixture, with no task added, must show these values before any setter
// runs.
TEST_F(BuildingTest, Defaults) {
  EXPECT_TRUE(encoder->AutoReleaseTask());
  EXPECT_TRUE(encoder->HaltOnInvalidOption());
  EXPECT_FALSE(encoder->Preview());
  EXPECT_FALSE(encoder->PreviewBitmap());
  EXPECT_EQ(encoder->ProgressInterval(), 500);
  EXPECT_EQ(encoder->ThreadPriority(), tpNormal);
  EXPECT_TRUE(encoder->TriggerEventInMainThread());
  EXPECT_EQ(encoder->ReadTimeout(), 30000);
  EXPECT_EQ(encoder->WriteTimeout(), 30000);
  EXPECT_FALSE(encoder->Working() || encoder->Terminated() || encoder->Paused());
  EXPECT_EQ(encoder->TasksCount(), 0);
  EXPECT_NE(encoder->Decoder(), nullptr);
  EXPECT_EQ(encoder->ClassName(), "TRIVazazir");
  // A default-built TOutputOptions asks for 32-bit hook pictures and has the join flag and every
  // hook flag checked here off.
  const TOutputOptions out;
  EXPECT_EQ(out.VideoHookBitsPixel, 32);
  EXPECT_FALSE(out.Join || out.AudioInputHook || out.VideoOutputHook || out.FrameInputHook);
}

// Values under 100 are raised to 100 and others kept: 50 reads back as 100, while 150 stays 150.
TEST_F(BuildingTest, ProgressIntervalHasAFloorOf100) {
  encoder->SetProgressInterval(50);
  EXPECT_EQ(encoder->ProgressInterval(), 100);
  encoder->SetProgressInterval(150);
  EXPECT_EQ(encoder->ProgressInterval(), 150);
}

TEST_F(BuildingTest, AddTaskBeforeTheLibrariesAreLoadedRaises) {
  // The libraries are unloaded first so that AddTask meets them missing; the refused call adds no
  // task, and after LoadAVLib("") the same call returns an index of 0 or more.
  encoder->UnloadAVLib();
  ASSERT_FALSE(encoder->AVLibLoaded());
  EXPECT_EQ(Raised([&] { encoder->AddTask(ClipSource(1), ClipOptions(false), ""); }),
            "FFmpeg libraries not loaded.");
  EXPECT_EQ(encoder->TasksCount(), 0);
  ASSERT_TRUE(encoder->LoadAVLib("")) << encoder->LastErrMsg();
  EXPECT_GE(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0) << encoder->LastErrMsg();
}

// Components and tasks count as users of the libraries: an unload leaves them loaded while
// another user remains, and the last one's unload unloads them.
TEST_F(BuildingTest, AnUnloadLeavesTheLibrariesToTheirOtherUsers) {
  ASSERT_TRUE(encoder->LoadAVLib("")) << encoder->LastErrMsg();
  // The decoder's own load and unload do not reach the encoder's hold on the libraries; its unload
  // only leaves the message below in its LastErrMsg.
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadAVLib("")) << decoder.LastErrMsg();
  decoder.UnloadAVLib();
  EXPECT_TRUE(encoder->AVLibLoaded());
  EXPECT_EQ(decoder.LastErrMsg(),
            "The media libraries stay loaded: another component or a task still uses them.");
  {
    // Two more users live only inside this block: a task and a second component. Each of the two
    // unloads below still finds another user, so the libraries stay loaded.
    TestTranscoder task;
    TRIVazazir other;
    ASSERT_TRUE(other.LoadAVLib("")) << other.LastErrMsg();
    encoder->UnloadAVLib();  // the other component holds them
    other.UnloadAVLib();     // the task holds them
    // Both components in this block have unloaded by now, so the loader itself is asked whether
    // the libraries are still in.
    EXPECT_TRUE(FFLoader().Loaded(kEncoderLibraries));
  }
  // The task and the second component are gone once the block ends, so the encoder is the only
  // user left and its unload really unloads.
  ASSERT_TRUE(encoder->LoadAVLib("")) << encoder->LastErrMsg();
  encoder->UnloadAVLib();
  EXPECT_FALSE(encoder->AVLibLoaded());
  // Loaded again so the encoder ends the test with the libraries in place.
  ASSERT_TRUE(encoder->LoadAVLib("")) << encoder->LastErrMsg();
}

TEST_F(BuildingTest, TheRecordFormKeepsACopyAndFillsTheCallersFileName) {
  TInputOptions input;
  input.Options = ClipOptions(false);
  input.Tag = 7;
  const std::string source = ClipSource(1);
  // The pointer form stores a copy of the record as input 0 of task 0 and writes the source name
  // back into the caller's record.
  ASSERT_EQ(encoder->AddTask(source, &input), 0) << encoder->LastErrMsg();
  EXPECT_EQ(input.FileName, source);
  EXPECT_EQ(encoder->InputOptions(0, 0).FileName, source);
  EXPECT_EQ(encoder->InputOptions(0, 0).Tag, 7);
  EXPECT_EQ(encoder->InputCount(0), 1);
  ASSERT_NE(encoder->InputFiles(0, 0), nullptr);
  ASSERT_NE(encoder->Decoders(0, 0), nullptr);
  EXPECT_EQ(encoder->Decoders(0, 0)->FileHandle(), encoder->InputFiles(0, 0));
  EXPECT_EQ(encoder->Decoders(0, 0)->VideoStreamCount(), 1);
  // A missing input gives nullptr here, while FFmpegs with a bad task index raises.
  EXPECT_EQ(encoder->Decoders(0, 1), nullptr);  // no such input
  // A slot past the opened files reads as a default record.
  EXPECT_EQ(encoder->InputOptions(0, 3).Tag, 0);

  TOutputOptions output;
  output.Options = kFastOutput;
  output.Tag = 9;
  output.VideoHookBitsPixel = 24;
  // The record's VideoHookBitsPixel of 24 is passed on to the task itself, not only kept in the
  // stored record.
  ASSERT_EQ(encoder->SetOutput(0, Out("a.mp4"), &output), 0) << encoder->LastErrMsg();
  EXPECT_EQ(output.FileName, Out("a.mp4"));
  EXPECT_EQ(encoder->OutputOptions(0, 0).Tag, 9);
  EXPECT_EQ(encoder->FFmpegs(0)->VideoHookBitsPixel(), 24);
  EXPECT_NE(encoder->OutputFiles(0, 0), nullptr);
}

TEST_F(BuildingTest, AddInputAppendsAndAFailureLeavesADefaultRecord) {
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0);
  // AddInput returns the new input's index, here 1 after the input AddTask opened.
  EXPECT_EQ(encoder->AddInput(0, ClipSource(2), ClipOptions(false), ""), 1) << encoder->LastErrMsg();
  EXPECT_EQ(encoder->InputCount(0), 2);
  TInputOptions bad;
  bad.Tag = 3;
  // A failed AddInput keeps the count at 2, names the file in the message, and slot 2 then reads
  // as a default record (Tag 0), not as the caller's Tag 3.
  EXPECT_LT(encoder->AddInput(0, MediaFile("missing.mp4"), &bad), 0);
  EXPECT_NE(encoder->LastErrMsg().find("missing.mp4"), std::string::npos) << encoder->LastErrMsg();
  EXPECT_EQ(encoder->InputCount(0), 2);
  EXPECT_EQ(encoder->InputOptions(0, 2).Tag, 0);
  EXPECT_THROW(encoder->AddInput(5, ClipSource(1), ClipOptions(false), ""), EComponentError);
}

TEST_F(BuildingTest, FailedOpeningsAddNothing) {
  struct Case {
    std::string file, options, message;
  };
  // Each case fails at a different stage: a file that is not there, an empty file, an unknown
  // option and a bad -ss value; the message must hold the given text.
  const Case cases[] = {
      {MediaFile("missing.mp4"), "", "missing.mp4"},
      {MediaFile("empty.mp4"), "", "empty.mp4"},
      {ClipSource(1), "-f lavfi -nonsense 1", "Option not found"},
      {ClipSource(1), "-f lavfi -ss banana", "banana"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(encoder->AddTask(c.file, c.options, ""), 0) << c.options;
    EXPECT_NE(encoder->LastErrMsg().find(c.message), std::string::npos) << encoder->LastErrMsg();
  }
  EXPECT_EQ(encoder->TasksCount(), 0);
}

TEST_F(BuildingTest, StreamFormsOpenTheMemoryName) {
  std::stringstream stream;
  // The name is "memory:", the stream's address in decimal, ":" and the given name.
  EXPECT_EQ(MemoryStreamName(&stream, "clip"),
            "memory:" + std::to_string(reinterpret_cast<std::uintptr_t>(&stream)) + ":clip");
  // Opening the empty stream as input fails, with a message naming the memory form, and no task is
  // added; writing to it with "-f mp4" fails the same way.
  EXPECT_LT(encoder->AddTask(&stream, "clip", "", ""), 0);
  EXPECT_NE(encoder->LastErrMsg().find("memory:"), std::string::npos) << encoder->LastErrMsg();
  EXPECT_EQ(encoder->TasksCount(), 0);
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0);
  EXPECT_LT(encoder->SetOutput(0, &stream, "out", "-f mp4", ""), 0);
  EXPECT_NE(encoder->LastErrMsg().find("memory:"), std::string::npos) << encoder->LastErrMsg();
}

TEST_F(BuildingTest, AFailedSetOutputLeavesTheDefaults) {
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0);
  TOutputOptions output;
  output.Options = kFastOutput;
  output.Tag = 5;
  // A folder that is not there makes SetOutput fail, leaving output 0 with a default record and
  // the task with no output file.
  EXPECT_LT(encoder->SetOutput(0, "/nonexistent/folder/out.mp4", &output), 0);
  EXPECT_FALSE(encoder->LastErrMsg().empty());
  EXPECT_EQ(encoder->OutputOptions(0, 0).Tag, 0);
  EXPECT_EQ(encoder->OutputOptions(0, 0).FileName, "");
  EXPECT_EQ(encoder->FFmpegs(0)->OutputFilesCount(), 0);
  // A fatal option error: the message once, not repeated by the task's own copy.
  EXPECT_LT(encoder->SetOutput(0, Out("b.mp4"), "-c:v nosuchcodec -y", ""), 0);
  EXPECT_EQ(encoder->LastErrMsg(), "Unknown encoder \"nosuchcodec\"");
  // After both failures the same task still takes an output, and the caller's Tag 5 is then
  // stored.
  EXPECT_EQ(encoder->SetOutput(0, Out("c.mp4"), &output), 0) << encoder->LastErrMsg();
  EXPECT_EQ(encoder->OutputOptions(0, 0).Tag, 5);
}

TEST_F(BuildingTest, OptionStringsGetTheSwitchesSpelledAsTheTableHasThem) {
  // Switch names are matched without regard to case and written as the table spells them; spaces
  // around them are trimmed, and "-join" as part of an option's value is left as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"-c:v mpeg4 -VIDEOOUTPUTHOOK", "-c:v mpeg4 -VideoOutputHook"},
      {"-audioinputhook -c copy", "-AudioInputHook -c copy"},
      {" -join -JOIN ", "-Join -Join"},
      {"-frameinputhook -FrameOutputHook -videoinputhook -audiooutputhook",
       "-FrameInputHook -FrameOutputHook -VideoInputHook -AudioOutputHook"},
      {"-metadata title=-join", "-metadata title=-join"},  // not a switch of its own
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeOutputOptions(in), out) << in;
}

TEST_F(BuildingTest, TheStringFormTakesTheFlagsFromTheOptionString) {
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0);
  ASSERT_EQ(encoder->SetOutput(0, Out("a.mp4"), std::string(kFastOutput) + " -VIDEOOUTPUTHOOK", ""),
            0)
      << encoder->LastErrMsg();
  // Flags are read from the string, but the stored Options keep the string exactly as given, upper
  // case and all.
  const TOutputOptions record = encoder->OutputOptions(0, 0);
  EXPECT_TRUE(record.VideoOutputHook);
  EXPECT_FALSE(record.VideoInputHook || record.AudioInputHook || record.AudioOutputHook ||
               record.FrameInputHook || record.FrameOutputHook || record.Join);
  EXPECT_EQ(record.VideoHookBitsPixel, 32);
  EXPECT_EQ(record.Options, std::string(kFastOutput) + " -VIDEOOUTPUTHOOK");
  TOutputOptions flags;
  // OutputFlagsFromOptions sets only the flags the string names; VideoOutputHook stays off.
  OutputFlagsFromOptions("-Join -frameinputhook", flags);
  EXPECT_TRUE(flags.Join && flags.FrameInputHook);
  EXPECT_FALSE(flags.VideoOutputHook);
}

TEST_F(BuildingTest, RemoveExchangeAndTaskIndexes) {
  // Tasks of 1, 2 and 3 seconds let the input file name show which task now sits at each index.
  for (double seconds : {1.0, 2.0, 3.0})
    ASSERT_GE(encoder->AddTask(ClipSource(seconds), ClipOptions(false), ""), 0);
  TFFmpeg* second = encoder->FFmpegs(1);
  TFFmpeg* third = encoder->FFmpegs(2);
  // Removing task 0 moves the others down one place, so the second task becomes index 0.
  encoder->RemoveTask(0);
  EXPECT_EQ(encoder->TasksCount(), 2);
  EXPECT_EQ(encoder->FFmpegs(0), second);
  EXPECT_EQ(encoder->GetTaskIndex(third), 1);
  EXPECT_EQ(encoder->InputOptions(0, 0).FileName, ClipSource(2));
  encoder->Exchange(0, 1);
  EXPECT_EQ(encoder->GetTaskIndex(second), 1);
  EXPECT_EQ(encoder->GetTaskIndex(third), 0);
  EXPECT_EQ(encoder->GetTaskIndex(nullptr), -1);
  // Out-of-range indexes raise, with the bad index in the message.
  EXPECT_EQ(Raised([&] { encoder->RemoveTask(5); }), "List index out of bounds (5)");
  EXPECT_EQ(Raised([&] { encoder->Exchange(0, -1); }), "List index out of bounds (-1)");
  // Only indexes 0 and 1 are left after the removal.
  EXPECT_THROW(encoder->FFmpegs(2), EComponentError);
}

TEST_F(BuildingTest, PreviewSettersReachEveryTask) {
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0);
  // Preview settings reach tasks that already exist and are given to tasks added later; the two
  // flags combine as bits, and clearing one keeps the other.
  encoder->SetPreviewBitmap(true);
  EXPECT_EQ(encoder->FFmpegs(0)->PostHooks(), TPostHooks(phBitmap));
  encoder->SetPreview(true);
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 1);
  EXPECT_EQ(encoder->FFmpegs(1)->PostHooks(), TPostHooks(phBitmap | phPreview));
  encoder->SetPreviewBitmap(false);
  EXPECT_EQ(encoder->FFmpegs(0)->PostHooks(), TPostHooks(phPreview));
}

TEST_F(BuildingTest, InitTaskInitialisesOnce) {
  // Info level is needed for the "Stream mapping:" line to be logged; counting it shows the second
  // InitTask did not set the task up again.
  logger()->SetLogLevel(llInfo);
  ASSERT_EQ(AddClipTask("a.mp4", 0.5), 0);
  EXPECT_TRUE(encoder->InitTask(0)) << encoder->LastErrMsg();
  EXPECT_TRUE(encoder->InitTask(0));
  encoder->Start(0);
  ASSERT_TRUE(FinalSeen());
  int mappings = 0;
  for (const auto& line : Lines()) mappings += line.text.find("Stream mapping:") == 0 ? 1 : 0;
  EXPECT_EQ(mappings, 1);
  EXPECT_TRUE(Terminates()[0].Finished) << Terminates()[0].ExceptionMsg;
}

TEST_F(BuildingTest, FilterCommandsFollowTheInitialisation) {
  ASSERT_EQ(AddClipTask("a.mp4", 0.5), 0);
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 1);
  // Task 1 writes to /dev/full, where the header cannot be written.
  ASSERT_EQ(encoder->SetOutput(1, "/dev/full", "-c:v mpeg4 -f mp4 -y", ""), 0)
      << encoder->LastErrMsg();
  // The header cannot be written: the initialisation fails and so does the command.
  EXPECT_FALSE(encoder->SendFilterCommand(1, "scale", "w", "32", 0));
  EXPECT_NE(encoder->LastErrMsg().find("header"), std::string::npos) << encoder->LastErrMsg();
  // A queued command also sets up its task first, as TranscodeInitialized then shows for task 0.
  EXPECT_TRUE(encoder->QueueFilterCommand(0, "all", "w", "32", 0, 1.0)) << encoder->LastErrMsg();
  EXPECT_TRUE(encoder->FFmpegs(0)->TranscodeInitialized());
  // Only tasks 0 and 1 exist, so index 2 raises.
  EXPECT_THROW(encoder->InitTask(2), EComponentError);
}

}  // namespace
}  // namespace kino::test

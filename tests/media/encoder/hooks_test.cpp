// The component's hook and preview events: records, locks released on failure, the preview
// window a task opens and closes, and the preview setters changing tasks while they paint.
#include <atomic>
#include <stdexcept>

#include "media/support/main_thread.h"
#include "media/transcoder/previewer.h"
#include "tests/media/encoder/encoder_test_env.h"

namespace kino::test {
namespace {

// A preview window that counts what it is shown; the user "closes" it after closeAfter frames.
struct TFormLog {
  std::atomic<int> made{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> offMainThread{0};
  std::vector<int> shown;  // per form, in the order they were made (main thread only)
  int closeAfter = 0;      // 0: never
  TPreviewSize view{640, 480};  // what the windows say they show; empty: hidden
};

class TTestForm : public IPreviewForm {
 public:
  TTestForm(TFormLog& log, size_t index) : FLog(log), FIndex(index) {}
  ~TTestForm() override {
    ++FLog.destroyed;
    if (!IsMainThread()) ++FLog.offMainThread;
  }
  void ShowPicture(TPreviewPictureRef picture, const std::string& caption) override {
    if (!IsMainThread()) ++FLog.offMainThread;
    EXPECT_EQ(picture->Source.Width, 64);
    EXPECT_EQ(picture->Width, 64);
    EXPECT_EQ(caption.size(), 12u);  // hh:mm:ss.mmm
    const int n = ++FLog.shown[FIndex];
    if (FLog.closeAfter && n >= FLog.closeAfter) FClosed = true;
  }
  bool Closed() const override { return FClosed; }
  TPreviewSize ViewSize() const override { return FLog.view; }

 private:
  TFormLog& FLog;
  size_t FIndex;
  bool FClosed = false;
};

class EncoderHooksTest : public EncoderTest {
 protected:
  void SetUp() override {
    EncoderTest::SetUp();
    SetPreviewFormFactory([this]() -> std::unique_ptr<IPreviewForm> {
      ++forms.made;
      forms.shown.push_back(0);
      return std::make_unique<TTestForm>(forms, forms.shown.size() - 1);
    });
  }
  void TearDown() override {
    EncoderTest::TearDown();
    SetPreviewFormFactory(nullptr);
  }
  // Every task previews every frame.
  void PreviewEveryFrame() {
    for (int i = 0; i < encoder->TasksCount(); ++i) encoder->FFmpegs(i)->SetPreviewInterval(-1);
  }
  TFormLog forms;
};

TEST_F(EncoderHooksTest, BothPreviewFlagsRaiseOnlyTheBitmapEvent) {
  encoder->SetPreview(true);
  encoder->SetPreviewBitmap(true);
  std::vector<TPreviewInfo> bitmaps;
  encoder->SetOnPreviewBitmap([&](TObject*, const TPreviewInfo& info) {
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(info.Bitmap->Width(), 64);
    bitmaps.push_back(info);
  });
  ASSERT_EQ(AddClipTask("a.mp4", 1), 0);
  PreviewEveryFrame();
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_EQ(bitmaps.size(), 25u);
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    EXPECT_EQ(bitmaps[i].TaskIndex, 0);
    EXPECT_EQ(bitmaps[i].FrameNumber, static_cast<int>(i) + 1);
  }
  EXPECT_EQ(forms.made, 0);
}

TEST_F(EncoderHooksTest, ClosingThePreviewStopsItForThatTaskOnly) {
  encoder->SetPreview(true);
  forms.closeAfter = 3;
  // In real time: the main thread shows each picture before the next comes (pictures that
  // come faster than it shows them replace each other).
  ASSERT_EQ(AddClipTask("a.mp4", 1, true), 0);
  ASSERT_EQ(AddClipTask("b.mp4", 1, true), 1);
  PreviewEveryFrame();
  encoder->Start(1);  // one after the other: the first window is the first task's
  ASSERT_TRUE(WaitForFinal());
  ASSERT_EQ(forms.made, 2);
  EXPECT_EQ(forms.shown[0], 3);
  EXPECT_EQ(forms.shown[1], 3);
  EXPECT_EQ(forms.destroyed, 2);
  EXPECT_EQ(forms.offMainThread, 0);
  for (const TTerminateInfo& info : Terminates()) EXPECT_TRUE(info.Finished) << info.ExceptionMsg;
}

TEST_F(EncoderHooksTest, VideoHookEventsCarryTheRecordAndSurviveAFailingHandler) {
  const int index = encoder->AddTask(ClipSource(1), ClipOptions(false), "");
  ASSERT_EQ(index, 0);
  TOutputOptions record;
  record.Options = kFastOutput;
  record.VideoOutputHook = true;
  record.VideoHookBitsPixel = 24;
  ASSERT_GE(encoder->SetOutput(index, Out("a.mp4"), &record), 0) << encoder->LastErrMsg();
  int calls = 0;
  encoder->SetOnVideoOutputHook([&](TObject* sender, THookInfo* info) {
    ++calls;
    EXPECT_EQ(sender, encoder.get());
    EXPECT_EQ(info->TaskIndex, 0);
    EXPECT_EQ(info->FrameNumber, calls);
    EXPECT_EQ(info->Bitmap->BitsPixel(), 24);
    EXPECT_TRUE(info->Update);
    EXPECT_FALSE(info->StopHook);
    if (calls == 3) throw std::runtime_error("no font");
  });
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_EQ(calls, 25);  // the lock was released: later frames still reach the handler
  EXPECT_TRUE(Logged(llError, "Error occurs VideoHook event: no font"));
  EXPECT_TRUE(Terminates().front().Finished);
}

TEST_F(EncoderHooksTest, TheOutputHookIsOnlyCalledForFramesItWants) {
  const int index = encoder->AddTask(ClipSource(1), ClipOptions(false), "");
  ASSERT_EQ(index, 0);
  TOutputOptions record;
  record.Options = kFastOutput;
  record.VideoOutputHook = true;
  ASSERT_GE(encoder->SetOutput(index, Out("a.mp4"), &record), 0) << encoder->LastErrMsg();
  std::vector<int> asked, drawn;
  encoder->SetOnVideoOutputHookWanted([&](TObject* sender, int taskIndex, int frameNumber,
                                          std::int64_t) {
    EXPECT_EQ(sender, encoder.get());
    EXPECT_EQ(taskIndex, 0);
    asked.push_back(frameNumber);
    return frameNumber % 5 == 0;
  });
  encoder->SetOnVideoOutputHook([&](TObject*, THookInfo* info) {
    drawn.push_back(info->FrameNumber);
  });
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_EQ(asked.size(), 25u);
  EXPECT_EQ(drawn, (std::vector<int>{5, 10, 15, 20, 25}));
}

// The picture hook is offered each wanted frame first, with its task; what it declines goes to
// the RGB hook.
TEST_F(EncoderHooksTest, ThePictureHookIsOfferedWantedFramesFirst) {
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0);
  TOutputOptions record;
  record.Options = kFastOutput;
  record.VideoOutputHook = true;
  ASSERT_GE(encoder->SetOutput(0, Out("a.mp4"), &record), 0) << encoder->LastErrMsg();
  std::vector<int> offered, drawn;
  encoder->SetOnVideoOutputHookWanted(
      [](TObject*, int, int frameNumber, std::int64_t) { return frameNumber % 5 == 0; });
  encoder->SetOnVideoOutputPictureHook([&](TObject* sender, TPictureHookInfo* info) {
    EXPECT_EQ(sender, encoder.get());
    EXPECT_EQ(info->TaskIndex, 0);
    offered.push_back(info->FrameNumber);
    return info->FrameNumber % 10 == 0;
  });
  encoder->SetOnVideoOutputHook([&](TObject*, THookInfo* info) {
    drawn.push_back(info->FrameNumber);
  });
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_EQ(offered, (std::vector<int>{5, 10, 15, 20, 25}));
  EXPECT_EQ(drawn, (std::vector<int>{5, 15, 25}));
}

TEST_F(EncoderHooksTest, InvalidHookDepthFailsSetOutput) {
  ASSERT_EQ(encoder->AddTask(ClipSource(1), ClipOptions(false), ""), 0);
  TOutputOptions record;
  record.Options = kFastOutput;
  record.VideoHookBitsPixel = 12;
  EXPECT_LT(encoder->SetOutput(0, Out("a.mp4"), &record), 0);
  EXPECT_EQ(encoder->LastErrMsg(), "Invalid BitsPixel 12");
}

// A window nobody sees (hidden, minimised) gets the first picture, made before it could say so,
// and no other; the task goes on to the end.
TEST_F(EncoderHooksTest, AnUnseenPreviewIsSentNothing) {
  encoder->SetPreview(true);
  forms.view = {};
  ASSERT_EQ(AddClipTask("a.mp4", 1, true), 0);
  PreviewEveryFrame();
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  ASSERT_EQ(forms.made, 1);
  EXPECT_EQ(forms.shown[0], 1);
  EXPECT_TRUE(Terminates().front().Finished);
}

// The main thread switches the preview on and off while two workers paint through it: neither
// side waits for the other for ever, and every window made is destroyed in the main thread.
TEST_F(EncoderHooksTest, TogglingThePreviewWhileTasksPaintNeverBlocks) {
  encoder->SetPreview(true);
  ASSERT_EQ(AddClipTask("a.mp4", 1, true), 0);
  ASSERT_EQ(AddClipTask("b.mp4", 1, true), 1);
  PreviewEveryFrame();
  encoder->Start(2);
  bool on = true;
  int toggles = 0;
  ASSERT_TRUE(PumpUntil([&] {
    if (++toggles % 50 == 0) encoder->SetPreview(on = !on);
    return FinalSeen();
  }));
  encoder->SetPreview(false);
  EXPECT_GT(forms.made, 1);
  EXPECT_EQ(forms.destroyed, forms.made);
  EXPECT_EQ(forms.offMainThread, 0);
}

}  // namespace
}  // namespace kino::test

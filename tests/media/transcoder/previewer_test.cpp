// The task preview: frames scaled straight from their own format to the window's size, the
// shape kept, odd and huge sizes, nothing scaled for a window nobody sees, and pictures the
// window holds never written over.
#include <gtest/gtest.h>

#include "media/support/main_thread.h"
#include "media/transcoder/previewer.h"
#include "tests/common/test_env.h"
#include "tests/common/test_pictures.h"

namespace kino::test {
namespace {

// Test colours; Near lets each channel of a scaled pixel be off by up to 12.
constexpr TRgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kGreen{0, 200, 0};

// Pictures hold four bytes per pixel, blue, green and red first, so the bytes at Row(y) plus 4*x
// are reordered into TRgb.
TRgb PixelAt(const TPreviewPicture& picture, int x, int y) {
  const std::uint8_t* p = picture.Row(y) + 4 * x;
  return {p[2], p[1], p[0]};
}

::testing::AssertionResult Near(TRgb got, TRgb want) {
  const int tolerance = 12;
  if (std::abs(got.R - want.R) <= tolerance && std::abs(got.G - want.G) <= tolerance &&
      std::abs(got.B - want.B) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got.R << "," << got.G << "," << got.B
                                       << " want " << want.R << "," << want.G << "," << want.B;
}

// Both colours where they belong, the last column and row included.
void ExpectSplit(const TPreviewPicture& picture, TRgb left, TRgb right) {
  // Samples the top, middle and bottom rows: the left colour at one sixth of the width, and the
  // right at two thirds and in the last column. For 15 wide that means columns 2, 10 and 14.
  const int w = picture.Width, h = picture.Height;
  for (int y : {0, h / 2, h - 1}) {
    // Below 6 wide, w/6 is column 0, which may hold the right colour (for 1 wide it is also the
    // last column), so the left check is skipped.
    if (w >= 6) {
      EXPECT_TRUE(Near(PixelAt(picture, w / 6, y), left)) << "row " << y;
    }
    EXPECT_TRUE(Near(PixelAt(picture, w - 1, y), right)) << "row " << y << " last column";
    EXPECT_TRUE(Near(PixelAt(picture, w * 2 / 3, y), right)) << "row " << y;
  }
}

TEST(FitPreviewTest, KeepsTheShapeAndNeverEnlarges) {
  struct TCase {
    TPreviewSize source, area, fitted;
  } cases[] = {
      {{1280, 720}, {960, 540}, {960, 540}},
      {{3840, 2160}, {640, 480}, {640, 360}},
      {{720, 1280}, {960, 540}, {304, 540}},
      {{33, 17}, {16, 16}, {16, 8}},
      {{320, 240}, {960, 540}, {320, 240}},
      {{1, 1}, {960, 540}, {1, 1}},
      {{4000, 1}, {100, 100}, {100, 1}},
      {{1, 4000}, {100, 100}, {1, 100}},
      {{1280, 720}, {}, {}},
      {{}, {960, 540}, {}},
  };
  // As the cases show, the source shrinks by the smaller of the two ratios and is never enlarged,
  // rounding to the nearest pixel and keeping at least 1. For example, 720x1280 in 960x540 scales
  // by 540/1280, and 720*540/1280 = 303.75 gives 304; 4000x1 in 100x100 keeps height 1. An empty
  // area or source gives an empty size.
  for (const TCase& c : cases)
    EXPECT_EQ(FitPreview(c.source, c.area), c.fitted)
        << c.source.Width << "x" << c.source.Height << " in " << c.area.Width << "x"
        << c.area.Height;
}

class PreviewScalerTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadMediaLibraries(); }
};

TEST_F(PreviewScalerTest, ScalesEachFormatAndSizeInOneStep) {
  struct TCase {
    AVPixelFormat format;
    TPreviewSize source, size;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, {1280, 720}, {320, 180}},
      {AV_PIX_FMT_YUV420P, {3840, 2160}, {960, 540}},
      {AV_PIX_FMT_YUV420P, {33, 17}, {33, 17}},
      {AV_PIX_FMT_YUV420P, {33, 17}, {15, 7}},
      {AV_PIX_FMT_YUV420P, {1, 1}, {1, 1}},
      {AV_PIX_FMT_YUV444P, {641, 361}, {213, 120}},
      {AV_PIX_FMT_NV12, {1920, 1080}, {480, 270}},
      {AV_PIX_FMT_RGB24, {99, 51}, {99, 51}},
      {AV_PIX_FMT_BGRA, {640, 360}, {320, 180}},
      {AV_PIX_FMT_YUVA420P, {64, 48}, {32, 24}},
  };
  // One scaler serves every case, so it must cope with the format and size changing from one call
  // to the next.
  TPreviewScaler scaler;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(av::av_get_pix_fmt_name(c.format)) + " " +
                 std::to_string(c.source.Width) + "x" + std::to_string(c.source.Height) + " to " +
                 std::to_string(c.size.Width) + "x" + std::to_string(c.size.Height));
    // Red on the left and blue on the right, in the case's own format, which the scaler reads
    // directly.
    const FramePtr frame = SplitPicture(c.format, c.source.Width, c.source.Height, kRed, kBlue);
    ASSERT_TRUE(frame);
    const auto picture = scaler.Scale(PictureOf(*frame), c.format, c.source.Width,
                                      c.source.Height, c.size);
    ASSERT_TRUE(picture) << scaler.LastErrMsg();
    EXPECT_EQ(picture->Width, c.size.Width);
    EXPECT_EQ(picture->Height, c.size.Height);
    // Source keeps the size before scaling, and Alpha is expected only for the two formats here
    // that carry an alpha plane.
    EXPECT_EQ(picture->Source, c.source);
    EXPECT_EQ(picture->Alpha, c.format == AV_PIX_FMT_BGRA || c.format == AV_PIX_FMT_YUVA420P);
    // Each row holds at least 4 bytes per pixel and its length is a multiple of 4.
    EXPECT_GE(picture->Stride, 4 * picture->Width);
    EXPECT_EQ(picture->Stride % 4, 0);
    // A source under 3 wide is expected to show only the right colour, so blue is expected on both
    // sides.
    ExpectSplit(*picture, c.source.Width >= 3 ? kRed : kBlue, kBlue);
  }
}

TEST_F(PreviewScalerTest, RefusesWhatItCannotScale) {
  TPreviewScaler scaler;
  const FramePtr frame = SplitPicture(AV_PIX_FMT_YUV420P, 64, 48, kRed, kBlue);
  // An empty target, a zero source width and AV_PIX_FMT_NONE are each refused with a message. The
  // valid call afterwards still succeeds, so a refusal leaves the scaler usable.
  EXPECT_FALSE(scaler.Scale(PictureOf(*frame), AV_PIX_FMT_YUV420P, 64, 48, {}));
  EXPECT_FALSE(scaler.Scale(PictureOf(*frame), AV_PIX_FMT_YUV420P, 0, 48, {32, 24}));
  EXPECT_FALSE(scaler.Scale(PictureOf(*frame), AV_PIX_FMT_NONE, 64, 48, {32, 24}));
  EXPECT_FALSE(scaler.LastErrMsg().empty());
  EXPECT_TRUE(scaler.Scale(PictureOf(*frame), AV_PIX_FMT_YUV420P, 64, 48, {32, 24}));
}

// A window in the test's own thread, which is the main thread: showings run at once.
struct TWindow {
  // The size the window reports to the previewer; an empty size means the window is hidden or
  // minimised.
  TPreviewSize view{320, 180};
  bool closed = false;
  // Every picture handed to ShowPicture is kept here so tests can count and inspect it; clearing
  // the vector lets go of those pictures.
  std::vector<TPreviewPictureRef> shown;
};

class TFakeForm : public IPreviewForm {
 public:
  explicit TFakeForm(TWindow& window) : FWindow(window) {}
  void ShowPicture(TPreviewPictureRef picture, const std::string& caption) override {
    // Showing must happen on the main thread. The test thread is the main thread, so each showing
    // arrives at once.
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(caption.size(), 12u);
    FWindow.shown.push_back(std::move(picture));
  }
  bool Closed() const override { return FWindow.closed; }
  TPreviewSize ViewSize() const override { return FWindow.view; }

 private:
  // Refers to the fixture's window, so a form must not outlive the fixture.
  TWindow& FWindow;
};

class PreviewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadMediaLibraries();
    // Each form the previewer opens is a TFakeForm on this fixture's window.
    SetPreviewFormFactory([this] { return std::make_unique<TFakeForm>(window); });
  }
  // Cleared so that no later test gets forms pointing at this fixture's window.
  void TearDown() override { SetPreviewFormFactory(nullptr); }
  TPreviewer::TResult Paint(TPreviewer& previewer, const AVFrame& frame) {
    return previewer.PaintFrame(PictureOf(frame), AVPixelFormat(frame.format), frame.width,
                                frame.height, 40000);
  }
  TWindow window;
};

TEST_F(PreviewerTest, PicturesComeAtTheWindowsSize) {
  TPreviewer previewer;
  const FramePtr frame = SplitPicture(AV_PIX_FMT_YUV420P, 1280, 720, kRed, kBlue);
  // The first before the window said its size, the next at its size, then after a resize.
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);
  window.view = {200, 400};
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);
  ASSERT_EQ(window.shown.size(), 4u);
  // The third picture is still 320x180 because it was made before the previewer saw the resize.
  // The fourth fits 1280x720 into 200x400: 200 wide and 720*200/1280 = 112.5, rounded to 113 high.
  const TPreviewSize sizes[] = {{960, 540}, {320, 180}, {320, 180}, {200, 113}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((TPreviewSize{window.shown[i]->Width, window.shown[i]->Height}), sizes[i]) << i;
    ExpectSplit(*window.shown[i], kRed, kBlue);
  }
  // PicturesMade counts scalings, one per painted frame here.
  EXPECT_EQ(previewer.PicturesMade(), 4);
}

TEST_F(PreviewerTest, AWindowNobodySeesIsSentNothing) {
  TPreviewer previewer;
  const FramePtr frame = SplitPicture(AV_PIX_FMT_YUV420P, 640, 360, kRed, kBlue);
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);  // opens the window
  window.view = {};  // hidden or minimised
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);  // made before it said so
  // While the view is empty, no picture is made or shown, and each paint returns prUnseen.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prUnseen);
  EXPECT_EQ(previewer.PicturesMade(), 2);
  EXPECT_EQ(window.shown.size(), 2u);
  // Shown again: it is asked while unseen, so pictures come back.
  window.view = {320, 180};
  // This paint is still unseen, because the new size is learnt during an unseen paint; the next
  // paint then makes a 320-wide picture.
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prUnseen);
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);
  EXPECT_EQ(window.shown.back()->Width, 320);
}

TEST_F(PreviewerTest, AClosedWindowEndsPreviewing) {
  TPreviewer previewer;
  const FramePtr frame = SplitPicture(AV_PIX_FMT_YUV420P, 64, 48, kRed, kBlue);
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prPainted);
  window.closed = true;
  // The result is not checked. This paint only lets the previewer find the window closed, and it
  // shows nothing.
  Paint(previewer, *frame);
  EXPECT_TRUE(previewer.Closed());
  EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prClosed);
  EXPECT_EQ(window.shown.size(), 1u);
}

TEST_F(PreviewerTest, WithoutAWindowOnlyTheFirstFrameIsScaled) {
  // Undoes the SetUp factory so the previewer gets no window.
  SetPreviewFormFactory(nullptr);
  TPreviewer previewer;
  const FramePtr frame = SplitPicture(AV_PIX_FMT_YUV420P, 64, 48, kRed, kBlue);
  // Without a window the first frame is still scaled, then no more. Having no window is not
  // treated as a closed window.
  Paint(previewer, *frame);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Paint(previewer, *frame), TPreviewer::prUnseen);
  EXPECT_EQ(previewer.PicturesMade(), 1);
  EXPECT_FALSE(previewer.Closed());
}

// The window paints straight from the rows it holds: later frames go elsewhere.
TEST_F(PreviewerTest, APictureTheWindowHoldsIsNeverWrittenOver) {
  TPreviewer previewer;
  const FramePtr first = SplitPicture(AV_PIX_FMT_YUV420P, 320, 180, kRed, kBlue);
  const FramePtr later = SplitPicture(AV_PIX_FMT_YUV420P, 320, 180, kWhite, kGreen);
  Paint(previewer, *first);
  const TPreviewPictureRef held = window.shown.front();
  // A copy of the held picture's bytes, to compare against after the later paints.
  const std::vector<std::uint8_t> pixels = held->Pixels;
  window.shown.clear();  // the window lets go of every other picture at once
  for (int i = 0; i < 8; ++i) {
    // Clearing after each paint frees those pictures for reuse, yet the one still held must never
    // be reused.
    Paint(previewer, *later);
    window.shown.clear();
  }
  EXPECT_EQ(held->Pixels, pixels);
  // One picture for the first frame and one for each of the eight later ones.
  EXPECT_EQ(previewer.PicturesMade(), 9);
}

}  // namespace
}  // namespace kino::test

// Captions drawn onto hook bitmaps, judged on the pixels: stacking from the top and the bottom,
// "OutSide", frame and time ranges, the full height of an overlong caption, the placeholders,
// clean glyph edges, pictures in the text, and the question asked before a frame is converted.
#include "caption_drawing/caption_drawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTime>
#include <algorithm>
#include <optional>
#include <thread>

#include "caption_drawing/bitmap_image.h"
#include "caption_drawing/caption_fonts.h"
#include "captions/rtf_codec.h"
#include "captions/rtf_picture.h"
#include "tests/caption_drawing/caption_rows.h"

namespace kino::app {
namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr std::uint8_t kBackground = 0x20;

using test::ColouredText;
using test::Row;

class CaptionDrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCaptionFonts(); }
  void SetTable(const std::vector<TCaptionRow>& rows) {
    TCaptionTable table;
    for (const TCaptionRow& row : rows) table.Append(row);
    drawing.SetCaptions(table, TCaptionProperties{});
  }
  // The output hook on a fresh dark frame; the frame as an image afterwards.
  QImage Draw(int frameNumber, std::int64_t pts = 0, int height = kHeight, int task = 0) {
    bitmap = TBitmap(kWidth, height, pf32bit);
    bitmap.Fill(kBackground);
    THookInfo info{task, &bitmap, frameNumber, pts, true, false};
    drawing.VideoOutputHook(info);
    EXPECT_TRUE(info.Update);
    return BitmapToImage(bitmap);
  }
  TCaptionDrawing drawing;
  TBitmap bitmap;
};

// First and last row holding a pixel near the colour; -1 when none.
std::pair<int, int> RowsOf(const QImage& image, QRgb colour) {
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40 &&
          std::abs(qBlue(p) - qBlue(colour)) < 40) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  return {first, last};
}

bool Untouched(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(kBackground, kBackground, kBackground)) return false;
  return true;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0);

TEST_F(CaptionDrawingTest, TopCaptionsStackDownwardInTableOrder) {
  SetTable(
      {Row(ColouredText(255, 0, 0, "First"), kTop), Row(ColouredText(0, 255, 0, "Second"), kTop)});
  const QImage frame = Draw(5);
  const auto [redTop, redBottom] = RowsOf(frame, kRed);
  const auto [greenTop, greenBottom] = RowsOf(frame, kGreen);
  ASSERT_GE(redTop, 0);
  ASSERT_GE(greenTop, 0);
  EXPECT_LT(redTop, 12);  // the first caption starts at row 0 (plus the glyphs' own ascent room)
  EXPECT_LT(redBottom, greenTop);
  EXPECT_LT(greenBottom, kHeight / 2);
}

TEST_F(CaptionDrawingTest, BottomCaptionsStackUpwardEndingAtTheBottomEdge) {
  SetTable({Row(ColouredText(255, 0, 0, "First"), kBottom),
            Row(ColouredText(0, 255, 0, "Second"), kBottom)});
  const QImage frame = Draw(5);
  const auto [redTop, redBottom] = RowsOf(frame, kRed);
  const auto [greenTop, greenBottom] = RowsOf(frame, kGreen);
  ASSERT_GE(redTop, kHeight / 2);
  EXPECT_LT(redBottom, greenTop);
  EXPECT_GT(greenBottom, kHeight - 15);  // only the last line's descent room below it
}

TEST_F(CaptionDrawingTest, OutsideCaptionsAreNeverVisibleNorMoveOthers) {
  SetTable({Row(ColouredText(0, 255, 0, "Hidden"), kTop, 1, 1000, kOutSide)});
  EXPECT_FALSE(drawing.WillDrawOutput(5, 0));
  EXPECT_TRUE(Untouched(Draw(5)));
  SetTable({Row(ColouredText(0, 255, 0, "Hidden"), kTop, 1, 1000, kOutSide),
            Row(ColouredText(255, 0, 0, "Shown"), kTop)});
  const QImage frame = Draw(5);
  EXPECT_EQ(RowsOf(frame, kGreen).first, -1);
  EXPECT_LT(RowsOf(frame, kRed).first, 12);
}

// Which of frames 1..60 (25 per second) the caption is drawn on.
TEST_F(CaptionDrawingTest, FrameAndTimeRangesSelectExactlyTheirFrames) {
  struct TCase {
    const char* name;
    TCaptionRow row;
    int first, last;
  };
  TCaptionRow timed = Row(ColouredText(255, 0, 0, "Timed"), kTop, std::nullopt, std::nullopt);
  timed.FromPTS = QTime(0, 0, 1);
  timed.ToPTS = QTime(0, 0, 2);
  const TCase cases[] = {
      {"frames 10-20", Row(ColouredText(255, 0, 0, "Ranged"), kTop, 10, 20), 10, 20},
      // frame n is at (n - 1) * 40 ms: 1.000 s is frame 26, 2.000 s frame 51
      {"one second", timed, 26, 51},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetTable({c.row});
    for (int n = 1; n <= 60; ++n) {
      const std::int64_t pts = (n - 1) * 40000LL;
      const bool expected = n >= c.first && n <= c.last;
      EXPECT_EQ(drawing.WillDrawOutput(n, pts), expected) << n;
      EXPECT_EQ(!Untouched(Draw(n, pts)), expected) << n;
    }
  }
}

TEST_F(CaptionDrawingTest, CaptionTallerThanTheFrameUsesTheFullHeight) {
  QString lines;
  for (int i = 0; i < 30; ++i) lines += QStringLiteral("Line %1\\par ").arg(i);
  const QSize frame(kWidth, 120);
  int height = 0;
  RenderCaptionSource(frame, ExpandedCaptionSource(ColouredText(255, 255, 255, lines), {}), height);
  EXPECT_EQ(height, 120);
  RenderCaptionSource(frame, ExpandedCaptionSource(ColouredText(255, 255, 255, "Short"), {}), height);
  EXPECT_GT(height, 10);
  EXPECT_LT(height, 60);
  // Drawn from the top, the overlong caption covers the frame down to its last rows.
  SetTable({Row(ColouredText(255, 255, 255, lines), kTop)});
  EXPECT_GT(RowsOf(Draw(5, 0, 120), qRgb(255, 255, 255)).second, 110);
}

TEST_F(CaptionDrawingTest, PlaceholdersAreReplacedInAnyCase) {
  struct TCase {
    const char* placeholder;
    const char* value;
  };
  const std::int64_t pts = 65040000;  // 00:01:05.040
  for (const TCase& c : {TCase{"%PTS", "00:01:05.040"}, TCase{"%pts", "00:01:05.040"},
                         TCase{"%framenumber", "7"}, TCase{"%FrameNumber", "7"}}) {
    SCOPED_TRACE(c.placeholder);
    SetTable({Row(ColouredText(255, 255, 255, c.placeholder), kTop)});
    const QImage replaced = Draw(7, pts);
    SetTable({Row(ColouredText(255, 255, 255, c.value), kTop)});
    const QImage plain = Draw(7, pts);
    EXPECT_EQ(replaced, plain);
    EXPECT_FALSE(Untouched(replaced));
  }
}

// Two tasks converting at once: each one's frames show its own file and progress, whichever
// task reported last.
TEST_F(CaptionDrawingTest, PlaceholdersTakeTheValuesOfTheTaskDrawn) {
  drawing.SetProgress(0, "/media/first.mp4", 1000000, 2000000);
  drawing.SetProgress(1, "/media/second.mkv", 3000000, 4000000);
  struct TCase {
    int task;
    const char* values;
  };
  for (const TCase& c : {TCase{0, "first.mp4 1000000 2000000"},
                         TCase{1, "second.mkv 3000000 4000000"}}) {
    SCOPED_TRACE(c.task);
    SetTable({Row(ColouredText(255, 255, 255, "%name %duration %total"), kTop)});
    const QImage replaced = Draw(7, 0, kHeight, c.task);
    SetTable({Row(ColouredText(255, 255, 255, c.values), kTop)});
    EXPECT_EQ(replaced, Draw(7, 0, kHeight, c.task));
  }  // An ended task's index taken by a new task: no values until the new one reports.
  drawing.ForgetProgress(0);
  SetTable({Row(ColouredText(255, 255, 255, "[%name]"), kTop)});
  const QImage forgotten = Draw(7, 0, kHeight, 0);
  SetTable({Row(ColouredText(255, 255, 255, "[]"), kTop)});
  EXPECT_EQ(forgotten, Draw(7, 0, kHeight, 0));
}

// White text on a dark grey frame: every pixel stays grey (anti-aliased edges blended with a
// key colour would leave reddish pixels around the glyphs).
TEST_F(CaptionDrawingTest, GlyphEdgesLeaveNoColouredFringe) {
  SetTable({Row(ColouredText(255, 255, 255, "Fringe free text"), kTop),
            Row(ColouredText(255, 255, 255, "and at the bottom"), kBottom)});
  const QImage frame = Draw(5);
  int edges = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const QRgb p = frame.pixel(x, y);
      if (qRed(p) > kBackground && qRed(p) < 250) ++edges;
      ASSERT_LE(std::abs(qRed(p) - qGreen(p)), 2) << x << "," << y;
      ASSERT_LE(std::abs(qGreen(p) - qBlue(p)), 2) << x << "," << y;
    }
  EXPECT_GT(edges, 0);  // the text is anti-aliased: there are edges to judge
}

// Columns and rows holding near-white pixels: (left, right, top, bottom); -1s when none.
QRect WhiteArea(const QImage& image) {
  QRect area;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) > 230) area |= QRect(x, y, 1, 1);
  return area;
}

// A plain caption (an imported subtitle) is white with a dark outline, centred, above a margin
// and sized by the picture's height; the same text as rich text keeps its own look.
TEST_F(CaptionDrawingTest, PlainCaptionsTakeTheSubtitleLook) {
  SetTable({Row("HHHH", kBottom)});
  const QImage small = Draw(5, 0, 240);
  const QImage large = Draw(5, 0, 480);
  const QRect text = WhiteArea(small), bigger = WhiteArea(large);
  ASSERT_FALSE(text.isEmpty());
  EXPECT_NEAR(text.center().x(), kWidth / 2, 3);
  EXPECT_LT(text.bottom(), 240 - 240 * 5 / 100);  // above the margin
  EXPECT_GT(text.bottom(), 240 - 240 * 5 / 100 - 12);
  EXPECT_NEAR(double(bigger.height()) / text.height(), 2.0, 0.25);
  // The outline: dark pixels just left of the first letter.
  const int y = text.center().y();
  int darkest = 255;
  for (int x = text.left() - 3; x < text.left(); ++x) darkest = std::min(darkest, qGray(small.pixel(x, y)));
  EXPECT_LT(darkest, kBackground);

  SetTable({Row(ColouredText(255, 255, 255, "HHHH", 20), kBottom)});
  const QRect rich = WhiteArea(Draw(5, 0, 240));
  EXPECT_LT(rich.left(), 5);  // left, as written
  EXPECT_GT(rich.bottom(), 240 - 12);

  TCaptionProperties off;
  off.Subtitles.Enabled = false;
  TCaptionTable table;
  table.Append(Row("HHHH", kBottom));
  drawing.SetCaptions(table, off);
  EXPECT_TRUE(WhiteArea(Draw(5, 0, 240)).isEmpty());  // black text, as before
}

TEST(CaptionLayoutTest, OnlyOverlongWordsWrapAnywhere) {
  const struct {
    const char* name;
    QString text;
    QTextOption::WrapMode wrap;
  } cases[] = {
      {"long sentence", QString("word ").repeated(2000), QTextOption::WrapAtWordBoundaryOrAnywhere},
      {"one long word", QString("x").repeated(5000), QTextOption::WrapAnywhere},
      {"long word after a short paragraph", "short\n" + QString("x").repeated(300),
       QTextOption::WrapAnywhere},
      {"no-break spaces do not break", QString("x\u00A0").repeated(300), QTextOption::WrapAnywhere},
  };
  for (const auto& c : cases) {
    QTextDocument document;
    document.setPlainText(c.text);
    WrapOverlongWordsAnywhere(document);
    EXPECT_EQ(document.defaultTextOption().wrapMode(), c.wrap) << c.name;
  }
}

TEST_F(CaptionDrawingTest, TheTableIsASnapshot) {
  TCaptionTable table;
  table.Append(Row(ColouredText(255, 0, 0, "Kept"), kTop));
  drawing.SetCaptions(table, TCaptionProperties{});
  const auto before = drawing.Captions();
  table.Clear();
  EXPECT_EQ(drawing.Captions()->Rows.size(), 1u);
  drawing.SetCaptions(table, TCaptionProperties{});
  EXPECT_EQ(before->Rows.size(), 1u);  // a drawing still holding the old one keeps it whole
  EXPECT_TRUE(drawing.Captions()->Rows.empty());
}

// Where the frame holds pixels that pass; empty when none does.
QRect BoundsWhere(const QImage& image, auto passes) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (passes(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// Red text, then a green picture shown at twice its size, then more text.
QString CaptionWithPicture() {
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(kGreen);
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextCharFormat red;
  red.setForeground(QColor(kRed));
  red.setFontPointSize(20);
  cursor.insertText(QStringLiteral("AB "), red);
  InsertPicture(cursor, picture, QSizeF(40, 20));
  cursor.insertText(QStringLiteral(" CD"), red);
  return DocumentToRtf(document);
}

TEST_F(CaptionDrawingTest, PicturesAreDrawnAtTheirPlaceInTheText) {
  SetTable({Row(CaptionWithPicture(), kTop)});
  // Hooks run on the tasks' threads.
  QImage frame;
  std::thread([&] { frame = Draw(5); }).join();
  const QRect green = BoundsWhere(frame, [](QRgb p) { return p == kGreen; });
  EXPECT_EQ(green.size(), QSize(40, 20));
  const QRect red = BoundsWhere(frame, [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 80; });
  ASSERT_FALSE(red.isEmpty());
  EXPECT_GT(green.left(), red.left() + 10);    // after "AB "
  EXPECT_LT(green.right(), red.right() - 10);  // before " CD"
  EXPECT_LT(green.bottom(), kHeight / 2);
}

}  // namespace
}  // namespace kino::app

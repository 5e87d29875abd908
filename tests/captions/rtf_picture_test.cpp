// Pictures in caption rich text: through RTF, the caption data file and the forced properties,
// and the limits that keep a crafted picture out.
#include "captions/rtf_picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include "captions/caption_data_file.h"
#include "captions/caption_text.h"
#include "captions/rtf_codec.h"
#include "tests/captions/qt_print.h"

namespace kino::app {
namespace {

// Opaque red and half-transparent blue alternate with the parity of x + y. Any pixel that moves or
// any alpha that is lost breaks the comparison with the original.
QImage Checkered(int width, int height) {
  QImage picture(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.setPixel(x, y, (x + y) % 2 ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 255, 128));
  return picture;
}

// Returns the encoded bytes of the picture in memory. The tests turn them into hex and write them
// into hand-built RTF.
QByteArray Encoded(const QImage& picture, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(picture);
  return bytes;
}

// A picture read back from a document, with the size its image format asks it to be shown at.
struct Shown {
  QImage Picture;
  QSizeF Size;
};

// The document's text with each picture as "#", and its pictures in order.
QString TextAndPictures(const QTextDocument& document, std::vector<Shown>& pictures) {
  QString text;
  // Every block after the first starts with '\n', so the second paragraph reads as "\nnext".
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block != document.begin()) text += u'\n';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat()) {
        text += it.fragment().text();
        continue;
      }
      const QTextImageFormat image = format.toImageFormat();
      text += u'#';
      // If the picture cannot be looked up, it becomes a null QImage, so the later comparison
      // fails instead of the helper stopping.
      pictures.push_back(
          {PictureOf(document, image).value_or(QImage()), QSizeF(image.width(), image.height())});
    }
  }
  return text;
}

// Builds "before <picture> after" with a second paragraph "next". When shown is empty, the later
// round trips expect the picture's own pixel size.
QString CaptionWithPicture(const QImage& picture, QSizeF shown = {}) {
  QTextDocument document;
  QTextCursor cursor(&document);
  cursor.insertText(QStringLiteral("before "));
  InsertPicture(cursor, picture, shown);
  cursor.insertText(QStringLiteral(" after"));
  cursor.insertBlock();
  cursor.insertText(QStringLiteral("next"));
  return DocumentToRtf(document);
}

// The picture is converted to ARGB32 before comparing, because the decoded picture may come back
// in another pixel format.
void ExpectOnePicture(const QString& rtf, const QImage& picture, QSizeF shown) {
  QTextDocument document;
  QStringList warnings;
  RtfToDocument(rtf, document, &warnings);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
  std::vector<Shown> pictures;
  EXPECT_EQ(TextAndPictures(document, pictures), QStringLiteral("before # after\nnext"));
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].Picture.convertToFormat(QImage::Format_ARGB32), picture);
  EXPECT_EQ(pictures[0].Size, shown);
}

// A 3×2 picture shown at 30×20 must be written with pixel sizes picw3/pich2 and goal sizes in
// twips at 15 per pixel: 30 × 15 = 450 and 20 × 15 = 300. The hex picture bytes must follow
// directly after them.
TEST(RtfPicture, RoundTripsThroughRtfAsPng) {
  const QImage picture = Checkered(3, 2);
  const QString rtf = CaptionWithPicture(picture, QSizeF(30, 20));
  EXPECT_TRUE(
      rtf.contains(QStringLiteral("{\\pict\\pngblip\\picw3\\pich2\\picwgoal450\\pichgoal300 "
                                  "89504e47")))
      << rtf.toStdString();
  ExpectOnePicture(rtf, picture, QSizeF(30, 20));
  // Written again, the source is the same.
  QTextDocument document;
  RtfToDocument(rtf, document);
  // Writing the read document again must give the same RTF text.
  EXPECT_EQ(DocumentToRtf(document), rtf);
}

TEST(RtfPicture, ReadsJpegAndTheShapeFormOfWordProcessors) {
  const QImage white(4, 4, QImage::Format_RGB32);
  QImage picture = white;
  picture.fill(Qt::white);
  const QString hex = QString::fromLatin1(Encoded(picture, "jpeg").toHex());
  // The shape picture is read; its stand-in for older readers is not read twice.
  const QString rtf = QStringLiteral(
                          "{\\rtf1 before {\\*\\shppict{\\pict\\jpegblip\\picw4\\pich4 %1}}"
                          "{\\nonshppict{\\pict\\wmetafile8 0102}} after\\par next\\par}")
                          .arg(hex);
  QTextDocument document;
  RtfToDocument(rtf, document);
  std::vector<Shown> pictures;
  EXPECT_EQ(TextAndPictures(document, pictures), QStringLiteral("before # after\nnext"));
  ASSERT_EQ(pictures.size(), 1u);
  // JPEG loses detail, so the test checks the size and a near-white pixel rather than exact
  // pixels.
  EXPECT_EQ(pictures[0].Picture.size(), QSize(4, 4));
  EXPECT_EQ(pictures[0].Size, QSizeF(4, 4));  // no goal size: the picture's own
  EXPECT_GT(qGray(pictures[0].Picture.pixel(1, 1)), 240);
}

TEST(RtfPicture, LeavesOutPicturesOverTheLimitsWithAWarning) {
  // 2 × max + 2 hex digits decode to max + 1 bytes, one byte over the limit.
  const QString tooManyBytes = QString(2 * kPictureMaxEncodedBytes + 2, u'0');
  const struct {
    const char* name;
    QString hex;
  } cases[] = {
      {"too wide", QString::fromLatin1(Encoded(Checkered(kPictureMaxSide + 1, 1), "png").toHex())},
      {"too tall", QString::fromLatin1(Encoded(Checkered(1, kPictureMaxSide + 1), "png").toHex())},
      {"too many bytes", tooManyBytes},
      {"not a picture", QStringLiteral("0102030405")},
  };
  // Every case declares picw1/pich1, so the too-wide and too-tall cases are caught by the decoded
  // picture's size, not by the declared one.
  for (const auto& c : cases) {
    const QString rtf =
        QStringLiteral("{\\rtf1 before {\\pict\\pngblip\\picw1\\pich1 %1} after\\par}").arg(c.hex);
    QTextDocument document;
    QStringList warnings;
    RtfToDocument(rtf, document, &warnings);
    std::vector<Shown> pictures;
    // The left-out picture leaves nothing behind, so the two spaces around it meet.
    EXPECT_EQ(TextAndPictures(document, pictures), QStringLiteral("before  after")) << c.name;
    ASSERT_EQ(warnings.size(), 1) << c.name;
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("A picture was left out: "))) << c.name;
  }
}

// Both limits are inclusive. The messages show kPictureMaxSide is 4096 and kPictureMaxEncodedBytes
// is 8388608.
TEST(RtfPicture, LimitErrorsNameTheLimit) {
  EXPECT_EQ(PictureLimitError(QSize(kPictureMaxSide, kPictureMaxSide), kPictureMaxEncodedBytes),
            QString());
  EXPECT_EQ(PictureLimitError(QSize(5000, 10), 10),
            QStringLiteral("The picture is 5000×10 pixels; a caption holds at most 4096×4096."));
  EXPECT_EQ(PictureLimitError(QSize(1, 1), kPictureMaxEncodedBytes + 1),
            QStringLiteral("The picture takes 8388609 bytes; a caption holds at most 8388608."));
}

TEST(RtfPicture, GoalSizesAreKeptWithinTheSideLimit) {
  const QString hex = QString::fromLatin1(Encoded(Checkered(2, 2), "png").toHex());
  QTextDocument document;
  // A goal width of 999999999 twips is clamped to kPictureMaxSide. A negative goal height falls
  // back to the picture's own height of 2.
  RtfToDocument(
      QStringLiteral("{\\rtf1{\\pict\\pngblip\\picwgoal999999999\\pichgoal-5 %1}\\par}").arg(hex),
      document);
  std::vector<Shown> pictures;
  TextAndPictures(document, pictures);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].Size, QSizeF(kPictureMaxSide, 2));
}

// The image format names a file rather than holding a picture, so no \pict group may be written
// from it.
TEST(RtfPicture, ReferencesToFilesAreNeverWritten) {
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextImageFormat file;
  file.setName(QStringLiteral("/etc/hostname"));
  cursor.insertImage(file);
  EXPECT_FALSE(DocumentToRtf(document).contains(QStringLiteral("\\pict")));
}

// Forcing bold rewrites the caption's rich text, and the picture must survive that unchanged. The
// same caption must then survive saving to and loading from a caption data file.
TEST(RtfPicture, SurvivesTheForcedPropertiesAndTheDataFile) {
  const QImage picture = Checkered(5, 3);
  QString caption = CaptionWithPicture(picture);
  TCaptionProperties forced;
  forced.Force = true;
  forced.Bold = true;
  CaptionToRichText(caption, forced);
  ExpectOnePicture(caption, picture, QSizeF(5, 3));

  TCaptionTable table;
  table.Replace({TCaptionRow{.RecId = 1, .Line = caption}});
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pictures.pictext"));
  QString error;
  ASSERT_TRUE(SaveCaptionData(table, path, error)) << error.toStdString();
  TCaptionTable loaded;
  ASSERT_TRUE(LoadCaptionData(loaded, path, error)) << error.toStdString();
  ASSERT_EQ(loaded.Rows().size(), 1u);
  ExpectOnePicture(loaded.Rows()[0].Line, picture, QSizeF(5, 3));
}

}  // namespace
}  // namespace kino::app

/*
 * Moves pictures between QImage, a QTextDocument's image resources and RTF picture groups,
 * checking each one against the size limits. Incoming bytes go through DecodePicture, which checks
 * the header's size and the byte count before decoding, and the decoded size after. InsertPicture
 * files the image as a resource under a fresh name in this code's own URL scheme, and PictureOf
 * reads back only names of that scheme. PictureToRtf writes any image as a hexadecimal PNG group,
 * and PictureRefusal measures that group against the limits and the caption's remaining length.
 */
#include "captions/rtf_picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <cmath>

#include "captions/caption_table.h"

namespace kino::app {
namespace {

// Twips per pixel at 96 pixels per inch: the goal sizes are in twips.
constexpr double kTwipsPerPixel = 15.0;
const QString kResourceScheme = QStringLiteral("kinorama-picture");

QString NewResourceName() {
  // The atomic counter is shared by the whole process, so names stay distinct across documents and
  // threads; the first one is "kinorama-picture:1".
  static std::atomic<quint64> next{0};
  return QStringLiteral("%1:%2").arg(kResourceScheme).arg(++next);
}

QByteArray EncodePng(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // A failed write gives an empty array, which PictureToRtf treats as a picture that cannot be
  // encoded.
  return writer.write(picture) ? bytes : QByteArray();
}

// Rounded to the nearest twip: 100 px gives 1500 twips.
long Twips(double pixels) { return std::lround(pixels * kTwipsPerPixel); }

}  // namespace

QString PictureLimitError(QSize size, qsizetype encodedBytes) {
  // The byte count is checked first, so a picture that breaks both limits is reported by its
  // bytes.
  if (encodedBytes > kPictureMaxEncodedBytes)
    return QStringLiteral("The picture takes %1 bytes; a caption holds at most %2.")
        .arg(encodedBytes)
        .arg(kPictureMaxEncodedBytes);
  // Each side is checked on its own, so 5000×10 is refused. An empty QSize (-1×-1) always passes,
  // which lets callers that have only a byte count pass {}.
  if (size.width() > kPictureMaxSide || size.height() > kPictureMaxSide)
    return QStringLiteral("The picture is %1×%2 pixels; a caption holds at most %3×%3.")
        .arg(size.width())
        .arg(size.height())
        .arg(kPictureMaxSide);
  return {};
}

std::optional<QImage> DecodePicture(const QByteArray& encoded, QString& error) {
  QBuffer buffer;
  buffer.setData(encoded);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // size() reads only the header. A format that gives no size there yields an invalid size, which
  // passes until the check after decoding.
  error = PictureLimitError(reader.size(), encoded.size());
  if (!error.isEmpty()) return std::nullopt;
  QImage picture;
  if (!reader.read(&picture)) {
    error = QStringLiteral("The picture cannot be read: %1.").arg(reader.errorString());
    return std::nullopt;
  }
  // The header may lie about the size it is decoded to.
  error = PictureLimitError(picture.size(), encoded.size());
  if (!error.isEmpty()) return std::nullopt;
  return picture;
}

std::optional<QImage> ReadPictureFile(const QString& fileName, QString& error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("%1 cannot be opened: %2").arg(fileName, file.errorString());
    return std::nullopt;
  }
  // The file's size is checked before readAll, so an oversized file is never loaded.
  error = PictureLimitError({}, file.size());
  if (!error.isEmpty()) return std::nullopt;
  return DecodePicture(file.readAll(), error);
}

QString PictureRefusal(const QImage& picture, qsizetype captionChars) {
  const QString group = PictureToRtf(picture, {});
  if (group.isEmpty()) return QStringLiteral("The picture cannot be stored.");
  // The group's length includes its control words and braces, so this count runs a few bytes above
  // the PNG's own size.
  const qsizetype encodedBytes = group.size() / 2;  // two hexadecimal digits a byte
  if (QString error = PictureLimitError(picture.size(), encodedBytes); !error.isEmpty())
    return error;
  // The caption's current length plus the whole group: 200,000 characters plus a 60,000-character
  // group is 260,000, over 256,000, so the picture is refused.
  if (captionChars + group.size() > kLineMaxChars) {
    const QLocale english(QLocale::English);
    return QStringLiteral(
               "The picture needs %1 characters of the caption's text; a caption holds "
               "at most %2 and has %3.")
        .arg(english.toString(group.size()), english.toString(kLineMaxChars),
             english.toString(captionChars));
  }
  return {};
}

void InsertPicture(QTextCursor& cursor, const QImage& picture, QSizeF shownSize) {
  const QString name = NewResourceName();
  cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
  // An empty size shows the picture at its own pixel size.
  if (shownSize.isEmpty()) shownSize = picture.size();
  QTextImageFormat format;
  format.setName(name);
  format.setWidth(shownSize.width());
  format.setHeight(shownSize.height());
  cursor.insertImage(format);
}

std::optional<QImage> PictureOf(const QTextDocument& document, const QTextImageFormat& format) {
  // Only our own names: resource() would load any other from a file or a URL.
  const QUrl name(format.name());
  if (name.scheme() != kResourceScheme) return std::nullopt;
  const QVariant resource = document.resource(QTextDocument::ImageResource, name);
  // A resource that is not an image, or that gives a null image, yields none.
  if (!resource.canConvert<QImage>()) return std::nullopt;
  const QImage picture = resource.value<QImage>();
  if (picture.isNull()) return std::nullopt;
  return picture;
}

QString PictureToRtf(const QImage& picture, QSizeF shownSize) {
  const QByteArray png = EncodePng(picture);
  if (png.isEmpty()) return {};
  if (shownSize.isEmpty()) shownSize = picture.size();
  // \picw and \pich hold pixels and the goals hold twips. A 640×480 picture shown at its own size
  // gives \picw640\pich480\picwgoal9600\pichgoal7200, followed by the PNG in hexadecimal.
  return QStringLiteral("{\\pict\\pngblip\\picw%1\\pich%2\\picwgoal%3\\pichgoal%4 %5}")
      .arg(picture.width())
      .arg(picture.height())
      .arg(Twips(shownSize.width()))
      .arg(Twips(shownSize.height()))
      .arg(QString::fromLatin1(png.toHex()));
}

}  // namespace kino::app

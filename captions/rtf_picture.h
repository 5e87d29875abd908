// Pictures in caption rich text: kept in a QTextDocument as image resources under names of our
// own, carried in RTF as {\pict\pngblip ...} groups of hexadecimal PNG bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

class QTextCursor;
class QTextDocument;
class QTextImageFormat;

namespace kino::app {

// Larger pictures are refused: a caption is drawn on every frame, and a crafted header must not
// make the reader allocate gigabytes.
inline constexpr int kPictureMaxSide = 4096;
inline constexpr qsizetype kPictureMaxEncodedBytes = 8 * 1024 * 1024;

// The picture's pixels from encoded bytes (PNG, JPEG), checked against the limits before any
// pixel is decoded; none with `error` set when refused or unreadable.
std::optional<QImage> DecodePicture(const QByteArray& encoded, QString& error);
// The limit a picture of this size breaks, or an empty text.
QString PictureLimitError(QSize size, qsizetype encodedBytes);

// The picture of an image file, read only when its size and header keep the limits.
std::optional<QImage> ReadPictureFile(const QString& fileName, QString& error);
// Why the picture cannot go into a caption whose RTF source has `captionChars` characters:
// a limit, or the caption's length with it; empty when it can.
QString PictureRefusal(const QImage& picture, qsizetype captionChars);

// Adds the picture to the document's resources and inserts it at the cursor, shown at
// `shownSize` (the picture's own size when empty).
void InsertPicture(QTextCursor& cursor, const QImage& picture, QSizeF shownSize = {});
// The picture a fragment's image format names, when the document holds it.
std::optional<QImage> PictureOf(const QTextDocument& document, const QTextImageFormat& format);

// The RTF group of a picture shown at `shownSize` pixels; empty when it cannot be encoded.
QString PictureToRtf(const QImage& picture, QSizeF shownSize);

}  // namespace kino::app

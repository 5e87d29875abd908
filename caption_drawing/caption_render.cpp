#include "caption_drawing/caption_render.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <cmath>
#include <optional>

#include "caption_drawing/picture_object.h"
#include "captions/rtf_codec.h"

namespace kino::app {

namespace {

// A line break and ten underscores in 8 points, never anti-aliased so its pixels keep the exact
// marker colour on the transparent picture.
void AppendMarker(QTextDocument& document) {
  QTextCursor cursor(&document);
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  if (QTextList* list = cursor.currentList()) list->remove(cursor.block());
  QTextBlockFormat block;
  block.setAlignment(Qt::AlignLeft);
  cursor.setBlockFormat(block);
  QTextCharFormat marker;
  marker.setForeground(QColor::fromRgb(kMarkerColour));
  marker.setFontFamilies({kCaptionFontName});
  marker.setFontPointSize(8);
  marker.setFontStyleStrategy(QFont::NoAntialias);
  cursor.insertText(QStringLiteral("__________"), marker);
}

// Qt measures a word that does not fit its line to the word's end before breaking it, again
// for every line it fills: a word of n characters costs about n² / (characters per line). A
// caption holding a word longer than this wraps anywhere instead, which costs a line's width.
constexpr qsizetype kLongestWordWrappedAtBoundaries = 200;

bool HoldsOverlongWord(const QTextDocument& document) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    if (text.size() <= kLongestWordWrappedAtBoundaries) continue;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype previous = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
      if (at - previous > kLongestWordWrappedAtBoundaries) return true;
      previous = at;
    }
  }
  return false;
}

bool IsMarkerRow(const QImage& picture, int y) {
  const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
  for (int x = kMarkerScanFirst; x <= kMarkerScanLast; ++x)
    if (row[x] != kMarkerColour) return false;
  return true;
}

// From the marker row; none when the marker is not on the picture.
std::optional<int> TextHeight(const QImage& picture) {
  const int height = picture.height();
  if (picture.width() <= kMarkerScanLast) return std::nullopt;
  const int markerFontPixels = static_cast<int>(std::lround(8.0 * picture.logicalDpiY() / 72.0));
  for (int y = 0; y < height; ++y)
    if (IsMarkerRow(picture, y)) return std::max(0, y - markerFontPixels);
  return std::nullopt;
}

void ApplyLookToText(QTextDocument& document, const TCaptionStyle& style, int height) {
  QFont font = document.defaultFont();
  font.setPixelSize(SubtitleFontPixels(*style.Look, height));
  document.setDefaultFont(font);
  const int margin = SubtitleMarginPixels(*style.Look, height);
  QTextBlockFormat block;
  block.setLeftMargin(margin);
  block.setRightMargin(margin);
  if (style.Centre) block.setAlignment(Qt::AlignHCenter);
  QTextCursor all(&document);
  all.select(QTextCursor::Document);
  all.mergeBlockFormat(block);
}

void DrawDocument(QTextDocument& document, QImage& picture, const TCaptionStyle& style) {
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF area(0, 0, picture.width(), picture.height());
  if (!style.Look) {
    document.drawContents(&painter, area);
    return;
  }
  // Text without a colour of its own takes the look's.
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, style.Look->TextColor);
  context.clip = area;
  painter.setClipRect(area);
  document.documentLayout()->draw(&painter, context);
}

// The text over a copy of its shape in the outline colour, drawn at every offset within the
// radius: a ring around each glyph that keeps it readable on any picture.
QImage Outlined(const QImage& text, const QColor& colour, int radius) {
  QImage shape(text.size(), QImage::Format_ARGB32_Premultiplied);
  shape.fill(colour);
  {
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, text);
  }
  QImage out(text.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if (dx * dx + dy * dy <= radius * radius + radius) painter.drawImage(dx, dy, shape);
  painter.drawImage(0, 0, text);
  return out;
}

// Where the picture's top rows hold any ink.
QRect InkBounds(const QImage& picture, int rows) {
  const int width = picture.width();
  QRect bounds;
  for (int y = 0; y < rows; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    int first = 0;
    while (first < width && !qAlpha(row[first])) ++first;
    if (first == width) continue;
    int last = width - 1;
    while (!qAlpha(row[last])) --last;
    bounds |= QRect(first, y, last - first + 1, 1);
  }
  return bounds;
}

QImage OutlinedText(const QImage& picture, int textHeight, const QColor& colour, int radius) {
  QImage result(picture.width(), textHeight, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  const QRect text = InkBounds(picture, std::min(textHeight, picture.height()));
  if (text.isEmpty()) return result;
  // The outline works on the text alone, over whole text lines.
  const QRect ink = QRect(text.left(), 0, text.width(), textHeight)
                        .adjusted(-radius, 0, radius, 0)
                        .intersected(result.rect());
  if (ink.isEmpty()) return result;
  QPainter(&result).drawImage(ink.topLeft(), Outlined(picture.copy(ink), colour, radius));
  return result;
}

}  // namespace

int SubtitleFontPixels(const TSubtitleLook& look, int pictureHeight) {
  return std::max(1, static_cast<int>(std::lround(pictureHeight * look.SizePercent / 100)));
}

int SubtitleMarginPixels(const TSubtitleLook& look, int pictureHeight) {
  return std::max(0, static_cast<int>(std::lround(pictureHeight * look.MarginPercent / 100)));
}

void WrapOverlongWordsAnywhere(QTextDocument& document) {
  if (!HoldsOverlongWord(document)) return;
  QTextOption option = document.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAnywhere);
  document.setDefaultTextOption(option);
}

QString ExpandedCaptionSource(const QString& rtf, const TCaptionPlaceholderValues& values) {
  QString source = ReplacePlaceholders(rtf, values);
  // Placeholders cannot multiply the work: the source is drawn up to twice the longest caption.
  source.truncate(kDrawnSourceMaxChars);
  return source;
}

QImage RenderCaptionSource(QSize frame, const QString& source, int& textHeight,
                           const TCaptionStyle& style) {
  const int width = frame.width();
  const int height = frame.height();
  QTextDocument document;
  DrawPicturesWithoutPixmaps(document);
  document.setDocumentMargin(0);
  QFont font = document.defaultFont();
  font.setFamilies({kCaptionFontName});
  document.setDefaultFont(font);
  RtfToDocument(source, document);
  WrapOverlongWordsAnywhere(document);
  if (style.Look) ApplyLookToText(document, style, height);
  AppendMarker(document);
  document.setTextWidth(width);
  // Transparent instead of a key colour: glyph edges blend with the frame, not with a colour.
  // Only the document's rows are drawn (with the marker on them, the text height is the same);
  // should the marker not show there, the whole frame's height is drawn after all.
  const auto draw = [&](int rows) {
    QImage picture(width, rows, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    DrawDocument(document, picture, style);
    return picture;
  };
  const int documentRows = static_cast<int>(std::ceil(document.size().height())) + 2;
  QImage picture = draw(std::min(height, documentRows));
  std::optional<int> text = TextHeight(picture);
  if (!text && picture.height() < height) {
    picture = draw(height);
    text = TextHeight(picture);
  }
  textHeight = text.value_or(height);
  if (!style.Look || textHeight <= 0) return picture;
  // Only the text is outlined, never the marker below it.
  const int radius = std::max(1, SubtitleFontPixels(*style.Look, height) / 12);
  return OutlinedText(picture, textHeight, style.Look->OutlineColor, radius);
}

TDrawnCaption DrawCaptionStrip(QSize frame, const QString& source, const TCaptionStyle& style) {
  TDrawnCaption drawn;
  const QImage picture = RenderCaptionSource(frame, source, drawn.Height, style);
  // Only the strip's rows are drawn: below them lie the marker and what the layout left over.
  const QRect ink = InkBounds(picture, std::min(drawn.Height, picture.height()));
  if (ink.isEmpty()) return drawn;
  drawn.Ink = picture.copy(ink);
  drawn.InkAt = ink.topLeft();
  return drawn;
}

}  // namespace kino::app

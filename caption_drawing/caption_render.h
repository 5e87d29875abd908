// One caption's drawing: laid out over the full frame width with a marker line after it, its
// height found from where the marker lands (caption_layout.h stacks the captions).
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

#include "captions/caption_table.h"
#include "captions/caption_text.h"

class QTextDocument;

namespace kino::app {

// The captions as the drawing sees them: a copy of the table's rows with each row's text already
// turned into RTF source with the default properties.
struct TCaptionSnapshot {
  std::vector<TCaptionRow> Rows;
  std::vector<QString> RichText;  // per row
  std::vector<bool> Plain;        // per row: written as plain text (imported subtitles)
  TSubtitleLook Look;
  bool AlignmentForced = false;
};

// How one caption is drawn: with its own formatting, or with the subtitle look.
struct TCaptionStyle {
  const TSubtitleLook* Look = nullptr;  // none: the caption's own formatting
  bool Centre = false;                  // the look centres unless the alignment is forced
};

inline constexpr QRgb kMarkerColour = 0xFF563412;  // red 0x56, green 0x34, blue 0x12
inline constexpr int kMarkerScanFirst = 5, kMarkerScanLast = 29;
inline const QString kCaptionFontName = QStringLiteral("Tahoma");
// A caption's source after its placeholders are replaced is drawn up to this length.
inline constexpr qsizetype kDrawnSourceMaxChars = 2 * qsizetype(kLineMaxChars);

// A document holding a word too long to wrap at word boundaries in linear time wraps anywhere.
void WrapOverlongWordsAnywhere(QTextDocument& document);

// A caption drawn once for a frame size: the inked part of its strip (the strip is the frame's
// width and the caption's height, its top row 0).
struct TDrawnCaption {
  QImage Ink;     // premultiplied ARGB; null when nothing shows
  QPoint InkAt;   // where Ink lies in the strip
  int Height = 0;  // the strip's rows: what the caption takes of the frame's height
};

// The caption's source with the frame's placeholder values, cut to what is drawn.
QString ExpandedCaptionSource(const QString& rtf, const TCaptionPlaceholderValues& values);
// The picture of a source already expanded over a frame of that size's width (transparent where
// there is no text; at least the text's rows tall, at most the frame's) and the height of its
// text: from the marker row, or the frame height when the marker is not on it.
// With the subtitle look the text gets its size, colour, alignment and side margins from the
// look (what the caption forces keeps its own) and a dark outline.
QImage RenderCaptionSource(QSize frame, const QString& source, int& textHeight,
                           const TCaptionStyle& style = {});
TDrawnCaption DrawCaptionStrip(QSize frame, const QString& source, const TCaptionStyle& style);
// The look's sizes in pixels on a picture of that height.
int SubtitleFontPixels(const TSubtitleLook& look, int pictureHeight);
int SubtitleMarginPixels(const TSubtitleLook& look, int pictureHeight);

}  // namespace kino::app

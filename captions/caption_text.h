// Caption text on its way to the frame: the forced properties, the conversion of a caption to
// RTF source, the placeholders, and which rows a frame selects.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>
#include <vector>

#include "captions/caption_table.h"

class QTextCursor;

namespace kino::app {

// How captions of plain text (imported subtitles) are drawn, so they read on any picture at
// any size: captions written as rich text keep their own look.
struct TSubtitleLook {
  bool Enabled = true;
  QColor TextColor = Qt::white;
  QColor OutlineColor = Qt::black;
  double SizePercent = 5.0;    // the font's pixel size, of the picture's height
  double MarginPercent = 5.0;  // from the picture's edges, of its height
  bool operator==(const TSubtitleLook&) const = default;
};

// Whether a caption is rich text (RTF source) rather than plain text with markup.
bool IsRichTextCaption(const QString& line);

// The settings of "Default Caption Properties".
struct TCaptionProperties {
  bool Force = false;  // "Force the following proeprties" (else "Dont change properties")
  QString FontName = QStringLiteral("Tahoma");
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  Qt::Alignment Alignment = Qt::AlignLeft;
  bool Bullets = false;
  std::optional<int> FontSize;  // the size box holds a number
  QColor FontColor = Qt::blue;
  TSubtitleLook Subtitles;
};

// Applies the forced properties (when forcing) to the cursor's selection and its paragraphs.
void SetRichEditProperties(QTextCursor& cursor, const TCaptionProperties& properties);

// The caption as RTF source with the forced properties and the markup "<br>", "<i>", "</i>"
// turned into paragraph breaks and italics ("</i>" becomes "\i0 " with its delimiter, so a blank
// after it stays). A text of blanks stays as it is.
void CaptionToRichText(QString& text, const TCaptionProperties& properties);

// What the placeholders stand for on one frame.
struct TCaptionPlaceholderValues {
  QString FileName;  // the task's input file (TheFilename)
  std::int64_t FrameNumber = 0;
  QString PtsText;                                      // the frame time as FormatPTS gives it
  std::int64_t CurrentDuration = 0, TotalDuration = 0;  // of the latest progress report
  QDateTime Now;                                        // "%today"
  QLocale Locale;
};

// "%date", "%name", "%today", "%framenumber", "%pts", "%duration", "%total" in that order, any
// letter case, every occurrence; the values are escaped so they stay text in RTF source.
QString ReplacePlaceholders(const QString& rtf, const TCaptionPlaceholderValues& values);

// The time of day of a frame time in microseconds; none for a negative time.
std::optional<QTime> FrameTimeOfDay(std::int64_t timeUs);

// Indexes, in table order, of the rows whose frame range holds `frameNumber` or whose time range
// holds the frame's time of day; a pair with an empty field selects nothing.
std::vector<int> SelectCaptions(const std::vector<TCaptionRow>& rows, std::int64_t frameNumber,
                                std::int64_t timeUs);

}  // namespace kino::app

/*
 * Prepares caption text for the frame. CaptionToRichText loads plain text or RTF into a
 * QTextDocument, applies the forced properties through SetRichEditProperties, writes RTF back, and
 * then swaps the markup tags for RTF control words. ReplacePlaceholders fills one frame's values
 * into RTF source, escaping each one. SelectCaptions picks the rows whose frame range or
 * time-of-day range covers a frame.
 */
#include "captions/caption_text.h"

#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "captions/rtf_codec.h"

namespace kino::app {
namespace {

const QString kRtfStart = QStringLiteral("{\\rtf");
const QString kCaptionFont = QStringLiteral("Tahoma");

void ForceParagraphs(QTextCursor& cursor, const TCaptionProperties& properties) {
  QTextBlockFormat block;
  block.setAlignment(properties.Alignment);
  cursor.mergeBlockFormat(block);
  // A list is created only when the paragraph is not in one already, so forcing twice does not
  // make a second list.
  if (properties.Bullets && !cursor.currentList()) cursor.createList(QTextListFormat::ListDisc);
}

void ForceCharacters(QTextCursor& cursor, const TCaptionProperties& properties) {
  QTextCharFormat format;
  format.setFontFamilies({properties.FontName});
  format.setFontWeight(properties.Bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(properties.Italic);
  format.setFontUnderline(properties.Underline);
  format.setFontStrikeOut(properties.StrikeOut);
  format.setForeground(properties.FontColor);
  // An empty or zero size box leaves each run at its own size.
  if (properties.FontSize && *properties.FontSize > 0)
    format.setFontPointSize(*properties.FontSize);
  cursor.mergeCharFormat(format);
}

QString DateTimeText(const QLocale& locale, const QDateTime& time) {
  return locale.toString(time, QLocale::ShortFormat);
}

QString FileDateText(const TCaptionPlaceholderValues& values) {
  const QFileInfo file(values.FileName);
  // A file that has no name or does not exist gives the fixed date built here, shown in the
  // locale's short format.
  const QDateTime written = !values.FileName.isEmpty() && file.exists()
                                ? file.lastModified()
                                : QDateTime(QDate(1601, 1, 1), QTime(0, 0));
  return DateTimeText(values.Locale, written);
}

bool InRange(const auto& from, const auto& to, const auto& value) {
  // Both ends must be set, and both are inclusive. With frames 10..20, frames 10 and 20 are
  // selected; a row with only FromFrame set selects nothing.
  return from && to && *from <= value && value <= *to;
}

}  // namespace

bool IsRichTextCaption(const QString& line) { return line.startsWith(kRtfStart); }

void SetRichEditProperties(QTextCursor& cursor, const TCaptionProperties& properties) {
  // Without Force, neither the cursor nor the document is touched. The edit block makes the whole
  // change one undo step.
  if (!properties.Force) return;
  cursor.beginEditBlock();
  ForceParagraphs(cursor, properties);
  ForceCharacters(cursor, properties);
  cursor.endEditBlock();
}

void CaptionToRichText(QString& text, const TCaptionProperties& properties) {
  // Blank text is returned unchanged and is not wrapped in RTF.
  if (text.trimmed().isEmpty()) return;
  QTextDocument document;
  QFont font = document.defaultFont();
  // Runs that name no font of their own are written with this family.
  font.setFamilies({kCaptionFont});
  document.setDefaultFont(font);
  if (IsRichTextCaption(text))
    RtfToDocument(text, document);
  else
    document.setPlainText(text);
  QTextCursor all(&document);
  all.select(QTextCursor::Document);
  SetRichEditProperties(all, properties);
  text = DocumentToRtf(document);
  // "<i>" is not part of "</i>", so the two italic replacements cannot disturb each other,
  // whichever runs first.
  text.replace(QStringLiteral("<br>"), QStringLiteral("\\par\r\n"));
  text.replace(QStringLiteral("<i>"), QStringLiteral("\\i "));
  // With its delimiter, so a blank after the markup stays text.
  text.replace(QStringLiteral("</i>"), QStringLiteral("\\i0 "));
}

QString ReplacePlaceholders(const QString& rtf, const TCaptionPlaceholderValues& values) {
  // Most captions hold none; the values below would look up the file's date even so.
  if (!rtf.contains(QLatin1Char('%'))) return rtf;
  const std::pair<QString, QString> replacements[] = {
      {QStringLiteral("%date"), FileDateText(values)},
      {QStringLiteral("%name"), QFileInfo(values.FileName).fileName()},
      {QStringLiteral("%today"), DateTimeText(values.Locale, values.Now)},
      {QStringLiteral("%framenumber"), QString::number(values.FrameNumber)},
      {QStringLiteral("%pts"), values.PtsText},
      {QStringLiteral("%duration"), QString::number(values.CurrentDuration)},
      {QStringLiteral("%total"), QString::number(values.TotalDuration)},
  };
  QString text = rtf;
  // The matching ignores letter case, so "%Name" and "%NAME" are replaced as well.
  for (const auto& [placeholder, value] : replacements)
    text.replace(placeholder, RtfEscape(value), Qt::CaseInsensitive);
  return text;
}

std::optional<QTime> FrameTimeOfDay(std::int64_t timeUs) {
  // A negative time gives no time of day, so only frame ranges can select a row.
  if (timeUs < 0) return std::nullopt;
  const std::int64_t ms = timeUs / 1000;
  // Hours wrap at 24: 90,000,000,000 µs is 90,000,000 ms, which is 25 h and gives 01:00:00.000.
  // Anything below a millisecond is dropped.
  return QTime(static_cast<int>((ms / 3600000) % 24), static_cast<int>((ms / 60000) % 60),
               static_cast<int>((ms / 1000) % 60), static_cast<int>(ms % 1000));
}

std::vector<int> SelectCaptions(const std::vector<TCaptionRow>& rows, std::int64_t frameNumber,
                                std::int64_t timeUs) {
  // Worked out once for all rows.
  const std::optional<QTime> time = FrameTimeOfDay(timeUs);
  std::vector<int> selected;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TCaptionRow& row = rows[i];
    if (InRange(row.FromFrame, row.ToFrame, frameNumber) ||
        (time && InRange(row.FromPTS, row.ToPTS, *time)))
      selected.push_back(static_cast<int>(i));
  }
  return selected;
}

}  // namespace kino::app

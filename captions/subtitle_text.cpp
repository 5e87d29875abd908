/*
 * Turns subtitle file bytes into text lines. DecodeSubtitleText picks an encoding, SplitTextLines
 * cuts the result at any line ending, and TrimBlanks strips each line's edges.
 */
#include "captions/subtitle_text.h"

#include <QStringDecoder>

namespace kino::app {

QString DecodeSubtitleText(const QByteArray& data) {
  const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(data);
  if (bom && *bom != QStringConverter::Utf8)
    return QStringDecoder(*bom).decode(data);  // the decoder drops the mark
  // After a UTF-8 mark too, bytes that are not UTF-8 are kept as Windows-1252.
  const QByteArray bytes = bom ? data.mid(3) : data;
  QStringDecoder utf8(QStringConverter::Utf8);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  QStringDecoder windows1252("windows-1252");
  return windows1252.isValid() ? windows1252.decode(bytes) : QString::fromLatin1(bytes);
}

QStringList SplitTextLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r') continue;
    lines += text.mid(start, i - start);
    // A CR directly followed by LF is one ending, so 'a\r\nb\rc\n' gives a, b, c. A final ending
    // adds no empty line, but 'a\n\n' gives a and an empty line.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines += text.mid(start);
  return lines;
}

QString TrimBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= u' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= u' ') --end;
  return text.mid(begin, end - begin);
}

}  // namespace kino::app

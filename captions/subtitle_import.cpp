/*
 * Imports SubRip and MicroDVD subtitles into a TCaptionTable by rewriting them as tab-separated
 * records. ImportSrt and ImportSub read the file and hand its bytes to ImportSrtBytes or
 * ImportSubBytes. Those functions clear the table, decode and split the text, write a header and
 * one record per subtitle into a TRecordFile, and report progress after each record. Finish then
 * rewinds that file and lets ImportTabText fill the table; the first error stops the import and
 * leaves its message in error.
 */
#include "captions/subtitle_import.h"

#include <QDir>
#include <QTemporaryFile>

#include "captions/bounded_file.h"
#include "captions/caption_tab_text.h"
#include "captions/subtitle_text.h"

namespace kino::app {
namespace {

const QString kStatus = QStringLiteral("Loading Subtitle No: ");
// The two headers differ only in the time columns: SRT records carry times of day, SUB records
// carry frame numbers.
const QString kSrtHeader = QStringLiteral("Line\tFromPTS\tToPTS\tOntopImage\tLineVAlign\n");
const QString kSubHeader = QStringLiteral("Line\tFromFrame\tToFrame\tOntopImage\tLineVAlign\n");

// The records on their way to the table: "DataSrt" in the temporary folder, removed when this
// goes out of scope.
class TRecordFile {
 public:
  // QTemporaryFile replaces XXXXXX with unique characters when the file is opened and deletes the
  // file when this object is destroyed.
  TRecordFile() : file_(QDir::tempPath() + QStringLiteral("/DataSrt.XXXXXX.tmp")) {}

  // Must succeed before any Write. On failure the error names the template, since the file has no
  // name until it is opened.
  bool Open(const QString& header, QString& error) {
    if (!file_.open()) {
      error = QStringLiteral("Cannot write the temporary file \"%1\": %2")
                  .arg(file_.fileTemplate(), file_.errorString());
      return false;
    }
    return Write(header, error);
  }

  bool Write(const QString& text, QString& error) {
    // Records are stored as UTF-8; any non-negative byte count is taken as success.
    if (file_.write(text.toUtf8()) >= 0) return true;
    error = QStringLiteral("Cannot write the temporary file \"%1\": %2")
                .arg(file_.fileName(), file_.errorString());
    return false;
  }

  bool LoadInto(TCaptionTable& table, QString& error) {
    // The flush comes before the seek so the rewound file holds every record, and ImportTabText
    // then reads from the header onward.
    if (!file_.flush() || !file_.seek(0)) {
      error = QStringLiteral("Cannot read back the temporary file \"%1\": %2")
                  .arg(file_.fileName(), file_.errorString());
      return false;
    }
    return ImportTabText(table, file_, error);
  }

 private:
  QTemporaryFile file_;
};

using BytesImport = bool (*)(TCaptionTable&, const QByteArray&, QString&, const TImportProgress&);

// Shared by both formats: when ReadBoundedFile fails, the table is emptied and no parser runs.
bool ImportFile(TCaptionTable& table, const QString& fileName, QString& error,
                const TImportProgress& progress, BytesImport import) {
  QByteArray bytes;
  if (!ReadBoundedFile(fileName, kSubtitleFileMaxBytes, QStringLiteral("a subtitle file"), bytes,
                       error)) {
    table.Clear();
    return false;
  }
  return import(table, bytes, error, progress);
}

void Report(const TImportProgress& progress, const QString& number) {
  if (progress) progress(kStatus + number);
}

// One pass over the lines of a SubRip file.
class SrtReader {
 public:
  explicit SrtReader(const QStringList& lines) : lines_(lines) {}

  // The next subtitle as a record; an empty text at the end of the file.
  bool Next(QString& record, QString& number, QString& error) {
    // Blank lines before the first subtitle and between subtitles are skipped. Reaching the last
    // line here is the normal end.
    record.clear();
    while (at_ < lines_.size() && TrimmedLine(at_).isEmpty()) ++at_;
    if (at_ == lines_.size()) return true;
    // The number is only checked, not stored: '12' passes, while '12a' stops the import.
    number = TrimmedLine(at_++);
    bool isInteger = false;
    number.toLongLong(&isInteger);
    if (!isInteger)
      return Fail(error, QStringLiteral("'%1' is not a valid subtitle number."), number);
    if (at_ == lines_.size())
      return Fail(error, QStringLiteral("The file ends after subtitle number %1."), number);
    std::optional<QTime> from, to;
    if (!ReadTiming(TrimmedLine(at_++), from, to, error)) return false;
    // Every SubRip subtitle is placed with kInSide and kBottom, and its times are rewritten
    // through FormatTimeOfDay.
    record =
        TabRecord({ReadText(), FormatTimeOfDay(*from), FormatTimeOfDay(*to), kInSide, kBottom});
    return true;
  }

 private:
  static bool Fail(QString& error, const QString& message, const QString& value) {
    error = message.arg(value);
    return false;
  }

  QString TrimmedLine(qsizetype index) const { return TrimBlanks(lines_[index]); }

  // "00:00:01,000 --> 00:00:02,500": the first 12 characters, and 12 from the arrow's end + 1.
  static bool ReadTiming(QString line, std::optional<QTime>& from, std::optional<QTime>& to,
                         QString& error) {
    // SubRip puts a comma before the milliseconds. For '00:00:01,000 --> 00:00:02,500' the arrow
    // starts at 13, so the end time is read from 17, past the arrow and one space.
    line.replace(u',', u'.');
    const QString fromText = TrimBlanks(line.left(12));
    const QString toText = TrimBlanks(line.mid(line.indexOf(QStringLiteral("-->")) + 4, 12));
    from = ParseTimeOfDay(fromText);
    if (!from) return Fail(error, QStringLiteral("'%1' is not a valid time."), fromText);
    to = ParseTimeOfDay(toText);
    if (!to) return Fail(error, QStringLiteral("'%1' is not a valid time."), toText);
    return true;
  }

  // Stops at the first blank line or at the end, leaving at_ on the blank line for Next to skip;
  // lines of a multi-line text are joined with <br>.
  QString ReadText() {
    QStringList text;
    for (; at_ < lines_.size(); ++at_) {
      QString line = TrimmedLine(at_);
      if (line.isEmpty()) break;
      text += line;
    }
    return text.join(QStringLiteral("<br>"));
  }

  const QStringList& lines_;
  qsizetype at_ = 0;
};

// The integer between the first "{" and the first "}", both then blanked.
bool TakeFrame(QString& line, qint64& frame, QString& error) {
  const qsizetype open = line.indexOf(u'{');
  const qsizetype close = line.indexOf(u'}');
  // When '}' comes before '{', or neither exists, the value is empty and fails as a frame number;
  // with only a '}', the value is everything before it.
  if (open >= 0 && close < 0) {
    error = QStringLiteral("'%1' has a \"{\" without a following \"}\".").arg(line);
    return false;
  }
  const QString value = close > open ? line.mid(open + 1, close - open - 1) : QString();
  bool ok = false;
  frame = value.toLongLong(&ok);
  if (!ok) {
    error = QStringLiteral("'%1' is not a valid frame number.").arg(value);
    return false;
  }
  // Blanking instead of removing keeps the line's length and positions, so indices found after
  // this call still match.
  if (open >= 0) line[open] = u' ';
  line[close] = u' ';
  return true;
}

struct SubLine {
  QString text;
  qint64 from = 0, to = 0;
};

// For '{10}{20}Hello|World', from is 10 and the first pair is blanked. endClose then finds the '}'
// after 20, to is 20, and the text becomes 'Hello<br>World'.
bool ReadSubLine(QString line, SubLine& sub, QString& error) {
  if (!TakeFrame(line, sub.from, error)) return false;
  const qsizetype endClose = line.indexOf(u'}');
  if (!TakeFrame(line, sub.to, error)) return false;
  sub.text = line.mid(endClose + 1).replace(u'|', QStringLiteral("<br>"));
  return true;
}

// Whatever the tab import left in the table is cleared, so a failure still leaves the table empty.
bool Finish(TCaptionTable& table, TRecordFile& records, QString& error) {
  if (records.LoadInto(table, error)) return true;
  table.Clear();
  return false;
}

}  // namespace

bool ImportSrtBytes(TCaptionTable& table, const QByteArray& bytes, QString& error,
                    const TImportProgress& progress) {
  // Cleared first so every early return below leaves the table empty.
  table.Clear();
  const QStringList lines = SplitTextLines(DecodeSubtitleText(bytes));
  TRecordFile records;
  if (!records.Open(kSrtHeader, error)) return false;
  SrtReader reader(lines);
  QString record, number;
  // Reading stops at the first error, and records already written go away with the temporary file.
  for (;;) {
    if (!reader.Next(record, number, error)) return false;
    if (record.isEmpty()) break;
    if (!records.Write(record, error)) return false;
    Report(progress, number);
  }
  return Finish(table, records, error);
}

bool ImportSubBytes(TCaptionTable& table, const QByteArray& bytes, QString& error,
                    const TImportProgress& progress) {
  table.Clear();
  const QStringList lines = SplitTextLines(DecodeSubtitleText(bytes));
  TRecordFile records;
  if (!records.Open(kSubHeader, error)) return false;
  SubLine sub;
  // SUB files carry no subtitle numbers, so progress counts non-blank lines from 1 in file order.
  int count = 0;
  for (const QString& raw : lines) {
    const QString line = TrimBlanks(raw);
    if (line.isEmpty()) continue;
    if (line.contains(u'{') && !ReadSubLine(line, sub, error)) return false;
    const QString record =
        TabRecord({sub.text, QString::number(sub.from), QString::number(sub.to), kInSide, kBottom});
    if (!records.Write(record, error)) return false;
    Report(progress, QString::number(++count));
  }
  return Finish(table, records, error);
}

bool ImportSrt(TCaptionTable& table, const QString& fileName, QString& error,
               const TImportProgress& progress) {
  return ImportFile(table, fileName, error, progress, ImportSrtBytes);
}

bool ImportSub(TCaptionTable& table, const QString& fileName, QString& error,
               const TImportProgress& progress) {
  return ImportFile(table, fileName, error, progress, ImportSubBytes);
}

}  // namespace kino::app

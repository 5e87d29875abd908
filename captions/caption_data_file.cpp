/*
 * Serialises the caption rows into the binary layout described in the header and parses them back
 * with bound checks. SerializeCaptionData writes the magic, version, count and each row through
 * WriteRow, then appends a SHA-256 of everything written before it. ParseCaptionData checks the
 * magic and minimum size and sets the hash aside. It then reads the version, count and rows
 * through RowReader, requires the body to end exactly after the last row, and only then compares
 * the hash. SaveCaptionData writes through QSaveFile. LoadCaptionData reads at most
 * kCaptionDataMaxBytes and replaces the table only after a full parse succeeds.
 */
#include "captions/caption_data_file.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QSaveFile>

#include "captions/bounded_file.h"

namespace kino::app {
namespace {

// Only the first kMagicSize bytes are written or compared, so the terminating zero is never part
// of the file.
constexpr char kMagic[] = "KINOCAPT";
constexpr int kMagicSize = 8;
constexpr int kHashSize = 32;
constexpr int kMsPerDay = 86400000;

// One bit per optional field. An unset bit means the field is absent and takes no bytes.
enum Flag : quint8 {
  kHasLineColor = 1,
  kHasFromPTS = 2,
  kHasToPTS = 4,
  kHasFromFrame = 8,
  kHasToFrame = 16,
};
// The smallest row: RecId, flags and three empty texts.
constexpr qint64 kMinRowBytes = 4 + 1 + 3 * 4;

void WriteText(QDataStream& out, const QString& text) {
  // The count is in UTF-16 units, so a character outside the BMP counts as 2.
  out << static_cast<quint32>(text.size());
  for (QChar unit : text) out << static_cast<quint16>(unit.unicode());
}

quint8 FlagsOf(const TCaptionRow& row) {
  // The bits are ORed together. LineColor plus ToFrame gives 1 | 16 = 17.
  return (row.LineColor ? kHasLineColor : 0) | (row.FromPTS ? kHasFromPTS : 0) |
         (row.ToPTS ? kHasToPTS : 0) | (row.FromFrame ? kHasFromFrame : 0) |
         (row.ToFrame ? kHasToFrame : 0);
}

void WriteRow(QDataStream& out, const TCaptionRow& row) {
  out << static_cast<qint32>(row.RecId) << FlagsOf(row);
  WriteText(out, row.Line);
  // Optional fields are written only when present, in the same order that RowReader::Read expects
  // them.
  if (row.LineColor) out << static_cast<qint32>(*row.LineColor);
  WriteText(out, row.OntopImage);
  WriteText(out, row.LineVAlign);
  // FromPTS comes before ToPTS, each written as milliseconds since midnight.
  for (const auto& time : {row.FromPTS, row.ToPTS})
    if (time) out << static_cast<qint32>(time->msecsSinceStartOfDay());
  for (const auto& frame : {row.FromFrame, row.ToFrame})
    if (frame) out << static_cast<qint64>(*frame);
}

// Reads the rows part; each failure names what is wrong.
class RowReader {
 public:
  explicit RowReader(QDataStream& in) : in_(in) {}

  // A short read leaves a value at 0 and sets the stream's status, so the status check at the end
  // catches truncation in the fixed-width fields.
  std::optional<TCaptionRow> Read(QString& error) {
    TCaptionRow row;
    qint32 recId = 0;
    quint8 flags = 0;
    in_ >> recId >> flags;
    row.RecId = recId;
    // Unknown bits are rejected, not skipped, because the reader cannot know how many bytes they
    // would add.
    if (flags & ~quint8(kHasLineColor | kHasFromPTS | kHasToPTS | kHasFromFrame | kHasToFrame))
      return Fail(error, QStringLiteral("a row has unknown field flags"));
    if (!ReadText(row.Line, kLineMaxChars, error)) return std::nullopt;
    if (flags & kHasLineColor) row.LineColor = ReadInt32();
    if (!ReadText(row.OntopImage, kShortFieldMaxChars, error) ||
        !ReadText(row.LineVAlign, kShortFieldMaxChars, error))
      return std::nullopt;
    if (!ReadTime(flags & kHasFromPTS, row.FromPTS, error) ||
        !ReadTime(flags & kHasToPTS, row.ToPTS, error))
      return std::nullopt;
    if (flags & kHasFromFrame) row.FromFrame = ReadInt64();
    if (flags & kHasToFrame) row.ToFrame = ReadInt64();
    if (in_.status() != QDataStream::Ok) return Fail(error, QStringLiteral("it ends too early"));
    return row;
  }

 private:
  static std::optional<TCaptionRow> Fail(QString& error, const QString& what) {
    error = what;
    return std::nullopt;
  }

  qint32 ReadInt32() {
    qint32 v = 0;
    in_ >> v;
    return v;
  }
  qint64 ReadInt64() {
    qint64 v = 0;
    in_ >> v;
    return v;
  }

  bool ReadText(QString& text, int maxChars, QString& error) {
    quint32 units = 0;
    in_ >> units;
    if (in_.status() != QDataStream::Ok) {
      error = QStringLiteral("it ends too early");
      return false;
    }
    // The length is checked against the field's limit before any memory is allocated.
    if (units > static_cast<quint32>(maxChars)) {
      error = QStringLiteral("a text of %1 characters is longer than its field (%2)")
                  .arg(units)
                  .arg(maxChars);
      return false;
    }
    const qint64 bytes = qint64(units) * 2;
    // A large count with few bytes left fails here, before resize allocates the string.
    if (in_.device()->bytesAvailable() < bytes) {
      error = QStringLiteral("it ends too early");
      return false;
    }
    text.resize(static_cast<qsizetype>(units));
    for (QChar& unit : text) {
      quint16 v = 0;
      in_ >> v;
      unit = QChar(v);
    }
    return true;
  }

  bool ReadTime(bool present, std::optional<QTime>& time, QString& error) {
    if (!present) return true;
    const qint32 ms = ReadInt32();
    if (in_.status() != QDataStream::Ok) {
      error = QStringLiteral("it ends too early");
      return false;
    }
    // The valid range is 0 to 86399999; anything else is not a time of day.
    if (ms < 0 || ms >= kMsPerDay) {
      error = QStringLiteral("the time of day %1 ms is out of range").arg(ms);
      return false;
    }
    time = QTime::fromMSecsSinceStartOfDay(ms);
    return true;
  }

  QDataStream& in_;
};

QString Damaged(const QString& fileName, const QString& what) {
  return QStringLiteral("\"%1\" is damaged: %2.").arg(fileName, what);
}

}  // namespace

QByteArray SerializeCaptionData(const std::vector<TCaptionRow>& rows) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The stream version is fixed so the encoding does not depend on the running Qt's default.
  out.setVersion(QDataStream::Qt_6_0);
  out.writeRawData(kMagic, kMagicSize);
  out << kCaptionDataVersion << static_cast<quint32>(rows.size());
  for (const TCaptionRow& row : rows) WriteRow(out, row);
  // Appended to the finished bytes, so the hash covers the magic, version, count and every row.
  bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
  return bytes;
}

std::optional<std::vector<TCaptionRow>> ParseCaptionData(const QByteArray& bytes,
                                                         const QString& fileName, QString& error) {
  if (bytes.size() < kMagicSize || !bytes.startsWith(QByteArray(kMagic, kMagicSize))) {
    error = QStringLiteral("\"%1\" is not a caption data file.").arg(fileName);
    return std::nullopt;
  }
  // The smallest well-formed file has magic 8 + version 2 + count 4 + hash 32 = 46 bytes, with
  // zero rows.
  if (bytes.size() < kMagicSize + 2 + 4 + kHashSize) {
    error = Damaged(fileName, QStringLiteral("it ends too early"));
    return std::nullopt;
  }
  // The stream sees only the body, so the hash bytes are never read as row data.
  const QByteArray body = bytes.left(bytes.size() - kHashSize);
  QDataStream in(body);
  in.setVersion(QDataStream::Qt_6_0);
  in.skipRawData(kMagicSize);
  quint16 version = 0;
  quint32 count = 0;
  in >> version;
  if (version == 0) {
    error = Damaged(fileName, QStringLiteral("its version number is 0"));
    return std::nullopt;
  }
  if (version > kCaptionDataVersion) {
    error = QStringLiteral(
                "\"%1\" was written by a newer version of Kinorama (caption data "
                "version %2; this version reads version %3).")
                .arg(fileName, QString::number(version), QString::number(kCaptionDataVersion));
    return std::nullopt;
  }
  in >> count;
  // Each row needs at least 17 bytes, so a damaged count of 1,000,000 needs 17,000,000 bytes to
  // remain. This check runs before reserve.
  if (qint64(count) * kMinRowBytes > in.device()->bytesAvailable()) {
    error = Damaged(fileName, QStringLiteral("it ends too early"));
    return std::nullopt;
  }
  std::vector<TCaptionRow> rows;
  rows.reserve(count);
  RowReader reader(in);
  QString what;
  for (quint32 i = 0; i < count; ++i) {
    std::optional<TCaptionRow> row = reader.Read(what);
    if (!row) {
      error = Damaged(fileName, what);
      return std::nullopt;
    }
    rows.push_back(std::move(*row));
  }
  // Every row has been read, so any leftover bytes mean the count or a row's length is wrong.
  if (!in.atEnd()) {
    error = Damaged(fileName, QStringLiteral("bytes follow the last row"));
    return std::nullopt;
  }
  // The checksum is compared last, so structural damage is reported by what is wrong instead of as
  // a hash mismatch.
  if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(kHashSize)) {
    error = Damaged(fileName, QStringLiteral("its checksum does not match its content"));
    return std::nullopt;
  }
  return rows;
}

bool SaveCaptionData(const TCaptionTable& table, const QString& fileName, QString& error) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(SerializeCaptionData(table.Rows())) < 0 ||
      !file.commit()) {
    error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString());
    return false;
  }
  return true;
}

bool LoadCaptionData(TCaptionTable& table, const QString& fileName, QString& error) {
  QByteArray bytes;
  if (!ReadBoundedFile(fileName, kCaptionDataMaxBytes, QStringLiteral("a caption data file"), bytes,
                       error))
    return false;
  std::optional<std::vector<TCaptionRow>> rows = ParseCaptionData(bytes, fileName, error);
  if (!rows) return false;
  // Reached only after the read and the parse both succeed, so a failure leaves the table's rows
  // unchanged.
  table.Replace(std::move(*rows));
  return true;
}

}  // namespace kino::app

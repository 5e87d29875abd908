/*
 * Reads and writes tab-separated caption text. In ImportTabText, the first line names the fields.
 * Each later non-empty line fills a fresh TCaptionRow through the named setters and is appended to
 * the table. Backslash, tab, newline and carriage return are escaped as backslash sequences, so
 * each record stays on one line. Times are written and read in the form hh:mm:ss with an optional
 * fraction.
 */
#include "captions/caption_tab_text.h"

#include <QRegularExpression>
#include <functional>
#include <limits>
#include <map>

namespace kino::app {
namespace {

QString UnescapeTabField(QStringView value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A lone backslash at the end is kept as it is. An unknown escape just drops the backslash, so
    // "\x" becomes "x".
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const QChar next = value[++i];
    out += next == u't'   ? QChar(u'\t')
           : next == u'n' ? QChar(u'\n')
           : next == u'r' ? QChar(u'\r')
                          : next;
  }
  return out;
}

// Sets one field from its text; false when the text does not read as the field's type.
using FieldSetter = std::function<bool(TCaptionRow&, const QString&)>;

bool SetTime(std::optional<QTime>& field, const QString& text) {
  field = ParseTimeOfDay(text);
  return field.has_value();
}

template <typename Int>
bool SetInteger(std::optional<Int>& field, const QString& text) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  // The value is checked against the range of the field's own type, so a value that fits in a
  // qlonglong can still be refused.
  if (!ok || value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
    return false;
  field = static_cast<Int>(value);
  return true;
}

const std::map<QString, FieldSetter>& FieldSetters() {
  static const std::map<QString, FieldSetter> setters = {
      {"RecId", [](TCaptionRow&, const QString&) { return true; }},  // the table assigns it
      {"Line", [](TCaptionRow& r, const QString& t) { return r.Line = t, true; }},
      {"LineColor", [](TCaptionRow& r, const QString& t) { return SetInteger(r.LineColor, t); }},
      {"OntopImage", [](TCaptionRow& r, const QString& t) { return r.OntopImage = t, true; }},
      {"LineVAlign", [](TCaptionRow& r, const QString& t) { return r.LineVAlign = t, true; }},
      {"FromPTS", [](TCaptionRow& r, const QString& t) { return SetTime(r.FromPTS, t); }},
      {"ToPTS", [](TCaptionRow& r, const QString& t) { return SetTime(r.ToPTS, t); }},
      {"FromFrame", [](TCaptionRow& r, const QString& t) { return SetInteger(r.FromFrame, t); }},
      {"ToFrame", [](TCaptionRow& r, const QString& t) { return SetInteger(r.ToFrame, t); }},
  };
  return setters;
}

QString ReadLine(QIODevice& device) {
  QByteArray line = device.readLine();
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace

QString EscapeTabField(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (QChar c : value) {
    switch (c.unicode()) {
      case u'\\': out += u"\\\\"; break;
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      default: out += c;
    }
  }
  return out;
}

QString TabRecord(const QStringList& values) {
  QStringList escaped;
  escaped.reserve(values.size());
  for (const QString& value : values) escaped += EscapeTabField(value);
  return escaped.join(u'\t') + u'\n';
}

std::optional<QTime> ParseTimeOfDay(QStringView text) {
  static const QRegularExpression pattern(
      QStringLiteral("^([0-9]{1,9}):([0-9]{1,2}):([0-9]{1,2})(?:\\.([0-9]{1,9}))?$"));
  const QRegularExpressionMatch match = pattern.match(text.toString());
  if (!match.hasMatch()) return std::nullopt;
  const int hours = match.capturedView(1).toInt();
  const int minutes = match.capturedView(2).toInt();
  const int seconds = match.capturedView(3).toInt();
  // The fraction is padded and cut to milliseconds: ".5" gives 500, ".123456" gives 123, and no
  // fraction gives 0.
  const int ms = (match.captured(4) + QStringLiteral("00")).left(3).toInt();
  // Hours above 23 are refused, so "24:00:00" fails.
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return QTime(hours, minutes, seconds, ms);
}

// Always two-digit hours and three-digit milliseconds, a form that ParseTimeOfDay reads back.
QString FormatTimeOfDay(const QTime& time) { return time.toString(QStringLiteral("hh:mm:ss.zzz")); }

bool ImportTabText(TCaptionTable& table, QIODevice& device, QString& error) {
  // An empty first line splits into one empty name, which is unknown and fails.
  const QStringList names = ReadLine(device).split(u'\t');
  std::vector<const FieldSetter*> setters;
  for (const QString& name : names) {
    const auto found = FieldSetters().find(name);
    if (found == FieldSetters().end()) {
      error = QStringLiteral("The text import names an unknown field '%1'.").arg(name);
      return false;
    }
    setters.push_back(&found->second);
  }
  for (int lineNumber = 2; !device.atEnd(); ++lineNumber) {
    const QString line = ReadLine(device);
    if (line.isEmpty()) continue;
    const QList<QStringView> values = QStringView(line).split(u'\t');
    TCaptionRow row;
    // Values beyond the header's names are ignored. Missing or empty values leave the field unset.
    for (qsizetype i = 0; i < values.size() && i < qsizetype(setters.size()); ++i) {
      if (values[i].isEmpty()) continue;
      const QString value = UnescapeTabField(values[i]);
      // The first bad value stops the import, but rows already appended stay in the table.
      if (!(*setters[size_t(i)])(row, value)) {
        error = QStringLiteral("'%1' is not a valid value for %2 (line %3).")
                    .arg(value, names[i], QString::number(lineNumber));
        return false;
      }
    }
    table.Append(std::move(row));
  }
  return true;
}

}  // namespace kino::app

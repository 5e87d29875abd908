// Readable Qt values in test failure messages.
#pragma once

#include <QString>
#include <QTime>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QTime& time, std::ostream* out) {
  *out << time.toString(QStringLiteral("hh:mm:ss.zzz")).toStdString();
}

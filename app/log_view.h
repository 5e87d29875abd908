// A read-only text view fed line by line from busy code: lines are buffered and written in one
// append at most every 100 ms, and only the newest lines are kept, so a debug-level log of a
// running conversion cannot stall the window or grow without bound.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

namespace kino::app {

class TLogView : public QObject {
  Q_OBJECT
 public:
  TLogView(QPlainTextEdit* view, int maxLines, QObject* parent = nullptr);
  void Append(const QString& line);
  // Writes the lines still waiting for the next refresh.
  void Flush();

 private:
  QPlainTextEdit* FView;
  int FMaxLines;
  QStringList FPending;
  QTimer FTimer;
};

}  // namespace kino::app

#include "app/log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace kino::app {

namespace {
constexpr int kRefreshMs = 100;
}

TLogView::TLogView(QPlainTextEdit* view, int maxLines, QObject* parent)
    : QObject(parent), FView(view), FMaxLines(maxLines) {
  FView->setMaximumBlockCount(maxLines);
  FTimer.setInterval(kRefreshMs);
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, &TLogView::Flush);
}

void TLogView::Append(const QString& line) {
  FPending << line;
  if (!FTimer.isActive()) FTimer.start();
}

void TLogView::Flush() {
  FTimer.stop();
  if (FPending.isEmpty()) return;
  // Only the newest lines can stay in the view: older ones need not be laid out at all.
  if (FPending.size() > FMaxLines) FPending = FPending.mid(FPending.size() - FMaxLines);
  QScrollBar* bar = FView->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  FView->appendPlainText(FPending.join('\n'));
  FPending.clear();
  if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace kino::app

#include "app/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

namespace kino::app {

void TQtDispatcher::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, fn = std::move(fn)] {
        fn();
        FCallsRun.fetch_add(1, std::memory_order_relaxed);
      },
      Qt::QueuedConnection);
}

int TQtDispatcher::Pump() {
  const int before = FCallsRun.load(std::memory_order_relaxed);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return FCallsRun.load(std::memory_order_relaxed) - before;
}

void InstallQtDispatcher() {
  // The dispatcher lives for the process: calls posted late in shut-down still find it.
  static const auto dispatcher = std::make_shared<TQtDispatcher>();
  SetMainThreadDispatcher(dispatcher);
}

}  // namespace kino::app

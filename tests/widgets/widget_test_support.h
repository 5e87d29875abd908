// What the window tests share: answering modal dialogs, finding controls, a fresh application.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kino::test {

// Runs `answer` on the next modal dialog (or message box) once it shows.
inline void WhenModalShows(std::function<void(QWidget*)> answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(modal);
  });
  poll->start(20);
}

// The control of that name, which the test needs to exist.
template <class T>
T* Child(QWidget& w, const char* name) {
  T* child = w.findChild<T*>(name);
  Q_ASSERT(child);
  return child;
}

inline void Press(QWidget* parent, const char* name) {
  auto* button = parent->findChild<QAbstractButton*>(name);
  Q_ASSERT(button);
  button->click();
}

}  // namespace kino::test

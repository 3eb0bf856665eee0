// Reaching a modal window from inside its own loop, as a user does: the window is found
// by its caption once it shows, and driven through its widgets.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

// Runs `user` on the top-level window titled `caption` once it is the active modal widget;
// gives up after `milliseconds`. Answers whether it ran.
inline std::shared_ptr<bool> WhenModalShows(const QString& caption, std::function<void(QWidget*)> user,
                                            int milliseconds = 15000) {
  auto ran = std::make_shared<bool>(false);
  auto* timer = new QTimer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && modal->windowTitle() == caption) {
      timer->stop();
      timer->deleteLater();
      *ran = true;
      user(modal);
    } else if (std::chrono::steady_clock::now() >= end) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(20);
  return ran;
}

// The visible button with the text, or null.
inline QAbstractButton* ButtonWithText(QWidget* window, const QString& text) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

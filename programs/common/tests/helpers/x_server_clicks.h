// Clicks made by the X server itself (xdotool) on a program running on the xcb platform,
// so that what a test shows is what a user's mouse does.
#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include "programs/common/tests/helpers/app_driving.h"

// Every wait on the X server: long enough for a machine loaded by other builds; a wait ends
// as soon as its condition holds.
constexpr int kXWaitMs = 30000;

// Whether the window is mapped and drawn on the X server, so that a click there reaches it.
inline bool Exposed(QWidget* w) {
  return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

inline bool XClicksAvailable() { return QProcess::execute("xdotool", {"version"}) == 0; }

inline void ClickOn(QWidget* widget, QRect local) {
  const QPoint global = widget->mapToGlobal(local.center());
  const int status = QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(global.x()),
                                                   QString::number(global.y()), "click", "1"});
  ASSERT_EQ(status, 0) << "xdotool failed";
}

// Opens the menu bar's popup whose title starts with the text and clicks its item of the
// command, each once it is on the screen (a click before that lands on the window under it).
inline void ClickMenuItemOnX(QWidget* window, const QString& popupTitle, UINT id) {
  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_TRUE(bar);
  QAction* popup = nullptr;
  for (QAction* top : bar->actions())
    if (top->menu() && top->text().startsWith(popupTitle)) popup = top;
  ASSERT_TRUE(popup) << popupTitle.toStdString();
  ClickOn(bar, bar->actionGeometry(popup));
  ASSERT_TRUE(PumpUntil([&] { return Exposed(popup->menu()); }, kXWaitMs));
  QAction* item = MenuItemIn(popup->menu(), id);
  ASSERT_TRUE(item) << id;
  ClickOn(popup->menu(), popup->menu()->actionGeometry(item));
}

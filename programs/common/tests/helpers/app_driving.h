// Driving a program's window from a test: serving its messages until something holds, and
// its menu bar's items triggered as a click does.
#pragma once
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"

inline bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    PumpMessage();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Starts the application object as the program's main() does, from the given executable
// path (its folder is the program's own) with the arguments; a start that fails is undone.
inline bool StartProgram(CWinApp& app, const std::string& module, const std::vector<std::string>& args) {
  app.m_moduleFileName = module;
  app.m_args = args;
  app.m_pMainWnd = nullptr;
  if (!app.InitInstance()) {
    if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
    app.ExitInstance();
    app.m_pMainWnd = nullptr;
    return false;
  }
  PumpUntil([] { return false; }, 30);
  return true;
}

// Closes the main window as its close box does, then ends the application; false when the
// window stayed open (a question kept it), and then the application goes on.
inline bool CloseProgram(CWinApp& app) {
  if (CWnd* frame = app.m_pMainWnd) {
    const HWND h = frame->GetSafeHwnd();
    SendMessage(h, WM_CLOSE);
    PumpUntil([] { return false; }, 10);
    if (IsWindow(h)) return false;
  }
  PumpMessage();
  app.ExitInstance();
  app.m_pMainWnd = nullptr;
  return true;
}

// The item of the command in the menu or its submenus, and the menu that holds it; null
// when there is none.
inline QAction* MenuItemIn(QMenu* menu, UINT id, QMenu** owner = nullptr) {
  for (QAction* a : menu->actions()) {
    if (a->menu()) {
      if (QAction* inner = MenuItemIn(a->menu(), id, owner)) return inner;
    } else if (!a->isSeparator() && a->data().toUInt() == id) {
      if (owner) *owner = menu;
      return a;
    }
  }
  return nullptr;
}

// The menu bar's item of the command, in any of its menus; null when there is none.
inline QAction* MenuItemOf(QMenuBar* bar, UINT id, QMenu** owner = nullptr) {
  if (!bar) return nullptr;
  for (QAction* top : bar->actions())
    if (top->menu())
      if (QAction* item = MenuItemIn(top->menu(), id, owner)) return item;
  return nullptr;
}

// Triggers the item of the command in the window's menu bar; false when there is none.
inline bool ChooseMenuItem(QWidget* window, UINT id) {
  QAction* item = window ? MenuItemOf(window->findChild<QMenuBar*>(), id) : nullptr;
  if (item) item->trigger();
  return item != nullptr;
}

// Chooses the command as a user does: its item of the window's real menu bar where it has
// one (its popup opened first, so that the item's state is the frame's now), else the
// message a toolbar button or key sends to the frame.
inline void ChooseCommand(QWidget* window, HWND frame, UINT id) {
  QMenu* popup = nullptr;
  if (QAction* item = window ? MenuItemOf(window->findChild<QMenuBar*>(), id, &popup) : nullptr) {
    popup->popup(QPoint(0, 0));
    PumpUntil([] { return false; }, 20);
    item->trigger();
    popup->hide();
    return;
  }
  SendMessage(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// The command's state as a menu asks it before opening: handled, enabled, checked.
struct CommandState {
  bool handled, enabled, checked;
};
inline CommandState QueryCommand(HWND frame, UINT id) {
  CCmdUI ui(id);
  const bool handled =
      SendMessage(frame, WM_COMMAND, WPARAM(id) | kCommandStateQuery, reinterpret_cast<LPARAM>(&ui)) != 0;
  return {handled, handled && ui.m_bEnabled, ui.m_nCheck != 0};
}

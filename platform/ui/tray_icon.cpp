// The notification-area icon over QSystemTrayIcon: its clicks come back to the window as the
// callback message with the mouse message in lParam, as the shell sends them.
#include <QSystemTrayIcon>
#include <cstdlib>

#include "platform/ui/ui_internal.h"

namespace {

// Keeps one QSystemTrayIcon for each pair of window and id, and turns its activations into mouse
// messages posted to that window. Shell_NotifyIcon adds, changes and removes the entries of a map
// that all functions here share, and the lookup functions read the same map. An icon must be added
// before it can be modified, and removing its entry destroys it.
struct TrayEntry {
  std::unique_ptr<QSystemTrayIcon> icon;
  UINT callback = 0;
  std::string tip;
};

std::map<std::pair<HWND, UINT>, TrayEntry>& Icons() {
  static std::map<std::pair<HWND, UINT>, TrayEntry> icons;
  return icons;
}

// Only the fields named in uFlags are taken over; the others keep their values, so a change of tip
// leaves icon and callback alone. An image that fails to load leaves the previous icon in place.
void Apply(TrayEntry& entry, const NOTIFYICONDATA& data) {
  if (data.uFlags & NIF_ICON) {
    const QImage image = LoadIconResource(data.iconResource);
    if (!image.isNull()) entry.icon->setIcon(QIcon(QPixmap::fromImage(image)));
  }
  if (data.uFlags & NIF_TIP) {
    entry.tip = data.szTip;
    entry.icon->setToolTip(QString::fromStdString(data.szTip));
  }
  if (data.uFlags & NIF_MESSAGE) entry.callback = data.uCallbackMessage;
}

}  // namespace

BOOL Shell_NotifyIcon(UINT message, const NOTIFYICONDATA* data) {
  if (!data) return false;
  const auto key = std::make_pair(data->hWnd, data->uID);
  auto& icons = Icons();
  switch (message) {
    case NIM_ADD: {
      if (icons.count(key) || !IsWindow(data->hWnd)) return false;
      TrayEntry& entry = icons[key];
      entry.icon = std::make_unique<QSystemTrayIcon>();
      // The icon and tip are set before show(), so the icon does not appear empty first.
      Apply(entry, *data);
      const HWND hwnd = data->hWnd;
      const UINT id = data->uID;
      // The handler captures the key and not the entry, and looks it up on each click, so a
      // callback changed by NIM_MODIFY takes effect at once. The icon is also the connection's
      // context, so the connection ends with it.
      QObject::connect(entry.icon.get(), &QSystemTrayIcon::activated, entry.icon.get(),
                       [hwnd, id](QSystemTrayIcon::ActivationReason reason) {
                         auto it = Icons().find(std::make_pair(hwnd, id));
                         if (it == Icons().end() || !it->second.callback) return;
                         const UINT callback = it->second.callback;
                         // The shell's order: a click ends with the button's release; a double
                         // click is reported, then its release.
                         switch (reason) {
                           case QSystemTrayIcon::Trigger:
                             // The messages are posted, not sent: a window that answers by
                             // removing the icon would otherwise destroy it inside its own signal.
                             PostMessage(hwnd, callback, id, WM_LBUTTONUP);
                             break;
                           case QSystemTrayIcon::DoubleClick:
                             PostMessage(hwnd, callback, id, WM_LBUTTONDBLCLK);
                             PostMessage(hwnd, callback, id, WM_LBUTTONUP);
                             break;
                           case QSystemTrayIcon::Context:
                             PostMessage(hwnd, callback, id, WM_RBUTTONDOWN);
                             PostMessage(hwnd, callback, id, WM_RBUTTONUP);
                             break;
                           default:
                             break;
                         }
                       });
      entry.icon->show();
      return true;
    }
    case NIM_MODIFY: {
      auto it = icons.find(key);
      if (it == icons.end()) return false;
      Apply(it->second, *data);
      return true;
    }
    case NIM_DELETE:
      // The entry owns the icon, so erasing it also takes the icon out of the tray.
      return icons.erase(key) > 0;
    default:
      return false;
  }
}

bool FindTrayIcon(HWND hwnd, UINT id, std::string* tip) {
  auto it = Icons().find(std::make_pair(hwnd, id));
  if (it == Icons().end()) return false;
  if (tip) *tip = it->second.tip;
  return true;
}

bool SystemTrayAvailable() {
  // A non-empty variable overrides the desktop's answer by its first character alone: "0" means no
  // tray, "1" means there is one. An empty value counts as unset.
  if (const char* forced = std::getenv("VELMO_SYSTEM_TRAY"); forced && *forced) return forced[0] != '0';
  return QSystemTrayIcon::isSystemTrayAvailable();
}

// The map keeps ownership, so the pointer is good only until NIM_DELETE for the same key.
QSystemTrayIcon* TrayIconObject(HWND hwnd, UINT id) {
  auto it = Icons().find(std::make_pair(hwnd, id));
  return it == Icons().end() ? nullptr : it->second.icon.get();
}

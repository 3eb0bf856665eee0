// Resources from the programs' tables in code, and menus built from them.
#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace {

// A function-local static is built on first use, so a table registered during static
// initialization still finds a constructed list. The pointers are borrowed: a table has to stay
// alive until it is unregistered.
std::vector<const ResourceTable*>& Tables() {
  static std::vector<const ResourceTable*> tables;
  return tables;
}

// Walks the tables from the last registered to the first, so when two tables hold the same id the
// newer one answers. The result points into that table's own map, not at a copy, and is good only
// while the entry exists. An entry whose value is null still counts as found and hides older
// tables, which is why callers test the value as well.
template <typename Map>
const typename Map::mapped_type* Find(Map ResourceTable::*member, UINT id) {
  auto& tables = Tables();
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    const Map& map = (*it)->*member;
    auto found = map.find(id);
    if (found != map.end()) return &found->second;
  }
  return nullptr;
}

PopupMenuHook popupMenuHook;

QString MenuText(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Builds the menu depth first. The popup test comes before the null-text test, so an entry with
// children and no text becomes a popup with an empty title, not a separator.
void Fill(QMenu* menu, const std::vector<MenuItemTemplate>& items) {
  for (const MenuItemTemplate& item : items) {
    if (!item.popup.empty()) {
      QMenu* sub = menu->addMenu(MenuText(item.text));
      Fill(sub, item.popup);
    } else if (!item.text) {
      menu->addSeparator();
    } else {
      QAction* a = menu->addAction(MenuText(item.text));
      // The id kept in the action's data is what later lookups, state queries and the chosen
      // command read back.
      a->setData(item.id);
    }
  }
}

// Searches depth first in menu order, so the first of several items with the same id wins. An
// entry that opens a popup is entered but is never itself a match. On success owner receives the
// menu that directly holds the item; on failure it is left as it was.
QAction* FindCommand(QMenu* menu, UINT id, QMenu** owner) {
  for (QAction* a : menu->actions()) {
    if (QMenu* sub = a->menu()) {
      if (QAction* found = FindCommand(sub, id, owner)) return found;
    } else if (!a->isSeparator() && a->data().toUInt() == id) {
      *owner = menu;
      return a;
    }
  }
  return nullptr;
}

}  // namespace

// Null is ignored, and a table already in the list keeps its place: registering it again does not
// make it the newest.
void RegisterResources(const ResourceTable* table) {
  if (table && std::find(Tables().begin(), Tables().end(), table) == Tables().end())
    Tables().push_back(table);
}

// The remaining tables keep their order and so their precedence; an unknown table changes nothing.
void UnregisterResources(const ResourceTable* table) {
  auto& t = Tables();
  t.erase(std::remove(t.begin(), t.end(), table), t.end());
}

std::string LoadResourceString(UINT id) {
  const char* const* s = Find(&ResourceTable::strings, id);
  // The two tests cover an id no table has and an id stored with a null text.
  return s && *s ? *s : "";
}

std::string StatusTextOf(UINT id) {
  const std::string s = LoadResourceString(id);
  // Without a newline, find gives npos and the whole string is the status text. "Open a
  // file\nOpen" gives "Open a file" here and "Open" as the tooltip.
  return s.substr(0, s.find('\n'));
}

std::string TooltipTextOf(UINT id) {
  const std::string s = LoadResourceString(id);
  const size_t nl = s.find('\n');
  return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

const DialogTemplate* FindDialogTemplate(UINT id) { return Find(&ResourceTable::dialogs, id); }
const ToolBarTemplate* FindToolBarTemplate(UINT id) { return Find(&ResourceTable::toolbars, id); }
const std::vector<AcceleratorEntry>* FindAccelerators(UINT id) {
  return Find(&ResourceTable::accelerators, id);
}
const std::vector<MenuItemTemplate>* FindMenuTemplate(UINT id) { return Find(&ResourceTable::menus, id); }

QImage LoadBitmapResource(UINT id) {
  const ImageMaker* make = Find(&ResourceTable::bitmaps, id);
  // The maker runs on each call; no image is kept here.
  return make && *make ? (*make)() : QImage();
}

QImage LoadIconResource(UINT id) {
  const ImageMaker* make = Find(&ResourceTable::icons, id);
  return make && *make ? (*make)() : QImage();
}

CSize DialogBaseUnits() {
  // Measured once, at the first call, and kept for the rest of the run, so the dialog font must be
  // ready by then.
  static const CSize units = [] {
    const QFontMetrics m(ui_internal::DialogFont());
    const int letters =
        m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // 52 letters over 26 is twice the average width; adding 1 before halving rounds it. A total of
    // 364 gives 14, then 15 / 2 = 7; a total of 390 gives 15, then 16 / 2 = 8.
    return CSize((letters / 26 + 1) / 2, m.height());
  }();
  return units;
}

CRect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  return DialogUnitsToPixels(x, y, cx, cy, DialogBaseUnits());
}

CRect DialogUnitsToPixels(int x, int y, int cx, int cy, CSize base) {
  // Rounded as MulDiv rounds.
  auto scale = [](int v, int base, int units) {
    // The product is taken in 64 bits so that it can't overflow an int. Negative values are
    // rounded by magnitude, so -5 units at base 7 give -(37 / 4) = -9, the mirror of +9.
    const long long n = (long long)v * base;
    return int(n >= 0 ? (n + units / 2) / units : -((-n + units / 2) / units));
  };
  // Size is scaled apart from position, so equal sizes stay equal in pixels wherever they stand.
  // With base 7, x = 5 and cx = 50 give 9 and 88, so right is 97; scaling the sum 55 would give
  // 96.
  const int left = scale(x, base.cx, 4), top = scale(y, base.cy, 8);
  return CRect(left, top, left + scale(cx, base.cx, 4), top + scale(cy, base.cy, 8));
}

// ---- menus ---------------------------------------------------------------------------------------
CMenu::CMenu() = default;
CMenu::~CMenu() { DestroyMenu(); }

// Borrows a menu that something else deletes: with owned_ false, DestroyMenu only lets go of it.
void CMenu::Wrap(QMenu* menu) {
  DestroyMenu();
  menu_ = menu;
  owned_ = false;
}

BOOL CMenu::LoadMenu(UINT id) {
  // Looked up before anything is destroyed, so an unknown id leaves the current menu intact.
  const std::vector<MenuItemTemplate>* items = FindMenuTemplate(id);
  if (!items) return false;
  DestroyMenu();
  menu_ = new QMenu;
  owned_ = true;
  Fill(menu_, *items);
  return true;
}

BOOL CMenu::CreatePopupMenu() {
  DestroyMenu();
  menu_ = new QMenu;
  owned_ = true;
  return true;
}

void CMenu::DestroyMenu() {
  // The wrappers point at popups inside menu_, so they go with it. Pointers handed out by
  // GetSubMenu end here.
  subMenus_.clear();
  if (owned_) delete menu_;
  menu_ = nullptr;
  owned_ = false;
}

// -1 means there is no menu at all; an empty menu gives 0.
int CMenu::GetMenuItemCount() const { return menu_ ? int(menu_->actions().size()) : -1; }

UINT CMenu::GetMenuItemID(int position) const {
  // A missing menu and a bad position give the same -1 as a popup, so the caller can't tell them
  // apart by this value.
  if (!menu_ || position < 0 || position >= int(menu_->actions().size())) return UINT(-1);
  QAction* a = menu_->actions()[position];
  if (a->menu()) return UINT(-1);
  return a->isSeparator() ? 0 : a->data().toUInt();
}

// Wrappers are made on demand and cached by popup, so repeated calls return the same object. It
// belongs to this CMenu; the caller must not delete it.
CMenu* CMenu::GetSubMenu(int position) {
  if (!menu_ || position < 0 || position >= int(menu_->actions().size())) return nullptr;
  QMenu* sub = menu_->actions()[position]->menu();
  if (!sub) return nullptr;
  auto& wrapper = subMenus_[sub];
  if (!wrapper) {
    wrapper = std::make_unique<CMenu>();
    wrapper->Wrap(sub);
  }
  return wrapper.get();
}

BOOL CMenu::DeleteMenu(UINT item, UINT flags) {
  if (!menu_) return false;
  QMenu* owner = menu_;
  QAction* a = nullptr;
  if (flags & MF_BYPOSITION) {
    if (int(item) >= int(menu_->actions().size())) return false;
    a = menu_->actions()[int(item)];
  } else {
    // A command may sit in a nested popup, so owner is moved to the menu that really holds it;
    // removing it from menu_ would do nothing.
    a = FindCommand(menu_, item, &owner);
  }
  if (!a) return false;
  owner->removeAction(a);
  // Only a deletion by position gets here, as the command search never returns a popup's entry.
  // The popup is therefore a direct child of menu_, and this object's cache is the one that may
  // hold its wrapper.
  if (QMenu* sub = a->menu()) {
    // The popup owns its item.
    subMenus_.erase(sub);
    delete sub;
  } else if (a->parent() == owner) {
    // Only an action this menu created is deleted; one with another parent is merely taken out.
    delete a;
  }
  return true;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text) {
  if (!menu_) return false;
  if (flags & MF_SEPARATOR) {
    menu_->addSeparator();
  } else {
    QAction* a = menu_->addAction(MenuText(text));
    a->setData(id);
    a->setEnabled(!(flags & MF_GRAYED));
    if (flags & MF_CHECKED) {
      // Must come before setChecked, which has no effect on an action that isn't checkable.
      a->setCheckable(true);
      a->setChecked(true);
    }
  }
  return true;
}

std::string CMenu::GetMenuString(UINT item, UINT flags) const {
  if (!menu_) return {};
  QAction* a = nullptr;
  QMenu* owner = menu_;
  if (flags & MF_BYPOSITION) {
    if (int(item) < int(menu_->actions().size())) a = menu_->actions()[int(item)];
  } else {
    a = FindCommand(menu_, item, &owner);
  }
  // The text comes back as it was set, with any '&' and key text still in it.
  return a ? a->text().toStdString() : std::string();
}

void SetPopupMenuHook(PopupMenuHook hook) { popupMenuHook = std::move(hook); }

BOOL CMenu::SetDefaultItem(UINT id) {
  if (!menu_) return false;
  // Looks at the top level only, not into popups. When nothing matches, the earlier default stays.
  for (QAction* a : menu_->actions())
    if (!a->menu() && !a->isSeparator() && a->data().toUInt() == id) {
      menu_->setDefaultAction(a);
      return true;
    }
  return false;
}

UINT CMenu::GetDefaultItem() const {
  return menu_ && menu_->defaultAction() ? menu_->defaultAction()->data().toUInt() : 0;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
  if (!menu_) return false;
  // States are asked before the popup shows, so it opens with items already enabled and checked
  // correctly.
  if (owner) UpdateMenuCommandStates(menu_, owner);
  // The chosen item, wherever in the popup's submenus it is; a test hook may trigger the
  // item itself, as a click would.
  UINT chosen = 0;
  // The lambda writes to a local variable by reference, so the connection has to be cut before
  // this function returns.
  const QMetaObject::Connection taken =
      QObject::connect(menu_, &QMenu::triggered, menu_, [&chosen](QAction* a) {
        if (!a->menu() && !a->isSeparator()) chosen = a->data().toUInt();
      });
  if (popupMenuHook) {
    // A nonzero answer overrides an item the hook triggered; 0 keeps whatever was triggered, if
    // anything.
    if (const UINT answered = popupMenuHook(*this)) chosen = answered;
  } else {
    menu_->exec(QPoint(x, y));
  }
  QObject::disconnect(taken);
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  // Posted, not sent, so the command runs from the message queue after this call. Dismissing the
  // menu posts nothing and still returns true.
  if (chosen && owner) owner->PostMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return true;
}

void UpdateMenuCommandStates(QMenu* menu, CWnd* owner) {
  if (!menu || !owner) return;
  // Handlers run during the queries below and may destroy the owner. The handle is kept so that
  // this can be checked without touching the object.
  const HWND hwnd = owner->GetSafeHwnd();
  // A frame can switch off the disabling of commands nobody handles; for other windows it is
  // always on.
  const bool autoEnable =
      !dynamic_cast<CFrameWnd*>(owner) || static_cast<CFrameWnd*>(owner)->m_bAutoMenuEnable;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    // A popup's submenus show their states as soon as they open, without asking again.
    if (QMenu* sub = a->menu()) {
      UpdateMenuCommandStates(sub, owner);
      if (!IsWindow(hwnd)) return;
      continue;
    }
    const UINT id = a->data().toUInt();
    if (id == 0) continue;
    CCmdUI ui(id);
    // The query travels as WM_COMMAND with an extra flag and the address of ui. It is sent, so the
    // handler has filled ui in by the time the call returns.
    const bool handled =
        ::SendMessage(hwnd, WM_COMMAND, WPARAM(id) | kCommandStateQuery, reinterpret_cast<LPARAM>(&ui));
    if (!IsWindow(hwnd)) return;
    // With no handler the item is greyed under automatic enabling and otherwise left usable.
    a->setEnabled(handled ? ui.m_bEnabled : !autoEnable);
    // An item that was once checkable stays so, and checkable is set first so that the check mark
    // takes effect. Any nonzero check state shows as checked.
    a->setCheckable(ui.m_nCheck != 0 || a->isCheckable());
    a->setChecked(ui.m_nCheck != 0);
  }
}

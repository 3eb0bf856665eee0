/*
 * Runs plain procedures on framework window objects. Small wrapper classes override HandleMessage
 * to hand messages to the procedure, and DefWindowProc and CallPreviousWindowProc lead from the
 * procedure back into the framework's own handling. State that belongs to a handle sits in static
 * maps beside the objects: user data, subclasses and open sheets. A class has to be registered
 * before a window of it can be created. Property sheets are built from the same pieces, as a modal
 * dialog with its own procedure and one modeless child dialog per page.
 */
#include "platform/ui/plain_windows.h"

#include <QTabBar>
#include <algorithm>
#include <map>

#include "platform/ui/ui_internal.h"

using namespace ui_internal;

namespace {

// Built on first use, so a registration made during static initialisation of another source file
// still finds the map ready.
std::map<std::string, PlainWindowClass>& Classes() {
  static std::map<std::string, PlainWindowClass> classes;
  return classes;
}
// Entries leave in two places: DefWindowProc on WM_DESTROY for plain windows, and
// PlainDialog::PostNcDestroy for dialogs.
std::map<HWND, LPARAM>& UserData() {
  static std::map<HWND, LPARAM> data;
  return data;
}

// A command-state query is the framework's, not the procedure's: a procedure that switches
// on the command id would run the command.
bool IsStateQuery(UINT message, WPARAM wParam) {
  return message == WM_COMMAND && (wParam & kCommandStateQuery);
}

class PlainWindow : public CWnd {
 public:
  explicit PlainWindow(WNDPROC proc) : proc_(proc) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (IsStateQuery(message, wParam)) return 0;
    return proc_(GetSafeHwnd(), message, wParam, lParam);
  }
  // The qualified call matters: going through the virtual HandleMessage would enter the procedure
  // again and recurse without end.
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return CWnd::HandleMessage(message, wParam, lParam);
  }
  // The object frees itself with its window, so it has to be created with new.
  void PostNcDestroy() override { delete this; }

 private:
  WNDPROC proc_;
};

class PlainFrame : public CFrameWnd {
 public:
  // The procedure's commands are in no message map, so automatic enabling would find no handler
  // for them and grey their menu items.
  explicit PlainFrame(WNDPROC proc) : proc_(proc) { m_bAutoMenuEnable = false; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (CCmdUI* ui = IsStateQuery(message, wParam) ? CommandStateQuery(wParam, lParam) : nullptr) {
      // The marks the procedure set in WM_INITMENU, which the frame sends first.
      auto it = checks_.find(ui->m_nID);
      // Only ids once given to CheckMenuItem are answered. An id stored as unchecked still counts
      // as answered: its mark is cleared and the result is 1.
      if (it == checks_.end()) return 0;
      ui->SetCheck(it->second ? 1 : 0);
      return 1;
    }
    return proc_(GetSafeHwnd(), message, wParam, lParam);
  }
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return CFrameWnd::HandleMessage(message, wParam, lParam);
  }
  std::map<UINT, bool> checks_;

 private:
  WNDPROC proc_;
};

// Sits on top of an existing window. State queries go straight to the handling underneath, so the
// window that was taken over still answers them itself.
class PlainSubclass : public CWnd {
 public:
  explicit PlainSubclass(WNDPROC proc) : proc_(proc) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (IsStateQuery(message, wParam)) return CWnd::HandleMessage(message, wParam, lParam);
    return proc_(GetSafeHwnd(), message, wParam, lParam);
  }
  LRESULT Previous(UINT message, WPARAM wParam, LPARAM lParam) {
    return CWnd::HandleMessage(message, wParam, lParam);
  }

 private:
  WNDPROC proc_;
};
// The map owns the subclass objects, and its key allows one per window.
std::map<HWND, std::unique_ptr<PlainSubclass>>& Subclasses() {
  static std::map<HWND, std::unique_ptr<PlainSubclass>> subclasses;
  return subclasses;
}

class PlainDialog : public CDialog {
 public:
  PlainDialog(UINT templateId, CWnd* parent, DLGPROC proc, LPARAM param)
      : CDialog(templateId, parent), proc_(proc), param_(param) {}
  BOOL CreateChild(CWnd* parent) { return CreateFromTemplate(parent, true); }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (IsStateQuery(message, wParam)) return CWnd::HandleMessage(message, wParam, lParam);
    const HWND self = GetSafeHwnd();
    switch (message) {
      case WM_INITDIALOG:
        // Kept for PostNcDestroy, which needs the key of the user data once the window is gone. It
        // is set before the procedure runs because the procedure may already store user data here.
        handle_ = self;
        return proc_(self, WM_INITDIALOG, 0, param_);
      // Nothing is closed here. The dialog stays open unless the procedure ends it in answer to
      // the Cancel command.
      case WM_CLOSE:
        // As a dialog's close box: the procedure sees Cancel.
        proc_(self, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
      // Commands count as handled whatever the procedure returns, so the base class never applies
      // its own OK or Cancel. The procedure has to call EndDialog itself.
      case WM_COMMAND:
        proc_(self, message, wParam, lParam);
        return 1;
      default: {
        // A non-zero result is also the message's answer. Zero means not handled, so a procedure
        // cannot answer 0 and keep the base handling from running.
        const INT_PTR r = proc_(self, message, wParam, lParam);
        if (r) return r;
        return CWnd::HandleMessage(message, wParam, lParam);
      }
    }
  }
  // A modal dialog lives on the stack of DialogBoxParam and must not be deleted; one from
  // CreateDialogParam is on the heap and goes with its window.
  void PostNcDestroy() override {
    UserData().erase(handle_);
    if (!modal_) delete this;
  }
  HWND handle_ = nullptr;
  bool modal_ = false;

 private:
  DLGPROC proc_;
  LPARAM param_;
};

}  // namespace

// Registering a name again replaces the earlier entry. Windows that already exist keep their old
// procedure, since each object copied it when it was made.
BOOL RegisterPlainWindowClass(const PlainWindowClass& windowClass) {
  if (!windowClass.className || !windowClass.proc) return false;
  Classes()[windowClass.className] = windowClass;
  return true;
}

HWND CreatePlainWindow(DWORD exStyle, const char* className, const char* title, DWORD style,
                       const CRect& rect, HWND parent, UINT id) {
  auto found = Classes().find(className ? className : "");
  if (found == Classes().end()) return nullptr;
  const PlainWindowClass& c = found->second;
  CWnd* parentWnd = CWnd::FromHandle(parent);
  // Only a window with a menu that is not a child becomes a frame; a child of a class with a menu
  // id is made as a plain window.
  if (c.menuId && !(style & WS_CHILD)) {
    auto* frame = new PlainFrame(c.proc);
    // WS_VISIBLE is held back so that the frame first appears with its title and rectangle in
    // place.
    if (!frame->LoadFrame(c.menuId, style & ~WS_VISIBLE, parentWnd, className)) {
      delete frame;
      return nullptr;
    }
    const HWND hwnd = frame->GetSafeHwnd();
    frame->SetTitle(title ? title : "");
    frame->SetWindowText(title ? title : "");
    frame->MoveWindow(rect);
    if (style & WS_VISIBLE) frame->ShowWindow(SW_SHOW);
    return hwnd;
  }
  auto* wnd = new PlainWindow(c.proc);
  if (!wnd->CreateEx(exStyle, className, title, style, rect, parentWnd, id)) {
    delete wnd;
    return nullptr;
  }
  const HWND hwnd = wnd->GetSafeHwnd();
  if (c.reachable && title && *title) PublishWindow(hwnd, className);
  return hwnd;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  // A plain window's procedure has to pass WM_DESTROY on to here, or the window's user data stays
  // in the map after it.
  if (message == WM_DESTROY) {
    UserData().erase(hwnd);
    Subclasses().erase(hwnd);
  }
  if (auto* frame = dynamic_cast<PlainFrame*>(wnd)) return frame->Default(message, wParam, lParam);
  if (auto* plain = dynamic_cast<PlainWindow*>(wnd)) return plain->Default(message, wParam, lParam);
  return 0;
}

CMenu* GetMenu(HWND hwnd) {
  auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(hwnd));
  return frame ? frame->GetMenu() : nullptr;
}

// Only records the mark. The menu takes it up when the frame next queries the command's state, and
// for other windows the call does nothing.
void CheckMenuItem(HWND hwnd, UINT id, UINT flags) {
  if (auto* frame = dynamic_cast<PlainFrame*>(CWnd::FromHandle(hwnd)))
    frame->checks_[id] = (flags & MF_CHECKED) != 0;
}

void DrawMenuBar(HWND hwnd) {
  if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(hwnd))) frame->DrawMenuBar();
}

// A second takeover of the same window is refused until RestoreWindowProc has run. The object
// enters the map only once the window has accepted it; otherwise it is freed on return.
BOOL SubclassWindowProc(HWND hwnd, WNDPROC proc) {
  if (!IsWindow(hwnd) || !proc || Subclasses().count(hwnd)) return false;
  auto sub = std::make_unique<PlainSubclass>(proc);
  if (!sub->SubclassWindow(hwnd)) return false;
  Subclasses()[hwnd] = std::move(sub);
  return true;
}

LRESULT CallPreviousWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = Subclasses().find(hwnd);
  // Without a subclass the message goes to the window's own handler, so a procedure that has just
  // restored the window can still pass on the message it is handling.
  if (it == Subclasses().end()) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    return wnd ? wnd->HandleMessage(message, wParam, lParam) : 0;
  }
  return it->second->Previous(message, wParam, lParam);
}

BOOL RestoreWindowProc(HWND hwnd) {
  auto it = Subclasses().find(hwnd);
  if (it == Subclasses().end()) return false;
  // The window has to let go of the object before erase destroys it. If the subclass procedure
  // itself calls this, its object is gone when it returns, so PlainSubclass::HandleMessage must
  // not touch members after the call.
  it->second->UnsubclassWindow();
  Subclasses().erase(it);
  return true;
}

// The first call for a window creates a slot holding 0 and so returns 0 as the old value.
LPARAM SetWindowUserData(HWND hwnd, LPARAM value) {
  LPARAM& slot = UserData()[hwnd];
  const LPARAM old = slot;
  slot = value;
  return old;
}

LPARAM GetWindowUserData(HWND hwnd) {
  auto it = UserData().find(hwnd);
  return it == UserData().end() ? 0 : it->second;
}

CWnd* GetDlgItemWindow(HWND dialog, UINT id) {
  CWnd* wnd = CWnd::FromHandle(dialog);
  return wnd ? wnd->GetDlgItem(id) : nullptr;
}

HWND GetDlgItem(HWND dialog, UINT id) {
  CWnd* item = GetDlgItemWindow(dialog, id);
  return item ? item->GetSafeHwnd() : nullptr;
}

INT_PTR DialogBoxParam(UINT templateId, HWND owner, DLGPROC proc, LPARAM param) {
  PlainDialog dialog(templateId, CWnd::FromHandle(owner), proc, param);
  dialog.modal_ = true;
  return dialog.DoModal();
}

HWND CreateDialogParam(UINT templateId, HWND parent, DLGPROC proc, LPARAM param) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return nullptr;
  auto* dialog = new PlainDialog(templateId, CWnd::FromHandle(parent), proc, param);
  const BOOL made = (t->style & WS_CHILD) ? dialog->CreateChild(CWnd::FromHandle(parent))
                                          : dialog->Create(templateId, CWnd::FromHandle(parent));
  if (!made) {
    // If a window exists despite the failure, the object is left to it and PostNcDestroy deletes
    // it; deleting here as well would free it twice.
    if (!dialog->GetSafeHwnd()) delete dialog;
    return nullptr;
  }
  dialog->handle_ = dialog->GetSafeHwnd();
  return dialog->handle_;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto* d = dynamic_cast<CDialog*>(CWnd::FromHandle(dialog));
  if (!d) return false;
  d->EndDialog(int(result));
  return true;
}

// ---- property sheets -------------------------------------------------------------------------
namespace {

constexpr UINT kSheetTemplate = 0x7F10;
// In pixels; PropertySheet converts them to dialog units for the template.
constexpr int kTabRowHeight = 24, kButtonRowHeight = 36, kMargin = 6;

// Lives on the stack of PropertySheet and borrows the caller's spec, so pointers to it hold only
// while the sheet's modal loop runs.
struct Sheet {
  const PropertySheetSpec* spec;
  std::vector<HWND> pages;
  QTabBar* tabs = nullptr;
  int current = 0;
};
std::map<HWND, Sheet*>& Sheets() {
  static std::map<HWND, Sheet*> sheets;
  return sheets;
}

Sheet* SheetOf(HWND hwnd) {
  auto it = Sheets().find(hwnd);
  return it == Sheets().end() ? nullptr : it->second;
}

// Moving the tab emits currentChanged, which calls this again. With the tab at 0, ShowPage(s, 2)
// shows page 2 and sets the tab; the nested call finds the tab already at 2 and stops there.
void ShowPage(Sheet* s, int index) {
  if (index < 0 || index >= int(s->pages.size())) return;
  s->current = index;
  for (size_t i = 0; i < s->pages.size(); ++i)
    if (CWnd* page = CWnd::FromHandle(s->pages[i])) page->ShowWindow(int(i) == index ? SW_SHOW : SW_HIDE);
  if (s->tabs && s->tabs->currentIndex() != index) s->tabs->setCurrentIndex(index);
}

INT_PTR SheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The map has no entry until WM_INITDIALOG, which brings the pointer as its parameter. Later
  // messages look it up by handle.
  Sheet* s = message == WM_INITDIALOG ? reinterpret_cast<Sheet*>(lParam) : SheetOf(hwnd);
  if (!s) return 0;
  switch (message) {
    case WM_INITDIALOG: {
      // Entered before the pages are made, so that their procedures can already ask about the
      // sheet during their own WM_INITDIALOG.
      Sheets()[hwnd] = s;
      CWnd* sheet = CWnd::FromHandle(hwnd);
      s->tabs = new QTabBar(sheet->GetClientWidget());
      s->tabs->setFont(DialogFont());
      s->tabs->setDrawBase(true);
      s->tabs->move(kMargin, kMargin);
      for (const PropertyPageSpec& p : s->spec->pages) s->tabs->addTab(QString::fromStdString(p.title));
      s->tabs->show();
      for (const PropertyPageSpec& p : s->spec->pages) {
        const HWND page = CreateDialogParam(p.templateId, hwnd, p.proc, p.param);
        if (CWnd* w = CWnd::FromHandle(page)) {
          CRect r;
          w->GetClientRect(&r);
          w->MoveWindow(kMargin, kMargin + kTabRowHeight, r.Width(), r.Height());
        }
        // A page that could not be made is stored as null, which keeps page indexes equal to tab
        // indexes.
        s->pages.push_back(page);
      }
      // Connected after the tabs are added, because adding the first tab already emits
      // currentChanged. The handle is captured rather than the Sheet, so a late signal finds no
      // entry and does nothing.
      QObject::connect(s->tabs, &QTabBar::currentChanged, s->tabs, [hwnd](int index) {
        if (Sheet* sh = SheetOf(hwnd)) ShowPage(sh, index);
      });
      ShowPage(s, 0);
      if (s->spec->initialised) s->spec->initialised(hwnd);
      return 1;
    }
    case WM_COMMAND:
      if (CommandId(wParam) == IDOK) {
        for (size_t i = 0; i < s->pages.size(); ++i) {
          // Lives only for the synchronous SendMessage, so a page must not keep the pointer. The
          // id field carries the page's index, and the page's answer does not hold the sheet open.
          NMHDR header{hwnd, UINT(i), PSN_APPLY};
          if (IsWindow(s->pages[i]))
            ::SendMessage(s->pages[i], WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
        }
        EndDialog(hwnd, IDOK);
      } else if (CommandId(wParam) == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
      }
      return 1;
    case WM_DESTROY:
      Sheets().erase(hwnd);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

INT_PTR PropertySheet(const PropertySheetSpec& spec) {
  // The sheet's template is as large as its largest page, with the tab row above and the
  // buttons below, in dialog units.
  int cx = 0, cy = 0;
  for (const PropertyPageSpec& p : spec.pages)
    if (const DialogTemplate* t = FindDialogTemplate(p.templateId))
      cx = std::max(cx, t->cx), cy = std::max(cy, t->cy);
  const CSize base = DialogBaseUnits();
  // A vertical unit is an eighth of the base height, and the added 1 makes up for the division
  // rounding down. With a base of 8 by 16, the 30 pixels become 240 / 16 + 1 = 16 units, the
  // button row 18 and the side margin 4. A 200 by 100 page then gives a sheet of 208 by 134, with
  // the buttons at 116, right below the page.
  const int tabUnits = (kTabRowHeight + kMargin) * 8 / base.cy + 1;
  const int buttonUnits = kButtonRowHeight * 8 / base.cy;
  const int marginX = kMargin * 4 / base.cx + 1;
  const int width = cx + 2 * marginX, height = cy + tabUnits + buttonUnits;
  static ResourceTable table;
  table.dialogs[kSheetTemplate] =
      DialogTemplate{nullptr,
                     0,
                     0,
                     width,
                     height,
                     WS_POPUP | WS_CAPTION | WS_SYSMENU,
                     {{IDOK, "BUTTON", "OK", width - 104, height - 18, 48, 14,
                       WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP},
                      {IDCANCEL, "BUTTON", "キャンセル", width - 52, height - 18, 48, 14,
                       WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP}}};
  // The template holds only a character pointer, so the text needs storage that outlasts the
  // assignment. The pointer is taken after the new text is in, since assigning may move the
  // buffer.
  static std::string caption;
  caption = spec.caption;
  table.dialogs[kSheetTemplate].caption = caption.c_str();
  // A sheet opened from a page of another sheet arrives here with the table still registered by
  // the outer one.
  UnregisterResources(&table);
  RegisterResources(&table);
  Sheet sheet{&spec, {}};
  const INT_PTR result =
      DialogBoxParam(kSheetTemplate, spec.owner, &SheetProc, reinterpret_cast<LPARAM>(&sheet));
  UnregisterResources(&table);
  return result;
}

int PropSheetPageCount(HWND sheet) {
  Sheet* s = SheetOf(sheet);
  return s ? int(s->pages.size()) : 0;
}

HWND PropSheetPage(HWND sheet, int index) {
  Sheet* s = SheetOf(sheet);
  return s && index >= 0 && index < int(s->pages.size()) ? s->pages[size_t(index)] : nullptr;
}

int PropSheetCurrentIndex(HWND sheet) {
  Sheet* s = SheetOf(sheet);
  return s ? s->current : -1;
}

void PropSheetSetCurSel(HWND sheet, int index) {
  if (Sheet* s = SheetOf(sheet)) ShowPage(s, index);
}

// Reads the spec rather than the page windows, so the titles are complete even while the pages are
// still being made.
std::string PropSheetPageTitle(HWND sheet, int index) {
  Sheet* s = SheetOf(sheet);
  return s && index >= 0 && index < int(s->spec->pages.size()) ? s->spec->pages[size_t(index)].title : "";
}

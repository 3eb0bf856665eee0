// platform/ui: resource tables in code (menus, accelerators, strings, toolbars, dialogs,
// bitmaps and icons), dialog units, and the menus built from them.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/types.h"

class QImage;
class QMenu;
class CWnd;

// ---- resources -----------------------------------------------------------------------------
constexpr UINT MF_STRING = 0, MF_GRAYED = 0x1, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_SEPARATOR = 0x800,
               MF_BYCOMMAND = 0, MF_BYPOSITION = 0x400;
struct MenuItemTemplate {
  const char* text;  // null for a separator; '&' marks the mnemonic, '\t' starts the key text
  UINT id;
  std::vector<MenuItemTemplate> popup;  // non-empty: a popup
};
constexpr UINT FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
struct AcceleratorEntry {
  UINT modifiers;
  UINT key;  // virtual key
  UINT id;
};
struct ToolBarTemplate {
  UINT bitmapId;
  int imageWidth, imageHeight;
  std::vector<UINT> ids;  // ID_SEPARATOR for a separator
};
// Rectangles in dialog units of the suite's dialog font (4 horizontal units a character
// width, 8 vertical units a character height).
struct DialogItemTemplate {
  UINT id;
  // "BUTTON", "STATIC", "EDIT", "COMBOBOX", "LISTBOX", "msctls_trackbar32", "msctls_progress32"
  const char* className;
  const char* text;  // for a SS_BITMAP static: "#<bitmap id>"
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle = 0;
};
struct DialogTemplate {
  const char* caption;
  int x, y, cx, cy;
  DWORD style;
  std::vector<DialogItemTemplate> items;
};
using ImageMaker = QImage (*)();

// A program's resources. Tables are searched newest first.
struct ResourceTable {
  std::map<UINT, std::vector<MenuItemTemplate>> menus;
  std::map<UINT, std::vector<AcceleratorEntry>> accelerators;
  std::map<UINT, const char*> strings;
  std::map<UINT, ToolBarTemplate> toolbars;
  std::map<UINT, DialogTemplate> dialogs;
  std::map<UINT, ImageMaker> bitmaps;
  std::map<UINT, ImageMaker> icons;
};
void RegisterResources(const ResourceTable* table);
void UnregisterResources(const ResourceTable* table);
std::string LoadResourceString(UINT id);  // empty when missing
// The part of a string resource before its first '\n' (status text) or after it (tooltip).
std::string StatusTextOf(UINT id);
std::string TooltipTextOf(UINT id);
const DialogTemplate* FindDialogTemplate(UINT id);
const ToolBarTemplate* FindToolBarTemplate(UINT id);
const std::vector<AcceleratorEntry>* FindAccelerators(UINT id);
const std::vector<MenuItemTemplate>* FindMenuTemplate(UINT id);
QImage LoadBitmapResource(UINT id);  // a null image when missing
QImage LoadIconResource(UINT id);

// Pixels of dialog units. The base units follow the dialog font as the dialog manager
// measures it (half the average width of the 52 Latin letters, rounded; the font's height),
// so that texts sized in dialog units fit the font they are drawn in. UI thread, after
// AfxInitApplication.
CSize DialogBaseUnits();
// The base units of control bars built from templates (the panels): their layouts hold the
// programs' pictures, drawn to the pixel for these units, with one-line captions beside them.
inline const CSize kBarBaseUnits{7, 12};
CRect DialogUnitsToPixels(int x, int y, int cx, int cy);
CRect DialogUnitsToPixels(int x, int y, int cx, int cy, CSize base);

// ---- menus -----------------------------------------------------------------------------------
constexpr UINT TPM_LEFTALIGN = 0, TPM_RIGHTBUTTON = 0x2, TPM_RETURNCMD = 0x100;
class CMenu {
 public:
  CMenu();
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  BOOL LoadMenu(UINT id);
  BOOL CreatePopupMenu();
  void DestroyMenu();
  bool IsNull() const { return menu_ == nullptr; }
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;  // 0 separator, -1 popup
  CMenu* GetSubMenu(int position);
  BOOL DeleteMenu(UINT item, UINT flags);  // by command searches the popups too
  BOOL AppendMenu(UINT flags, UINT id, const char* text);
  std::string GetMenuString(UINT item, UINT flags) const;
  // The item shown in bold, the one a double click would choose; by command.
  BOOL SetDefaultItem(UINT id);
  UINT GetDefaultItem() const;  // 0 for none
  // Shows the popup at a screen point; its command goes to owner (or is returned with
  // TPM_RETURNCMD). A test hook may choose instead.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);
  QMenu* Menu() const { return menu_; }

 private:
  friend class CFrameWnd;
  void Wrap(QMenu* menu);
  QMenu* menu_ = nullptr;
  bool owned_ = false;
  std::map<QMenu*, std::unique_ptr<CMenu>> subMenus_;
};
// A hook that answers a popup menu: the chosen command, 0 for none.
using PopupMenuHook = std::function<UINT(CMenu&)>;
void SetPopupMenuHook(PopupMenuHook hook);
// Asks the command state of every item of the menu through the owner's routing, as before
// a menu opens.
void UpdateMenuCommandStates(QMenu* menu, CWnd* owner);

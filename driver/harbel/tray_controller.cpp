/*
 * Runs one tray copy from start to finish. StartTray creates the window, asks whether another copy
 * is running and decides whether this one shows the icon; RunTrayLoop then delivers messages to
 * TrayWndProc until a quit is posted, and EndTray cleans up whether or not the loop ran. Icon
 * clicks and menu choices come together as WM_COMMAND in OnCommand, which opens the configuration
 * sheet, starts another program or quits. The steps share the plain variables below without locks,
 * so they belong on the user-interface thread.
 */
#include "driver/harbel/tray_controller.h"

#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <thread>

#include "driver/harbel/server_host.h"
#include "driver/mirello/command_block.h"
#include "driver/mirello/share_name_block.h"
#include "platform/kernel/named_objects.h"
#include "platform/multimedia/multimedia.h"
#include "platform/shell/shell.h"

namespace {

constexpr const char* kCaption = "Harbel";
constexpr UINT kTrayCallback = WM_USER;

HWND trayWindow = nullptr;
// Set when kTrayAnswer reaches TrayWndProc. StartTray clears it just before asking, so an answer
// to an earlier start does not count.
bool anotherCopyAnswered = false;
// True when this copy was started without "+" or "." and found no share-name block; only then is
// there a reference to give back.
bool owner = false;
// QuitTray and EndTray both return the reference; this flag keeps the count from dropping twice.
bool referenceReturned = false;
// Whether this copy wants its icon. kTrayRemove takes the icon away without clearing this, so a
// later kTrayShow can bring it back.
bool iconShown = false;
// A double click arrives as release, double click, release. The first release waits in
// OnIconClick, the double click sets this flag, and the second release enters OnIconClick again
// and consumes it.
bool doubleClickSeen = false;
// Tells the outer, still waiting OnIconClick that the nested call took the double click.
bool doubleClickHandled = false;
std::function<intptr_t()> configurationHook;

std::string Base() { return BaseFolder(ExecutablePath()); }

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// ---- resources ------------------------------------------------------------------------------
QImage TrayIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 70, 150));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
  // A note head and stem over a small keyboard.
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(8, 13, 9, 7));
  p.fillRect(15, 5, 2, 12, Qt::white);
  // The keys start at x = 6, 11, 16 and 21, each 4 wide, which leaves a gap of one pixel.
  for (int k = 0; k < 4; ++k) p.fillRect(6 + k * 5, 23, 4, 5, Qt::white);
  return image;
}

const ResourceTable& Resources() {
  static const ResourceTable table = [] {
    ResourceTable t;
    // The outer level has a single entry, the popup itself, which WM_CONTEXTMENU fetches with
    // GetSubMenu(0).
    t.menus[kTrayMenuId] = {{"Tray",
                             0,
                             {{"Mirello ｺﾝﾌｨｸﾞﾚｰｼｮﾝ(&T)...", ID_TRAY_CONFIGURE, {}},
                              {"ﾎﾞﾘｭｰﾑ ｺﾝﾄﾛｰﾙを開く(&O)", ID_TRAY_VOLUME, {}},
                              {"ｵｰﾃﾞｨｵ ﾌﾟﾛﾊﾟﾃｨの調整(&A)", ID_TRAY_AUDIO, {}},
                              {nullptr, 0, {}},
                              {"Tambrin を開く(&P)", ID_TRAY_TAMBRIN, {}},
                              {nullptr, 0, {}},
                              {"Harbel を終了(&X)...", ID_TRAY_EXIT, {}}}}};
    t.icons[kTrayIconId] = &TrayIcon;
    return t;
  }();
  return table;
}

// ---- the icon and the reference -------------------------------------------------------------
NOTIFYICONDATA IconData() {
  // Adding and removing use the same record because an icon is identified by its window and id.
  // trayWindow must therefore still be set when the icon is removed.
  NOTIFYICONDATA data;
  data.hWnd = trayWindow;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallback;
  data.iconResource = kTrayIconId;
  data.szTip = "Mirello";
  return data;
}

void AddIcon() {
  const NOTIFYICONDATA data = IconData();
  Shell_NotifyIcon(NIM_ADD, &data);
}

void RemoveIcon() {
  const NOTIFYICONDATA data = IconData();
  Shell_NotifyIcon(NIM_DELETE, &data);
}

// An owner copy's start counted it as a user of the server; that reference goes back.
void ReturnOwnerReference() {
  if (!owner || referenceReturned) return;
  referenceReturned = true;
  // Opens the block but never creates it: if it is gone, there is no count left to correct.
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return;
  if (GetMappingSize(mapping) >= sizeof(ShareNameBlock))
    if (auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)))) {
      // Other processes change the same count, so the decrement has to be atomic.
      std::atomic_ref<int32_t>(block->count).fetch_add(-1);
      UnmapViewOfFile(block);
    }
  CloseHandle(mapping);
}

// Called from the window's own messages: the window itself goes after the loop, in EndTray.
void QuitTray(bool removeIcon) {
  if (removeIcon) {
    RemoveIcon();
    // Keeps EndTray from removing the icon a second time after the loop.
    iconShown = false;
  }
  ReturnOwnerReference();
  PostQuitMessage(0);
}

// ---- the menu's programs ----------------------------------------------------------------------
// The desktop's mixer stands in for the system's; without one the user learns what to add.
void OpenMixer(const char* program, const char* parameters) {
  // ShellExecute reports success with a value above 32; anything else leads to the message.
  if (ShellExecute(nullptr, "open", program, parameters, nullptr, SW_SHOWNORMAL) > 32) return;
  MessageBox(trayWindow,
             "音量ミキサーが見つかりません。\npavucontrol か、alsamixer と端末エミュレーターを"
             "インストールしてください。",
             kCaption, MB_OK | MB_ICONWARNING);
}

void OpenTambrin() {
  const std::string base = Base();
  std::string path = base + "/Tambrin";
  if (!FileExists(path)) path = base + "/Tambrin/Release64/Tambrin";
  if (!FileExists(path)) path = base + "/Tambrin";
  ShellExecute(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A single click waits whether a second follows; only a lone click opens the flyout.
void OnIconClick() {
  // This is the release that ends a double click: it opens the sheet through a posted command, so
  // this nested call returns before the sheet runs.
  if (doubleClickSeen) {
    doubleClickSeen = false;
    doubleClickHandled = true;
    PostMessage(trayWindow, WM_COMMAND, ID_TRAY_CONFIGURE, 0);
    if (CWnd* wnd = CWnd::FromHandle(trayWindow)) wnd->SetForegroundWindow();
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(QApplication::doubleClickInterval());
  while (Clock::now() < end) {
    // Posted messages by hand as well: the event loop does not re-enter the delivery of
    // posted events that this click came from.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    ServeSentMessages(0);
    if (doubleClickHandled) {
      doubleClickHandled = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the second press has come but its release has not, the flag is still set and the mixer
  // stays closed; that release then takes the branch at the top.
  if (!doubleClickSeen) OpenMixer("sndvol.exe", "-f 77530623");
}

LRESULT OnCommand(HWND hwnd, UINT id) {
  switch (id) {
    case ID_TRAY_CONFIGURE:
      // A cancelled sheet returns the fallback 1 and the icon stays. 0 means a confirmed sheet
      // with TaskbarIcon at 0, or a library that could not be loaded; both end this copy.
      if (RunConfiguration(1) == 0) QuitTray(true);
      return 0;
    case ID_TRAY_VOLUME:
      OpenMixer("sndvol.exe", "-m 77530622");
      return 0;
    case ID_TRAY_AUDIO:
      OpenMixer("control.exe", "mmsys.cpl");
      return 0;
    case ID_TRAY_TAMBRIN:
      OpenTambrin();
      return 0;
    case ID_TRAY_EXIT:
      if (MessageBox(hwnd, "Harbel を終了しますか？", kCaption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
        QuitTray(true);
      return 0;
    default:
      return DefWindowProc(hwnd, WM_COMMAND, id, 0);
  }
}

LRESULT TrayWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto sender = reinterpret_cast<HWND>(wParam);
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      // The first copy's question finds its own titled window. Dropping messages from itself keeps
      // it from taking itself for another copy.
      if (!data || sender == hwnd) return 0;
      switch (data->dwData) {
        case kTrayAsk:
          SendTrayCode(sender, hwnd, kTrayAnswer);
          break;
        case kTrayAnswer:
          anotherCopyAnswered = true;
          break;
        case kTrayShow:
          if (iconShown) AddIcon();
          break;
        case kTrayRemove:
          RemoveIcon();
          break;
        default:
          return 0;
      }
      return 1;
    }
    case kTrayCallback:
      if (wParam != kTrayIconId) return 0;
      if (lParam == WM_LBUTTONUP) {
        OnIconClick();
      } else if (lParam == WM_LBUTTONDBLCLK) {
        doubleClickSeen = true;
      } else if (lParam == WM_RBUTTONDOWN) {
        const CPoint at = GetCursorPos();
        // The cursor position travels packed in lParam, and the WM_CONTEXTMENU case unpacks it to
        // place the menu.
        PostMessage(hwnd, WM_CONTEXTMENU, wParam, MAKELPARAM(at.x, at.y));
        if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SetForegroundWindow();
      }
      return 0;
    case WM_CONTEXTMENU: {
      CMenu menu;
      if (!menu.LoadMenu(kTrayMenuId)) return 0;
      if (CMenu* popup = menu.GetSubMenu(0)) {
        popup->SetDefaultItem(ID_TRAY_CONFIGURE);
        // Every item is always available; the chosen one comes back as a command.
        const UINT chosen = UINT(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                       GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), nullptr));
        // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu was dismissed, in
        // which case nothing is posted.
        if (chosen) PostMessage(hwnd, WM_COMMAND, chosen, 0);
      }
      menu.DestroyMenu();
      return 0;
    }
    case WM_COMMAND:
      return OnCommand(hwnd, CommandId(wParam));
    case WM_ENDSESSION:
      if (lParam == 0) QuitTray(true);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// Loads the installed driver through the system's device list (which starts the server)
// and stops at the first real device.
void ListWaveOutDevices() {
  const uint32_t count = waveOutGetNumDevs();
  for (uint32_t id = 0; id < count; ++id) {
    WAVEOUTCAPS caps{};
    // A device that cannot be queried is passed over, not taken as the end of the list.
    if (waveOutGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    if (std::string(caps.szPname) != "Sonvel WAVE Out") break;
  }
}

}  // namespace

void SendTrayCode(HWND target, HWND sender, uint32_t code) {
  // The value 0xFFFF is not used as a window here; it asks for a lookup by class and title, which
  // only a titled copy can match.
  if (target == reinterpret_cast<HWND>(uintptr_t(0xFFFF)))
    target = FindWindow(kTrayClassName, kTrayClassName);
  if (!target) return;
  COPYDATASTRUCT data;
  data.dwData = code;
  // The message carries a pointer to a local structure, so it must be sent, not posted: the
  // structure has to outlive its handling.
  SendMessage(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
}

// The fallback covers only a zero answer from the sheet. With fallback 1, a cancelled sheet gives
// 1, a confirmed one gives the TaskbarIcon value, and a missing library or DriverProc gives 0
// after a message.
int RunConfiguration(int fallback) {
  intptr_t answer = 0;
  if (configurationHook) {
    answer = configurationHook();
  } else {
    HMODULE mirello = LoadMirelloLibrary();
    using DriverProcFunction = intptr_t (*)(uintptr_t, void*, UINT, intptr_t, intptr_t);
    auto proc =
        mirello ? reinterpret_cast<DriverProcFunction>(GetProcAddress(mirello, "DriverProc")) : nullptr;
    if (!proc) {
      if (mirello) FreeLibrary(mirello);
      MessageBox(trayWindow, "Mirello.DLL ファイルが見つかりません", kCaption, MB_OK | MB_ICONWARNING);
      return 0;
    }
    answer = proc(0, nullptr, DRV_CONFIGURE, 0, 0);
    FreeLibrary(mirello);
  }
  if (!answer) return fallback;
  // Read after the sheet closes, so a value saved there counts; a missing key reads as 1, icon
  // shown.
  return int(GetPrivateProfileIntA("Movement", "TaskbarIcon", 1, (Base() + "/Mirello.ini").c_str()));
}

QImage HarbelIcon(int size) {
  return TrayIcon().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void RegisterTrayResources() {
  // StartTray and other callers may each ask for registration; the table is handed over once.
  static bool done = false;
  if (!done) RegisterResources(&Resources());
  done = true;
}

bool StartTray(const std::string& argument) {
  RegisterTrayResources();
  const bool logon = argument == "+" || argument == ".";
  owner = false;
  referenceReturned = false;
  if (!logon) {
    // Looked up before the sheet or the device list can load the driver, because ownership means
    // that the block was absent when this copy began.
    HANDLE existing = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
    owner = existing == nullptr;
    if (existing) CloseHandle(existing);
  }
  PlainWindowClass windowClass{kTrayClassName, &TrayWndProc};
  windowClass.reachable = true;
  RegisterPlainWindowClass(windowClass);

  // Only the first copy carries the title, so only it can be found.
  const bool first = FindWindow(kTrayClassName, kTrayClassName) == nullptr;
  // A later copy gets an empty title, so lookups by class and title keep finding the first one.
  trayWindow = CreatePlainWindow(0, kTrayClassName, first ? kTrayClassName : "", 0, CRect(), nullptr, 0);
  if (!trayWindow) return false;

  anotherCopyAnswered = false;
  SendTrayCode(reinterpret_cast<HWND>(uintptr_t(0xFFFF)), trayWindow, kTrayAsk);

  const bool trayAvailable = SystemTrayAvailable();
  if (logon) {
    ListWaveOutDevices();
    // Both logon arguments list the devices, but only "+" can show the icon; "." leaves it hidden
    // and the copy ends after StartTray.
    iconShown = argument == "+" && trayAvailable;
    // Without a notification area the icon, and the sheet behind it, would be unreachable.
    if (argument == "+" && !trayAvailable) {
      MessageBox(trayWindow,
                 "このデスクトップには通知領域がないため、Mirello のアイコンを表示できません。\n"
                 "Mirello コンフィグレーションを開きます。後から開くには Harbel を引数なしで起動して"
                 "ください。",
                 kCaption, MB_OK | MB_ICONINFORMATION);
      RunConfiguration(0);
    }
  } else {
    // With no notification area the copy ends after the sheet instead of waiting unseen.
    iconShown = RunConfiguration(0) != 0 && !anotherCopyAnswered && trayAvailable;
  }
  if (iconShown) AddIcon();
  return iconShown;
}

void RunTrayLoop() {
  while (PumpMessage()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Also runs when StartTray returned false. The icon goes before the window because its record
// names that window, and the flags make a repeat after QuitTray harmless.
void EndTray() {
  if (iconShown) RemoveIcon();
  iconShown = false;
  ReturnOwnerReference();
  if (CWnd* wnd = CWnd::FromHandle(trayWindow)) wnd->DestroyWindow();
  trayWindow = nullptr;
}

int RunTray(int argc, char** argv) {
  AfxInitApplication(argc, argv);
  // The session's end leaves the loop, so EndTray still removes the icon and gives an
  // owner copy's reference back.
  EndSessionOnSignals();
  std::string argument;
  // The arguments are joined with single spaces, so "+" alone is a logon start, while "+" followed
  // by "x" becomes "+ x" and counts as a start from the desktop.
  for (int i = 1; i < argc; ++i) argument += (i > 1 ? " " : "") + std::string(argv[i]);
  if (StartTray(argument)) RunTrayLoop();
  EndTray();
  return 0;
}

HWND TrayWindow() { return trayWindow; }
bool AnotherCopyAnswered() { return anotherCopyAnswered; }
bool TrayIsOwner() { return owner; }
void SetConfigurationHookForTesting(std::function<intptr_t()> hook) { configurationHook = std::move(hook); }

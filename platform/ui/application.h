// platform/ui: the application object with its message loop, idle rounds, profile settings,
// command line and recent-file list, and the tray icon.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/types.h"
#include "platform/ui/window.h"

class QMenu;
class CDocTemplate;

// ---- application ---------------------------------------------------------------------------
class CRecentFileList {
 public:
  CRecentFileList(UINT start, const char* section, const char* entryFormat, int size, int displayLength);
  void Add(const char* path);
  void Remove(int index);
  void ReadList();
  void WriteList() const;
  int GetSize() const { return int(entries_.size()); }
  const std::string& operator[](int index) const { return entries_[size_t(index)]; }
  // The entry as the menu shows it: shortened to the display length.
  std::string GetDisplayName(int index) const;
  // Replaces the recent-file items of the menu with the entries.
  void UpdateMenu(QMenu* menu) const;

 private:
  UINT start_;
  std::string section_, format_;
  int displayLength_;
  int capacity_;
  std::vector<std::string> entries_;
};
// Shortens a path to at most length characters, keeping its file name.
std::string AbbreviatePath(const std::string& path, int length);

// Whether a command-line argument is a switch: '-' first, or '/' first when the rest names no
// file and holds no further '/' (on this system an absolute path starts with '/' too).
bool IsSwitchArgument(const std::string& arg);

class CCommandLineInfo {
 public:
  enum {
    FileNew = 0,
    FileOpen = 1,
    FilePrint = 2,
    FilePrintTo = 3,
    FileDDE = 4,
    AppRegister = 6,
    AppUnregister = 7,
    FileNothing = 5
  };
  virtual ~CCommandLineInfo() = default;
  // Once per argument after the program name; a flag comes without its '-' or '/'.
  virtual void ParseParam(const char* param, BOOL flag, BOOL last);
  BOOL m_bRunEmbedded = false;
  BOOL m_bRunAutomated = false;
  BOOL m_bShowSplash = true;
  int m_nShellCommand = FileNew;
  std::string m_strFileName;
  std::string m_strPrinterName, m_strDriverName, m_strPortName;
};

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual BOOL InitInstance() { return true; }
  virtual int ExitInstance();
  virtual BOOL OnIdle(LONG count);
  virtual int Run();
  // A recent-file command or a file opened through the shell; false drops the entry. With a
  // document template, the template opens it.
  virtual BOOL OpenDocumentFile(const char* path);
  // The application owns the template; the first one serves new, open and recent files.
  void AddDocTemplate(CDocTemplate* docTemplate);
  CDocTemplate* GetFirstDocTemplate() const;
  // New (ID_FILE_NEW) and Open (ID_FILE_OPEN, through the open dialog) of the first template.
  void OnFileNew();
  void OnFileOpen();
  // Carries out the command line's shell command: new, open a file, or nothing. False ends
  // the program's start.
  BOOL ProcessShellCommand(CCommandLineInfo& info);

  void ParseCommandLine(CCommandLineInfo& info);
  void LoadStdProfileSettings(UINT recentCount);
  void AddToRecentFileList(const char* path);
  void SetProfileFile(const std::string& path) { m_pszProfileName = path; }
  UINT GetProfileInt(const char* section, const char* key, int defaultValue) const;
  BOOL WriteProfileInt(const char* section, const char* key, int value) const;
  std::string GetProfileString(const char* section, const char* key, const char* defaultValue = "") const;
  BOOL WriteProfileString(const char* section, const char* key, const char* value) const;
  // The idle rounds after the message loop emptied: OnIdle(0), OnIdle(1) ... while true.
  void RunIdle();

  std::string m_pszAppName;
  std::string m_pszProfileName;     // the ini file of every profile call
  std::string m_moduleFileName;     // the executable's path (tests put another one here)
  std::vector<std::string> m_args;  // the arguments after the program name
  CWnd* m_pMainWnd = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  std::unique_ptr<CRecentFileList> m_pRecentFileList;

 private:
  bool inIdle_ = false;
  std::vector<std::unique_ptr<CDocTemplate>> templates_;
};
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Creates the Qt application once (on the calling thread, which becomes the user-interface
// thread) with the suite's fonts.
void AfxInitApplication(int argc, char** argv);
// The program's main: start-up, message loop and exit of the one application object.
int AfxWinMain(int argc, char** argv);
// SIGTERM and SIGHUP, with which the session's end ends programs, reach the main window
// as WM_ENDSESSION (1) on the user-interface thread; the message loop ends after it, as
// the program would end once it has heard that the session ends. Called once, before
// AfxWinMain or AfxInitApplication.
void EndSessionOnSignals();

// ---- tray icon --------------------------------------------------------------------------------
constexpr UINT NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;
struct NOTIFYICONDATA {
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  UINT iconResource = 0;
  std::string szTip;
};
// The icon's clicks arrive as uCallbackMessage with wParam uID and lParam the mouse message.
BOOL Shell_NotifyIcon(UINT message, const NOTIFYICONDATA* data);
// Whether the icon exists (and its tip), for the settings and for tests.
bool FindTrayIcon(HWND hwnd, UINT id, std::string* tip = nullptr);
// The Qt object behind the icon, so a test can click it through its own signal; null for none.
class QSystemTrayIcon;
QSystemTrayIcon* TrayIconObject(HWND hwnd, UINT id);
// The desktop's work area (the primary screen less its panels), in screen coordinates:
// where a program centres its first window.
CRect DesktopWorkArea();

// Whether the desktop has a notification area to show icons in. Many desktops have none
// (GNOME's default, bare window managers); what the icon offers must then be reached
// another way. VELMO_SYSTEM_TRAY=1 or 0 decides instead of the desktop (tests).
bool SystemTrayAvailable();

// Runs the real studio in a test: a scratch program folder with its own ini file, the
// framework's hooks answering boxes and file dialogs, and start-up and shut-down of the one
// application object.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/ui_hooks.h"
#include "programs/ondrel/CMainFrame.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"

class QImage;
extern COndrelApp theApp;

// Compares the picture whole with programs/ondrel/tests/<name>.png: every pixel's red,
// green and blue within kPictureTolerance of the reference.
constexpr int kPictureTolerance = 24;
void ExpectMatchesReference(const QImage& picture, const std::string& name, const char* testName);

class OndrelHarness : public UiHookAnswers {
 public:
  OndrelHarness();
  ~OndrelHarness();

  const ScratchFolder& folder() const { return folder_; }
  std::string IniPath() const { return folder_ / "Ondrel.ini"; }
  void SetIni(const char* section, const char* key, const char* value) const;
  std::string Ini(const char* section, const char* key, const char* missing = "<missing>") const;

  // InitInstance with these arguments (after the program name); false when it refused.
  bool Start(const std::vector<std::string>& args = {});
  // Closes the main window and runs ExitInstance; false when the window stayed.
  bool Finish();
  CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(theApp.m_pMainWnd); }
  HWND FrameHandle() const { return Frame() ? Frame()->GetSafeHwnd() : nullptr; }
  COndrelDoc* Doc() const;

  // Chooses the command through its item of the real menu bar, else the message its key or
  // button sends.
  void Command(UINT id) const;
  // A click on the tab of page `index`.
  void ClickTab(int index) const;
  // A click on the bank tree's item of bank `number` (kind 0 tone, 1 drum), its root
  // expanded first.
  void ClickBank(int kind, int number) const;
  // The bank tree's labels of one root's children.
  std::vector<std::string> BankLabels(int kind) const;

  static bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 5000);
  static void PumpFor(int milliseconds);

 private:
  ScratchFolder folder_;
  bool finished_ = true;
};

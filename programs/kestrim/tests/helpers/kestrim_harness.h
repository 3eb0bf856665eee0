// Runs the real editor in a test: a scratch program folder with its own ini file, patches
// written for the test, the framework's hooks answering boxes, file dialogs and the shell,
// and start-up and shut-down of the one application object.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/tests/helpers/patch_writer.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/ui_hooks.h"
#include "programs/kestrim/CKestrimApp.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CKestrimView.h"
#include "programs/kestrim/CMainFrame.h"

class QImage;

// Stands in the tree's pane (CMainFrame::TreeViewClass) and records the commands that reach
// it and that its document leaves, offering them enabled; with takeEverything it records
// every command before its document sees it.
class RecordingTreeView : public CView {
  DECLARE_DYNCREATE(RecordingTreeView)

 public:
  void OnDraw(CDC*) override {}
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  static std::vector<UINT> received;
  static bool takeEverything;
};

// Compares the picture whole with programs/kestrim/tests/<name>.png: every pixel's red,
// green and blue within kPictureTolerance of the reference.
constexpr int kPictureTolerance = 24;
void ExpectMatchesReference(const QImage& picture, const std::string& name, const char* testName);

class KestrimHarness : public UiHookAnswers {
 public:
  KestrimHarness();
  ~KestrimHarness();

  const ScratchFolder& folder() const { return folder_; }
  void SetIni(const char* section, const char* key, const char* value) const;
  std::string Ini(const char* section, const char* key, const char* missing = "<missing>") const;
  std::string WritePatch(const std::string& name, const TestPatch& patch) const;

  // InitInstance with these arguments (after the program name); false when it refused.
  bool Start(const std::vector<std::string>& args = {});
  // Closes the main window (answering the save question with `answer`) and runs
  // ExitInstance; false when the window stayed.
  bool Finish();
  CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(theApp.m_pMainWnd); }
  HWND FrameHandle() const { return Frame() ? Frame()->GetSafeHwnd() : nullptr; }
  CKestrimDoc* Doc() const;
  CKestrimView* View() const { return Frame() ? Frame()->m_pWaveView : nullptr; }
  // Selects the sample as the tree does: the document's selection, then a refresh.
  void SelectSample(int index) const;

  // Chooses the command through its item of the real menu bar (its popup opened first),
  // else the message its key or button sends.
  void Command(UINT id) const;
  struct State {
    bool handled, enabled, checked;
  };
  State Query(UINT id) const;

  static bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 5000);
  static void PumpFor(int milliseconds);

 private:
  ScratchFolder folder_;
  bool finished_ = true;
};

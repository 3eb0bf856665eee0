/*
 * Drives the one global application object through start-up, commands and shut-down, with its ini
 * file and patches in a scratch folder. The constructor initialises the framework and sets the
 * tree pane's class, so a test that wants another class sets it between construction and Start.
 * Start and Finish share finished_, which tells the destructor whether a program still has to be
 * closed. Commands and state queries go through the frame's window handle, while SelectSample
 * calls the document and view directly.
 */
#include "programs/kestrim/tests/helpers/kestrim_harness.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "engine/core/synth_engine.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"

KestrimHarness::KestrimHarness() {
  static char name[] = "kestrim_test";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  // Tests that want the real tree put it there themselves; the rest keep an empty pane.
  CMainFrame::TreeViewClass = RUNTIME_CLASS(CTreePaneView);
}

KestrimHarness::~KestrimHarness() {
  if (!finished_) {
    // Answers No to each box, so a modified document's save question does not keep the window open
    // after a test that stopped early.
    SetMessageBoxHook([](const MessageBoxCall&) { return int(IDNO); });
    Finish();
  }
  // These statics outlive the harness and would otherwise carry over into the next test of the
  // process.
  CMainFrame::TreeViewClass = RUNTIME_CLASS(CTreePaneView);
  RecordingTreeView::takeEverything = false;
}

void KestrimHarness::SetIni(const char* section, const char* key, const char* value) const {
  WritePrivateProfileStringA(section, key, value, (folder_ / "Kestrim.ini").c_str());
}

std::string KestrimHarness::Ini(const char* section, const char* key, const char* missing) const {
  char buffer[4096];
  GetPrivateProfileStringA(section, key, missing, buffer, sizeof buffer, (folder_ / "Kestrim.ini").c_str());
  return buffer;
}

std::string KestrimHarness::WritePatch(const std::string& name, const TestPatch& patch) const {
  const std::vector<uint8_t> bytes = patch.Build();
  return folder_.Write(name, std::string(bytes.begin(), bytes.end()));
}

bool KestrimHarness::Start(const std::vector<std::string>& args) {
  // A refused start counts as finished, so Finish and the destructor then have nothing to close.
  finished_ = !StartProgram(theApp, folder_ / "Kestrim", args);
  return !finished_;
}

bool KestrimHarness::Finish() {
  if (!finished_) finished_ = CloseProgram(theApp);
  return finished_;
}

CKestrimDoc* KestrimHarness::Doc() const { return View() ? View()->Document() : nullptr; }

// Needs a started program: Doc() and View() are used here without a null check.
void KestrimHarness::SelectSample(int index) const {
  Doc()->SelectSample(index);
  Doc()->ShowSampleInfo();
  View()->UpdateLayoutForMode();
  View()->Refresh();
  PumpFor(10);
}

void KestrimHarness::Command(UINT id) const {
  ChooseCommand(Frame() ? Frame()->GetWidget() : nullptr, FrameHandle(), id);
}

KestrimHarness::State KestrimHarness::Query(UINT id) const {
  const CommandState s = QueryCommand(FrameHandle(), id);
  return {s.handled, s.enabled, s.checked};
}

std::vector<UINT> RecordingTreeView::received;
IMPLEMENT_DYNCREATE(RecordingTreeView, CView)

bool RecordingTreeView::takeEverything = false;

BOOL RecordingTreeView::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  // Unless takeEverything is set, the base class goes first and only what it leaves gets further.
  // A state query is then answered as enabled and not recorded; a real command is recorded by its
  // id.
  if (!takeEverything && CView::OnCmdMsg(wParam, lParam)) return true;
  if (CCmdUI* state = CommandStateQuery(wParam, lParam))
    state->Enable(true);
  else
    received.push_back(CommandId(wParam));
  return true;
}

bool KestrimHarness::PumpUntil(const std::function<bool()>& condition, int milliseconds) {
  return ::PumpUntil(condition, milliseconds);
}

void KestrimHarness::PumpFor(int milliseconds) {
  // The condition never holds, so the pumping lasts for the whole time given.
  PumpUntil([] { return false; }, milliseconds);
}

void ExpectMatchesReference(const QImage& picture, const std::string& name, const char* testName) {
  EXPECT_TRUE(
      MatchesReference(picture, "programs/kestrim/tests/" + name + ".png", kPictureTolerance, testName));
}

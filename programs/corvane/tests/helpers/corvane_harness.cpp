/*
 * Runs the application inside a test process, against a scratch folder holding its configuration,
 * settings and generated songs. A test writes its settings and songs, calls Start, drives the
 * window through commands and event pumping, then ends with Finish, which the destructor also
 * calls. The application object, pause flag and play mode are globals shared by successive
 * harnesses, so teardown puts back state that would leak into the next test. Free functions at the
 * end find menu items, show menus briefly and compare pictures.
 */
#include "programs/corvane/tests/helpers/corvane_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/core/synth_engine.h"
#include "engine/output/play_mode.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"

namespace {

// A file that can't be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Cwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Splits the value into 7-bit groups, lowest first, then emits them in reverse, with the high bit
// set on all but the last byte. 960 gives 0x40, then 0x87, and is written as 87 40. Five bytes are
// enough for 32 bits.
void VarLen(std::string& out, uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = char(v & 0x7F);
  while (v >>= 7) bytes[n++] = char(0x80 | (v & 0x7F));
  while (n) out.push_back(bytes[--n]);
}

void Be(std::string& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string SongBytes(double seconds, const std::string& title) {
  // 120 beats a minute at 480 ticks a beat: 960 ticks a second.
  const uint32_t ticks = uint32_t(seconds * 960);
  std::string track;
  if (!title.empty()) {
    VarLen(track, 0);
    track += "\xFF\x03";
    VarLen(track, uint32_t(title.size()));
    track += title;
  }
  VarLen(track, 0);
  track += std::string("\xFF\x51\x03\x07\xA1\x20", 6);  // 500000 us a beat
  VarLen(track, 0);
  // The explicit length keeps the zero byte, where a plain literal would end.
  track += std::string("\xC0\x00", 2);
  VarLen(track, 0);
  track += std::string("\x90\x3C\x5A", 3);
  // This delta before the note-off sets the song's length: 2 seconds gives 1920 ticks, and
  // fractions of a tick are dropped.
  VarLen(track, ticks);
  track += std::string("\x80\x3C\x00", 3);
  VarLen(track, 0);
  track += std::string("\xFF\x2F\x00", 3);
  std::string file = "MThd";
  Be(file, 6, 4);
  Be(file, 0, 2);
  Be(file, 1, 2);
  Be(file, 480, 2);
  file += "MTrk";
  // The chunk length comes before the data, so the track is built in full first.
  Be(file, uint32_t(track.size()), 4);
  return file + track;
}

CorvaneHarness::CorvaneHarness() {
  static char name[] = "corvane_test";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  savedDirectory_ = Cwd();
  folder_.Write("Sonvel.cfg", ReadFile(std::string(VELMO_SOURCE_DIR) + "/examples/Sonvel.cfg"));
}

CorvaneHarness::~CorvaneHarness() {
  Finish();
  // An empty path means the directory could not be read at construction, so there is nothing to go
  // back to.
  if (!savedDirectory_.empty() && chdir(savedDirectory_.c_str()) != 0) {
  }
  PauseFlag = 0;
}

void CorvaneHarness::SetIni(const char* section, const char* key, const char* value) const {
  WritePrivateProfileStringA(section, key, value, (folder_ / "Corvane.ini").c_str());
}

std::string CorvaneHarness::Ini(const char* section, const char* key, const char* missing) const {
  char buffer[4096];
  GetPrivateProfileStringA(section, key, missing, buffer, sizeof buffer, (folder_ / "Corvane.ini").c_str());
  return buffer;
}

std::string CorvaneHarness::WriteSong(const std::string& name, double seconds,
                                      const std::string& title) const {
  return folder_.Write(name, SongBytes(seconds, title));
}

bool CorvaneHarness::Start(const std::vector<std::string>& args) {
  theApp.m_moduleFileName = folder_ / "Corvane";
  theApp.m_args = args;
  // Cleared so that a failed start can't destroy a window left over from an earlier run.
  theApp.m_pMainWnd = nullptr;
  finished_ = false;
  const bool ok = theApp.InitInstance();
  if (!ok) {
    if (theApp.m_pMainWnd) theApp.m_pMainWnd->DestroyWindow();
    theApp.ExitInstance();
    // The failed start has already been torn down here, so Finish must not call ExitInstance
    // again.
    finished_ = true;
  }
  return ok;
}

void CorvaneHarness::Finish() {
  if (finished_) return;
  finished_ = true;
  if (CWnd* frame = theApp.m_pMainWnd) {
    // The handle is copied first because closing may delete the frame; the wait then tests only
    // the handle, for at most 5 seconds.
    const HWND h = frame->GetSafeHwnd();
    SendMessage(h, WM_CLOSE);
    PumpUntil([h] { return !IsWindow(h); }, 5000);
  }
  PumpFor(0);
  theApp.ExitInstance();
  CurrentPlayMode = OutputModeTable[0];
}

HWND CorvaneHarness::FrameHandle() const { return Frame() ? Frame()->GetSafeHwnd() : nullptr; }

void CorvaneHarness::Command(UINT id) const {
  ChooseCommand(Frame() ? Frame()->GetWidget() : nullptr, FrameHandle(), id);
}

CorvaneHarness::State CorvaneHarness::Query(UINT id) const {
  const CommandState s = QueryCommand(FrameHandle(), id);
  return {s.handled, s.enabled, s.checked};
}

bool CorvaneHarness::PumpUntil(const std::function<bool()>& condition, int milliseconds) {
  // The leading :: picks the free function; without it this member would call itself forever.
  return ::PumpUntil(condition, milliseconds);
}

void CorvaneHarness::PumpFor(int milliseconds) {
  // The condition is never true, so the pump runs until its time is up.
  PumpUntil([] { return false; }, milliseconds);
}

// Matches top-level menus by the start of their text and goes on to the next match if the id isn't
// found. Returns null without a menu bar or a matching item.
QAction* MenuBarItem(CMainFrame& f, const QString& popup, UINT id, QMenu** owner) {
  auto* bar = f.GetWidget()->findChild<QMenuBar*>();
  if (!bar) return nullptr;
  for (QAction* top : bar->actions())
    if (top->menu() && top->text().startsWith(popup))
      if (QAction* found = MenuItemIn(top->menu(), id, owner)) return found;
  return nullptr;
}

void OpenAndClose(QMenu* menu) {
  // popup returns at once, unlike exec, so events must be pumped before the menu is hidden.
  menu->popup(QPoint(0, 0));
  CorvaneHarness::PumpFor(20);
  menu->hide();
}

void ExpectMatchesReference(const QImage& picture, const std::string& name, const char* testName) {
  EXPECT_TRUE(
      MatchesReference(picture, "programs/corvane/tests/" + name + ".png", kPictureTolerance, testName));
}

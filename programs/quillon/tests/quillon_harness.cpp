/*
 * Runs a whole Quillon inside a test process and takes it down again. The constructor prepares the
 * application, its resources and a configuration file in a scratch folder. Start then resets the
 * program's global state before it creates the window and the engine, and tests drive the result
 * through commands and message pumping. Finish undoes a start, after which Start may be called
 * again.
 */
#include "programs/quillon/tests/quillon_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/tests/helpers/midi_builder.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"

namespace quillon {
const ResourceTable& Resources();
}

std::string WriteSong(const ScratchFolder& folder, const std::string& name, int seconds) {
  smf::MidiBuilder b(0, 480);
  smf::MidiTrack& t = b.AddTrack();
  t.Tempo(0, 500000).ProgramChange(0, 0, 0);
  for (int beat = 0; beat < seconds * 2; ++beat) {
    t.NoteOn(0, 0, 60, 110).NoteOn(0, 0, 64, 110).NoteOn(0, 9, 36, 120);
    t.NoteOff(200, 0, 60).NoteOff(0, 0, 64).NoteOff(0, 9, 36).Controller(40, 0, 7, 110);
  }
  const std::string path = folder / name;
  b.WriteFile(path);
  return path;
}

QuillonHarness::QuillonHarness() {
  // Static, so that the argument strings outlive this constructor.
  static char arg0[] = "quillon_test";
  static char* argv[] = {arg0, nullptr};
  AfxInitApplication(1, argv);
  RegisterResources(&quillon::Resources());
  folder_.Write("Quillon.cfg", ReadWholeFile(std::string(VELMO_SOURCE_DIR) + "/examples/Sonvel.cfg"));
}

QuillonHarness::~QuillonHarness() { Finish(); }

void QuillonHarness::SetIni(const char* section, const char* key, const char* value) const {
  WritePrivateProfileStringA(section, key, value, (folder_ / "Quillon.ini").c_str());
}

std::string QuillonHarness::Ini(const char* section, const char* key) const {
  char buffer[1024];
  // The default text makes an absent key differ from an empty value.
  GetPrivateProfileStringA(section, key, "<missing>", buffer, sizeof buffer,
                           (folder_ / "Quillon.ini").c_str());
  return buffer;
}

bool QuillonHarness::Start(const std::vector<std::string>& files) {
  using namespace quillon;
  // Engine and Ui are globals shared by the tests of one process, so both are reset before the new
  // paths are set.
  InitEngineDefaults();
  Ui = UiState{};
  Ui.programFolder = folder_.path();
  Ui.iniPath = folder_ / "Quillon.ini";
  if (!CreateMainWindow()) return false;
  // Set before the engine starts, so that Finish also cleans up after a failed StartEngine.
  running_ = true;
  CWnd::FromHandle(Ui.mainWindow)->ShowWindow(SW_SHOW);
  return StartEngine(files);
}

void QuillonHarness::Finish() {
  if (!running_) return;
  // Cleared first, so a second call, such as the destructor's, returns at once.
  running_ = false;
  quillon::ShutDown();
  PumpFor(20);
}

void QuillonHarness::Command(UINT id) const {
  ::SendMessage(quillon::Ui.mainWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

bool QuillonHarness::PumpUntil(const std::function<bool()>& condition, int milliseconds) {
  // The leading colons pick the shared helper; without them the function would call itself.
  return ::PumpUntil(condition, milliseconds);
}

void QuillonHarness::PumpFor(int milliseconds) {
  // The condition never holds, so the full time is spent handling messages.
  PumpUntil([] { return false; }, milliseconds);
}

void ExpectMatchesReference(const QImage& picture, const std::string& name, int tolerance) {
  EXPECT_TRUE(MatchesReference(picture, "programs/quillon/tests/" + name + ".png", tolerance, "quillon_"));
}

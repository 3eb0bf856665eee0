// Runs the real player in a test: a scratch program folder with the instrument configuration
// and its own ini file, songs written for the test, the framework's hooks answering boxes,
// file dialogs and the shell, and start-up and shut-down of the one application object.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/ui/ui.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/CMainFrame.h"
#include "programs/common/tests/helpers/ui_hooks.h"

// A Standard MIDI File of about the given length with a title meta event.
std::string SongBytes(double seconds, const std::string& title = "");

class QImage;
class QAction;
class QMenu;
class QString;

// The item of the frame's real menu bar under the popup whose title begins with `popup`, also
// inside its submenus (the menu that holds it in *owner); null when there is none.
QAction* MenuBarItem(CMainFrame& frame, const QString& popup, UINT id, QMenu** owner = nullptr);
// Opens the popup as a click on its title does, so that it asks its items' states.
void OpenAndClose(QMenu* menu);

// Compares the picture whole with programs/corvane/tests/<name>.png: every pixel's red, green and blue
// within kPictureTolerance of the reference. VELMO_UPDATE_REFERENCE=1 writes the picture as
// the new reference (the failure message names the command).
constexpr int kPictureTolerance = 24;
void ExpectMatchesReference(const QImage& picture, const std::string& name, const char* testName);

class CorvaneHarness : public UiHookAnswers {
 public:
  CorvaneHarness();
  ~CorvaneHarness();

  const ScratchFolder& folder() const { return folder_; }
  // Writes ini keys before the start.
  void SetIni(const char* section, const char* key, const char* value) const;
  std::string Ini(const char* section, const char* key, const char* missing = "<missing>") const;
  std::string WriteSong(const std::string& name, double seconds, const std::string& title = "") const;

  // InitInstance with these arguments (after the program name); false when it refused.
  bool Start(const std::vector<std::string>& args = {});
  // Closes the main window and runs ExitInstance, as the message loop's end does.
  void Finish();
  CMainFrame* Frame() const { return theApp.MainFrame(); }
  HWND FrameHandle() const;

  // Chooses the command as a user does: its item of the real menu bar where it has one,
  // else the message its toolbar button or key sends.
  void Command(UINT id) const;
  // The command's state as a menu asks it before opening: handled, enabled, checked.
  struct State {
    bool handled, enabled, checked;
  };
  State Query(UINT id) const;

  // Runs the message loop until the condition holds; false on time-out.
  static bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 5000);
  static void PumpFor(int milliseconds);

 private:
  ScratchFolder folder_;
  std::string savedDirectory_;
  bool finished_ = true;
};

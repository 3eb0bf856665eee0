// Quillon, the small player: a plain-window program over the 16-channel engine. Its
// windows, state and commands live in this one global scope, on the user-interface thread;
// the player thread is reached only through SynthEngine::Command.
#pragma once
#include <string>

#include "engine/core/synth_engine.h"
#include "platform/ui/ui.h"

namespace quillon {

struct UiState {
  HWND mainWindow = nullptr;
  CToolBar* toolbar = nullptr;
  HWND toolbarWindow = nullptr;  // its messages go through ToolbarSubclassProc first
  HWND panel = nullptr;
  int pauseFlag = 0;
  bool timerRunning = false;
  bool hold = false;  // left button down on the toolbar
  int intro = 0;      // Movement "Intoro"
  int introSkipAt = 0;
  int advancedMenu = 0;
  int highPriority = 1;
  int saveMovement = 1;
  uint32_t startPriorityClass = 0;
  bool playShowsPause = false;
  bool idleMark = false;
  bool runningAtLastTick = false;
  std::string programFolder, iniPath;
};
extern UiState Ui;

// The pages of the help and add-on commands (settings "HelpPage" and "AddOnPage" of
// section "Quillon"): by default the program's own, in the "helpquillon" folder beside it.
extern const char* const kDefaultHelpPage;
extern const char* const kDefaultAddOnPage;
std::string DefaultPage(const char* page);

int QuillonWinMain(int argc, char** argv);
HWND CreateMainWindow();
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void MainTimerTick();
LRESULT ToolbarSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void StopAndWait();
// Plays the current song again from the given second, after a StopAndWait that only made
// way for a change of settings; a paused song stays paused.
void ResumeAt(int second);
int MessageLoop();
// Start-up after the window (engine, settings, the first play) and shut-down, as
// QuillonWinMain runs them; tests drive them directly.
bool StartEngine(const std::vector<std::string>& files);
void ShutDown();
void RefreshTitle();

// Panel.
HWND CreatePanel(HWND parent, int top);
INT_PTR PanelDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void SetVolume(int percent);
void RefreshPanel();
void RedrawPanel();
LRESULT MeterWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void DestroyPanel();

// Dialogs.
struct DialogObject;
struct DialogOps {
  BOOL (*init)(DialogObject* self);
  void (*command)(DialogObject* self, UINT id);
  void (*timer)(DialogObject* self, UINT id);
};
struct DialogObject {
  const DialogOps* ops;
  HWND window = nullptr;
};
extern const DialogOps kDefaultDialogOps;
BOOL DefaultDialogInit(DialogObject* self);
void DefaultDialogCommand(DialogObject* self, UINT id);
void DefaultDialogTimer(DialogObject* self, UINT id);
INT_PTR DialogObjectProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ShowDialogObject(DialogObject* object, UINT templateId);

void OpenFilesDialog();
// The files of the folder that match the pattern of the chosen file type, as quoted names
// each followed by a blank, as many as fit the buffer.
std::string OpenAllNames(const std::string& fileTypeText, const std::string& filter,
                         const std::string& folder, size_t bufferBytes);
// "全て開く" in the open dialog's child (its window): those names go into the name box and OK
// is pressed, which opens them all.
void OpenAllHook(HWND child);
// The hook of the open dialog's child: its button's command.
UINT_PTR OpenDialogHookProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
// Splits an open dialog's result: one full path, or a folder followed by names.
std::vector<std::string> SplitOpenResult(const std::vector<std::string>& parts);
void ShowVersionDialog();
void ShowChannelDialog();
void ShowSoundTest();
void ShowCurrentTones();
void ShowFileInfo();
std::string CurrentTonesText();
void TestNote(int channel, int bankValue, int programValue, int key, int durationMs);
// One poll of the PC keyboard with the key state given by the caller's function.
void PlayKeyboard(int channel, int bankValue, int programValue, int baseKey);
// The keyboard state PlayKeyboard reads (tests replace it).
using KeyStateReader = bool (*)(UINT virtualKey);
void SetKeyStateReader(KeyStateReader reader);

// Settings.
void OpenSettingsSheet();

}  // namespace quillon

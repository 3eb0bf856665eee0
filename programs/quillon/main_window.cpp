// Quillon's start, end and main window: menu, accelerator and toolbar commands, the 50 ms
// timer (hold-to-seek, intro mode, panel refresh), and the stop that waits for the player.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/files/play_list_file.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "platform/base/base.h"
#include "platform/kernel/process_priority.h"
#include "platform/shell/shell.h"
#include "programs/common/engine_window_sink.h"
#include "programs/quillon/quillon.h"
#include "programs/quillon/resources/quillon_ids.h"

namespace quillon {

const ResourceTable& Resources();

UiState Ui;
const char* const kDefaultHelpPage = "index.htm";
const char* const kDefaultAddOnPage = "addons.htm";

// Needs Ui.programFolder, which QuillonWinMain sets before the window exists.
std::string DefaultPage(const char* page) { return Ui.programFolder + "/helpquillon/" + page; }

namespace {

// Positions counted from 0 as SlotUnderCursor returns them. They must follow the order of the
// toolbar resource, or holding a button would seek wrongly or not at all.
constexpr int kToolbarSlotRewind = 3, kToolbarSlotForward = 7;
constexpr int kPauseImage = 9, kPlayImage = 3;
// Static because StartEngine hands its address out and it stays registered until the end of
// ShutDown.
EngineWindowSink sink;

// Used throughout as the test for a running player thread; the answer can change between two
// calls, as a song may end by itself.
bool Running() { return Engine.Command(1); }

// An entry in the ini file wins over the fallback; the result is cut to what the buffer holds,
// 1023 bytes and the zero.
std::string IniString(const char* key, const char* fallback) {
  char buffer[1024];
  GetPrivateProfileStringA("Quillon", key, fallback, buffer, sizeof buffer, Ui.iniPath.c_str());
  return buffer;
}

void OpenWebPage(const char* key, const char* fallback) {
  const std::string page = IniString(key, DefaultPage(fallback).c_str());
  // ShellExecute reports success with a value above 32.
  if (ShellExecute(Ui.mainWindow, "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL) <= 32)
    MessageBox(Ui.mainWindow, "ブラウザの表示に失敗しました", "Quillon", MB_OK | MB_ICONWARNING);
}

// Ui.playShowsPause records which picture is shown, and StopAndWait waits for it to turn false. It
// is therefore changed only after the button really was.
void ShowPlayImage(bool pause) {
  if (!Ui.toolbar || Ui.playShowsPause == pause) return;
  const int index = Ui.toolbar->CommandToIndex(ID_PLAY);
  if (index < 0) return;
  UINT id, style;
  int image;
  // Id and style are read first and written back unchanged, so only the picture is replaced.
  Ui.toolbar->GetButtonInfo(index, &id, &style, &image);
  Ui.toolbar->SetButtonInfo(index, id, style, pause ? kPauseImage : kPlayImage);
  Ui.playShowsPause = pause;
}

void StartTimer() {
  // The flag keeps a second start from setting the timer again. MainTimerTick clears it when it
  // stops the timer.
  if (Ui.timerRunning) return;
  if (CWnd* w = CWnd::FromHandle(Ui.mainWindow)) w->SetTimer(kMainTimer, 50);
  Ui.timerRunning = true;
}

// StopAndWait disables this button while it waits, so the button also tells whether a stop is
// under way. Without a toolbar the answer is false and nothing is started.
bool StopEnabled() { return Ui.toolbar && Ui.toolbar->IsButtonEnabled(ID_STOP); }

void OnPlay() {
  bool started = false;
  // The stop test matters because StopAndWait serves messages: a Play command arriving during the
  // wait must not start a new thread.
  if (!Running() && StopEnabled() && Engine.PlayList.list.count > 0) {
    StartTimer();
    Engine.Command(2);
    started = true;
  }
  if (Ui.pauseFlag) {
    // A thread just started begins paused; a paused song resumes.
    Ui.pauseFlag = started ? 1 : 0;
    Engine.Command(CmdPause, Ui.pauseFlag);
  }
  // Asks MessageLoop to bring the pause button in line with the flag.
  Ui.idleMark = true;
}

void OnStep(int code) {
  if (!Engine.Command(code)) {
    RefreshTitle();
    RedrawPanel();
  }
}

// The old list is dropped in every case; with no files, or when the new size cannot be set, it
// stays empty. The callers see to it that no player is using it.
void SetPlayList(const std::vector<std::string>& files) {
  Engine.PlayList.Clear();
  if (files.empty() || !Engine.PlayList.Reset(int(files.size()))) return;
  for (size_t i = 0; i < files.size(); ++i) Engine.PlayList.list.SetAt(int(i), files[i].c_str());
  Engine.PlayList.current = 0;
}

template <typename T>
void ToggleInt(T& value) {
  // Any nonzero value counts as on, so both 1 and 2 turn to 0, and 0 turns to 1.
  value = value ? 0 : 1;
}

void OnCommand(UINT id) {
  switch (id) {
    case ID_OPEN:
      OpenFilesDialog();
      break;
    case ID_EXIT:
      // Destroying the window posts the quit message, which ends the loop; the actual clean-up is
      // in ShutDown.
      if (CWnd* w = CWnd::FromHandle(Ui.mainWindow)) w->DestroyWindow();
      break;
    case ID_SETTINGS:
      OpenSettingsSheet();
      break;
    case ID_CHANNELS:
      ShowChannelDialog();
      break;
    case ID_VOLUME_200:
      SetVolume(200);
      break;
    case ID_VOLUME_100:
      SetVolume(100);
      break;
    case ID_VOLUME_75:
      SetVolume(75);
      break;
    case ID_VOLUME_50:
      SetVolume(50);
      break;
    case ID_VOLUME_25:
      SetVolume(25);
      break;
    case ID_REVERB:
      ToggleInt(Engine.Params.Reverb);
      break;
    case ID_CHORUS:
      ToggleInt(Engine.Params.Chorus);
      break;
    case ID_DRUM_POWER:
      ToggleInt(Engine.Params.DrumPower);
      break;
    case ID_PREVIOUS:
      OnStep(CmdPrevious);
      break;
    case ID_NEXT:
      OnStep(CmdNext);
      break;
    case ID_PLAY:
      OnPlay();
      break;
    case ID_PAUSE:
      // The flag flips even with no song running. It is kept, and the next Play then starts
      // paused.
      Ui.pauseFlag = !Ui.pauseFlag;
      Engine.Command(CmdPause, Ui.pauseFlag);
      Ui.idleMark = true;
      break;
    case ID_STOP:
      StopAndWait();
      break;
    case ID_REPEAT:
      ToggleInt(Engine.Repeat);
      break;
    case ID_RANDOM:
      Engine.Random = Engine.Random ? 0 : 1;
      break;
    case ID_INTRO:
      ToggleInt(Ui.intro);
      break;
    case ID_SOUND_TEST:
      // The player is stopped first because the sound test runs the engine in its real-time mode.
      StopAndWait();
      ShowSoundTest();
      break;
    case ID_TONES:
      ShowCurrentTones();
      break;
    case ID_FILE_INFO:
      ShowFileInfo();
      break;
    case ID_HELP:
      OpenWebPage("HelpPage", kDefaultHelpPage);
      break;
    case ID_ADDONS:
      OpenWebPage("AddOnPage", kDefaultAddOnPage);
      break;
    case ID_ABOUT:
      ShowVersionDialog();
      break;
    default:
      break;
  }
}

// The marks are worked out each time a menu opens, so the commands only change the values and need
// not touch the menu.
void OnInitMenu(HWND hwnd) {
  const struct {
    UINT id;
    int volume;
  } volumes[] = {
      {ID_VOLUME_200, 200}, {ID_VOLUME_100, 100}, {ID_VOLUME_75, 75}, {ID_VOLUME_50, 50}, {ID_VOLUME_25, 25}};
  // Only an exact match is marked: after the arrow keys have moved the volume to 101, none of the
  // five has a check.
  for (const auto& v : volumes)
    CheckMenuItem(hwnd, v.id, Engine.State.Amplification == v.volume ? MF_CHECKED : MF_UNCHECKED);
  auto mark = [hwnd](UINT id, bool on) { CheckMenuItem(hwnd, id, on ? MF_CHECKED : MF_UNCHECKED); };
  mark(ID_REVERB, Engine.Params.Reverb);
  mark(ID_CHORUS, Engine.Params.Chorus);
  mark(ID_DRUM_POWER, Engine.Params.DrumPower);
  mark(ID_PAUSE, Ui.pauseFlag);
  mark(ID_REPEAT, Engine.Repeat);
  mark(ID_RANDOM, Engine.Random.load());
  mark(ID_INTRO, Ui.intro);
}

std::vector<std::string> DroppedFiles(HDROP drop) {
  std::vector<std::string> files;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < n; ++i) {
    const UINT length = DragQueryFile(drop, i, nullptr, 0);
    // The length does not count the closing zero, so one byte more is given and cut off again
    // afterwards: a 5-byte name is read into 6 bytes and resized to 5.
    std::string name(length + 1, '\0');
    DragQueryFile(drop, i, name.data(), length + 1);
    name.resize(length);
    files.push_back(name);
  }
  // Releases the drop handle, so it has to follow the last query.
  DragFinish(drop);
  return files;
}

// The toolbar slot under the cursor, -1 none.
int SlotUnderCursor() {
  if (!Ui.toolbar) return -1;
  CPoint p = GetCursorPos();
  // GetItemRect works in the toolbar's client coordinates, so the screen position must be
  // converted before the comparison.
  Ui.toolbar->ScreenToClient(&p);
  for (int i = 0; i < Ui.toolbar->GetCount(); ++i) {
    CRect r;
    Ui.toolbar->GetItemRect(i, &r);
    if (r.PtInRect(p)) return i;
  }
  return -1;
}

}  // namespace

void RefreshTitle() { Engine.UpdateTitle(); }

// Builds the window in steps that depend on each other: frame, menu, toolbar, then the panel below
// it, and at last the frame's final size. Ui.iniPath must be set before. Returns null when the
// frame or the toolbar cannot be made.
HWND CreateMainWindow() {
  Ui.advancedMenu = int(GetPrivateProfileIntA("Quillon", "AdvancedMenu", 0, Ui.iniPath.c_str()));
  RegisterPlainWindowClass({"Quillon", &MainWndProc, IDR_MAIN});
  const CRect desktop = DesktopWorkArea();
  const int w = 291, h = 159;
  // Centres the window in the work area: with a width of 1920 from 0, left is 814 and right 1105,
  // which is 291 apart. The size is provisional; left and top are kept when the frame is fitted to
  // the panel.
  const CRect rect(desktop.left + (desktop.Width() - w) / 2, desktop.top + (desktop.Height() - h) / 2,
                   desktop.left + (desktop.Width() + w) / 2, desktop.top + (desktop.Height() + h) / 2);
  const HWND hwnd = CreatePlainWindow(WS_EX_ACCEPTFILES, "Quillon", "Quillon",
                                      WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, rect, nullptr, 0);
  if (!hwnd) return nullptr;
  Ui.mainWindow = hwnd;
  auto* frame = static_cast<CFrameWnd*>(CWnd::FromHandle(hwnd));
  if (!Ui.advancedMenu) {
    if (CMenu* menu = GetMenu(hwnd)) {
      // The short menu loses its third top-level entry, counted from 0, and the drum power
      // command.
      menu->DeleteMenu(2, MF_BYPOSITION);
      menu->DeleteMenu(ID_DRUM_POWER, MF_BYCOMMAND);
    }
    DrawMenuBar(hwnd);
  }
  // Ui owns the toolbar from here on; ShutDown deletes it.
  Ui.toolbar = new CToolBar;
  Ui.toolbar->SetThemeEnabled(false);
  if (!Ui.toolbar->CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
      !Ui.toolbar->LoadToolBar(IDB_TOOLBAR)) {
    frame->DestroyWindow();
    return nullptr;
  }
  Ui.toolbar->SetSizes(CSize(28, 23), CSize(16, 15));
  Ui.playShowsPause = false;
  Ui.toolbarWindow = Ui.toolbar->GetSafeHwnd();
  // The handle is kept in Ui as well, so that ShutDown can put the old window procedure back.
  SubclassWindowProc(Ui.toolbarWindow, &ToolbarSubclassProc);
  frame->RecalcLayout();
  const int top = Ui.toolbar->CalcFixedLayout(false, true).cy;
  Ui.panel = CreatePanel(hwnd, top);
  if (CWnd* panel = CWnd::FromHandle(Ui.panel)) {
    CRect pr;
    panel->GetClientRect(&pr);
    // The client area has to hold the toolbar's height plus the panel. CalcWindowRect then adds
    // caption, menu and borders to get the outer size.
    CRect client(0, 0, pr.Width(), top + pr.Height());
    frame->CalcWindowRect(&client);
    frame->MoveWindow(rect.left, rect.top, client.Width(), client.Height());
    frame->RecalcLayout();
    // The toolbar spans the panel's width above it, whatever size the frame had meanwhile.
    Ui.toolbar->MoveWindow(0, 0, pr.Width(), top);
  }
  // The engine has no ini path yet: it is initialised after the window.
  Ui.intro = int(GetPrivateProfileIntA("Movement", "Intoro", 0, Ui.iniPath.c_str()));
  // Section and key names must match those ShutDown and the engine's movement settings write,
  // spelling included. A missing key means high priority on and settings saved.
  Ui.highPriority = int(GetPrivateProfileIntA("Movement", "HighPriority", 1, Ui.iniPath.c_str()));
  Ui.saveMovement = int(GetPrivateProfileIntA("Environment", "SaveMovement", 1, Ui.iniPath.c_str()));
  return hwnd;
}

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(CommandId(wParam));
      return 1;
    case WM_INITMENU:
      OnInitMenu(hwnd);
      return 0;
    case WM_KEYDOWN:
      // The arrow keys move the volume by 1 and stop at 500 and 0.
      if (wParam == VK_UP && Engine.State.Amplification < 500) SetVolume(Engine.State.Amplification + 1);
      if (wParam == VK_DOWN && Engine.State.Amplification > 0) SetVolume(Engine.State.Amplification - 1);
      return 0;
    case WM_DROPFILES: {
      // The names are copied out before the stop, which serves messages while it waits; the list
      // is replaced only after it.
      const std::vector<std::string> files = DroppedFiles(reinterpret_cast<HDROP>(wParam));
      StopAndWait();
      if (CWnd* w = CWnd::FromHandle(hwnd)) w->SetForegroundWindow();
      SetPlayList(files);
      RefreshTitle();
      RedrawPanel();
      return 0;
    }
    case WM_TIMER:
      if (wParam == kMainTimer) MainTimerTick();
      return 0;
    case WM_DESTROY:
      // The handle test keeps the destruction of some other window of this class from ending the
      // program.
      if (hwnd == Ui.mainWindow) PostQuitMessage(0);
      return DefWindowProc(hwnd, message, wParam, lParam);
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

void MainTimerTick() {
  // At 50 ms a tick, a held button moves the song by up to twenty one-second steps each second.
  // The slot is looked up at every tick, so moving off the button pauses the seeking and moving
  // back resumes it.
  if (Ui.hold) {
    const int slot = SlotUnderCursor();
    if (slot == kToolbarSlotForward) Engine.Command(CmdForward1s);
    if (slot == kToolbarSlotRewind) Engine.Command(CmdBack1s);
  }
  if (Ui.intro) {
    const int position = Engine.PositionSeconds;
    // Ui.introSkipAt keeps one song from being skipped twice. At second 5 the next song is asked
    // for and 5 is stored; further ticks at 5 do nothing. When the new song shows 0, which is
    // below 5, the mark is cleared and the next skip comes at its second 5.
    if (position < Ui.introSkipAt) Ui.introSkipAt = 0;
    if (position > 4 && Ui.introSkipAt == 0) {
      if (!Engine.Command(CmdNext)) RefreshTitle();
      RedrawPanel();
      Ui.introSkipAt = position;
    }
  }
  RefreshPanel();
  const bool running = Running();
  // The second test catches a picture that is out of step although the running state looks
  // unchanged since the last tick.
  if (running != Ui.runningAtLastTick || Ui.playShowsPause != running) {
    ShowPlayImage(running);
    Ui.runningAtLastTick = running;
    // The tick that puts the play picture back also stops the timer; OnPlay or StartEngine starts
    // it again with the next song.
    if (!running) {
      if (CWnd* w = CWnd::FromHandle(Ui.mainWindow)) w->KillTimer(kMainTimer);
      Ui.timerRunning = false;
    }
  }
}

LRESULT ToolbarSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      // Set for a press anywhere on the toolbar; MainTimerTick decides by the slot whether it
      // means seeking. The message still goes on to the toolbar, so its buttons work as usual.
      Ui.hold = true;
      break;
    case WM_LBUTTONUP:
      Ui.hold = false;
      break;
    case WM_DESTROY:
      // A toolbar destroyed with the button down gets no release, so the hold is ended here.
      Ui.hold = false;
      break;
    case WM_PAINT: {
      // The toolbar paints first, as it would otherwise cover the line.
      const LRESULT r = CallPreviousWindowProc(hwnd, message, wParam, lParam);
      // A line in the shadow colour along the top parts the toolbar from the menu bar.
      if (CWnd* w = CWnd::FromHandle(hwnd)) {
        CPaintDC dc(w);
        CRect client;
        w->GetClientRect(&client);
        dc.FillSolidRect(0, 0, client.Width(), 1, GetSysColor(COLOR_BTNSHADOW));
      }
      return r;
    }
    default:
      break;
  }
  return CallPreviousWindowProc(hwnd, message, wParam, lParam);
}

// Returns at once when nothing plays. Otherwise it serves messages while waiting, so callers must
// expect other commands to run before it returns.
void StopAndWait() {
  if (!Running()) return;
  // A paused player is let go first; the flag stays, so the next Play starts paused.
  if (Ui.pauseFlag) Engine.Command(CmdPause, 0);
  // Disabled for the length of the wait: StopEnabled then answers false and OnPlay starts nothing
  // in between.
  if (Ui.toolbar) Ui.toolbar->EnableButton(ID_STOP, false);
  Engine.Command(CmdStop);
  // The play button shows its own picture again at the timer's next tick.
  while (Running() || (Ui.timerRunning && Ui.playShowsPause)) {
    // A false answer means the program is quitting, so the wait is given up. The picture is waited
    // for only while the timer runs, since without ticks it would not change.
    if (!PumpMessage()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Ui.toolbar) Ui.toolbar->EnableButton(ID_STOP, true);
}

void ResumeAt(int second) {
  if (Running() || Engine.PlayList.list.count == 0) return;
  const int paused = Ui.pauseFlag;
  // The song must run freely to take the seek, so the pause is lifted for the start and set again
  // at the end.
  Ui.pauseFlag = 0;
  OnPlay();
  if (!Running()) return;
  if (second > 0) {
    Engine.Command(CmdSeekTo, second);
    // One command at a time: the pause must not overwrite the seek before the player took it.
    for (int i = 0; i < 200 && Engine.Mailbox.load() != 0 && Running(); ++i) {
      // At 10 ms a round the 200 rounds give the player about two seconds; after that the pause is
      // sent anyway.
      PumpMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (paused) {
    Ui.pauseFlag = 1;
    Engine.Command(CmdPause, 1);
  }
}

// Handles one message and returns 0 once the program is to quit, 1 otherwise. The pause button is
// updated before the message, from the mark left by the pass before.
int MessageLoop() {
  if (Ui.idleMark && Ui.toolbar) {
    const int index = Ui.toolbar->CommandToIndex(ID_PAUSE);
    if (index >= 0) {
      UINT id, style;
      int image;
      Ui.toolbar->GetButtonInfo(index, &id, &style, &image);
      // Only the checked bit is changed; the other style bits stay as the button reports them.
      style = Ui.pauseFlag ? (style | TBBS_CHECKED) : (style & ~TBBS_CHECKED);
      Ui.toolbar->SetButtonInfo(index, id, style, image);
      Ui.toolbar->Invalidate();
    }
    Ui.idleMark = false;
  }
  if (!PumpMessage()) return 0;
  Ui.idleMark = true;
  return 1;
}

bool StartEngine(const std::vector<std::string>& files) {
  // The sink and the waiting functions are in place before Init, so that they are there for
  // whatever the engine sends from its start on.
  SetMessageSink(&sink);
  SetCommandWaits({&WaitServingSentMessages, &WaitThreadServingSentMessages});
  SetSentMessagePump(&ServeSentMessages);
  // The engine looks for relative names in the program folder: a name given on the command
  // line is taken from the folder the user started us in.
  std::vector<std::string> named;
  // A play list stands for its songs, as when it is opened.
  for (const std::string& f : files)
    for (std::string& song : SongsNamedBy(FullPathOf(f))) named.push_back(std::move(song));
  SetPlayList(named);
  // On failure the caller skips the message loop but still runs ShutDown.
  if (!Engine.Init(Ui.mainWindow, Ui.programFolder.c_str(), Ui.iniPath.c_str())) return false;
  // Must follow Init, which gives the engine its ini path. The loaded volume is then set through
  // SetVolume like one chosen in the menu.
  Engine.LoadMovementSettings();
  SetVolume(Engine.State.Amplification);
  // Remembered before it is raised, so that ShutDown can restore the class the program was started
  // with.
  Ui.startPriorityClass = GetPriorityClass();
  if (Ui.highPriority) SetPriorityClass(HIGH_PRIORITY_CLASS);
  RefreshTitle();
  RedrawPanel();
  // Playing starts by itself only when names were given at the start and at least one song came of
  // them.
  if (!files.empty() && StopEnabled() && Engine.PlayList.list.count > 0) {
    StartTimer();
    Engine.Command(2);
    if (Ui.pauseFlag) Engine.Command(CmdPause, 1);
  }
  return true;
}

void ShutDown() {
  // Written even when saving is off; otherwise switching it off would itself be forgotten. The
  // other settings are kept only when it is on.
  WritePrivateProfileStringA("Environment", "SaveMovement", Ui.saveMovement ? "1" : "0", Ui.iniPath.c_str());
  if (Ui.saveMovement) {
    Engine.SaveMovementSettings();
    Engine.WriteMovementInt("Intoro", Ui.intro);
    Engine.WriteMovementInt("HighPriority", Ui.highPriority);
  }
  DestroyPanel();
  if (Ui.toolbar) {
    // The old procedure goes back before the window is destroyed and its object deleted. The
    // window may already be gone with the main window, hence the handle test.
    RestoreWindowProc(Ui.toolbarWindow);
    if (Ui.toolbar->GetSafeHwnd()) Ui.toolbar->DestroyWindow();
    Ui.toolbarWindow = nullptr;
    delete Ui.toolbar;
    Ui.toolbar = nullptr;
  }
  SetPriorityClass(Ui.startPriorityClass);
  if (Running()) {
    // As in StopAndWait, a paused player is let go so that it can act on the stop. Nothing is
    // waited for at this point.
    if (Ui.pauseFlag) Engine.Command(CmdPause, 0);
    Engine.Command(CmdStop);
  }
  // After an ordinary exit the window no longer exists and this finds nothing; after a failed
  // engine start it is still there.
  if (CWnd* w = CWnd::FromHandle(Ui.mainWindow)) w->DestroyWindow();
  Ui.mainWindow = nullptr;
  Engine.Free();
  // Comes last, so that messages sent while the engine is being freed still find the sink.
  SetMessageSink(nullptr);
}

int QuillonWinMain(int argc, char** argv) {
  AfxInitApplication(argc, argv);
  RegisterResources(&Resources());
  // A fixed ini name, whatever the executable is called.
  Ui.programFolder = ProgramFolder();
  // Both paths are needed by CreateMainWindow, which reads its first settings from the ini file,
  // so they are set before it.
  Ui.iniPath = IniPathFor("Quillon", Ui.programFolder);
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  if (!CreateMainWindow()) return 1;
  if (CWnd* w = CWnd::FromHandle(Ui.mainWindow)) {
    w->ShowWindow(SW_SHOW);
    w->DragAcceptFiles(true);
  }
  if (StartEngine(files)) {
    // The loop sleeps until something arrives: input, a timer, or a message of the player.
    do QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    while (MessageLoop());
  }
  ShutDown();
  return 0;
}

}  // namespace quillon

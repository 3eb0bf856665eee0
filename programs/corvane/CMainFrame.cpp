/*
 * Builds the main window's bars, restores its placement and settings, and drives the display from
 * two timers until the window is destroyed. Creation loads the palette first, then makes the bars
 * and their pictures, and reads the settings after the placement. The panel timer is started on
 * request and ends itself once no player thread exists; the title timer runs until destruction and
 * keeps the play-list selection on the current song. Closing saves what depends on the child
 * windows, and destruction stops playback, writes the remaining settings and reports the first
 * write that failed.
 */
#include "programs/corvane/CMainFrame.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "platform/shell/shell.h"
#include "programs/common/palette_bitmaps.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

namespace {

constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP;

// The ini file's sections and the keys the frame reads and writes outside its settings table.
constexpr const char* kMovement = "Movement";
constexpr const char* kEnvironment = "Environment";
constexpr const char* kDialogSize = "Dialog Size";
constexpr const char* kPlayListShown = "DialogPlayListShow";

// The first write of the settings that failed, told once the window's settings are
// written.
uint32_t settingsWriteError = 0;

// Keeps the first error only, so a later failure does not hide it. GetLastError can be 0 even
// after a failure; ERROR_GEN_FAILURE then takes its place, because 0 in settingsWriteError means
// that nothing failed.
void Written(bool ok) {
  if (!ok && !settingsWriteError) settingsWriteError = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
}

void ReportSettingsWriteFailure() {
  if (!settingsWriteError) return;
  char text[PATH_MAX + 96];
  std::snprintf(text, sizeof text, "%s 設定の保存に失敗しました : %u", theApp.m_pszProfileName.c_str(),
                unsigned(settingsWriteError));
  // Cleared before the box opens, since its modal loop can dispatch further messages while it
  // waits.
  settingsWriteError = 0;
  AfxMessageBox(text);
}

}  // namespace

CMainFrame::CMainFrame() : CShellFrame(m_doc), m_doc(this) {}

LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_ENDSESSION:
      CFrameWnd::HandleMessage(message, wParam, lParam);
      // A nonzero wParam means the session is really ending. The process may be ended once this
      // message has been answered, so the application's exit work runs here and does not wait for
      // a normal close.
      if (wParam && theApp.m_pMainWnd == this) theApp.ExitInstance();
      return 0;
    case WM_DISPLAYCHANGE:
      ReloadBitmaps();
      return 0;
    default:
      break;
  }
  return CShellFrame::HandleMessage(message, wParam, lParam);
}

// ---- creation -----------------------------------------------------------------------------
int CMainFrame::OnCreate() {
  LoadDisplayPalette(&m_palette, IDB_PANEL);
  // The gradients are snapped to the frame palette on displays that use one.
  m_wndToolBar.SetPalette(&m_palette);
  m_wndCommandBar.SetPalette(&m_palette);
  m_wndPanelBar.m_wndBackground.SetPalette(&m_palette);
  if (!CreateBars()) return -1;
  // Trimming looks its items up in the menu and the command bar, so both must exist by now.
  if (theApp.AdvancedMenu == 0) TrimAdvancedItems();
  RestorePlacement();
  ReadSettings();
  // TaskbarIcon holds the user's choice only after ReadSettings, so this test cannot move above
  // it.
  if (theApp.TaskbarIcon) SetTrayIcon(true);
  SetTimer(kTitleTimer, 1000);
  m_timer1001Running = true;
  return 0;
}

bool CMainFrame::CreateBars() {
  if (!CreateMainBars(IDR_MAINFRAME, IDS_TITLE_PANE, ID_PLAYING_PICTURE)) return false;
  if (!m_wndPanelBar.Create(this, IDD_PANELBAR, kBarStyle, ID_PANELBAR)) return false;
  m_wndPanelBar.SetOwnerFrame(this);
  if (!CreateCommandBar(IDR_COMMANDBAR)) return false;

  if (!m_wndPlayListBar.Create(this, IDD_PLAYLISTBAR, WS_CHILD | CBRS_BOTTOM | CBRS_SIZE_DYNAMIC,
                               ID_PLAYLISTBAR))
    return false;
  m_wndPlayListBar.EnableDocking(CBRS_ALIGN_BOTTOM);
  EnableDocking(CBRS_ALIGN_BOTTOM);
  DockControlBar(&m_wndPlayListBar);
  // Shown or not before the placement is restored: the window's height follows it.
  const bool showList = theApp.GetProfileInt(kDialogSize, kPlayListShown, 0) != 0;
  m_wndPlayListBar.ShowWindow(showList ? SW_SHOW : SW_HIDE);
  m_wndPlayListBar.SetWindowText(GetMenu()->GetMenuString(ID_VIEW_PLAYLIST, MF_BYCOMMAND));

  ReloadBitmaps();
  SetUpPanelSliders(m_wndPanelBar, IDC_SEEK_SLIDER, IDC_VOLUME_SLIDER);
  return true;
}

void CMainFrame::TrimAdvancedItems() {
  // Without the advanced menu there is no sound test and no drum power.
  if (CMenu* view = GetMenu()->GetSubMenu(2)) {
    for (int i = 0; i < view->GetMenuItemCount(); ++i)
      if (view->GetMenuItemID(i) == ID_VIEW_PLAYLIST) {
        // The two items after the play-list item go. Deleting one moves the next up, so the same
        // position serves twice: with the play list at 3, the items first at 4 and 5 are removed.
        view->DeleteMenu(UINT(i + 1), MF_BYPOSITION);
        view->DeleteMenu(UINT(i + 1), MF_BYPOSITION);
        break;
      }
  }
  GetMenu()->DeleteMenu(ID_DRUM_POWER, MF_BYCOMMAND);
  const int test = m_wndCommandBar.CommandToIndex(ID_SOUND_TEST);
  if (test >= 0) {
    // The higher index goes first; deleting the button at test would move its neighbour into that
    // place.
    m_wndCommandBar.DeleteButton(test + 1);
    m_wndCommandBar.DeleteButton(test);
  }
  // Looked up after the deletions above, which may have moved this button.
  m_wndCommandBar.DeleteButton(m_wndCommandBar.CommandToIndex(ID_DRUM_POWER));
}

// ---- settings -------------------------------------------------------------------------------
struct CMainFrame::Setting {
  // Settings() fills these fields by position, so their order here and in its table must agree.
  const char* section;
  const char* key;
  int* number;  // a number, or else text of up to textSize bytes (default "")
  char* text;
  size_t textSize;
  int defaultNumber;
};

// The table holds pointers to the live variables: ReadSettings stores through them and
// WriteSettings takes whatever they hold at that moment. A new setting needs only a row here, in a
// section that OnDestroy writes.
std::vector<CMainFrame::Setting> CMainFrame::Settings() {
  return {
      {kMovement, "Intoro", &Intoro, nullptr, 0, 0},
      {kMovement, "PlayAuto", &theApp.PlayAuto, nullptr, 0, 1},
      {kMovement, "HighPriority", &theApp.HighPriority, nullptr, 0, 1},
      {kMovement, "TaskbarIcon", &theApp.TaskbarIcon, nullptr, 0, 1},
      {kMovement, "Instrument", nullptr, Engine.InstrumentFolder, sizeof Engine.InstrumentFolder, 0},
      {kEnvironment, "SaveWindow", &SaveWindow, nullptr, 0, 1},
      {kEnvironment, "SaveMovement", &SaveMovement, nullptr, 0, 1},
  };
}

void CMainFrame::ReadSettings() {
  for (const Setting& s : Settings()) {
    if (s.number) {
      *s.number = int(theApp.GetProfileInt(s.section, s.key, s.defaultNumber));
    } else {
      const std::string value = theApp.GetProfileString(s.section, s.key, "");
      // Text longer than the field is cut, and the terminator is kept.
      std::snprintf(s.text, s.textSize, "%s", value.c_str());
    }
  }
}

void CMainFrame::WriteSettings(const char* section) {
  for (const Setting& s : Settings()) {
    if (std::strcmp(s.section, section) != 0) continue;
    if (s.number)
      Written(theApp.WriteProfileInt(s.section, s.key, *s.number));
    else
      Written(theApp.WriteProfileString(s.section, s.key, s.text));
  }
}

void CMainFrame::ActivateFrame(int command) {
  CFrameWnd::ActivateFrame(command);
  m_doc.RestoreDialogPlacements();
}

int CMainFrame::HeightBelowBars() {
  // A hidden or floating bar takes no room in the frame. Otherwise the bar is asked for its docked
  // horizontal size, with -1 meaning that no length is proposed.
  if (!m_wndPlayListBar.IsVisible() || m_wndPlayListBar.IsFloating()) return 0;
  return m_wndPlayListBar.CalcDynamicLayout(-1, LM_HORZ | LM_HORZDOCK).cy;
}

// ---- closing ------------------------------------------------------------------------------
void CMainFrame::OnClose() {
  if (SaveWindow) {
    // Saved before the close is passed on, while the play-list bar and the dialogs can still be
    // asked for their state.
    Written(theApp.WriteProfileInt(kDialogSize, kPlayListShown, m_wndPlayListBar.IsVisible() ? 1 : 0));
    m_doc.SaveDialogPlacements();
  }
  CFrameWnd::HandleMessage(WM_CLOSE, 0, 0);
}

void CMainFrame::OnDestroy() {
  // Playback stops before the timers, the tray icon and the settings are dealt with, so no player
  // is running while they go.
  theApp.OnStop();
  if (m_timer1001Running) KillTimer(kTitleTimer);
  if (m_timer1000Running) KillTimer(kPanelTimer);
  m_timer1001Running = m_timer1000Running = false;
  if (theApp.TaskbarIcon) SetTrayIcon(false);
  // Written whatever the switches say: this section holds SaveWindow and SaveMovement themselves,
  // and turning one off must be remembered too.
  WriteSettings(kEnvironment);
  if (SaveMovement) {
    // With an empty IniPath the engine's own settings are skipped, but the frame's Movement keys
    // are still written.
    if (Engine.IniPath[0]) Engine.SaveMovementSettings();
    WriteSettings(kMovement);
    Written(theApp.WriteProfileString(kMovement, "FileDirectory", CurrentDirectory().c_str()));
  }
  // Written is passed along so that a failure in there reaches the same report below.
  if (SaveWindow) WriteWindowPlacement(&Written);
  ReportSettingsWriteFailure();
  CFrameWnd::HandleMessage(WM_DESTROY, 0, 0);
}

// ---- palettes and pictures ----------------------------------------------------------------------
void CMainFrame::ReloadBitmaps() {
  CPalette* palette = LoadDisplayPalette(&m_palette, IDB_PANEL);
  CBitmap strip;
  if (LoadPaletteBitmap(palette, IDB_MAINTOOLBAR, &strip) && strip.Image())
    m_wndToolBar.SetBitmap(*strip.Image());
  CPanelBar& panel = m_wndPanelBar;
  panel.m_dcBackground.SelectPalette(palette, true);
  panel.m_dcBackground.RealizePalette();
  // The old bitmap is taken out of the context before its object is loaded again, because GDI does
  // not delete a bitmap that is still selected. The new one is selected after the load.
  panel.m_dcBackground.SelectObject(static_cast<CBitmap*>(nullptr));
  LoadPaletteBitmap(palette, IDB_PANEL, &panel.m_bmpBackground);
  panel.m_dcBackground.SelectObject(&panel.m_bmpBackground);
  panel.m_dcGlyph.SelectPalette(palette, true);
  panel.m_dcGlyph.RealizePalette();
  LoadPaletteBitmap(palette, IDB_TONE_METER, &panel.m_bmpToneMeter);
  LoadPaletteBitmap(palette, IDB_DRUM_METER, &panel.m_bmpDrumMeter);
  LoadPaletteBitmap(palette, IDB_OUTPUT_METER, &panel.m_bmpOutputMeter);
  LoadPaletteBitmap(palette, IDB_PORT_LAMPS, &panel.m_bmpPortLamps);
  if (auto* picture = static_cast<CStatic*>(panel.GetDlgItem(IDC_PANEL_PICTURE))) {
    // SetBitmap hands back the previous picture, which is freed here. If loading fails, the
    // control keeps its old picture.
    if (CBitmap* fresh = LoadPaletteBitmap(palette, IDB_PANEL, nullptr)) delete picture->SetBitmap(fresh);
  }
}

void CMainFrame::StartPanelTimer() {
  // Callers may ask on every start of playback; a running timer is left as it is.
  if (m_timer1000Running) return;
  SetTimer(kPanelTimer, 50);
  m_timer1000Running = true;
}

// ---- timers -----------------------------------------------------------------------------------
void CMainFrame::OnTimer(UINT id) {
  if (id == kPanelTimer) {
    // An ended player is reaped first, so that the thread test below sees the present state. The
    // display is still updated once after the player has gone, and only then does the timer stop.
    theApp.ReapEndedPlayer();
    const bool running = Engine.PlayerThread.load() != nullptr;
    if (const int command = HeldButtonCommand(); command && running) PostPlayCommand(command);
    // Intro play moves on only while the mailbox's low byte is zero, so OnNext is not repeated
    // over a command still held there.
    if (Intoro && (Engine.Mailbox & 0xFF) == 0 && IntroWantsNext(Engine.PositionSeconds)) theApp.OnNext();
    m_wndPanelBar.UpdateDisplay();
    ShowPlayState(running);
    // Also a Play that never got its thread started ends the timer here.
    if (!running) {
      KillTimer(kPanelTimer);
      m_timer1000Running = false;
    }
    return;
  }
  if (id == kTitleTimer) {
    theApp.ReapEndedPlayer();
    ShowSongTitle();
    const int current = Engine.PlayList.current;
    // SelectRow ignores a current value outside the list, such as -1. After SetItemCount has reset
    // the selection, this is what marks the current song again.
    if (current != m_wndPlayListBar.SelectedRow()) m_wndPlayListBar.SelectRow(current);
    return;
  }
  CFrameWnd::HandleMessage(WM_TIMER, id, 0);
}

// ---- dropped files and the tray icon ------------------------------------------------------------
void CMainFrame::OnDropFiles(HDROP drop) {
  // The player must be stopped before the list is cleared and refilled under it.
  if (Engine.PlayerThread.load()) theApp.OnStop();
  Engine.PlayList.Clear();
  const std::vector<std::string> files = TakeDroppedFiles(drop);
  const int count = int(files.size());
  Engine.PlayList.Reset(count);
  for (int i = 0; i < count; ++i) theApp.SetPlayListEntry(i, files[size_t(i)].c_str());
  Engine.UpdateTitle();
  m_wndPanelBar.RedrawAll();
  // Also drops the cached rows, which would otherwise show the titles and sizes of the former
  // list.
  m_wndPlayListBar.SetItemCount(Engine.PlayList.list.count);
  if (theApp.PlayAuto) theApp.OnPlay();
}

void CMainFrame::SetTrayIcon(bool on) { ShowTrayIcon(on, IDI_TRAY, "Corvane"); }

void CMainFrame::OnTrayMenu() {
  const CPoint p = GetCursorPos();
  // Posted to the panel bar with the cursor's screen position, so this handler returns before the
  // request is dealt with.
  m_wndPanelBar.PostMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_wndPanelBar.GetSafeHwnd()),
                            MAKELPARAM(p.x, p.y));
}

// ---- commands ----------------------------------------------------------------------------------
CControlBar* CMainFrame::BarOfCommand(UINT id) {
  if (id == ID_VIEW_PLAYLIST) return &m_wndPlayListBar;
  return CShellFrame::BarOfCommand(id);
}

int CMainFrame::MenuVolume() const { return Engine.State.Amplification; }

// Goes through the panel bar so that the slider, its text and the engine change together.
void CMainFrame::SetMenuVolume(int volume) { m_wndPanelBar.SetVolume(volume); }

/*
 * Connects Tambrin's window to its player, its driver status and its ini file. Creation builds the
 * bars, reads the settings and starts a timer; each tick then passes held buttons to the player,
 * handles intro mode and refreshes the display. Menu commands change the status record or the
 * player's device directly. Destruction stops playing first and saves the settings last, before
 * the base class handles the message.
 */
#include "programs/tambrin/CMainFrame.h"

#include <QGuiApplication>
#include <cstdio>

#include "platform/shell/shell.h"
#include "programs/tambrin/CTambrinApp.h"
#include "programs/tambrin/driver_binding.h"
#include "programs/tambrin/platform_midi_out.h"
#include "programs/tambrin/resources/tambrin_ids.h"

using namespace tambrin;

namespace {

constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP;

// Ties an ini entry to the live variable it is read into and written from.
struct Setting {
  const char* section;
  const char* key;
  int* value;
  int defaultValue;
};

}  // namespace

// ---- frame ------------------------------------------------------------------------------------
CMainFrame::CMainFrame() : CShellFrame(m_doc), m_doc(this) {}

LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ENDSESSION:
      // Goes straight to CFrameWnd, past CShellFrame.
      CFrameWnd::HandleMessage(message, wParam, lParam);
      // A nonzero wParam means the session really ends. The program cleans up here, because the
      // process may be ended before its message loop returns.
      if (wParam && theApp.m_running) theApp.ExitInstance();
      return 0;
    case WM_DRIVER_BOUND:
      // The record is a copy held by the frame; the menu marks and the volume shown are taken from
      // it.
      m_status = FirstDriverStatus();
      m_wndPanelBar.SetVolume(m_status.Amplification);
      return 0;
    case WM_SONG_STARTED:
      theApp.UpdateTitle();
      return 0;
    default:
      break;
  }
  return CShellFrame::HandleMessage(message, wParam, lParam);
}

int CMainFrame::OnCreate() {
  // Returning -1 from creation makes the window's creation fail.
  if (!CreateMainBars(IDR_MAINFRAME, IDS_TITLE_PANE, ID_PLAYING_PICTURE)) return -1;
  if (!m_wndPanelBar.Create(this, IDD_PANELBAR, kBarStyle, ID_PANELBAR)) return -1;
  m_wndPanelBar.SetOwnerFrame(this);
  if (!CreateCommandBar(IDR_COMMANDBAR)) return -1;
  SetUpPanelSliders(m_wndPanelBar, IDC_SEEK_SLIDER, IDC_VOLUME_SLIDER);
  RestorePlacement();

  // Must come before the tray icon is set up, because it loads TaskbarIcon.
  ReadSettings();
  if (theApp.TaskbarIcon) SetTrayIcon(true);
  // The driver's status shows for the window's whole life, playing or not.
  SetTimer(kPanelTimer, 50);
  return 0;
}

// ---- settings -----------------------------------------------------------------------------------
void CMainFrame::ReadSettings() {
  CTambrinApp& a = theApp;
  const Setting settings[] = {
      {"Movement", "Repeat", &a.player.repeat, 0},
      {"Movement", "Random", &a.player.random, 0},
      {"Movement", "Intoro", &Intoro, 0},
      {"Movement", "PlayAuto", &a.PlayAuto, 1},
      {"Movement", "HighPriority", &a.HighPriority, 1},
      {"Movement", "TaskbarIcon", &a.TaskbarIcon, 1},
      {"Environment", "SaveWindow", &SaveWindow, 1},
      {"Environment", "SaveMovement", &SaveMovement, 1},
  };
  for (const Setting& s : settings) *s.value = int(theApp.GetProfileInt(s.section, s.key, s.defaultValue));
}

void CMainFrame::WriteSettings() {
  CTambrinApp& a = theApp;
  // The two save switches are written whatever their values, so that turning one off is itself
  // remembered at the next start.
  a.WriteProfileInt("Environment", "SaveWindow", SaveWindow);
  a.WriteProfileInt("Environment", "SaveMovement", SaveMovement);
  if (SaveMovement) {
    const Setting movement[] = {{"Movement", "Repeat", &a.player.repeat, 0},
                                {"Movement", "Random", &a.player.random, 0},
                                {"Movement", "Intoro", &Intoro, 0},
                                {"Movement", "PlayAuto", &a.PlayAuto, 1},
                                {"Movement", "HighPriority", &a.HighPriority, 1},
                                {"Movement", "TaskbarIcon", &a.TaskbarIcon, 1}};
    for (const Setting& s : movement) a.WriteProfileInt(s.section, s.key, *s.value);
    a.WriteProfileString("Movement", "FileDirectory", CurrentDirectory().c_str());
  }
  if (SaveWindow) WriteWindowPlacement([](bool) {});
}

void CMainFrame::OnDestroy() {
  // The settings are written while the frame still exists, since the window placement is read from
  // it.
  theApp.OnStop();
  KillTimer(kPanelTimer);
  if (m_trayShown) SetTrayIcon(false);
  WriteSettings();
  CFrameWnd::HandleMessage(WM_DESTROY, 0, 0);
}

void CMainFrame::OnTimer(UINT id) {
  if (id != kPanelTimer) {
    CFrameWnd::HandleMessage(WM_TIMER, id, 0);
    return;
  }
  // Taken once, before the intro step may move to another song, so the play state shown is that of
  // the start of the tick.
  const bool running = theApp.Playing();
  if (running)
    if (const int command = HeldButtonCommand()) theApp.player.Post(command);
  if (Intoro && IntroWantsNext(theApp.player.positionSeconds)) theApp.OnNext();
  m_wndPanelBar.UpdateDisplay();
  ShowPlayState(running);
}

void CMainFrame::OnDropFiles(HDROP drop) {
  StringList files;
  for (const std::string& name : TakeDroppedFiles(drop)) files.Add(name.c_str());
  theApp.TakePlayList(files);
  files.Clear();
}

// ---- tray icon ----------------------------------------------------------------------------------
void CMainFrame::SetTrayIcon(bool on) {
  // Only one of the two icons shows: the driver's tray program hides its own meanwhile.
  SendTrayCode(on ? kTrayRemoveIcon : kTrayShowIcon, GetSafeHwnd());
  ShowTrayIcon(on, IDI_TRAY, "Tambrin");
  // Remembered so that OnDestroy gives the tray back to the driver only if it was taken.
  m_trayShown = on;
}

void CMainFrame::OnTrayMenu() { m_wndPanelBar.OnContextMenu(GetCursorPos(), true); }

// ---- commands -------------------------------------------------------------------------------------
void CMainFrame::SetMenuVolume(int volume) { m_wndPanelBar.SetVolume(volume); }

// Serves two calls: with ui set it only updates the menu item, and with ui null it carries out the
// command. False leaves the id to other handlers.
BOOL CMainFrame::OnProgramCommand(UINT id, CCmdUI* ui) {
  if (id == ID_REVERB || id == ID_CHORUS) {
    // A reference into the status record, so the toggle below changes the record itself.
    int32_t& word = id == ID_REVERB ? m_status.Reverb : m_status.Chorus;
    if (ui) {
      ui->SetCheck(word ? 1 : 0);
    } else {
      word = !word;
      m_wndPanelBar.SetVolume(m_status.Amplification);
    }
    return true;
  }
  if (id == ID_MIDI_MAPPER || (id >= ID_MIDI_DEVICE0 && id < ID_MIDI_DEVICE0 + kMaxListedDevices)) {
    // The mapper is device -1, and the listed devices count from 0: ID_MIDI_DEVICE0 + 2 gives 2.
    const int device = id == ID_MIDI_MAPPER ? -1 : int(id - ID_MIDI_DEVICE0);
    if (ui) {
      // The device cannot change while playing. The command branch tests this again, because a
      // command can arrive without the menu having been updated.
      ui->Enable(!theApp.Playing());
      ui->SetCheck(theApp.player.deviceId == device ? 1 : 0);
    } else if (!theApp.Playing()) {
      theApp.player.deviceId = device;
      // With Ctrl held a real device also becomes the system's preferred one.
      if (device >= 0 && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier))
        SetPreferredMidiOutDevice(uint32_t(device));
    }
    return true;
  }
  return false;
}

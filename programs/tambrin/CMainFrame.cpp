#include "programs/tambrin/CMainFrame.h"

#include <QGuiApplication>
#include <cstdio>

#include "programs/tambrin/CTambrinApp.h"
#include "programs/tambrin/driver_binding.h"
#include "programs/tambrin/platform_midi_out.h"
#include "programs/tambrin/resources/tambrin_ids.h"
#include "platform/shell/shell.h"
#include "programs/common/volume_commands.h"

using namespace tambrin;

namespace {

constexpr UINT kIndicators[] = {ID_SEPARATOR, IDS_TITLE_PANE};
constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP;
constexpr DWORD kToolTipStyles = CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;

struct Setting {
  const char* section;
  const char* key;
  int* value;
  int defaultValue;
};

}  // namespace

// ---- frame ------------------------------------------------------------------------------------
CMainFrame::CMainFrame() : m_doc(this) {}

BOOL CMainFrame::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (m_doc.HandleMessage(WM_COMMAND, wParam, lParam)) return true;
  return CFrameWnd::OnCmdMsg(wParam, lParam);
}

LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ENDSESSION:
      CFrameWnd::HandleMessage(message, wParam, lParam);
      if (wParam && theApp.m_running) theApp.ExitInstance();
      return 0;
    case WM_TIMER:
      OnTimer(UINT(wParam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_TRAYICON:
      if (wParam == kTrayIconId) OnTrayIcon(UINT(lParam));
      return 0;
    case WM_DRIVER_BOUND:
      m_status = FirstDriverStatus();
      m_wndPanelBar.SetVolume(m_status.Amplification);
      return 0;
    case WM_SONG_STARTED:
      theApp.UpdateTitle();
      return 0;
    case WM_COMMAND:
      if (OnFrameCommand(CommandId(wParam), CommandStateQuery(wParam, lParam))) return 1;
      break;
    default:
      break;
  }
  return CFrameWnd::HandleMessage(message, wParam, lParam);
}

int CMainFrame::OnCreate() {
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle | CBRS_BORDER_BOTTOM, CRect(), ID_MAIN_TOOLBAR) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
    return -1;
  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, ID_STATUSBAR) ||
      !m_wndStatusBar.SetIndicators(kIndicators, 2))
    return -1;
  UINT id, style;
  int titleWidth;
  m_wndStatusBar.GetPaneInfo(1, &id, &style, &titleWidth);
  m_wndStatusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_NOBORDERS | SBPS_STRETCH, titleWidth * 80 / 96);
  m_wndToolBar.m_pHeldFlag = &m_held;
  m_wndToolBar.SetBarStyle(m_wndToolBar.GetBarStyle() | kToolTipStyles);
  m_wndToolBar.SetSizes(CSize(28, 23), CSize(20, 17));
  SetWindowThemeIfAvailable(m_wndToolBar.GetSafeHwnd(), "off");
  m_wndToolBar.GetButtonInfo(m_wndToolBar.CommandToIndex(ID_PLAY), nullptr, nullptr, &m_playImage);
  const int playing = m_wndToolBar.CommandToIndex(ID_PLAYING_PICTURE);
  m_wndToolBar.GetButtonInfo(playing, nullptr, nullptr, &m_playingImage);
  m_wndToolBar.DeleteButton(playing);

  if (!m_wndPanelBar.Create(this, IDD_PANELBAR, kBarStyle, ID_PANELBAR)) return -1;
  m_wndPanelBar.SetOwnerFrame(this);
  if (!m_wndCommandBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle | CBRS_BORDER_BOTTOM, CRect(),
                                ID_MAIN_TOOLBAR) ||
      !m_wndCommandBar.LoadToolBar(IDR_COMMANDBAR))
    return -1;
  m_wndCommandBar.SetBarStyle(m_wndToolBar.GetBarStyle() | kToolTipStyles);
  m_wndCommandBar.SetSizes(CSize(23, 14), CSize(16, 8));
  SetWindowThemeIfAvailable(m_wndCommandBar.GetSafeHwnd(), "off");

  if (auto* seek = static_cast<CSliderCtrl*>(m_wndPanelBar.GetDlgItem(IDC_SEEK_SLIDER)))
    if (seek->GetThumbLength() < 12) seek->SetThumbLength(12);
  if (auto* volume = static_cast<CSliderCtrl*>(m_wndPanelBar.GetDlgItem(IDC_VOLUME_SLIDER))) {
    volume->SetRange(0, 500);
    volume->SetTicFreq(50);
    volume->SetPageSize(50);
    volume->SetPos(400);
  }

  const CSize tool = m_wndToolBar.CalcFixedLayout(false, true);
  const CSize panel = m_wndPanelBar.CalcFixedLayout(false, true);
  const CSize command = m_wndCommandBar.CalcFixedLayout(false, true);
  const CSize status = m_wndStatusBar.CalcFixedLayout(false, true);
  CRect outer(0, 0, std::max({tool.cx, panel.cx, command.cx}), tool.cy + panel.cy + command.cy + status.cy);
  CalcWindowRect(&outer);
  m_frameSize = outer.Size();
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  CRect& normal = placement.rcNormalPosition;
  normal.left = int(theApp.GetProfileInt("Window Size", "WindowLeft", normal.left));
  normal.top = int(theApp.GetProfileInt("Window Size", "WindowTop", normal.top));
  normal.right = normal.left + m_frameSize.cx;
  normal.bottom = normal.top + m_frameSize.cy;
  SetWindowPlacement(&placement);
  FitWindowToBars();

  ReadSettings();
  if (theApp.TaskbarIcon) SetTrayIcon(true);
  // The driver's status shows for the window's whole life, playing or not.
  SetTimer(kPanelTimer, 50);
  return 0;
}

void CMainFrame::FitWindowToBars() {
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  CRect& r = placement.rcNormalPosition;
  r.right = r.left + m_frameSize.cx;
  r.bottom = r.top + m_frameSize.cy;
  SetWindowPlacement(&placement);
  RecalcLayout();
  RepositionBars(&m_rectBelowBars, true);
  // Exactly two pixels of client area stay below the bars: the frame draws its line there.
  r.bottom += 2 - m_rectBelowBars.Height();
  SetWindowPlacement(&placement);
  RecalcLayout();
  RepositionBars(&m_rectBelowBars, true);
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
  if (SaveWindow) {
    WINDOWPLACEMENT placement;
    GetWindowPlacement(&placement);
    const CRect& r = placement.rcNormalPosition;
    a.WriteProfileInt("Window Size", "WindowLeft", r.left);
    a.WriteProfileInt("Window Size", "WindowTop", r.top);
    a.WriteProfileInt("Window Size", "WindowRight", r.right);
    a.WriteProfileInt("Window Size", "WindowBottom", r.bottom);
  }
}

void CMainFrame::OnDestroy() {
  theApp.OnStop();
  KillTimer(kPanelTimer);
  if (m_trayShown) SetTrayIcon(false);
  WriteSettings();
  CFrameWnd::HandleMessage(WM_DESTROY, 0, 0);
}

void CMainFrame::OnPaint() {
  CPaintDC dc(this);
  CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)), light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen* previous = dc.SelectObject(&shadow);
  dc.MoveTo(m_rectBelowBars.left, m_rectBelowBars.top);
  dc.LineTo(m_rectBelowBars.right, m_rectBelowBars.top);
  dc.SelectObject(&light);
  dc.MoveTo(m_rectBelowBars.left, m_rectBelowBars.top + 1);
  dc.LineTo(m_rectBelowBars.right, m_rectBelowBars.top + 1);
  dc.SelectObject(previous);
}

bool CMainFrame::PlayButtonShowsPlaying() const {
  int image = -1;
  m_wndToolBar.GetButtonInfo(m_wndToolBar.CommandToIndex(ID_PLAY), nullptr, nullptr, &image);
  return image == m_playingImage && m_playingImage != m_playImage;
}

void CMainFrame::OnTimer(UINT id) {
  if (id != kPanelTimer) {
    CFrameWnd::HandleMessage(WM_TIMER, id, 0);
    return;
  }
  const bool running = theApp.Playing();
  if (m_held && running) {
    CPoint p = GetCursorPos();
    m_wndToolBar.ScreenToClient(&p);
    if (m_wndToolBar.IsOverForwardButton(p))
      theApp.player.Post(CmdForward1s);
    else if (m_wndToolBar.IsOverRewindButton(p))
      theApp.player.Post(CmdBack1s);
  }
  if (Intoro) {
    const int position = theApp.player.positionSeconds;
    if (position < m_introPosition) m_introPosition = 0;
    if (position >= 5 && m_introPosition == 0) {
      theApp.OnNext();
      m_introPosition = position;
    }
  }
  m_wndPanelBar.UpdateDisplay();
  if (running != m_lastSeenRunning) {
    const int index = m_wndToolBar.CommandToIndex(ID_PLAY);
    m_wndToolBar.SetButtonInfo(index, ID_PLAY, TBBS_BUTTON, running ? m_playingImage : m_playImage);
    m_lastSeenRunning = running;
  }
}

void CMainFrame::OnDropFiles(HDROP drop) {
  SetForegroundWindow();
  const int count = int(DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0));
  StringList files;
  for (int i = 0; i < count; ++i) {
    char name[260];
    DragQueryFile(drop, UINT(i), name, sizeof name);
    files.Add(name);
  }
  DragFinish(drop);
  theApp.TakePlayList(files);
  files.Clear();
}

// ---- tray icon ----------------------------------------------------------------------------------
void CMainFrame::SetTrayIcon(bool on) {
  // Only one of the two icons shows: the driver's tray program hides its own meanwhile.
  SendTrayCode(on ? kTrayRemoveIcon : kTrayShowIcon, GetSafeHwnd());
  NOTIFYICONDATA data;
  data.hWnd = GetSafeHwnd();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICON;
  data.iconResource = IDI_TRAY;
  data.szTip = "Tambrin";
  Shell_NotifyIcon(on ? NIM_ADD : NIM_DELETE, &data);
  m_trayShown = on;
}

void CMainFrame::OnTrayIcon(UINT mouseMessage) {
  switch (mouseMessage) {
    case WM_LBUTTONUP:
      m_trayClicks.OnLeftButtonUp(GetSafeHwnd());
      return;
    case WM_LBUTTONDBLCLK:
      m_trayClicks.OnLeftDoubleClick();
      return;
    case WM_RBUTTONDOWN:
      m_wndPanelBar.OnContextMenu(GetCursorPos(), true);
      SetForegroundWindow();
      return;
    default:
      return;
  }
}

// ---- commands -------------------------------------------------------------------------------------
BOOL CMainFrame::OnFrameCommand(UINT id, CCmdUI* ui) {
  CControlBar* bar = nullptr;
  switch (id) {
    case ID_VIEW_TOOLBAR:
      bar = &m_wndToolBar;
      break;
    case ID_VIEW_STATUS_BAR:
      bar = &m_wndStatusBar;
      break;
    case ID_VIEW_PANELBAR:
      bar = &m_wndPanelBar;
      break;
    case ID_VIEW_COMMANDBAR:
      bar = &m_wndCommandBar;
      break;
    default:
      break;
  }
  if (bar) {
    if (ui) {
      ui->SetCheck(bar->IsVisible() ? 1 : 0);
    } else {
      ShowControlBar(bar, !bar->IsVisible());
      FitWindowToBars();
    }
    return true;
  }
  if (id == ID_REVERB || id == ID_CHORUS) {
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
    const int device = id == ID_MIDI_MAPPER ? -1 : int(id - ID_MIDI_DEVICE0);
    if (ui) {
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
  const int volume = VolumeOfCommand(id);
  if (volume < 0) return false;
  if (ui)
    ui->SetCheck(m_status.Amplification == volume ? 1 : 0);
  else
    m_wndPanelBar.SetVolume(volume);
  return true;
}

#include "programs/corvane/CMainFrame.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "platform/shell/shell.h"
#include "programs/common/palette_bitmaps.h"
#include "programs/common/volume_commands.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

namespace {

constexpr UINT kIndicators[] = {ID_SEPARATOR, IDS_TITLE_PANE};
constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP;
constexpr DWORD kToolTipStyles = CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;

// The ini file's sections and the keys the frame reads and writes outside its settings table.
constexpr const char* kMovement = "Movement";
constexpr const char* kEnvironment = "Environment";
constexpr const char* kWindowSize = "Window Size";
constexpr const char* kDialogSize = "Dialog Size";
constexpr const char* kPlayListShown = "DialogPlayListShow";

// The first write of the settings that failed, told once the window's settings are
// written.
uint32_t settingsWriteError = 0;

void Written(bool ok) {
  if (!ok && !settingsWriteError) settingsWriteError = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
}

void ReportSettingsWriteFailure() {
  if (!settingsWriteError) return;
  char text[PATH_MAX + 96];
  std::snprintf(text, sizeof text, "%s 設定の保存に失敗しました : %u", theApp.m_pszProfileName.c_str(),
                unsigned(settingsWriteError));
  settingsWriteError = 0;
  AfxMessageBox(text);
}

}  // namespace

CMainFrame::CMainFrame() : m_doc(this) {}

BOOL CMainFrame::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (m_doc.HandleMessage(WM_COMMAND, wParam, lParam)) return true;
  return CFrameWnd::OnCmdMsg(wParam, lParam);
}

LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ENDSESSION:
      CFrameWnd::HandleMessage(message, wParam, lParam);
      if (wParam && theApp.m_pMainWnd == this) theApp.ExitInstance();
      return 0;
    case WM_TIMER:
      OnTimer(UINT(wParam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_QUERYNEWPALETTE:
      return RealizeFramePalette();
    case WM_PALETTECHANGED: {
      CWnd* sender = CWnd::FromHandle(reinterpret_cast<HWND>(wParam));
      const bool ours = sender && (sender == this || sender->GetTopLevelParent() == this);
      if (!ours) RealizeFramePalette();
      return 0;
    }
    case WM_TRAYICON:
      if (wParam == kTrayIconId) OnTrayIcon(UINT(lParam));
      return 0;
    case WM_DISPLAYCHANGE:
      ReloadBitmaps();
      return 0;
    case WM_COMMAND:
      if (OnFrameCommand(CommandId(wParam), CommandStateQuery(wParam, lParam))) return 1;
      break;
    default:
      break;
  }
  return CFrameWnd::HandleMessage(message, wParam, lParam);
}

// ---- creation -----------------------------------------------------------------------------
int CMainFrame::OnCreate() {
  LoadDisplayPalette(&m_palette, IDB_PANEL);
  // The gradients are snapped to the frame palette on displays that use one.
  m_wndToolBar.SetPalette(&m_palette);
  m_wndCommandBar.SetPalette(&m_palette);
  m_wndPanelBar.m_wndBackground.SetPalette(&m_palette);
  if (!CreateBars()) return -1;
  if (theApp.AdvancedMenu == 0) TrimAdvancedItems();
  RestorePlacement();
  ReadSettings();
  if (theApp.TaskbarIcon) SetTrayIcon(true);
  SetTimer(kTitleTimer, 1000);
  m_timer1001Running = true;
  return 0;
}

bool CMainFrame::CreateBars() {
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle | CBRS_BORDER_BOTTOM, CRect(), ID_MAIN_TOOLBAR) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
    return false;
  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, ID_STATUSBAR) ||
      !m_wndStatusBar.SetIndicators(kIndicators, 2))
    return false;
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

  if (!m_wndPanelBar.Create(this, IDD_PANELBAR, kBarStyle, ID_PANELBAR)) return false;
  m_wndPanelBar.SetOwnerFrame(this);
  if (!m_wndCommandBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle | CBRS_BORDER_BOTTOM, CRect(),
                                ID_MAIN_TOOLBAR) ||
      !m_wndCommandBar.LoadToolBar(IDR_COMMANDBAR))
    return false;
  m_wndCommandBar.SetBarStyle(m_wndToolBar.GetBarStyle() | kToolTipStyles);
  m_wndCommandBar.SetSizes(CSize(23, 14), CSize(16, 8));
  SetWindowThemeIfAvailable(m_wndCommandBar.GetSafeHwnd(), "off");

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

  if (auto* seek = static_cast<CSliderCtrl*>(m_wndPanelBar.GetDlgItem(IDC_SEEK_SLIDER)))
    if (seek->GetThumbLength() < 12) seek->SetThumbLength(12);
  if (auto* volume = static_cast<CSliderCtrl*>(m_wndPanelBar.GetDlgItem(IDC_VOLUME_SLIDER))) {
    volume->SetRange(0, 500);
    volume->SetTicFreq(50);
    volume->SetPageSize(50);
    volume->SetPos(400);
  }
  return true;
}

void CMainFrame::TrimAdvancedItems() {
  // Without the advanced menu there is no sound test and no drum power.
  if (CMenu* view = GetMenu()->GetSubMenu(2)) {
    for (int i = 0; i < view->GetMenuItemCount(); ++i)
      if (view->GetMenuItemID(i) == ID_VIEW_PLAYLIST) {
        view->DeleteMenu(UINT(i + 1), MF_BYPOSITION);
        view->DeleteMenu(UINT(i + 1), MF_BYPOSITION);
        break;
      }
  }
  GetMenu()->DeleteMenu(ID_DRUM_POWER, MF_BYCOMMAND);
  const int test = m_wndCommandBar.CommandToIndex(ID_SOUND_TEST);
  if (test >= 0) {
    m_wndCommandBar.DeleteButton(test + 1);
    m_wndCommandBar.DeleteButton(test);
  }
  m_wndCommandBar.DeleteButton(m_wndCommandBar.CommandToIndex(ID_DRUM_POWER));
}

void CMainFrame::RestorePlacement() {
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
  normal.left = int(theApp.GetProfileInt(kWindowSize, "WindowLeft", normal.left));
  normal.top = int(theApp.GetProfileInt(kWindowSize, "WindowTop", normal.top));
  normal.right = normal.left + m_frameSize.cx;
  normal.bottom = normal.top + m_frameSize.cy;
  SetWindowPlacement(&placement);
  FitWindowToBars();
}

// ---- settings -------------------------------------------------------------------------------
struct CMainFrame::Setting {
  const char* section;
  const char* key;
  int* number;  // a number, or else text of up to textSize bytes (default "")
  char* text;
  size_t textSize;
  int defaultNumber;
};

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

void CMainFrame::FitWindowToBars() {
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  CRect& r = placement.rcNormalPosition;
  int height = m_frameSize.cy;
  if (m_wndPlayListBar.IsVisible() && !m_wndPlayListBar.IsFloating())
    height += m_wndPlayListBar.CalcDynamicLayout(-1, LM_HORZ | LM_HORZDOCK).cy;
  r.right = r.left + m_frameSize.cx;
  r.bottom = r.top + height;
  SetWindowPlacement(&placement);
  RecalcLayout();
  RepositionBars(&m_rectBelowBars, true);
  // Exactly two pixels of client area stay below the bars: the frame draws its line there.
  r.bottom += 2 - m_rectBelowBars.Height();
  SetWindowPlacement(&placement);
  RecalcLayout();
  RepositionBars(&m_rectBelowBars, true);
}

// ---- closing ------------------------------------------------------------------------------
void CMainFrame::OnClose() {
  if (SaveWindow) {
    Written(theApp.WriteProfileInt(kDialogSize, kPlayListShown, m_wndPlayListBar.IsVisible() ? 1 : 0));
    m_doc.SaveDialogPlacements();
  }
  CFrameWnd::HandleMessage(WM_CLOSE, 0, 0);
}

void CMainFrame::OnDestroy() {
  theApp.OnStop();
  if (m_timer1001Running) KillTimer(kTitleTimer);
  if (m_timer1000Running) KillTimer(kPanelTimer);
  m_timer1001Running = m_timer1000Running = false;
  if (theApp.TaskbarIcon) SetTrayIcon(false);
  WriteSettings(kEnvironment);
  if (SaveMovement) {
    if (Engine.IniPath[0]) Engine.SaveMovementSettings();
    WriteSettings(kMovement);
    Written(theApp.WriteProfileString(kMovement, "FileDirectory", CurrentDirectory().c_str()));
  }
  if (SaveWindow) {
    WINDOWPLACEMENT placement;
    GetWindowPlacement(&placement);
    const CRect& r = placement.rcNormalPosition;
    Written(theApp.WriteProfileInt(kWindowSize, "WindowLeft", r.left));
    Written(theApp.WriteProfileInt(kWindowSize, "WindowTop", r.top));
    Written(theApp.WriteProfileInt(kWindowSize, "WindowRight", r.right));
    Written(theApp.WriteProfileInt(kWindowSize, "WindowBottom", r.bottom));
  }
  ReportSettingsWriteFailure();
  CFrameWnd::HandleMessage(WM_DESTROY, 0, 0);
}

// ---- drawing and palettes -------------------------------------------------------------------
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

void CMainFrame::ReloadBitmaps() {
  CPalette* palette = LoadDisplayPalette(&m_palette, IDB_PANEL);
  CBitmap strip;
  if (LoadPaletteBitmap(palette, IDB_MAINTOOLBAR, &strip) && strip.Image())
    m_wndToolBar.SetBitmap(*strip.Image());
  CPanelBar& panel = m_wndPanelBar;
  panel.m_dcBackground.SelectPalette(palette, true);
  panel.m_dcBackground.RealizePalette();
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
    if (CBitmap* fresh = LoadPaletteBitmap(palette, IDB_PANEL, nullptr)) delete picture->SetBitmap(fresh);
  }
}

BOOL CMainFrame::RealizeFramePalette() {
  // True-colour displays: the palette stays empty and nothing needs realising.
  if (m_palette.IsNull()) return false;
  CClientDC dc(this);
  dc.SelectPalette(&m_palette, false);
  if (dc.RealizePalette() == 0) return false;
  Invalidate();
  return true;
}

bool CMainFrame::PlayButtonShowsPlaying() const {
  int image = -1;
  m_wndToolBar.GetButtonInfo(m_wndToolBar.CommandToIndex(ID_PLAY), nullptr, nullptr, &image);
  return image == m_playingImage && m_playingImage != m_playImage;
}

void CMainFrame::StartPanelTimer() {
  if (m_timer1000Running) return;
  SetTimer(kPanelTimer, 50);
  m_timer1000Running = true;
}

// ---- timers -----------------------------------------------------------------------------------
void CMainFrame::OnTimer(UINT id) {
  if (id == kPanelTimer) {
    theApp.ReapEndedPlayer();
    const bool running = Engine.PlayerThread.load() != nullptr;
    if (m_held) {
      CPoint p = GetCursorPos();
      m_wndToolBar.ScreenToClient(&p);
      if (m_wndToolBar.IsOverForwardButton(p) && running)
        PostPlayCommand(CmdForward1s);
      else if (m_wndToolBar.IsOverRewindButton(p) && running)
        PostPlayCommand(CmdBack1s);
    }
    if (Intoro && (Engine.Mailbox & 0xFF) == 0) {
      const int position = Engine.PositionSeconds;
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
    // Also a Play that never got its thread started ends the timer here.
    if (!running) {
      KillTimer(kPanelTimer);
      m_timer1000Running = false;
    }
    return;
  }
  if (id == kTitleTimer) {
    theApp.ReapEndedPlayer();
    char title[sizeof SongTitle];
    std::memcpy(title, SongTitle, sizeof title);
    title[sizeof title - 1] = '\0';
    if (m_lastTitle != title) {
      m_lastTitle = title;
      m_wndStatusBar.SetPaneText(1, DecodeForDisplay(m_lastTitle));
    }
    const int current = Engine.PlayList.current;
    if (current != m_wndPlayListBar.SelectedRow()) m_wndPlayListBar.SelectRow(current);
    return;
  }
  CFrameWnd::HandleMessage(WM_TIMER, id, 0);
}

// ---- dropped files and the tray icon ------------------------------------------------------------
void CMainFrame::OnDropFiles(HDROP drop) {
  if (Engine.PlayerThread.load()) theApp.OnStop();
  Engine.PlayList.Clear();
  SetForegroundWindow();
  const int count = int(DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0));
  Engine.PlayList.Reset(count);
  for (int i = 0; i < count; ++i) {
    char name[260];
    DragQueryFile(drop, UINT(i), name, sizeof name);
    theApp.SetPlayListEntry(i, name);
  }
  DragFinish(drop);
  Engine.UpdateTitle();
  m_wndPanelBar.RedrawAll();
  m_wndPlayListBar.SetItemCount(Engine.PlayList.list.count);
  if (theApp.PlayAuto) theApp.OnPlay();
}

void CMainFrame::SetTrayIcon(bool on) {
  NOTIFYICONDATA data;
  data.hWnd = GetSafeHwnd();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICON;
  data.iconResource = IDI_TRAY;
  data.szTip = "Corvane";
  Shell_NotifyIcon(on ? NIM_ADD : NIM_DELETE, &data);
}

void CMainFrame::OnTrayIcon(UINT mouseMessage) {
  switch (mouseMessage) {
    case WM_LBUTTONUP:
      m_trayClicks.OnLeftButtonUp(GetSafeHwnd());
      return;
    case WM_LBUTTONDBLCLK:
      m_trayClicks.OnLeftDoubleClick();
      return;
    case WM_RBUTTONDOWN: {
      const CPoint p = GetCursorPos();
      m_wndPanelBar.PostMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_wndPanelBar.GetSafeHwnd()),
                                MAKELPARAM(p.x, p.y));
      SetForegroundWindow();
      return;
    }
    default:
      return;
  }
}

// ---- commands ----------------------------------------------------------------------------------
void CMainFrame::ToggleBar(CControlBar& bar) {
  ShowControlBar(&bar, !bar.IsVisible());
  FitWindowToBars();
}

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
    case ID_VIEW_PLAYLIST:
      bar = &m_wndPlayListBar;
      break;
    default:
      break;
  }
  if (bar) {
    if (ui)
      ui->SetCheck(bar->IsVisible() ? 1 : 0);
    else
      ToggleBar(*bar);
    return true;
  }
  const int volume = VolumeOfCommand(id);
  if (volume < 0) return false;
  if (ui)
    ui->SetCheck(Engine.State.Amplification == volume ? 1 : 0);
  else
    m_wndPanelBar.SetVolume(volume);
  return true;
}

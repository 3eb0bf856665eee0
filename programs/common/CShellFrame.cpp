/*
 * Builds the players' main window from a tool bar, a program-specific panel, a command bar and a
 * status bar, and keeps the window exactly as large as the bars that are showing. CreateMainBars
 * comes before CreateCommandBar, which copies its bar style, and RestorePlacement needs all the
 * bars to measure them. Commands go to the document first, then through OnFrameCommand to the
 * bars, the program and the volume menu, and last to the framework. The methods that show title
 * and play state remember what they last showed and touch a bar only on a change.
 */
#include "programs/common/CShellFrame.h"

#include <algorithm>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "platform/shell/shell.h"
#include "programs/common/resources/shell_ids.h"
#include "programs/common/volume_commands.h"

using namespace shell;

namespace {

constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP;
constexpr DWORD kToolTipStyles = CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;

}  // namespace

// A command that the document handles ends here and does not reach OnFrameCommand.
BOOL CShellFrame::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (document_.HandleMessage(WM_COMMAND, wParam, lParam)) return true;
  return CFrameWnd::OnCmdMsg(wParam, lParam);
}

LRESULT CShellFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_TIMER:
      OnTimer(UINT(wParam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_TRAYICON:
      // wParam carries the icon's id and lParam the mouse message, as ShowTrayIcon registered
      // them.
      if (wParam == kTrayIconId) OnTrayIcon(UINT(lParam));
      return 0;
    case WM_COMMAND:
      if (OnFrameCommand(CommandId(wParam), CommandStateQuery(wParam, lParam))) return 1;
      break;
    case WM_QUERYNEWPALETTE:
      return RealizeFramePalette();
    case WM_PALETTECHANGED: {
      // Realising a palette makes the system send this message again, so a change caused by this
      // frame or one of its children is ignored; answering it could go round without end.
      CWnd* sender = CWnd::FromHandle(reinterpret_cast<HWND>(wParam));
      const bool ours = sender && (sender == this || sender->GetTopLevelParent() == this);
      if (!ours) RealizeFramePalette();
      return 0;
    }
    default:
      break;
  }
  return CFrameWnd::HandleMessage(message, wParam, lParam);
}

// ---- bars and placement ----------------------------------------------------------------------
bool CShellFrame::CreateMainBars(UINT toolBar, UINT titlePane, UINT playingPicture) {
  const UINT indicators[] = {ID_SEPARATOR, titlePane};
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle | CBRS_BORDER_BOTTOM, CRect(), ID_MAIN_TOOLBAR) ||
      !m_wndToolBar.LoadToolBar(toolBar))
    return false;
  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, ID_STATUSBAR) ||
      !m_wndStatusBar.SetIndicators(indicators, 2))
    return false;
  UINT id, style;
  int titleWidth;
  m_wndStatusBar.GetPaneInfo(1, &id, &style, &titleWidth);
  // Pane 0 gets 80/96 of the title pane's width, so 240 gives 200, and stretches over the space
  // left.
  m_wndStatusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_NOBORDERS | SBPS_STRETCH, titleWidth * 80 / 96);
  // The tool bar is given the address of m_held, which HeldButtonCommand reads.
  m_wndToolBar.m_pHeldFlag = &m_held;

  m_wndToolBar.SetBarStyle(m_wndToolBar.GetBarStyle() | kToolTipStyles);
  m_wndToolBar.SetSizes(CSize(28, 23), CSize(20, 17));
  SetWindowThemeIfAvailable(m_wndToolBar.GetSafeHwnd(), "off");
  // The tool bar resource carries an extra button only for its picture. Both image numbers are
  // read before that button is deleted, and ShowPlayState later swaps them on the Play button.
  // Deleting shifts the buttons behind it, so indexes are looked up from the command each time and
  // not kept.
  m_wndToolBar.GetButtonInfo(m_wndToolBar.CommandToIndex(ID_PLAY), nullptr, nullptr, &m_playImage);
  const int playing = m_wndToolBar.CommandToIndex(playingPicture);
  m_wndToolBar.GetButtonInfo(playing, nullptr, nullptr, &m_playingImage);
  m_wndToolBar.DeleteButton(playing);
  return true;
}

bool CShellFrame::CreateCommandBar(UINT commandBar) {
  if (!m_wndCommandBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle | CBRS_BORDER_BOTTOM, CRect(),
                                ID_MAIN_TOOLBAR) ||
      !m_wndCommandBar.LoadToolBar(commandBar))
    return false;
  m_wndCommandBar.SetBarStyle(m_wndToolBar.GetBarStyle() | kToolTipStyles);
  m_wndCommandBar.SetSizes(CSize(23, 14), CSize(16, 8));
  SetWindowThemeIfAvailable(m_wndCommandBar.GetSafeHwnd(), "off");
  return true;
}

// A slider that the panel lacks is skipped. The volume range is set before the position, since a
// slider cuts a position to the range it has at that moment; 400 is then eight of the ten steps of
// 50.
void CShellFrame::SetUpPanelSliders(CWnd& panel, UINT seekSlider, UINT volumeSlider) {
  if (auto* seek = static_cast<CSliderCtrl*>(panel.GetDlgItem(seekSlider)))
    if (seek->GetThumbLength() < 12) seek->SetThumbLength(12);
  if (auto* volume = static_cast<CSliderCtrl*>(panel.GetDlgItem(volumeSlider))) {
    volume->SetRange(0, 500);
    volume->SetTicFreq(50);
    volume->SetPageSize(50);
    volume->SetPos(400);
  }
}

void CShellFrame::RestorePlacement() {
  const CSize tool = m_wndToolBar.CalcFixedLayout(false, true);
  const CSize panel = PanelBar().CalcFixedLayout(false, true);
  const CSize command = m_wndCommandBar.CalcFixedLayout(false, true);
  const CSize status = m_wndStatusBar.CalcFixedLayout(false, true);
  // The bars lie one above another: the widest of the first three sets the width and the four
  // heights add up. Widths of 300, 420 and 200 give 420.
  CRect outer(0, 0, std::max({tool.cx, panel.cx, command.cx}), tool.cy + panel.cy + command.cy + status.cy);
  CalcWindowRect(&outer);
  m_frameSize = outer.Size();
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  CRect& normal = placement.rcNormalPosition;
  CWinApp* app = AfxGetApp();
  // Only the corner is taken from the profile; the size comes from the bars, so a saved size
  // cannot disagree with them.
  normal.left = int(app->GetProfileInt("Window Size", "WindowLeft", normal.left));
  normal.top = int(app->GetProfileInt("Window Size", "WindowTop", normal.top));
  normal.right = normal.left + m_frameSize.cx;
  normal.bottom = normal.top + m_frameSize.cy;
  SetWindowPlacement(&placement);
  FitWindowToBars();
}

// Reports the result of each of the four writes through the callback, which must not be empty, as
// calling an empty std::function throws. The normal position is saved, so a minimised window keeps
// its restored place.
void CShellFrame::WriteWindowPlacement(const std::function<void(bool)>& written) {
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  const CRect& r = placement.rcNormalPosition;
  CWinApp* app = AfxGetApp();
  written(app->WriteProfileInt("Window Size", "WindowLeft", r.left));
  written(app->WriteProfileInt("Window Size", "WindowTop", r.top));
  written(app->WriteProfileInt("Window Size", "WindowRight", r.right));
  written(app->WriteProfileInt("Window Size", "WindowBottom", r.bottom));
}

// Works in two passes: it sets a first size from m_frameSize and HeightBelowBars, lays out the
// bars, measures what is left below them and corrects the height. If 22 pixels are left, as when a
// bar is hidden, the bottom moves by 2 - 22 = -20. The last layout refreshes m_rectBelowBars,
// which OnPaint draws in.
void CShellFrame::FitWindowToBars() {
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  CRect& r = placement.rcNormalPosition;
  r.right = r.left + m_frameSize.cx;
  r.bottom = r.top + m_frameSize.cy + HeightBelowBars();
  SetWindowPlacement(&placement);
  RecalcLayout();
  RepositionBars(&m_rectBelowBars, true);
  // Exactly two pixels of client area stay below the bars: the frame draws its line there.
  r.bottom += 2 - m_rectBelowBars.Height();
  SetWindowPlacement(&placement);
  RecalcLayout();
  RepositionBars(&m_rectBelowBars, true);
}

void CShellFrame::OnPaint() {
  CPaintDC dc(this);
  CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)), light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen* previous = dc.SelectObject(&shadow);
  dc.MoveTo(m_rectBelowBars.left, m_rectBelowBars.top);
  dc.LineTo(m_rectBelowBars.right, m_rectBelowBars.top);
  dc.SelectObject(&light);
  dc.MoveTo(m_rectBelowBars.left, m_rectBelowBars.top + 1);
  dc.LineTo(m_rectBelowBars.right, m_rectBelowBars.top + 1);
  // The pens are destroyed before dc, so neither may still be selected in it when the method ends.
  dc.SelectObject(previous);
}

BOOL CShellFrame::RealizeFramePalette() {
  // True-colour displays: the palette stays empty and nothing needs realising.
  if (m_palette.IsNull()) return false;
  CClientDC dc(this);
  dc.SelectPalette(&m_palette, false);
  if (dc.RealizePalette() == 0) return false;
  Invalidate();
  return true;
}

// ---- the timer's steps -----------------------------------------------------------------------
bool CShellFrame::PlayButtonShowsPlaying() const {
  int image = -1;
  m_wndToolBar.GetButtonInfo(m_wndToolBar.CommandToIndex(ID_PLAY), nullptr, nullptr, &image);
  // If both pictures have the same number the image tells nothing, and the answer is false.
  return image == m_playingImage && m_playingImage != m_playImage;
}

// The cursor is read anew on each call, so sliding from one button to the other while holding
// changes the command, and leaving both gives 0.
int CShellFrame::HeldButtonCommand() {
  if (!m_held) return 0;
  CPoint p = GetCursorPos();
  m_wndToolBar.ScreenToClient(&p);
  if (m_wndToolBar.IsOverForwardButton(p)) return CmdForward1s;
  if (m_wndToolBar.IsOverRewindButton(p)) return CmdBack1s;
  return 0;
}

void CShellFrame::ShowSongTitle() {
  char title[sizeof SongTitle];
  // The comparison and the display both work on this one local copy. A title that fills the whole
  // array loses its last byte to the ending zero.
  std::memcpy(title, SongTitle, sizeof title);
  title[sizeof title - 1] = '\0';
  if (m_lastTitle != title) {
    m_lastTitle = title;
    m_wndStatusBar.SetPaneText(1, DecodeForDisplay(m_lastTitle));
  }
}

// Answers true once per song, at the first position of 5 or more. Positions 0, 3, 5, 6 give true
// only at 5, which is stored; when the next song starts at 0, below the stored 5, the mark is
// cleared and 5 counts again.
bool CShellFrame::IntroWantsNext(int position) {
  if (position < m_introPosition) m_introPosition = 0;
  if (position < 5 || m_introPosition != 0) return false;
  m_introPosition = position;
  return true;
}

void CShellFrame::ShowPlayState(bool running) {
  if (running == m_lastSeenRunning) return;
  const int index = m_wndToolBar.CommandToIndex(ID_PLAY);
  m_wndToolBar.SetButtonInfo(index, ID_PLAY, TBBS_BUTTON, running ? m_playingImage : m_playImage);
  m_lastSeenRunning = running;
}

// ---- dropped files and the tray icon -----------------------------------------------------------
std::vector<std::string> CShellFrame::TakeDroppedFiles(HDROP drop) {
  SetForegroundWindow();
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const int count = int(DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0));
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    char name[260];
    DragQueryFile(drop, UINT(i), name, sizeof name);
    files.emplace_back(name);
  }
  // Releases the drop handle, so the names must have been copied by now and the caller may not use
  // the handle again.
  DragFinish(drop);
  return files;
}

void CShellFrame::ShowTrayIcon(bool on, UINT iconResource, const char* tip) {
  NOTIFYICONDATA data;
  // The window and the id together identify the icon, so removal must pass the same pair as adding
  // did.
  data.hWnd = GetSafeHwnd();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICON;
  data.iconResource = iconResource;
  data.szTip = tip;
  Shell_NotifyIcon(on ? NIM_ADD : NIM_DELETE, &data);
}

void CShellFrame::OnTrayIcon(UINT mouseMessage) {
  // A double click also sends button-up messages, so both left-button cases go to the one
  // m_trayClicks object.
  switch (mouseMessage) {
    case WM_LBUTTONUP:
      m_trayClicks.OnLeftButtonUp(GetSafeHwnd());
      return;
    case WM_LBUTTONDBLCLK:
      m_trayClicks.OnLeftDoubleClick();
      return;
    case WM_RBUTTONDOWN:
      OnTrayMenu();
      SetForegroundWindow();
      return;
    default:
      return;
  }
}

// ---- commands ----------------------------------------------------------------------------------
CControlBar* CShellFrame::BarOfCommand(UINT id) {
  switch (id) {
    case ID_VIEW_TOOLBAR:
      return &m_wndToolBar;
    case ID_VIEW_STATUS_BAR:
      return &m_wndStatusBar;
    case ID_VIEW_PANELBAR:
      return &PanelBar();
    case ID_VIEW_COMMANDBAR:
      return &m_wndCommandBar;
    default:
      return nullptr;
  }
}

// The default takes no command, so it falls through to the volume commands.
BOOL CShellFrame::OnProgramCommand(UINT, CCmdUI*) { return false; }

BOOL CShellFrame::OnFrameCommand(UINT id, CCmdUI* ui) {
  if (CControlBar* bar = BarOfCommand(id)) {
    if (ui) {
      ui->SetCheck(bar->IsVisible() ? 1 : 0);
    } else {
      ShowControlBar(bar, !bar->IsVisible());
      // Showing or hiding a bar changes the height needed, so the window is fitted again at once.
      FitWindowToBars();
    }
    return true;
  }
  if (OnProgramCommand(id, ui)) return true;
  const int volume = VolumeOfCommand(id);
  // Zero is a volume like the others; only a negative value means that the id is no volume
  // command, and false then passes it to the framework.
  if (volume < 0) return false;
  if (ui)
    ui->SetCheck(MenuVolume() == volume ? 1 : 0);
  else
    SetMenuVolume(volume);
  return true;
}

/*
 * Builds the main window, with tabbed pages left of a splitter and the tone list right of it, and
 * ties the settings, timers and shutdown to its life. On WM_CREATE the base class makes the client
 * area first; OnCreate then adds the bars, places the window and reads the settings. The title
 * timer runs from creation, the panel timer stops itself once no player thread is left, and the
 * close timer repeats a close that had to wait. Closing stops play before it asks about unsaved
 * changes, and the settings are written once, at destruction or at the session's end.
 */
#include "programs/ondrel/CMainFrame.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "platform/base/base.h"
#include "programs/common/palette_bitmaps.h"
#include "programs/common/window_menu.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/CTreeListView.h"
#include "programs/ondrel/resources/ondrel_ids.h"

using namespace ondrel;

namespace {

// These are section names in the stored profile. Reading and writing share them, so a renamed
// section loses the settings kept under the old name.
constexpr const char* kWindowSize = "Window Size";
constexpr const char* kMovement = "Movement";
constexpr const char* kEnvironment = "Environment";
// While a player thread still ends, the close is tried again at this pace.
constexpr UINT kCloseTimer = 1002;


COndrelApp* App() { return OndrelApp(); }

}  // namespace

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

const CRuntimeClass* CMainFrame::MidiListClass = RUNTIME_CLASS(CTreeListView);

CMainFrame::CMainFrame() : CShellFrame(noCommands_) {}

// The cast gives null for a page that is missing or of another class, so the result has to be
// tested.
CTreeBankView* CMainFrame::BankTree() const { return dynamic_cast<CTreeBankView*>(m_wndTabView.Page(1)); }

CFileListView* CMainFrame::ToneList() const {
  return dynamic_cast<CFileListView*>(const_cast<CTabSplitterWnd&>(m_wndSplitter).GetPane(0, 1));
}

// ---- client area ------------------------------------------------------------------------------
BOOL CMainFrame::OnCreateClient(CCreateContext* context) {
  // The splitter has to exist first because it is the tab view's parent. Returning false from any
  // step makes the creation of the client area fail.
  if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, IDW_SPLITTER)) return false;
  m_wndTabView.m_imageBitmap = IDB_TREE_IMAGES;
  m_wndTabView.m_commandBarResource = IDR_COMMANDBAR;
  // The page is looked up at each call instead of being captured, so a call while the page does
  // not exist does nothing. Capturing this is sound because the tab view is a member of the frame.
  m_wndTabView.m_pageShown = [this](int page) {
    if (page == 1) {
      if (CTreeBankView* tree = BankTree()) tree->ShowBankInList();
    } else if (auto* list = dynamic_cast<MidiListPage*>(m_wndTabView.Page(0))) {
      list->ShowFilesInList();
    }
  };
  if (!m_wndTabView.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(), &m_wndSplitter,
                           IDW_TAB_VIEW))
    return false;
  CWinApp* app = AfxGetApp();
  // The left column is 256 wide when there is no application object or no stored width.
  m_wndSplitter.SetColumnInfo(0, app ? int(app->GetProfileInt(kWindowSize, "WindowSplitter", 256)) : 256, 0);
  if (!m_wndTabView.AddPage(0, "MIDI ﾌｧｲﾙ", 4, MidiListClass, context) ||
      !m_wndTabView.AddPage(1, "音色配列", 2, RUNTIME_CLASS(CTreeBankView), context))
    return false;
  if (auto* list = dynamic_cast<CView*>(m_wndTabView.Page(0))) SetActiveView(list, false);
  return m_wndSplitter.CreateView(0, 1, RUNTIME_CLASS(CFileListView), CSize(256, 256), context);
}

void CMainFrame::ShowPageOfTab() { m_wndTabView.ShowPage(); }

void CMainFrame::SelectTab(int index) {
  m_wndTabView.SetCurSel(index);
  m_wndTabView.ShowPage();
}

// ---- creation -----------------------------------------------------------------------------------
int CMainFrame::OnCreate() {
  LoadDisplayPalette(&m_palette, IDB_TOOLBAR);
  if (!CreateMainBars(IDR_MAINFRAME, IDS_TITLE_PANE, ID_PLAYING_PICTURE)) return -1;
  m_wndToolBar.SetSizes(CSize(23, 22), CSize(16, 15));
  m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
  EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndToolBar);
  if (!m_wndPanelBar.Create(this, IDD_PANELBAR, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_BORDER_BOTTOM,
                            ID_PANELBAR))
    return -1;
  m_wndPanelBar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndPanelBar);
  // Needs the toolbar to exist, since it exchanges the bitmap and reads the Play button.
  UpdateToolbarBitmap();

  CFont* font = m_wndStatusBar.GetFont();
  m_wndTabView.SetFont(font, true);
  m_wndToolBar.SetWindowText(MenuItemTitle(GetMenu(), ID_VIEW_TOOLBAR));
  m_wndPanelBar.SetWindowText(MenuItemTitle(GetMenu(), ID_VIEW_PANELBAR));

  SetUpPanelSliders(m_wndPanelBar, IDC_SEEK_SLIDER, IDC_VOLUME_SLIDER);
  if (auto* volume = static_cast<CSliderCtrl*>(m_wndPanelBar.GetDlgItem(IDC_VOLUME_SLIDER)))
    volume->SetPos(100);
  // The bars exist by now, so the final RecalcLayout arranges them within the restored window
  // size.
  PlaceWindow();
  ReadSettings();
  RecalcLayout();
  SetTimer(kTitleTimer, 1000);
  // The flag tells OnDestroy that there is a timer to kill.
  m_timer1001Running = true;
  return 0;
}

CRect CMainFrame::FirstRunRectangle() {
  constexpr int kWidth = 960, kHeight = 680;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
  // On a smaller screen the size shrinks to the available area. With 1920 x 1040 free at 0,0 the
  // window is 960 x 680 and its corner lies at 480,180.
  const int w = std::min(kWidth, area.width()), h = std::min(kHeight, area.height());
  const int x = area.x() + (area.width() - w) / 2, y = area.y() + (area.height() - h) / 2;
  return CRect(x, y, x + w, y + h);
}

void CMainFrame::PlaceWindow() {
  CWinApp* app = AfxGetApp();
  WINDOWPLACEMENT placement;
  // Read first so that the fields other than the rectangle go back unchanged in
  // SetWindowPlacement.
  GetWindowPlacement(&placement);
  // Without a stored rectangle the window opens large enough for the list and its columns.
  const bool stored = app && !app->GetProfileString(kWindowSize, "WindowLeft", "").empty();
  CRect r = stored ? placement.rcNormalPosition : FirstRunRectangle();
  // Each side falls back to the matching side of r when its key is missing. Right and bottom are
  // coordinates, not a width and height.
  if (app)
    r = CRect(int(app->GetProfileInt(kWindowSize, "WindowLeft", r.left)),
              int(app->GetProfileInt(kWindowSize, "WindowTop", r.top)),
              int(app->GetProfileInt(kWindowSize, "WindowRight", r.right)),
              int(app->GetProfileInt(kWindowSize, "WindowBottom", r.bottom)));
  placement.rcNormalPosition = r;
  SetWindowPlacement(&placement);
}

void CMainFrame::ReadSettings() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  auto read = [app](const char* section, const char* key, int fallback) {
    return int(app->GetProfileInt(section, key, fallback));
  };
  if (COndrelApp* ondrel = App()) {
    ondrel->Repeat = read(kMovement, "Repeat", 0);
    ondrel->Random = read(kMovement, "Random", 0);
    // The key has to match the spelling in WriteSettings; changing it on one side alone would make
    // the stored value unreachable.
    ondrel->Intro = read(kMovement, "Intoro", 0);
    ondrel->PlayAuto = read(kMovement, "PlayAuto", 1);
    ondrel->HighPriority = read(kMovement, "HighPriority", 1);
    ondrel->LoadPlayerSettings();
  }
  const std::string folder = app->GetProfileString(kMovement, "Instrument", "");
  // The size limit cuts a path that is too long for the buffer and still ends it with a null
  // character.
  std::snprintf(Engine.InstrumentFolder, sizeof Engine.InstrumentFolder, "%s", folder.c_str());
  SaveWindow = read(kEnvironment, "SaveWindow", 1);
  SaveMovement = read(kEnvironment, "SaveMovement", 1);
}

void CMainFrame::WriteSettings() {
  CWinApp* app = AfxGetApp();
  // Both WM_ENDSESSION and OnDestroy come here, and the first call wins; what changes after it is
  // not stored.
  if (!app || settingsWritten_) return;
  settingsWritten_ = true;
  // The two switches are stored even when they are off, or turning one off would be forgotten at
  // the next start.
  app->WriteProfileInt(kEnvironment, "SaveWindow", SaveWindow);
  app->WriteProfileInt(kEnvironment, "SaveMovement", SaveMovement);
  if (SaveMovement) {
    app->WriteProfileInt(kMovement, "Reverb", Engine.Params.Reverb);
    app->WriteProfileInt(kMovement, "Chorus", Engine.Params.Chorus);
    if (COndrelApp* ondrel = App()) {
      app->WriteProfileInt(kMovement, "Repeat", ondrel->Repeat);
      app->WriteProfileInt(kMovement, "Random", ondrel->Random);
      app->WriteProfileInt(kMovement, "Intoro", ondrel->Intro);
      app->WriteProfileInt(kMovement, "PlayAuto", ondrel->PlayAuto);
      app->WriteProfileInt(kMovement, "HighPriority", ondrel->HighPriority);
      ondrel->SavePlayerSettings();
    }
    app->WriteProfileString(kMovement, "Instrument", Engine.InstrumentFolder);
    app->WriteProfileString(kMovement, "FileDirectory", CurrentDirectory().c_str());
  }
  if (SaveWindow) {
    WINDOWPLACEMENT placement;
    GetWindowPlacement(&placement);
    // The normal position is the restored rectangle, so closing a maximized or minimized window
    // does not store that state's size.
    const CRect& r = placement.rcNormalPosition;
    app->WriteProfileInt(kWindowSize, "WindowLeft", r.left);
    app->WriteProfileInt(kWindowSize, "WindowTop", r.top);
    app->WriteProfileInt(kWindowSize, "WindowRight", r.right);
    app->WriteProfileInt(kWindowSize, "WindowBottom", r.bottom);
    int current = 0, minimum = 0;
    m_wndSplitter.GetColumnInfo(0, current, minimum);
    app->WriteProfileInt(kWindowSize, "WindowSplitter", current);
  }
}

void CMainFrame::UpdateToolbarBitmap() {
  LoadDisplayPalette(&m_palette, IDB_TOOLBAR);
  int playImage = -1;
  const int play = m_wndToolBar.CommandToIndex(ID_PLAY);
  // The Play button's image index is read before the bitmap is exchanged and put back afterwards,
  // so the button keeps the picture it was showing.
  m_wndToolBar.GetButtonInfo(play, nullptr, nullptr, &playImage);
  std::unique_ptr<CBitmap> bitmap(
      LoadPaletteBitmap(m_palette.IsNull() ? nullptr : &m_palette, IDB_TOOLBAR, nullptr));
  // If the bitmap cannot be loaded, the toolbar keeps its present one.
  if (bitmap && bitmap->Image()) m_wndToolBar.SetBitmap(*bitmap->Image());
  if (play >= 0) m_wndToolBar.SetButtonInfo(play, ID_PLAY, TBBS_BUTTON, playImage);
}

// ---- messages -------------------------------------------------------------------------------------
LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The client area first (the framework's creation), then the bars around it.
      if (CFrameWnd::HandleMessage(message, wParam, lParam) == -1) return -1;
      return OnCreate();
    // Painting goes straight to CFrameWnd and skips CShellFrame's handling.
    case WM_PAINT:
      return CFrameWnd::HandleMessage(message, wParam, lParam);
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DISPLAYCHANGE:
      UpdateToolbarBitmap();
      return 0;
    case WM_ENDSESSION:
      // The session ends without the window's destruction: its settings are kept now.
      if (wParam) WriteSettings();
      break;
    default:
      break;
  }
  return CShellFrame::HandleMessage(message, wParam, lParam);
}

void CMainFrame::OnClose() {
  if (COndrelApp* app = App()) app->OnStop();
  // A player thread that has not ended yet: the close is tried again shortly, without
  // spinning while a device hangs.
  if (Engine.PlayerThread.load()) {
    // The timer leads back into OnClose every 50 ms, and closePending_ keeps those repeated passes
    // from setting it again.
    if (!closePending_) SetTimer(kCloseTimer, 50);
    closePending_ = true;
    return;
  }
  // The timer must be gone before SaveModified asks, as its ticks would otherwise enter OnClose
  // again while the question is open. Since the thread has ended by then, the question is not
  // repeated with each retry either.
  if (closePending_) KillTimer(kCloseTimer);
  closePending_ = false;
  // A modified configuration asks first; Cancel keeps the window.
  if (CDocument* doc = GetActiveDocument(); doc && !doc->SaveModified()) return;
  // Calls the base class directly; this class's own handler would lead back to OnClose.
  CFrameWnd::HandleMessage(WM_CLOSE, 0, 0);
}

BOOL CMainFrame::DestroyWindow() {
  // Inside a wait that serves sent messages the framework defers the whole destruction.
  if (!GetSafeHwnd() || IsServingSentMessages()) return CFrameWnd::DestroyWindow();
  // The walk selects songs through the file list's window: it ends before the list goes.
  if (COndrelApp* app = App()) app->OnStop();
  // The pages go while the frame they report to (panel counter, tone list) still exists.
  if (m_wndTabView.GetSafeHwnd()) m_wndTabView.DestroyWindow();
  return CFrameWnd::DestroyWindow();
}

void CMainFrame::OnDestroy() {
  if (m_timer1001Running) KillTimer(kTitleTimer);
  if (m_timer1000Running) KillTimer(kPanelTimer);
  m_timer1001Running = m_timer1000Running = false;
  // After a session end that already wrote the settings, this returns at once.
  WriteSettings();
}

void CMainFrame::StartPanelTimer() {
  // Makes repeated calls harmless: a running timer is left as it is, and OnTimer clears the flag
  // when it stops the timer.
  if (m_timer1000Running) return;
  SetTimer(kPanelTimer, 50);
  m_timer1000Running = true;
}

void CMainFrame::OnTimer(UINT id) {
  if (id == kPanelTimer) {
    // Read once, so that the whole tick works with the same answer even if the thread ends
    // meanwhile.
    const bool running = Engine.PlayerThread.load() != nullptr;
    // A button held down sends its command again on each tick, about 20 times a second, as long as
    // a player thread exists.
    if (const int command = HeldButtonCommand(); command && running) PostPlayCommand(command);
    COndrelApp* app = App();
    // The next song is requested just when the low byte of Mailbox is 0. The command is posted,
    // not called, so this tick finishes before the song changes.
    if (app && app->Intro && (Engine.Mailbox & 0xFF) == 0 && IntroWantsNext(Engine.PositionSeconds))
      PostMessage(WM_COMMAND, ID_NEXT, 0);
    m_wndPanelBar.UpdateDisplay();
    ShowPlayState(running);
    // The display and play state are updated before this check, so the last tick still shows the
    // stopped state before the timer goes.
    if (!running) {
      KillTimer(kPanelTimer);
      m_timer1000Running = false;
    }
    return;
  }
  if (id == kTitleTimer) {
    ShowSongTitle();
    return;
  }
  if (id == kCloseTimer) {
    OnClose();
    return;
  }
  CFrameWnd::HandleMessage(WM_TIMER, id, 0);
}

void CMainFrame::OnDropFiles(HDROP drop) {
  const std::vector<std::string> files = TakeDroppedFiles(drop);
  // Dropped files go to page 0 even when the other tab is in front; without such a page they are
  // ignored.
  if (auto* list = dynamic_cast<MidiListPage*>(m_wndTabView.Page(0))) list->AddDroppedFiles(files);
}

int CMainFrame::MenuVolume() const { return Engine.State.Amplification; }

BOOL CMainFrame::OnProgramCommand(UINT id, CCmdUI* ui) {
  CControlBar* bar = id == ID_VIEW_PANELBAR     ? static_cast<CControlBar*>(&m_wndPanelBar)
                     : id == ID_VIEW_COMMANDBAR ? static_cast<CControlBar*>(&m_wndTabView.m_wndCommandBar)
                                                : nullptr;
  // False leaves any other command to the caller.
  if (!bar) return false;
  // With a CCmdUI this is a question about the check mark, and the bar must not be switched.
  if (ui) {
    ui->SetCheck(bar->IsVisible() ? 1 : 0);
    return true;
  }
  if (bar == &m_wndPanelBar) {
    ShowControlBar(bar, !bar->IsVisible());
  } else {
    // The command bar belongs to the tab view, not to the frame's docked bars, so it is shown or
    // hidden directly and ShowPage is called for the page beside it.
    bar->ShowWindow(bar->IsVisible() ? SW_HIDE : SW_SHOW);
    m_wndTabView.ShowPage();
  }
  return true;
}

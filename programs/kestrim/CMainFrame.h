// Kestrim's main window: tool bar, status bar and zoom bar around a client area split into
// the tree on the left and two tab controls on the right, the upper one with the header and
// information panes, the lower one with the wave view and the spectrum tab. It keeps the
// window placement, the splitter sizes and the view options in the ini file, turns the tabs
// with F8 and F9, and keeps the tool bar's colours on palette displays.
// User-interface thread only.
#pragma once
#include <memory>

#include "platform/ui/key_input.h"
#include "platform/ui/ui.h"
#include "programs/common/CTabView.h"
#include "programs/kestrim/CWaveDialogBar.h"
#include "programs/kestrim/document_windows.h"

class CKestrimView;

// The two text panes of the reports: light grey on black; typing into them changes nothing
// of the document.
class CEditListView : public CEditView, public PatchTextPane {
  DECLARE_DYNCREATE(CEditListView)

 public:
  CEditListView();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  void AppendText(std::string_view text) override;
  void SetText(std::string_view text) override;
  std::string Text() const override;
  size_t Length() const override { return Text().size(); }

 private:
  CBrush black_;
};

// The view in the tree's pane until the tree exists: it draws nothing and takes no command.
class CTreePaneView : public CView {
  DECLARE_DYNCREATE(CTreePaneView)

 public:
  void OnDraw(CDC*) override {}
};

class CMainFrame : public CFrameWnd, public CMessageFilter {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  // The class of the tree's pane (tests put their own view there).
  static const CRuntimeClass* TreeViewClass;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCreateClient(CCreateContext* context) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void UpdateToolbarBitmap();
  int RealizeFramePalette(bool background);

  CSplitterWnd m_wndSplitter;
  CTabSplitterWnd m_wndTabSplitter;
  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;
  CTabView m_wndUpperTabs, m_wndLowerTabs;
  CKestrimView* m_pWaveView = nullptr;
  int SaveWindow = 1, SaveMovement = 1;
  CPalette m_palette;
  CWaveDialogBar m_wndWaveBar;

  // The normal rectangle of a first start: every pane shows, centred on the primary screen.
  static CRect FirstRunRectangle();
  // The rectangle moved onto the screen nearest to it when it lies on none.
  static CRect OntoNearestScreen(const CRect& rect);

 private:
  int OnCreate();
  void SaveSettings();
  void PlaceWindow();
};

// platform/ui: control bars (toolbar, status bar, dialog bar) and the frame window that
// holds the menu bar and lays the bars out around its client area.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/device_context.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

class QImage;
class QMenu;
class QMenuBar;

// ---- control bars and frames -------------------------------------------------------------------
class CFrameWnd;

class CControlBar : public CWnd {
 public:
  ~CControlBar() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Natural size of the bar; with stretch it takes the full length of its row.
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  virtual CSize CalcDynamicLayout(int length, DWORD mode);
  // Asks the command state of the bar's items (idle time).
  virtual void OnUpdateCmdUI(CFrameWnd* /*target*/, BOOL /*disableIfNoHandler*/) {}
  DWORD GetBarStyle() const { return barStyle_; }
  void SetBarStyle(DWORD style) { barStyle_ = style; }
  void EnableDocking(DWORD alignments) { dockAlignments_ = alignments; }
  DWORD DockAlignments() const { return dockAlignments_; }
  BOOL IsFloating() const { return floating_ != nullptr; }
  CFrameWnd* GetDockingFrame() const { return dockSite_; }
  BOOL IsVisible() const;

 protected:
  // Registers the bar with its frame's layout.
  BOOL CreateBar(CWnd* parent, DWORD style, UINT id, QWidget* widget);
  int BorderSize(DWORD side) const { return (barStyle_ & side) ? 1 : 0; }
  void DrawBorders(CDC* dc);

 private:
  friend class CFrameWnd;
  DWORD barStyle_ = 0;
  DWORD dockAlignments_ = 0;
  CFrameWnd* dockSite_ = nullptr;
  bool nested_ = false;          // inside another window than its frame, which lays it out
  QWidget* floating_ = nullptr;  // the floating tool window holding the bar
};

class CToolBar : public CControlBar {
 public:
  CToolBar();
  ~CToolBar() override;
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, const CRect& borders = CRect(),
                UINT id = AFX_IDW_TOOLBAR);
  BOOL LoadToolBar(UINT id);
  BOOL SetBitmap(const QImage& strip);
  void SetSizes(CSize button, CSize image);
  CSize GetButtonSize() const { return button_; }
  CSize GetImageSize() const { return image_; }
  int GetCount() const { return int(buttons_.size()); }
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, CRect* rect) const;
  void GetButtonInfo(int index, UINT* id, UINT* style, int* image) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  BOOL DeleteButton(int index);
  BOOL EnableButton(UINT id, BOOL enable = true);
  BOOL IsButtonEnabled(UINT id) const;
  BOOL IsButtonChecked(UINT id) const;
  // Whether visual styles draw the bar; off keeps the classic look.
  void SetThemeEnabled(bool on) { themed_ = on; }
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  static constexpr int kSeparatorWidth = 8;
  static constexpr int kBorder = 2;  // around the buttons, besides the bar's border lines

 protected:
  int HitTest(CPoint point) const;  // button index under the point, -1 none
  void Layout() const;

 private:
  struct Button {
    UINT id;
    UINT style;
    int image;
    bool enabled = true, checked = false;
  };
  std::vector<Button> buttons_;
  mutable std::vector<CRect> rects_;
  mutable bool layoutPending_ = true;
  CSize button_{23, 22}, image_{16, 15};
  std::unique_ptr<QImage> strip_;
  int pressed_ = -1, hot_ = -1;
  bool themed_ = true;
};

class CStatusBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id; ID_SEPARATOR is the stretching message pane; other panes are as wide
  // as their string resource.
  BOOL SetIndicators(const UINT* ids, int count);
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT* id, UINT* style, int* width) const;
  BOOL SetPaneText(int index, const std::string& text, BOOL update = true);
  std::string GetPaneText(int index) const;
  int GetPaneCount() const { return int(panes_.size()); }
  void GetItemRect(int index, CRect* rect) const;
  int TextWidth(const std::string& text) const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Pane {
    UINT id;
    UINT style;
    int width;
    std::string text;
  };
  std::vector<Pane> panes_;
};

class CDialogBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  CSize m_sizeDefault;
};

class CView;
class CDocument;
struct CCreateContext;

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The active view first (which offers it to its document), then the frame itself, then
  // the application.
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;  // the frame deletes itself
  // A top-level frame with the menu, accelerators, icon and title string of the resource id.
  // With a context, the frame's WM_CREATE builds its client windows through OnCreateClient.
  BOOL LoadFrame(UINT resourceId, DWORD style, CWnd* parent = nullptr, const char* className = nullptr,
                 CCreateContext* context = nullptr);
  // The client windows: by default one view of the context's class as pane AFX_IDW_PANE_FIRST,
  // laid out in the space the control bars leave. False fails the frame's creation.
  virtual BOOL OnCreateClient(CCreateContext* context);
  // A view of the context's class as a child of this frame (or of parent); null on failure.
  CWnd* CreateView(CCreateContext* context, UINT id);
  CView* GetActiveView() const;
  void SetActiveView(CView* view, BOOL notify = true);
  // The active view's document, else the document the frame was last updated with.
  CDocument* GetActiveDocument() const;
  virtual void ActivateFrame(int command = -1);
  void InitialUpdateFrame(BOOL makeVisible = true);
  // Sends WM_INITIALUPDATE to every view and child, shows the frame and puts the document's
  // title in front of the frame's.
  void InitialUpdateFrame(CDocument* document, BOOL makeVisible);
  void SetTitle(const std::string& title);
  std::string GetTitle() const { return title_; }
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  void SetMessageText(const std::string& text);
  CStatusBar* GetMessageBar() const;
  CMenu* GetMenu() { return &menu_; }
  void DrawMenuBar();
  int MenuBarHeight() const;
  // The outer size of a client rectangle: the menu bar lies outside the client area.
  void CalcWindowRect(CRect* rect) const;

  // Control bars in creation order: top ones stack down, bottom ones up; the rest of the
  // client area is returned (of negative height when the bars do not fit). With query
  // nothing moves.
  void RepositionBars(CRect* left, bool query);
  using CWnd::RepositionBars;
  void RecalcLayout();
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay = false);
  CControlBar* GetControlBar(UINT id) const;
  const std::vector<CControlBar*>& ControlBars() const { return bars_; }
  void EnableDocking(DWORD alignments) { dockAlignments_ = alignments; }
  void DockControlBar(CControlBar* bar);
  void FloatControlBar(CControlBar* bar, CPoint screenPoint);
  // Asks the state of every bar item (the framework does this at idle time).
  void UpdateControlBarsCmdUI();
  BOOL m_bAutoMenuEnable = true;

 private:
  friend class CControlBar;
  void AddControlBar(CControlBar* bar);
  void RemoveControlBar(CControlBar* bar);
  void BuildMenuBar();
  void BuildAccelerators(UINT id);
  void OnMenuAboutToShow(QMenu* menu);
  std::vector<CControlBar*> bars_;
  std::string title_;
  HWND activeView_ = nullptr;  // by handle: a destroyed view is simply no longer found
  CDocument* document_ = nullptr;
  CMenu menu_;
  QMenuBar* menuBar_ = nullptr;
  DWORD dockAlignments_ = 0;
  UINT idleMessage_ = AFX_IDS_IDLEMESSAGE;
};

// Control bars: the toolbar drawn from a bitmap strip, the status bar with its panes, and the
// dialog bar built from a dialog template.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include "platform/ui/ui_internal.h"

namespace {

// Lays out, measures and paints the frame's three kinds of bar. The toolbar caches its button
// rectangles in Layout, and painting, hit testing and GetItemRect share them; whatever changes
// buttons or sizes marks the cache stale. Button states come from the frame through OnUpdateCmdUI,
// while a finished click goes to the owner as WM_COMMAND. The status bar keeps no rectangles but
// works them out from pane widths and the client area on demand. The dialog bar takes its size and
// controls from a template, and its window must exist before the controls are made.
QImage Greyed(const QImage& image) {
  // Disabled buttons: the picture in light grey, as the classic toolbar shows them.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    // The cast holds because the image was converted to ARGB32, four bytes per pixel in QRgb's
    // layout.
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const int g = qGray(line[x]);
      // Squeezes the grey range into 160 to 240: black becomes 160, mid-grey 128 becomes 200,
      // white 240. Alpha is carried over, so transparent parts stay transparent.
      const int v = 160 + g * 80 / 255;
      line[x] = qRgba(v, v, v, qAlpha(line[x]));
    }
  }
  return out;
}

}  // namespace

BOOL SetWindowThemeIfAvailable(HWND hwnd, const char* subAppName) {
  auto* bar = dynamic_cast<CToolBar*>(CWnd::FromHandle(hwnd));
  if (!bar) return false;
  // Exactly "off" turns the theme off; null or any other name turns it on. Windows that are not
  // toolbars were refused above.
  bar->SetThemeEnabled(!(subAppName && std::string(subAppName) == "off"));
  return true;
}

// ---- toolbar ----------------------------------------------------------------------------------
CToolBar::CToolBar() = default;
CToolBar::~CToolBar() = default;

BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, const CRect&, UINT id) {
  if (GetSafeHwnd() || !parent) return false;
  auto* widget = new WindowBridge(parent->GetClientWidget(), WindowBridge::Role::Whole);
  // Without tracking, Qt reports moves only while a mouse button is held, and neither the hot
  // button nor its tip would follow the pointer.
  widget->setMouseTracking(true);
  widget->setVisible(false);
  if (!CreateBar(parent, style, id, widget)) return false;
  return true;
}

BOOL CToolBar::LoadToolBar(UINT id) {
  const ToolBarTemplate* t = FindToolBarTemplate(id);
  if (!t) return false;
  buttons_.clear();
  // Counts pictures, not positions: the commands A, separator, B get images 0, -1 and 1, since the
  // strip has no picture for a separator.
  int image = 0;
  for (UINT command : t->ids) {
    if (command == ID_SEPARATOR)
      buttons_.push_back({ID_SEPARATOR, TBBS_SEPARATOR, -1});
    else
      buttons_.push_back({command, TBBS_BUTTON, image++});
  }
  // The 7 extra pixels leave room for the edge and for the one-pixel shift of a pressed picture; a
  // 16 by 15 image gives a 23 by 22 button.
  SetSizes(CSize(t->imageWidth + 7, t->imageHeight + 7), CSize(t->imageWidth, t->imageHeight));
  const QImage strip = LoadBitmapResource(t->bitmapId);
  // Buttons and sizes are already in place here, so on this failure the bar still has its
  // commands, without new pictures.
  if (strip.isNull()) return false;
  SetBitmap(strip);
  return true;
}

BOOL CToolBar::SetBitmap(const QImage& strip) {
  strip_ = std::make_unique<QImage>(strip);
  Invalidate();
  return !strip.isNull();
}

void CToolBar::SetSizes(CSize button, CSize image) {
  button_ = button;
  image_ = image;
  layoutPending_ = true;
  Invalidate();
}

// Separators are passed over even if their id matches, so the state calls built on this cannot
// touch one.
int CToolBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].style != TBBS_SEPARATOR && buttons_[i].id == id) return int(i);
  return -1;
}

UINT CToolBar::GetItemID(int index) const {
  return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)].id : 0;
}

void CToolBar::Layout() const {
  // The count is compared as well as the flag, so the rectangles match the buttons one for one
  // before anyone indexes them.
  if (!layoutPending_ && rects_.size() == buttons_.size()) return;
  rects_.clear();
  int x = BorderSize(CBRS_BORDER_LEFT) + kBorder;
  const int y = BorderSize(CBRS_BORDER_TOP) + kBorder;
  for (const Button& b : buttons_) {
    const int w = b.style == TBBS_SEPARATOR ? kSeparatorWidth : button_.cx;
    rects_.emplace_back(x, y, x + w, y + button_.cy);
    x += w;
  }
  layoutPending_ = false;
}

void CToolBar::GetItemRect(int index, CRect* rect) const {
  Layout();
  *rect = index >= 0 && index < int(rects_.size()) ? rects_[size_t(index)] : CRect();
}

void CToolBar::GetButtonInfo(int index, UINT* id, UINT* style, int* image) const {
  // A bad index leaves the outputs as they were, so the caller should set them beforehand.
  if (index < 0 || index >= int(buttons_.size())) return;
  const Button& b = buttons_[size_t(index)];
  if (id) *id = b.id;
  if (style) *style = b.style;
  if (image) *image = b.image;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  if (index < 0 || index >= int(buttons_.size())) return;
  Button& b = buttons_[size_t(index)];
  b.id = id;
  // Other style bits are dropped. Enabled and checked are separate fields, which this call leaves
  // as they were.
  b.style = style & (TBBS_SEPARATOR);
  b.image = image;
  layoutPending_ = true;
  Invalidate();
}

BOOL CToolBar::DeleteButton(int index) {
  if (index < 0 || index >= int(buttons_.size())) return false;
  buttons_.erase(buttons_.begin() + index);
  layoutPending_ = true;
  // The next button slides into this index and must not inherit the press. The hot index is
  // dropped too, and the next mouse move finds it again.
  if (pressed_ == index) pressed_ = -1;
  hot_ = -1;
  Invalidate();
  return true;
}

BOOL CToolBar::EnableButton(UINT id, BOOL enable) {
  const int i = CommandToIndex(id);
  if (i < 0) return false;
  // BOOL may hold any non-zero value, hence the comparison with 0. The state lasts until the next
  // OnUpdateCmdUI, which overwrites it with the frame's answer.
  if (buttons_[size_t(i)].enabled != (enable != 0)) {
    buttons_[size_t(i)].enabled = enable != 0;
    Invalidate();
  }
  return true;
}

BOOL CToolBar::IsButtonEnabled(UINT id) const {
  const int i = CommandToIndex(id);
  return i >= 0 && buttons_[size_t(i)].enabled;
}

BOOL CToolBar::IsButtonChecked(UINT id) const {
  const int i = CommandToIndex(id);
  return i >= 0 && buttons_[size_t(i)].checked;
}

CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  int width = 0;
  for (const Button& b : buttons_) width += b.style == TBBS_SEPARATOR ? kSeparatorWidth : button_.cx;
  // Has to add up the same parts as Layout, or the last button would be cut off or followed by a
  // gap. Ten 23-pixel buttons need 230 plus these margins.
  width += 2 * kBorder + BorderSize(CBRS_BORDER_LEFT) + BorderSize(CBRS_BORDER_RIGHT);
  const int height = button_.cy + 2 * kBorder + BorderSize(CBRS_BORDER_TOP) + BorderSize(CBRS_BORDER_BOTTOM);
  // 32767 stands for as long as the frame allows, in the direction of stretching.
  if (stretch) return horizontal ? CSize(32767, height) : CSize(width, 32767);
  return CSize(width, height);
}

int CToolBar::HitTest(CPoint point) const {
  Layout();
  for (size_t i = 0; i < rects_.size(); ++i)
    if (buttons_[i].style != TBBS_SEPARATOR && rects_[i].PtInRect(point)) return int(i);
  return -1;
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  if (!target) return;
  bool changed = false;
  for (Button& b : buttons_) {
    if (b.style == TBBS_SEPARATOR) continue;
    CCmdUI ui(b.id);
    // The flag in wParam marks this as a question, so handlers fill in ui instead of acting. The
    // pointer is good for this call alone, as ui lives for one turn of the loop.
    const bool handled = target->OnCmdMsg(WPARAM(b.id) | kCommandStateQuery, reinterpret_cast<LPARAM>(&ui));
    // Without a handler the button goes grey if the caller wants that; otherwise it stays usable.
    const bool enabled = handled ? ui.m_bEnabled : !disableIfNoHandler;
    const bool checked = ui.m_nCheck != 0;
    changed |= enabled != b.enabled || checked != b.checked;
    b.enabled = enabled;
    b.checked = checked;
  }
  // This runs in idle rounds, so repainting without a change would redraw the bar again and again.
  if (changed) Invalidate();
}

LRESULT CToolBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      // Brings rects_ up to date before the loop indexes it alongside buttons_.
      Layout();
      CPaintDC dc(this);
      QPainter* p = dc.Painter();
      for (size_t i = 0; p && i < buttons_.size(); ++i) {
        const Button& b = buttons_[i];
        const CRect& r = rects_[i];
        if (b.style == TBBS_SEPARATOR) {
          // A dark and a light line side by side make the separator look like a groove.
          const int x = r.left + r.Width() / 2 - 1;
          dc.FillSolidRect(x, r.top + 2, 1, r.Height() - 4, GetSysColor(COLOR_BTNSHADOW));
          dc.FillSolidRect(x + 1, r.top + 2, 1, r.Height() - 4, GetSysColor(COLOR_BTNHIGHLIGHT));
          continue;
        }
        // A held button looks pressed only with the pointer over it; dragging off raises it again
        // and shows that letting go will do nothing.
        const bool down = b.checked || (int(i) == pressed_ && int(i) == hot_);
        if (b.checked)
          dc.FillSolidRect(CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), RGB(250, 250, 250));
        if (down)
          dc.Draw3dRect(r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        else if (int(i) == hot_ && b.enabled)
          dc.Draw3dRect(r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        if (strip_ && b.image >= 0) {
          // The strip is one row of equal pictures: with 16-pixel images, number 3 starts at x =
          // 48.
          const QImage picture = strip_->copy(b.image * image_.cx, 0, image_.cx, image_.cy);
          const int x = r.left + (r.Width() - image_.cx) / 2 + (down ? 1 : 0);
          const int y = r.top + (r.Height() - image_.cy) / 2 + (down ? 1 : 0);
          p->drawImage(x, y, b.enabled ? picture : Greyed(picture));
        }
      }
      DrawBorders(&dc);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const int i = HitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      if (i >= 0 && buttons_[size_t(i)].enabled) {
        // Both are set because the pressed look needs them equal, and a press may come without a
        // move before it.
        pressed_ = hot_ = i;
        Invalidate();
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      const int i = HitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      // Work is done on a change of button alone, so moving within one does not restart its tip or
      // repaint. Disabled buttons count as hot too: they get tips, though painting gives them no
      // raised edge.
      if (i != hot_) {
        hot_ = i;
        Invalidate();
        const UINT id = i >= 0 ? buttons_[size_t(i)].id : 0;
        if ((GetBarStyle() & CBRS_TOOLTIPS) && GetWidget()) {
          const std::string tip = id ? TooltipTextOf(id) : std::string();
          if (tip.empty())
            QToolTip::hideText();
          else
            QToolTip::showText(QCursor::pos(), QString::fromStdString(tip), GetWidget());
        }
        // Id 0 means the pointer is on no button, which puts the frame's idle message back.
        if ((GetBarStyle() & CBRS_FLYBY) && GetDockingFrame())
          GetDockingFrame()->SetMessageText(id ? StatusTextOf(id) : LoadResourceString(AFX_IDS_IDLEMESSAGE));
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      // The press itself is kept, so returning to the button with the mouse still held shows it
      // down again. Nothing is left to do if the pointer was off the buttons already during a
      // press.
      if (hot_ >= 0 || pressed_ < 0) {
        hot_ = -1;
        Invalidate();
        if ((GetBarStyle() & CBRS_FLYBY) && GetDockingFrame())
          GetDockingFrame()->SetMessageText(LoadResourceString(AFX_IDS_IDLEMESSAGE));
      }
      return 0;
    case WM_LBUTTONUP: {
      const int pressed = pressed_;
      // Cleared before the command goes out, since its handler may open a dialog or repaint the
      // bar, which must not find a button still held.
      pressed_ = -1;
      if (pressed < 0) return 0;
      Invalidate();
      const int i = HitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      // The release must land on the button that was pressed, and that button may have been
      // disabled in between by OnUpdateCmdUI.
      if (i == pressed && buttons_[size_t(i)].enabled) {
        const UINT id = buttons_[size_t(i)].id;
        // Sent last, with the id already copied, because the handler is free to change the
        // buttons.
        if (CWnd* owner = GetOwner())
          owner->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetSafeHwnd()));
      }
      return 0;
    }
    default:
      return CControlBar::HandleMessage(message, wParam, lParam);
  }
}

// ---- status bar ---------------------------------------------------------------------------------
BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (GetSafeHwnd() || !parent) return false;
  auto* widget = new WindowBridge(parent->GetClientWidget(), WindowBridge::Role::Whole);
  widget->setVisible(false);
  return CreateBar(parent, style, id, widget);
}

int CStatusBar::TextWidth(const std::string& text) const {
  return QFontMetrics(ui_internal::DialogFont()).horizontalAdvance(QString::fromStdString(text));
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  panes_.clear();
  for (int i = 0; i < count; ++i) {
    if (ids[i] == ID_SEPARATOR) {
      // No width of its own: this pane lives on the space the others leave, as GetItemRect shares
      // it out.
      panes_.push_back({ID_SEPARATOR, SBPS_NOBORDERS | SBPS_STRETCH, 0, ""});
    } else {
      const std::string text = LoadResourceString(ids[i]);
      // The resource string serves to measure the pane; its text starts empty until SetPaneText
      // fills it.
      panes_.push_back({ids[i], SBPS_NORMAL, TextWidth(text), ""});
    }
  }
  Invalidate();
  return true;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= int(panes_.size())) return;
  panes_[size_t(index)].id = id;
  panes_[size_t(index)].style = style;
  panes_[size_t(index)].width = width;
  Invalidate();
}

void CStatusBar::GetPaneInfo(int index, UINT* id, UINT* style, int* width) const {
  if (index < 0 || index >= int(panes_.size())) return;
  if (id) *id = panes_[size_t(index)].id;
  if (style) *style = panes_[size_t(index)].style;
  if (width) *width = panes_[size_t(index)].width;
}

BOOL CStatusBar::SetPaneText(int index, const std::string& text, BOOL update) {
  if (index < 0 || index >= int(panes_.size())) return false;
  if (panes_[size_t(index)].text != text) {
    panes_[size_t(index)].text = text;
    // Without update the new text is stored and appears at the next repaint.
    if (update) Invalidate();
  }
  return true;
}

std::string CStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < int(panes_.size()) ? panes_[size_t(index)].text : std::string();
}

void CStatusBar::GetItemRect(int index, CRect* rect) const {
  *rect = CRect();
  if (index < 0 || index >= int(panes_.size())) return;
  CRect client;
  GetClientRect(&client);
  constexpr int kGap = 2, kEdge = 2;
  const int top = BorderSize(CBRS_BORDER_TOP) + 2, bottom = client.bottom - 2;
  // Fixed panes keep their width; the stretching pane takes what is left.
  int fixed = 0;
  // With a client width of 400, a stretching pane of 0 and two of 30, this gives 6 + 36 + 36 = 78
  // and a spare of 400 - 2 - 78 = 320. The panes then span 2 to 326, 328 to 362 and 364 to 398.
  for (const Pane& p : panes_) fixed += p.width + 2 * kEdge + kGap;
  // In a narrow window the spare stops at 0; panes keep their widths and run out at the right.
  const int spare = std::max(0, client.Width() - kGap - fixed);
  int x = kGap;
  for (size_t i = 0; i < panes_.size(); ++i) {
    int w = panes_[i].width + 2 * kEdge;
    // The whole spare goes to a stretching pane, so the layout adds up with one such pane in the
    // bar.
    if (panes_[i].style & SBPS_STRETCH) w += spare;
    if (int(i) == index) {
      *rect = CRect(x, top, x + w, bottom);
      return;
    }
    x += w + kGap;
  }
}

CSize CStatusBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  const int height = QFontMetrics(ui_internal::DialogFont()).height() + 8 + BorderSize(CBRS_BORDER_TOP);
  int width = 0;
  // The 6 is the two edges and the gap that GetItemRect adds for a pane.
  for (const Pane& p : panes_) width += p.width + 6;
  if (stretch) return horizontal ? CSize(32767, height) : CSize(width, 32767);
  return CSize(width, height);
}

LRESULT CStatusBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CControlBar::HandleMessage(message, wParam, lParam);
  CPaintDC dc(this);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
  for (int i = 0; i < int(panes_.size()); ++i) {
    CRect r;
    GetItemRect(i, &r);
    if (!(panes_[size_t(i)].style & SBPS_NOBORDERS))
      dc.Draw3dRect(r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    CRect text(r.left + 3, r.top, r.right - 2, r.bottom);
    if (QPainter* p = dc.Painter()) {
      // Clipping keeps long text out of the neighbouring pane; save and restore stop the clip from
      // applying to the next one.
      p->save();
      p->setClipRect(text.left, text.top, text.Width(), text.Height());
      dc.DrawText(panes_[size_t(i)].text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      p->restore();
    }
  }
  DrawBorders(&dc);
  return 0;
}

// ---- dialog bar -----------------------------------------------------------------------------------
BOOL CDialogBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (GetSafeHwnd() || !parent || !t) return false;
  // The controls are created with the same base units below, so they fit the bar whatever font the
  // dialogs use.
  m_sizeDefault = DialogUnitsToPixels(0, 0, t->cx, t->cy, kBarBaseUnits).Size();
  auto* widget = new WindowBridge(parent->GetClientWidget(), WindowBridge::Role::Whole);
  widget->setVisible(false);
  widget->resize(m_sizeDefault.cx, m_sizeDefault.cy);
  if (!CreateBar(parent, style, id, widget)) return false;
  GetWidget()->resize(m_sizeDefault.cx, m_sizeDefault.cy);
  CreateDialogControls(this, *t, kBarBaseUnits);
  // Comes after the controls exist, so that a handler can look them up and fill them.
  SendMessage(WM_INITDIALOG);
  // Asked again because the handler may have destroyed the window.
  return GetSafeHwnd() != nullptr;
}

CSize CDialogBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  if (stretch) return horizontal ? CSize(32767, m_sizeDefault.cy) : CSize(m_sizeDefault.cx, 32767);
  return m_sizeDefault;
}

LRESULT CDialogBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return CControlBar::HandleMessage(message, wParam, lParam);
}

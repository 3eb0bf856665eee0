// Kestrim's zoom bar.
#include "programs/kestrim/CWaveDialogBar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CKestrimView.h"
#include "programs/kestrim/resources/kestrim_ids.h"

using namespace kestrim;

// A press arms the timer on the parent, moves keep `inside` current, and ticks turn into commands.
// Held for 650 ms with the pointer on it, the button sends commands at about 400, 500 and 600 ms.
// Every message but a handled tick still reaches CWnd.
LRESULT CAutoRepeatButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A push button has no timers of its own: the repetition runs on the bar, which hands the
  // ticks back.
  CWnd* bar = GetParent();
  auto arm = [bar](UINT ms) {
    if (bar) bar->SetTimer(kRepeatTimer, ms);
  };
  switch (message) {
    case WM_LBUTTONDOWN:
      pressed = inside = 1;
      arm(400);
      break;
    case WM_LBUTTONUP:
      pressed = 0;
      if (bar) bar->KillTimer(kRepeatTimer);
      break;
    case WM_MOUSEMOVE:
      if (pressed) {
        CRect r;
        GetClientRect(&r);
        // Leaving the button while it is held does not stop the timer. Ticks go on without a
        // command, and coming back resumes the repetition with no new 400 ms wait.
        inside = r.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      }
      break;
    case WM_TIMER:
      if (wParam != kRepeatTimer) break;
      // Setting the same timer id again replaces its period, so the first tick changes the initial
      // 400 ms to 100 ms.
      if (pressed) arm(100);
      // The notification code 0 is BN_CLICKED and lParam carries the button's handle, so the bar's
      // WM_COMMAND case takes this for an ordinary click.
      if (inside)
        if (CWnd* parent = GetParent())
          parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0),
                              reinterpret_cast<LPARAM>(GetSafeHwnd()));
      return 0;
    default:
      break;
  }
  return CWnd::HandleMessage(message, wParam, lParam);
}

// The filter translates Qt mouse events into window messages and returns false throughout, so the
// widget also processes them itself. Call this once per button and only after it has a window: a
// second filter would handle each event twice.
void CAutoRepeatButton::WatchPointer() {
  struct Watcher : QObject {
    HWND button;
    Watcher(QObject* parent, HWND h) : QObject(parent), button(h) {}
    bool eventFilter(QObject*, QEvent* e) override {
      UINT message = 0;
      switch (e->type()) {
        case QEvent::MouseButtonPress:
          message = WM_LBUTTONDOWN;
          break;
        case QEvent::MouseButtonRelease:
          message = WM_LBUTTONUP;
          break;
        case QEvent::MouseMove:
          message = WM_MOUSEMOVE;
          break;
        default:
          return false;
      }
      auto* m = static_cast<QMouseEvent*>(e);
      // Qt reports no button for a move, so only presses and releases are tested for the left one.
      if (message != WM_MOUSEMOVE && m->button() != Qt::LeftButton) return false;
      const QPoint p = m->position().toPoint();
      // The button is looked up by handle at every event instead of being kept as a pointer. An
      // event that finds no CAutoRepeatButton is passed over.
      if (auto* self = dynamic_cast<CAutoRepeatButton*>(CWnd::FromHandle(button)))
        self->HandleMessage(message, 0, MAKELPARAM(p.x(), p.y()));
      return false;
    }
  };
  // The widget is the watcher's parent, so Qt deletes the watcher along with it.
  if (QWidget* w = GetWidget()) w->installEventFilter(new Watcher(w, GetSafeHwnd()));
}

// The base call comes first because the controls bound below exist only once the template is
// loaded. If it fails, nothing is attached.
BOOL CWaveDialogBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return false;
  backdrop.CreateAsBackground(this);
  backdrop.SetDlgCtrlID(IDC_UNNAMED);
  xSlider.SubclassDlgItem(IDC_X_SLIDER, this);
  ySlider.SubclassDlgItem(IDC_Y_SLIDER, this);
  seconds.SubclassDlgItem(IDC_SECONDS, this);
  xSlider.SetRange(1, 1000);
  ySlider.SetRange(1, 8);
  for (const char* item : {"0", "1", "2", "3", "4", "5", "10", "20", "50", "100"}) seconds.AddString(item);
  seconds.SetCurSel(0);
  BindButtons();
  return true;
}

void CWaveDialogBar::BindButtons() {
  CDataExchange dx(this, false);
  DDX_Control(&dx, IDC_Y_MORE, yMore);
  DDX_Control(&dx, IDC_X_MORE, xMore);
  DDX_Control(&dx, IDC_Y_LESS, yLess);
  DDX_Control(&dx, IDC_X_LESS, xLess);
  // The event filters need the widgets, so this loop must follow the DDX_Control calls that attach
  // the buttons.
  for (CAutoRepeatButton* b : {&yMore, &xMore, &yLess, &xLess}) b->WatchPointer();
}

void CWaveDialogBar::ShowZoom(int xMax, int x, int y) {
  // The range goes first, since a track bar holds its position within the range in force at that
  // moment.
  xSlider.SetRange(1, xMax, true);
  xSlider.SetPos(x);
  ySlider.SetRange(1, 8, true);
  ySlider.SetPos(y);
}

// Turns a button into a zoom request to the view. Without a view, document, image or current
// sample it does nothing. The step buttons pass x or y one up or down without checking it against
// the range here.
void CWaveDialogBar::OnButton(UINT id) {
  CKestrimView* v = view_;
  CKestrimDoc* doc = v ? v->Document() : nullptr;
  if (!doc || !doc->CurrentImage().bytes || doc->CurrentSample() < 0) return;
  const int x = xSlider.GetPos(), y = ySlider.GetPos();
  switch (id) {
    case IDC_X_FIRST:
      v->SetZoom(xSlider.GetRangeMin(), y, true);
      return;
    case IDC_X_LESS:
      v->SetZoom(x - 1, y, true);
      return;
    case IDC_X_MORE:
      v->SetZoom(x + 1, y, true);
      return;
    case IDC_X_LAST:
      v->SetZoom(xSlider.GetRangeMax(), y, true);
      return;
    case IDC_Y_FIRST:
      v->SetZoom(x, ySlider.GetRangeMin(), true);
      return;
    case IDC_Y_LESS:
      v->SetZoom(x, y - 1, true);
      return;
    case IDC_Y_MORE:
      v->SetZoom(x, y + 1, true);
      return;
    case IDC_Y_LAST:
      v->SetZoom(x, ySlider.GetRangeMax(), true);
      return;
    default:
      break;
  }
  // The remaining buttons take the selected sample of the image, not a preview's.
  if (doc->SelectedSample() < 0) return;
  const uint8_t* record = doc->Image().SampleHeader(uint32_t(doc->SelectedSample()));
  if (!record) return;
  const uint8_t modes = PatchSampleHeader::modes.Get(record);
  // At two bytes per value, 88200 data bytes make 44100 values.
  const int values = int(PatchSampleHeader::dataBytes.Get(record) / PatchBytesPerValue(modes));
  // A looped sample in the loop display ignores the seconds setting and is sized by its own value
  // count.
  const bool time = v->secondsPerView != 0 && !(v->loopDisplay_ && (modes & PatchSampleModes::Looped));
  // With 2 seconds chosen at 44100 Hz the span is 88200 values, however long the sample is.
  const double span = time ? double(PatchSampleHeader::sampleRate.Get(record)) * v->secondsPerView : values;
  CRect client;
  v->GetClientRect(&client);
  // A hidden view has no width to fit the values to.
  if (client.Width() == 0) return;
  switch (id) {
    case IDC_ONE_VALUE:
      // Values per pixel, cut to a whole number: 44100 values over 800 pixels give 55.
      v->SetZoom(int(span / client.Width()), y, true);
      return;
    case IDC_ONE_TO_ONE:
      // Scales values per pixel by half the height, a hundredth and the Y zoom: 44100 values in
      // 800 by 400 pixels at y = 2 give 220.5, passed as 220.
      v->SetZoom(int(span / client.Width() * client.Height() * 0.5 * 0.01 * y), y, true);
      return;
    case IDC_LOOP_START:
    case IDC_LOOP_END: {
      // The zoom must be set before scrolling, because the positions below are worked out from the
      // layout it produces.
      v->SetZoom(xSlider.GetRangeMax(), y, false);
      if (v->loopDisplay_ && (modes & PatchSampleModes::Looped)) {
        v->GetClientRect(&client);
        // Centres the loop display, so both loop buttons end at the same place: a total width of
        // 2000 in an 800-pixel client scrolls to 600.
        v->ScrollToPosition(CPoint((v->GetTotalSize().cx - client.Width()) / 2, v->GetScrollPosition().y));
      } else {
        v->CenterOn(id == IDC_LOOP_START ? PatchSampleHeader::loopStart.Get(record)
                                         : PatchSampleHeader::loopEnd.Get(record));
      }
      if (v->ShowsSpectrum()) v->UpdateLayoutForMode();
      v->Invalidate(true);
      v->UpdateWindow();
      return;
    }
    default:
      return;
  }
}

LRESULT CWaveDialogBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      const LRESULT r = CDialogBar::HandleMessage(message, wParam, lParam);
      // The handle test covers a size message that arrives before Create has made the backdrop.
      if (backdrop.GetSafeHwnd()) backdrop.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam), false);
      return r;
    }
    case WM_TIMER:
      // The buttons' timers run on the bar's window.
      if (wParam == kRepeatTimer) {
        // All four buttons share one timer id on the bar, so `pressed` decides which of them gets
        // the tick.
        for (CAutoRepeatButton* b : {&yMore, &xMore, &yLess, &xLess})
          if (b->pressed) b->HandleMessage(message, wParam, lParam);
        return 0;
      }
      break;
    case WM_HSCROLL:
      if (view_ && lParam) {
        if (HWND(lParam) == xSlider.GetSafeHwnd())
          view_->SetZoom(xSlider.GetPos(), ySlider.GetPos(), true);
        else if (HWND(lParam) == ySlider.GetSafeHwnd())
          view_->SetZoom(xSlider.GetPos(), ySlider.GetPos(), true);
      }
      break;
    case WM_COMMAND: {
      // State queries also travel as WM_COMMAND. They go on to the base class and must not run a
      // button.
      if (CommandStateQuery(wParam, lParam)) break;
      const UINT id = CommandId(wParam);
      if (id == IDC_SECONDS && HIWORD(wParam) == CBN_SELCHANGE) {
        if (view_) {
          // "10" becomes 10. The entry "0" switches the time span off, and OnButton then fits the
          // whole sample.
          view_->secondsPerView = std::atoi(seconds.GetLBText(seconds.GetCurSel()).c_str());
          view_->SetZoom(1, 1, true);
        }
        return 1;
      }
      // The range test relies on the ids from IDC_LOOP_START to IDC_Y_MORE being contiguous. A
      // command without a control handle is left to the base class.
      if (lParam && HIWORD(wParam) == BN_CLICKED && id >= IDC_LOOP_START && id <= IDC_Y_MORE) {
        OnButton(id);
        return 1;
      }
      break;
    }
    default:
      break;
  }
  return CDialogBar::HandleMessage(message, wParam, lParam);
}

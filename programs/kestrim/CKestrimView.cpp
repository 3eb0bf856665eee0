// Kestrim's wave view.
#include "programs/kestrim/CKestrimView.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <vector>

#include "engine/core/engine_rates.h"
#include "engine/core/synth_engine.h"
#include "platform/ui/clipboard.h"
#include "programs/common/window_menu.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CSpectrumMode.h"
#include "programs/kestrim/CWaveDialogBar.h"
#include "programs/kestrim/play_mode_swaps.h"
#include "programs/kestrim/resources/kestrim_ids.h"
#include "programs/kestrim/spectrum_geometry.h"

using namespace kestrim;

// Lets the document template create the view through its runtime class.
IMPLEMENT_DYNCREATE(CKestrimView, CScrollView)

namespace {

// A COLORREF holds blue in its high byte and red in its low one, so 0xFF0000 is blue and 0x0000FF
// red. The literals in DrawSpectrum read the same way.
constexpr COLORREF kGrey = 0x808080, kBlue = 0xFF0000, kRed = 0x0000FF, kGreen = 0x00FF00, kDot = 0xC0C080,
                   kSustain = 0xFFFF00, kEnvelope = 0xFF00FF, kRelease = 0x8000FF;

std::string ApplicationName() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pszAppName : std::string();
}

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// The bars and dots that a dense waveform piles into one pixel column, gathered in the
// order they are drawn and handed to the context as one rectangle per run of a colour, so
// that a column of ten values costs a few fills instead of twenty. What each pixel shows is
// what the last operation on it drew; anything else drawn in between (a line to the next
// column) flushes the column first, which keeps the order.
class ColumnBatch {
 public:
  explicit ColumnBatch(CDC* dc) : dc_(dc) {}
  ~ColumnBatch() { Flush(); }
  void Bar(int x, int top, int bottom, COLORREF colour) {  // top..bottom inclusive
    Column(x);
    ops_.push_back({top, bottom, colour});
  }
  void Dot(int x, int y, COLORREF colour) { Bar(x, y, y, colour); }
  // Turns the gathered operations into fills that do not overlap. For a red bar 10..20 and then a
  // dot at 15, the dot is taken first and covers 15; the bar then yields 10..14 and 16..20, which
  // makes three fills. The batch is empty afterwards and can be used for the next column.
  void Flush() {
    if (ops_.empty()) return;
    // From the last operation back: each shows where no later one drew.
    covered_.clear();
    pieces_.clear();
    for (size_t k = ops_.size(); k-- > 0;) {
      const Span op = ops_[k];
      int from = op.top;
      // Walks the rows that later operations own and keeps the gaps between them for this one;
      // from is the first row not yet decided. The early breaks rely on covered_ being sorted.
      for (const Span& c : covered_) {  // sorted, disjoint
        if (c.bottom < from) continue;
        if (c.top > op.bottom) break;
        if (c.top > from) pieces_.push_back({from, c.top - 1, op.colour});
        from = std::max(from, c.bottom + 1);
        if (from > op.bottom) break;
      }
      if (from <= op.bottom) pieces_.push_back({from, op.bottom, op.colour});
      Cover(op.top, op.bottom);
    }
    // Sorting by row brings neighbours together, so touching pieces of one colour join into a
    // single fill.
    std::sort(pieces_.begin(), pieces_.end(), [](const Span& a, const Span& b) { return a.top < b.top; });
    for (size_t k = 0; k < pieces_.size();) {
      Span run = pieces_[k++];
      while (k < pieces_.size() && pieces_[k].top == run.bottom + 1 && pieces_[k].colour == run.colour)
        run.bottom = pieces_[k++].bottom;
      dc_->FillSolidRect(x_, run.top, 1, run.bottom - run.top + 1, run.colour);
    }
    ops_.clear();
  }

 private:
  struct Span {
    int top, bottom;
    COLORREF colour;
  };
  void Column(int x) {
    if (x == x_) return;
    // Must come before x_ changes, since Flush draws at x_. The initial INT32_MIN matches no real
    // column, so the first bar merely flushes an empty batch.
    Flush();
    x_ = x;
  }
  // Adds a range of rows to covered_ and keeps it sorted and disjoint, as Flush needs. Touching
  // ranges merge too: with 10..14 and 20..25 present, adding 15..19 leaves the single range
  // 10..25. The colour in these spans is not used.
  void Cover(int top, int bottom) {
    std::vector<Span> merged;
    bool placed = false;
    for (const Span& c : covered_) {
      if (c.bottom + 1 < top) {
        merged.push_back(c);
      } else if (c.top > bottom + 1) {
        if (!placed) merged.push_back({top, bottom, 0}), placed = true;
        merged.push_back(c);
      } else {
        top = std::min(top, c.top);
        bottom = std::max(bottom, c.bottom);
      }
    }
    // Still to be placed when the new range, with whatever it absorbed, ends up last.
    if (!placed) merged.push_back({top, bottom, 0});
    covered_.swap(merged);
  }
  CDC* dc_;
  int x_ = INT32_MIN;
  std::vector<Span> ops_, covered_, pieces_;
};

}  // namespace

BOOL RouteToTree(WPARAM wParam, LPARAM lParam) {
  CWnd* main = AfxGetMainWnd();
  // The splitter is the main window's first pane and the tree is the splitter's first pane, so the
  // same id is looked up twice. If any window on the way is missing the command counts as not
  // handled.
  CWnd* splitter = main ? main->GetDlgItem(AFX_IDW_PANE_FIRST) : nullptr;
  CWnd* tree = splitter ? splitter->GetDlgItem(AFX_IDW_PANE_FIRST) : nullptr;
  return tree && tree->OnCmdMsg(wParam, lParam);
}

CKestrimView::CKestrimView() = default;

CKestrimDoc* CKestrimView::Document() const { return dynamic_cast<CKestrimDoc*>(GetDocument()); }

BOOL CKestrimView::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (CScrollView::OnCmdMsg(wParam, lParam)) return true;
  // Commands that the view's own routing did not take go to the tree, so its commands also work
  // while the view has the focus.
  return AfxGetMainWnd() && RouteToTree(wParam, lParam);
}

// ---- states ----------------------------------------------------------------------------------------

bool CKestrimView::Editable() const {
  const CKestrimDoc* doc = Document();
  // Edits change the document's own image, so they are refused while the preview or the spectrum
  // is shown. Viewable is wider: it also accepts the preview, which can be copied from and zoomed.
  return !spectrumMode_ && doc && !doc->PreviewOn() && doc->Image().bytes && doc->SelectedSample() >= 0;
}

bool CKestrimView::Viewable() const {
  const CKestrimDoc* doc = Document();
  if (spectrumMode_ || !doc) return false;
  return doc->PreviewOn() || (doc->Image().bytes && doc->SelectedSample() >= 0);
}

// True while the two sides of the loop are drawn over each other. An x position then belongs to no
// single value, which is why selecting and the selection commands are refused.
bool CKestrimView::LoopedInJunctionDisplay() const {
  return loopDisplay_ && record_ && (PatchSampleHeader::modes.Get(record_) & PatchSampleModes::Looped);
}

// The record of the current sample, or null.
static const uint8_t* CurrentRecordOf(const CKestrimDoc* doc) {
  if (!doc || doc->CurrentSample() < 0) return nullptr;
  return doc->CurrentImage().SampleHeader(uint32_t(doc->CurrentSample()));
}

// ---- geometry --------------------------------------------------------------------------------------

bool CKestrimView::SetCurrentSample(const uint8_t* record) {
  record_ = record;
  if (!record) {
    valueCount = 0;
    timeMode = false;
    geometry_.ppv = 0;
    return false;
  }
  const uint8_t modes = PatchSampleHeader::modes.Get(record);
  // The record gives its length in bytes, while zoom, selection and drawing count values: 2000
  // bytes of 16-bit data are 1000 values.
  valueCount = int(PatchSampleHeader::dataBytes.Get(record) / PatchBytesPerValue(modes));
  // The loop display of a looped sample is laid out by values around the junction, so the fixed
  // time span is dropped there even when secondsPerView is set.
  timeMode = secondsPerView != 0 && !(loopDisplay_ && (modes & PatchSampleModes::Looped));
  const int rate = PatchSampleHeader::sampleRate.Get(record);
  // In time mode the width covers a span of time and not the sample: 2 seconds at 44100 are 88200
  // values, however many the sample has.
  geometry_.SetValuesShown(timeMode ? double(rate) * secondsPerView : double(valueCount));
  return timeMode;
}

// Brings size and horizontal scroll position up to date. Drawing and the mouse handlers call it
// before they convert between x and value, as a stale position would shift the result.
void CKestrimView::SyncGeometry() {
  CRect client;
  GetClientRect(&client);
  geometry_.W = client.Width();
  geometry_.H = client.Height();
  geometry_.pos = GetScrollPosition().x;
}

int CKestrimView::MaxZoomX() {
  const CKestrimDoc* doc = Document();
  if (!doc || doc->CurrentSample() < 0) return 8;
  // Asking for the limit also refreshes record_, valueCount and timeMode, because the limit
  // depends on them.
  SetCurrentSample(CurrentRecordOf(doc));
  CRect client;
  GetClientRect(&client);
  const int rate = record_ ? PatchSampleHeader::sampleRate.Get(record_) : 0;
  return ::MaxZoomX(client.Width(), valueCount, timeMode, rate, secondsPerView);
}

void CKestrimView::UpdateLayoutForMode() {
  if (spectrumMode_) {
    // The spectrum fills the client area and does not scroll. Without a current sample, outside
    // spectrum mode, the former scroll sizes stay.
    SetScrollSizes(MM_TEXT, CSize(0, 0));
    return;
  }
  if (CurrentRecordOf(Document())) UpdateLayout();
}

void CKestrimView::UpdateLayout() {
  // Scroll bars that appear or vanish change the client area; settle it.
  CRect client, before;
  // Stops as soon as a round leaves the client size unchanged; the limit of four ends it if the
  // bars keep appearing and vanishing.
  for (int round = 0; round < 4; ++round) {
    GetClientRect(&client);
    geometry_.W = client.Width();
    geometry_.H = client.Height();
    geometry_.SetZoom(xZoom, yZoom);
    SetScrollSizes(MM_TEXT, CSize(geometry_.logicalWidth, geometry_.logicalHeight), sizeDefault, CSize(1, 1));
    GetClientRect(&before);
    if (before == client) break;
  }
  SetCurrentSample(CurrentRecordOf(Document()));
  // Puts the centre line in the middle of the view: a logical height of 600 in a client 200 high
  // scrolls to 200.
  ScrollToPosition(CPoint(GetScrollPosition().x, (geometry_.logicalHeight - geometry_.H) / 2));
  xZoomMax = std::max(1, MaxZoomX());
  yZoomMax = 8;
  if (waveBar_) waveBar_->ShowZoom(xZoomMax, xZoom, yZoom);
  savedH = savedV = 0;
}

void CKestrimView::SetZoom(int x, int y, bool repaint) {
  const CPoint old = GetScrollPosition();
  const CSize oldTotal = GetTotalSize();
  CRect oldClient;
  GetClientRect(&oldClient);
  // The upper bound is raised to at least 1 because std::clamp requires its bounds in order.
  // MaxZoomX may give less for a very short sample or a narrow window.
  xZoom = std::clamp(x, 1, std::max(1, MaxZoomX()));
  yZoom = std::clamp(y, 1, 8);
  UpdateLayoutForMode();
  CRect client;
  GetClientRect(&client);
  const CSize total = GetTotalSize();
  // Keeps the middle of the view in place across the zoom. A width of 1000 scrolled to 400 in a
  // client of 200 has its middle at 500; at a width of 2000 that is 1000, so the new position is
  // 900. An old size of 0, as in spectrum mode or after ResetScroll, is caught before the
  // division, and the product is taken in 64 bits.
  auto keep = [](int oldSize, int oldPos, int oldClientSize, int newSize, int newClientSize) {
    if (oldSize == 0) return newSize;
    if (newSize == newClientSize) oldPos = 0;
    return int(int64_t(newSize) * (oldPos + oldClientSize / 2) / oldSize - newClientSize / 2);
  };
  ScrollToPosition(CPoint(keep(oldTotal.cx, old.x, oldClient.Width(), total.cx, client.Width()),
                          keep(oldTotal.cy, old.y, oldClient.Height(), total.cy, client.Height())));
  if (repaint) {
    Invalidate(true);
    UpdateWindow();
  }
}

// Scrolls so that byte offset a of the sample data lies in the middle. Here c is half a view and d
// the logical x of a: byte 500 of 1000 at a logical width of 4000 gives d = 2000, and with a
// client of 800 the view scrolls to 1600.
void CKestrimView::CenterOn(double a) {
  if (!record_) return;
  const uint32_t dataBytes = PatchSampleHeader::dataBytes.Get(record_);
  const WaveGeometry& g = geometry_;
  if (dataBytes == 0 || g.logicalWidth == 0) return;
  double c, d;
  if (g.denominator < 2) {
    c = g.W / 2;
    d = double(g.logicalWidth) * a / dataBytes;
  } else {
    c = int(g.W * 0.5 / g.ratio);
    // Equal widths mean there is nothing to scroll; the test also keeps the last division from
    // dividing by zero.
    const double perUnit = g.logicalWidth == g.W
                               ? 0
                               : (g.W - g.W / g.ratio) * dataBytes / g.logicalWidth / (g.logicalWidth - g.W);
    d = a / (perUnit + double(dataBytes) / g.logicalWidth);
  }
  if (timeMode) {
    const double span = double(PatchSampleHeader::sampleRate.Get(record_)) * secondsPerView;
    // In time mode the logical width covers span values and not valueCount, so d is rescaled:
    // 44100 values in a span of 88200 take up half the width.
    if (span > 0) d = valueCount * d / span;
  }
  ScrollToPosition(CPoint(int(d) - int(c), GetScrollPosition().y));
}

void CKestrimView::ZoomToSelection() {
  if (!record_ || selection_.start < 0) return;
  CRect client;
  GetClientRect(&client);
  const double span =
      timeMode ? double(PatchSampleHeader::sampleRate.Get(record_)) * secondsPerView : double(valueCount);
  // The zoom at which the selection about fills the view: 44100 values shown and 441 selected give
  // 100. SetZoom clamps the result, so the 0 of an empty client becomes 1.
  const int zoom = client.Width() == 0 ? 0 : int(span / (selection_.end - selection_.start + 1));
  SetZoom(zoom, yZoom, false);
  const uint32_t bpv = PatchBytesPerValue(PatchSampleHeader::modes.Get(record_));
  // CenterOn expects bytes, so the middle of the selection is multiplied by the bytes per value:
  // 1000..1440 at two bytes gives 2440. SetZoom was told not to repaint, so the view is painted
  // once, after centring.
  CenterOn(double(selection_.start + selection_.end) * bpv / 2);
  Invalidate(true);
  UpdateWindow();
}

namespace {

// A repaint asked for by the render thread: it may only post, never paint.
constexpr UINT kPostedRepaint = WM_USER + 0x137;
// Set on the user-interface thread and read by the hook below, which may run on the render thread,
// hence atomic. While it is null the hook posts nothing.
std::atomic<HWND> spectrumView{nullptr};

void PostSpectrumViewRepaint() {
  if (HWND view = spectrumView.load(std::memory_order_relaxed)) ::PostMessage(view, kPostedRepaint);
}

}  // namespace

void CKestrimView::PostRepaint() { ::PostMessage(GetSafeHwnd(), kPostedRepaint); }

void CKestrimView::SetSpectrumMode(bool on) {
  if (spectrumMode_ == on) return;
  Invalidate(true);
  CKestrimDoc* doc = Document();
  const bool previewImage = doc && doc->PreviewOn();
  if (on) {
    EnterSpectrumPlayMode(previewImage);
    spectrumMode_ = true;
    // The position is saved before UpdateLayoutForMode shrinks the scroll range to nothing, which
    // would lose it. The window handle is stored before the hook is installed, so the hook finds a
    // window from its first call.
    const CPoint at = GetScrollPosition();
    savedH = at.x;
    savedV = at.y;
    spectrumView.store(GetSafeHwnd(), std::memory_order_relaxed);
    PostSpectrumRepaint = PostSpectrumViewRepaint;
    UpdateLayoutForMode();
    return;
  }
  spectrumMode_ = false;
  LeaveSpectrumPlayMode(previewImage, doc);
  // Copied first, because SetZoom reaches UpdateLayout, which clears both saved positions. A saved
  // 0 leaves that axis where SetZoom put it.
  const int h = savedH, v = savedV;
  SetZoom(xZoom, yZoom, false);
  if (h != 0 || v != 0) {
    const CPoint at = GetScrollPosition();
    ScrollToPosition(CPoint(h != 0 ? h : at.x, v != 0 ? v : at.y));
  }
  Invalidate(true);
}

void CKestrimView::ResetScroll() {
  SetScrollSizes(MM_TEXT, CSize(0, 0));
  savedH = savedV = 0;
}

void CKestrimView::ToggleLoopDisplay() {
  loopDisplay_ = !loopDisplay_;
  if (!loopDisplay_) return;
  CRect client;
  GetClientRect(&client);
  // The junction is drawn at the middle value of the sample, so the view moves to the middle.
  ScrollToPosition(CPoint((GetTotalSize().cx - client.Width()) / 2, GetScrollPosition().y));
  if (secondsPerView != 0 && waveBar_) {
    // The loop display of a looped sample leaves time mode, which can change the largest zoom. The
    // slider keeps its relative place: position 50 of 100 with a new limit of 40 gives zoom 20.
    // The lower bound of 1 guards the division.
    const int max = std::max(1, waveBar_->xSlider.GetRangeMax());
    const int zoom = MaxZoomX() * waveBar_->xSlider.GetPos() / max;
    if (zoom != waveBar_->xSlider.GetPos()) SetZoom(zoom, waveBar_->ySlider.GetPos(), false);
  }
}

void CKestrimView::Refresh() {
  if (spectrumMode_) UpdateLayoutForMode();
  Invalidate(true);
  UpdateWindow();
}

void CKestrimView::OnInitialUpdate() {
  CScrollView::OnInitialUpdate();
  UpdateLayoutForMode();
}

// The time scale stays fixed to the client's bottom edge while scrolling moves the picture, so its
// old pixels must be redrawn. The height is measured with the view's own font, the one the scale
// is drawn with.
void CKestrimView::InvalidateScaleStrip() {
  CRect client;
  GetClientRect(&client);
  TEXTMETRIC tm{};
  CClientDC dc(this);
  dc.SelectObject(GetFont());
  dc.GetTextMetrics(&tm);
  const CRect strip(0, client.Height() - std::abs(int(tm.tmHeight)) - 2, client.Width(), client.Height());
  InvalidateRect(&strip, true);
}

// ---- drawing ---------------------------------------------------------------------------------------

int CKestrimView::SampleY(int fh, int p) const {
  const uint8_t modes = PatchSampleHeader::modes.Get(record_);
  const uint8_t* data = record_ + PatchSampleHeader::kSize;
  const bool sixteen = modes & PatchSampleModes::Sixteen;
  // The 16-bit value is put together from its bytes, low byte first, since it may lie at an odd
  // address: 0x34 0x12 gives 0x1234. It is passed on raw, with the mode flag telling how to read
  // its sign. The index is not checked here; callers keep p within 0..valueCount - 1.
  const int v = sixteen ? int(data[2 * p] | (data[2 * p + 1] << 8)) : int(data[p]);
  return ::SampleY(fh, v, sixteen, modes & PatchSampleModes::Unsigned);
}

void CKestrimView::OnDraw(CDC* dc) {
  SyncGeometry();
  const CKestrimDoc* doc = Document();
  if (spectrumMode_) {
    DrawSpectrum(dc);
    return;
  }
  if (const uint8_t* record = CurrentRecordOf(doc)) {
    record_ = record;
    DrawWaveform(dc);
    return;
  }
  // Without a sample nothing can be selected either, as CanSelect tests this pointer. The line
  // drawn below lies where DrawWaveform puts its centre line at vertical zoom 1.
  record_ = nullptr;
  CPen grey(PS_SOLID, 1, kGrey);
  dc->SelectObject(&grey);
  const CPoint origin = GetScrollPosition();
  dc->FillSolidRect(origin.x, origin.y + geometry_.H - geometry_.H / 2 - 1, geometry_.W, 1, kGrey);
}

void CKestrimView::DrawSpectrum(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->SelectObject(GetFont());
  TEXTMETRIC tm{};
  dc->GetTextMetrics(&tm);
  const int fh = std::abs(int(tm.tmHeight));
  const CKestrimDoc* doc = Document();
  const int rate = doc ? int(doc->playbackRate) : 44100;
  // The strip below the axis has room for one line of labels; m is the height left above it for
  // grid and curves.
  const int axisY = client.bottom - fh - 4;
  const int m = client.bottom - client.top - fh - 4;
  dc->FillSolidRect(client.left, axisY, client.Width(), 1, 0xFFFF00);
  const SpectrumAxis axis(client.left, client.right, rate);
  auto vertical = [&](int f, COLORREF colour) {
    dc->FillSolidRect(client.left + axis.X(f), client.top, 1, m, colour);
  };
  dc->SetTextColor(0xFF00FF);
  dc->SetBkMode(OPAQUE);
  for (const SpectrumGridLine& line : SpectrumGrid(rate)) {
    vertical(line.frequency, kGrey);
    if (!line.label) continue;
    dc->SetBkColor(0);  // filling the line took the grey as the background colour
    dc->TextOut(client.left + axis.X(line.frequency) + 2, client.bottom - fh - 2, line.label);
  }
  for (int f : {220, 440, 880}) vertical(f, 0x00FF00);
  // Until there are peaks the view shows the axis and the grid alone.
  if (!SpectrumMode.HasPeaks()) return;

  const int n = SpectrumMode.Size(), ro = SpectrumMode.Rate();
  const auto peak = [](int entry) { return SpectrumMode.Peak(entry); };
  // Channel 0 comes last, so its curve lies on top where the two meet.
  for (int channel : {1, 0}) {
    CPen pen(PS_SOLID, 1, channel ? 0x008080 : 0x0000FF);
    dc->SelectObject(&pen);
    const COLORREF colour = channel ? 0x008080 : 0x0000FF;
    int lastX = 0, lastY = 0;
    ForEachSpectrumPoint(axis, m, n, ro, rate, channel, peak, [&](int x, int y, bool joined, bool sameX) {
      y += client.top;
      if (!joined) {
        dc->MoveTo(x, y);
      } else if (sameX) {
        // Points that share a column become one vertical bar with both ends included: from y 25 to
        // 40 it is 16 pixels high.
        dc->FillSolidRect(x, std::min(y, lastY), 1, std::abs(y - lastY) + 1, colour);
      } else {
        // The fills do not move the pen, so the line's start is set again from the last point.
        dc->MoveTo(lastX, lastY);
        dc->LineTo(x, y);
      }
      lastX = x;
      lastY = y;
    });
  }
}

void CKestrimView::DrawWaveform(CDC* dc) {
  SetCurrentSample(record_);
  WaveGeometry& g = geometry_;
  const int fh = yZoom * g.H, half = fh / 2;
  const int vpos = GetScrollPosition().y;
  dc->FillSolidRect(0, fh - half - 1, g.logicalWidth, 1, kGrey);
  if (valueCount == 0) return;  // an empty sample shows the centre line only

  const int first = g.FirstVisible(), last = g.LastVisible();
  const int rate = PatchSampleHeader::sampleRate.Get(record_);
  const uint8_t modes = PatchSampleHeader::modes.Get(record_);
  const uint32_t bpv = PatchBytesPerValue(modes);

  // Time scale at the bottom left of the client area.
  const TimeScale scale = TimeScaleOf(g, rate);
  if (scale.f > 0) {
    dc->SelectObject(GetFont());
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    const int fontHeight = std::abs(int(tm.tmHeight));
    dc->SetTextColor(kGrey);
    dc->SetBkColor(0);
    dc->SetBkMode(OPAQUE);
    // Drawing uses scrolled coordinates, so adding the scroll positions holds the scale at the
    // same place in the client area.
    dc->TextOut(g.pos + 4, g.H + vpos - fontHeight - 2, scale.label);
    for (int x : scale.ticks) dc->FillSolidRect(g.pos + x, g.H + vpos - fontHeight + 2, 1, 10, kGrey);
  }

  const uint8_t fractions = PatchSampleHeader::loopFractions.Get(record_);
  // Loop points are stored in bytes, plus sixteenths of a value: the low four bits belong to the
  // start, the high four to the end. With fractions 0x84, a start at byte 200 of 16-bit data is
  // value 100.25, and the end gains 0.5.
  const double F = PatchSampleHeader::loopStart.Get(record_) / bpv + (fractions & 15) / 16.0;
  const double G = PatchSampleHeader::loopEnd.Get(record_) / bpv + (fractions >> 4) / 16.0;

  if (loopDisplay_ && (modes & PatchSampleModes::Looped)) {
    const int w = valueCount / 2;
    if (first <= w && w <= last) dc->FillSolidRect(g.XOf(w), 0, 1, fh, kBlue);
    // Draws the surroundings of the loop end and then of the loop start, each shifted so that its
    // loop point falls on the middle value w. With w = 500 and G = 900.5, B is 400, so the place
    // of value 500 shows value 900. The range is clipped to the sample after the shift.
    for (double A : {G, F}) {
      const int B = int(A) - w;
      DrawSamples(dc, std::max(0, first - 1 + B), std::min(last + 1 + B, valueCount - 1), g.B() + A - w);
    }
    return;
  }
  // One value beyond each edge is included, so the lines run on to the border instead of stopping
  // at the last visible value.
  const int from = std::max(0, first - 1);
  int to = std::min(last + 1, valueCount - 1);
  if (secondsPerView != 0) {
    // Time mode ends with the span: 2 seconds at 44100 stop at value 88199. The product is taken
    // in 64 bits because it may exceed an int. Grey lines mark the whole seconds in between.
    to = int(std::min<int64_t>(to, int64_t(secondsPerView) * rate - 1));
    if (secondsPerView > 1)
      for (int i = 1; i < secondsPerView; ++i)
        if (int64_t(i) * rate >= from) dc->FillSolidRect(g.XOf(double(i) * rate), 0, 1, fh, kGrey);
  }
  if (modes & (PatchSampleModes::Looped | PatchSampleModes::Bidirectional)) {
    if (F >= from && F <= to) dc->FillSolidRect(g.XOf(F), 0, 1, fh, kBlue);
    if (G >= from && G <= to) dc->FillSolidRect(g.XOf(G), 0, 1, fh, kBlue);
  }
  DrawSamples(dc, from, to, g.B());
  if (envelopeDisplay_ && (modes & PatchSampleModes::Envelope)) DrawEnvelope(dc, fh, half);
  // Inverted last, on top of the finished picture, so that the mouse handlers can take the marking
  // off by inverting the same range again.
  if (selection_.start >= 0) InvertSelection(dc, selection_.start, selection_.end);
}

void CKestrimView::DrawSamples(CDC* dc, int from, int to, double o) {
  const WaveGeometry& g = geometry_;
  const int fh = yZoom * g.H;
  const int len = to - from;
  if (len < 0) return;
  int step = 1, r = 0, acc = 0;
  // Above ten values per pixel column the drawing skips values to bound its cost. With len 25000
  // and a width of 800, step is 3 and r is 1000; acc then adds one extra value about every 25
  // points. Values stepped over are not drawn.
  if (g.W > 0 && len > 10 * g.W) {
    step = len / (10 * g.W);
    r = len % (10 * g.W);
    acc = len / 2;
  }
  const uint8_t modes = PatchSampleHeader::modes.Get(record_);
  const bool looped = modes & (PatchSampleModes::Looped | PatchSampleModes::Bidirectional);
  const uint32_t bpv = PatchBytesPerValue(modes);
  const uint8_t fractions = PatchSampleHeader::loopFractions.Get(record_);
  const double F = PatchSampleHeader::loopStart.Get(record_) / bpv + (fractions & 15) / 16.0;
  const double G = PatchSampleHeader::loopEnd.Get(record_) / bpv + (fractions >> 4) / 16.0;
  CPen red(PS_SOLID, 1, kRed), green(PS_SOLID, 1, kGreen);
  CPen* pen = &red;
  ColumnBatch column(dc);
  // Draws one piece in the colour pen points to at that moment and returns false for two equal
  // points, so no dot is set for them. Vertical pieces are gathered in the column batch; a slanted
  // line flushes it first so the drawing order holds.
  auto segment = [&](CPoint a, CPoint b) {
    if (a.x == b.x) {
      if (a.y == b.y) return false;
      column.Bar(a.x, std::min(a.y, b.y), std::max(a.y, b.y), pen->color);
    } else {
      column.Flush();
      dc->SelectObject(pen);
      dc->MoveTo(a.x, a.y);
      dc->LineTo(b.x, b.y);
    }
    return true;
  };
  auto dot = [&](CPoint at) { column.Dot(at.x, at.y, kDot); };
  CPoint previous;
  bool havePrevious = false;
  for (int64_t p = from; p <= to;) {
    const CPoint current(g.XOf(double(p), o), SampleY(fh, int(p)));
    if (havePrevious) {
      bool split = false;
      // With every value drawn, the colour changes exactly at the loop point. For F = 100.25 this
      // is the segment from 100 to 101: it is cut a quarter of the way along, the first part keeps
      // the old pen and the rest is green. At G the pen returns to red.
      if (looped && step == 1 && r == 0) {
        for (auto [point, next] : {std::pair{F, &green}, std::pair{G, &red}}) {
          if (point >= p - 1 && point < p) {
            const double t = point - std::floor(point);
            const CPoint mid(int(previous.x + (current.x - previous.x) * t),
                             int(previous.y + (current.y - previous.y) * t));
            segment(previous, mid);
            pen = next;
            segment(mid, current);
            dot(previous);
            split = true;
            break;
          }
        }
      } else if (looped) {
        // With values skipped a cut would not be visible, so the whole segment takes one colour,
        // depending on whether p lies inside the loop.
        pen = (F <= p - 1 && p <= G) ? &green : &red;
      }
      // The dot follows its line so that the line does not paint over it.
      if (!split && segment(previous, current)) dot(previous);
    }
    previous = current;
    havePrevious = true;
    acc += r;
    if (len > 0 && acc >= len) {
      acc -= len;
      ++p;
    }
    p += step;
  }
}

void CKestrimView::DrawEnvelope(CDC* dc, int fh, int half) {
  const WaveGeometry& g = geometry_;
  int R[6], L[6];
  for (uint32_t k = 0; k < 6; ++k) {
    R[k] = PatchSampleHeader::envelopeRate.Get(record_, k);
    L[k] = PatchSampleHeader::envelopeOffset.Get(record_, k);
  }
  dc->FillSolidRect(0, fh - L[2] * half / 256 - half - 1, g.logicalWidth, 1, kSustain);
  const int c = ReducedControlRatio.ControlRatio, m = ReducedControlRatio.MixRate;
  const int rate = PatchSampleHeader::sampleRate.Get(record_);
  // The time of stage k between two levels, computed from the engine's fast-decay setting and
  // reduced control ratio, so the curve changes with them.
  auto duration = [&](int k, int from, int to) {
    return EnvelopeStageTime(from, to, EnvelopeDivisor(R[k], Engine.FastDecay != 0, c, m));
  };
  auto point = [&](int64_t t, int level) {
    // Time t counts in units of 1/44100 second and is first turned into a value index: t = 44100
    // at a sample rate of 22050 is value 22050. The envelope thereby lines up with the waveform
    // below it.
    const double x = ((double(t) * rate / 44100 - g.B()) * g.ppv - g.pos) * g.ratio + g.pos;
    return CPoint(int(x), fh - int(level * half / 256) - half - 1);
  };
  std::vector<CPoint> path{point(0, 0)};
  int64_t t = 0;
  for (int k = 0; k < 6; ++k) {
    // Stage 0 starts from level 0, the others from the level the stage before them reached, and t
    // adds up the times so far.
    t += duration(k, k ? L[k - 1] : 0, L[k]);
    path.push_back(point(t, L[k]));
  }
  CPen envelope(PS_SOLID, 1, kEnvelope), release(PS_SOLID, 1, kRelease);
  dc->SelectObject(&envelope);
  dc->Polyline(path.data(), int(path.size()));
  // A second curve shows an early release: the stages up to releaseStart, then stage 3 straight
  // from the level reached, then 4 and 5. For releaseStart 1 the order is 0, 1, 3, 4, 5. Other
  // values draw no such curve.
  if (releaseStart == 0 || releaseStart == 1) {
    const int n = releaseStart;
    std::vector<CPoint> rel{point(0, 0)};
    t = 0;
    for (int k = 0; k <= n; ++k) {
      t += duration(k, k ? L[k - 1] : 0, L[k]);
      rel.push_back(point(t, L[k]));
    }
    t += duration(3, L[n], L[3]);
    rel.push_back(point(t, L[3]));
    for (int k = 4; k < 6; ++k) {
      t += duration(k, L[k - 1], L[k]);
      rel.push_back(point(t, L[k]));
    }
    dc->SelectObject(&release);
    dc->Polyline(rel.data(), int(rel.size()));
  }
}

void CKestrimView::InvertSelection(CDC* dc, int start, int end) {
  const int x1 = geometry_.XOf(start), x2 = geometry_.XOf(end);
  CBrush blue(kBlue);
  dc->SelectObject(&blue);
  // PATINVERT combines the brush with the pixels by exclusive or, so the same call a second time
  // restores them. Both ends belong to the selection, hence the extra pixel of width.
  dc->PatBlt(std::min(x1, x2), 0, std::abs(x2 - x1) + 1, yZoom * geometry_.H, PATINVERT);
}

void CKestrimView::InvertSelectionNow(int start, int end) {
  CClientDC dc(this);
  // Sets up the scroll offset that a context obtained outside painting lacks; XOf gives scrolled
  // coordinates. Callers must pass the range that is on screen to remove it, and keep
  // highlightShown in step.
  OnPrepareDC(&dc);
  SyncGeometry();
  InvertSelection(&dc, start, end);
}

// ---- mouse selection ----------------------------------------------------------------------------------

bool CKestrimView::CanSelect() const {
  if (spectrumMode_ || !record_) return false;
  return !LoopedInJunctionDisplay();
}

void CKestrimView::OnButtonDown(CPoint point, bool shift) {
  SyncGeometry();
  // The old marking must go before the selection changes, since removing it needs the old range.
  if (highlightShown) {
    InvertSelectionNow(selection_.start, selection_.end);
    highlightShown = 0;
  }
  const int v = SampleFromX(point.x + geometry_.pos);
  selection_.end = v;
  // Without a selection, the value under the mouse is marked at once, and extend = 1 makes
  // OnButtonUp keep it even if the mouse does not move. With one, a plain click starts afresh with
  // extend = 0, so releasing on the same value clears the selection. Shift keeps the anchor and
  // selects from there to the click.
  if (selection_.start < 0) {
    selection_.start = selection_.end = selection_.anchor = v;
    InvertSelectionNow(v, v);
    highlightShown = 1;
    selection_.extend = 1;
  } else if (!shift) {
    selection_.start = selection_.end = selection_.anchor = v;
    selection_.extend = 0;
  } else {
    selection_.start = std::min(selection_.anchor, v);
    selection_.end = std::max(selection_.anchor, v);
    InvertSelectionNow(selection_.start, selection_.end);
    highlightShown = 1;
    selection_.extend = 1;
  }
  // With the capture set, moves and the release arrive even when the mouse is outside the window,
  // which automatic scrolling depends on.
  SetCapture();
  dragging = 1;
}

void CKestrimView::DragStep(CPoint point) {
  SyncGeometry();
  // Takes off the old range before computing the new one. The end may lie beyond the sample during
  // the drag; OnButtonUp clips it.
  if (highlightShown) InvertSelectionNow(selection_.start, selection_.end);
  const int v = SampleFromX(point.x + geometry_.pos);
  selection_.start = std::max(0, std::min(selection_.anchor, v));
  selection_.end = std::max(selection_.anchor, v);
  InvertSelectionNow(selection_.start, selection_.end);
  highlightShown = 1;
}

void CKestrimView::AutoScroll(CPoint point) {
  CRect client;
  GetClientRect(&client);
  int d = 0;
  if (point.x < 0)
    d = -point.x;
  else if (point.x >= client.Width())
    d = point.x - client.Width() + 1;
  if (d == 0) return;
  // The further outside, the faster: 10 pixels give c = 3, a step of 4 and a timer of 66 ms; 40
  // pixels give c = 10, a step of 20 and 40 ms.
  const int c = (d + 3) / 4;
  if (geometry_.denominator >= 2)
    Invalidate(true);
  else
    InvalidateScaleStrip();
  const int by = c > 5 ? 4 * c - 20 : 4;
  const CPoint at = GetScrollPosition();
  ScrollToPosition(CPoint(at.x + (point.x < 0 ? -by : by), at.y));
  // The flag keeps further mouse moves from restarting a timer that is already running, which
  // would put off its tick.
  if (!dragTimerRunning) {
    dragTimerRunning = 1;
    SetTimer(kDragTimer, 200 / std::min(c, 5));
  }
}

void CKestrimView::OnMouseMove(CPoint point) {
  // Scrolling comes first, so DragStep finds the value under the mouse at the new scroll position.
  AutoScroll(point);
  DragStep(point);
}

void CKestrimView::OnButtonUp(CPoint point) {
  SyncGeometry();
  dragging = 0;
  ReleaseCapture();
  if (highlightShown) {
    InvertSelectionNow(selection_.start, selection_.end);
    highlightShown = 0;
  }
  // The final range is built from the anchor and the release point and not from the last drag
  // step, then put in order and clipped: anchor 50 and a release at -20 give 0..50. A range wholly
  // outside the sample, or a click that neither moved nor extended, leaves no selection.
  selection_.start = selection_.anchor;
  selection_.end = SampleFromX(point.x + geometry_.pos);
  if (selection_.extend || selection_.end != selection_.start) {
    if (selection_.end < selection_.start) std::swap(selection_.start, selection_.end);
    if (selection_.end < 0 || selection_.start >= valueCount) {
      selection_.start = selection_.end = -1;
    } else {
      selection_.start = std::max(0, selection_.start);
      selection_.end = std::min(selection_.end, valueCount - 1);
      InvertSelectionNow(selection_.start, selection_.end);
      highlightShown = 1;
    }
  } else {
    selection_.start = selection_.end = -1;
  }
}

// ---- edit commands ------------------------------------------------------------------------------------

void CKestrimView::AfterEdit() {
  // The selected values are gone, so their indexes mean nothing now. The marking needs no second
  // inversion because the whole view is repainted.
  selection_.start = selection_.end = -1;
  highlightShown = 0;
  UpdateLayoutForMode();
  Invalidate(true);
  UpdateWindow();
}

void CKestrimView::OnCut() {
  CKestrimDoc* doc = Document();
  const int sample = doc->SelectedSample();
  const uint32_t bpv = PatchBytesPerValue(PatchSampleHeader::modes.Get(record_));
  // A selection of the whole sample is handed to the tree's cut command instead of leaving an
  // empty sample: 0..999 at two bytes reaches a length of 2000. OnCommand has already checked the
  // record and the selection.
  if (uint64_t(selection_.end - selection_.start + 1) * bpv >= PatchSampleHeader::dataBytes.Get(record_)) {
    RouteToTree(ID_EDIT_CUT, 0);
    return;
  }
  // The copy comes before the deletion, so if the clipboard refuses the data the sample stays as
  // it is.
  if (!doc->CopyRangeToClipboard(sample, uint32_t(selection_.start), uint32_t(selection_.end))) {
    MessageBox(MainWindow(), "クリップボードにデータを挿入できません", ApplicationName().c_str(),
               MB_ICONWARNING);
    return;
  }
  doc->SaveUndo();
  doc->DeleteRange(sample, uint32_t(selection_.start), uint32_t(selection_.end));
  AfterEdit();
}

void CKestrimView::OnCopy() {
  CKestrimDoc* doc = Document();
  if (!doc->CopyRangeToClipboard(doc->CurrentSample(), uint32_t(selection_.start), uint32_t(selection_.end)))
    MessageBox(MainWindow(), "クリップボードにデータを挿入できません", ApplicationName().c_str(),
               MB_ICONWARNING);
}

void CKestrimView::OnPaste() {
  CKestrimDoc* doc = Document();
  // The snapshot must precede the insertion that it is to undo. A result of 0 counts as failure,
  // and the snapshot is dropped again.
  doc->SaveUndo();
  const uint32_t n = doc->PasteInsert(doc->SelectedSample(), uint32_t(std::max(0, selection_.start)));
  if (n == 0) {
    MessageBox(MainWindow(), "クリップボードからデータを取得出来ません", ApplicationName().c_str(),
               MB_ICONWARNING);
    doc->ClearUndo();
    return;
  }
  // The pasted values become the selection: 50 values inserted at 100 select 100..149.
  selection_.end = selection_.start + int(n) - 1;
  UpdateLayoutForMode();
  Invalidate(true);
  UpdateWindow();
}

void CKestrimView::OnClear() {
  CKestrimDoc* doc = Document();
  const uint32_t bpv = PatchBytesPerValue(PatchSampleHeader::modes.Get(record_));
  if (uint64_t(selection_.end - selection_.start + 1) * bpv >= PatchSampleHeader::dataBytes.Get(record_)) {
    RouteToTree(ID_EDIT_CLEAR, 0);
    return;
  }
  if (MessageBox(MainWindow(), "範囲のデータを削除します。よろしいですか？", ApplicationName().c_str(),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Taken after the question, so answering No leaves the earlier undo state in place.
  doc->SaveUndo();
  doc->DeleteRange(doc->SelectedSample(), uint32_t(selection_.start), uint32_t(selection_.end));
  AfterEdit();
}

BOOL CKestrimView::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = CommandId(wParam);
  if (id != ID_EDIT_CUT && id != ID_EDIT_COPY && id != ID_EDIT_PASTE && id != ID_EDIT_CLEAR &&
      id != ID_ZOOM_SELECTION)
    return false;
  // Fetched again because the current sample may have changed since the last paint.
  record_ = CurrentRecordOf(Document());
  const bool selected = selection_.start >= 0 && record_ && !LoopedInJunctionDisplay();
  if (CCmdUI* state = CommandStateQuery(wParam, lParam)) {
    switch (id) {
      case ID_EDIT_CUT:
      case ID_EDIT_CLEAR:
        state->Enable(Editable() && selected);
        break;
      case ID_EDIT_COPY:
      case ID_ZOOM_SELECTION:
        state->Enable(Viewable() && selected);
        break;
      case ID_EDIT_PASTE:
        state->Enable(Editable() && selected && IsClipboardFormatAvailable(CF_WAVE));
        break;
    }
    return true;
  }
  const bool edit = id != ID_EDIT_COPY && id != ID_ZOOM_SELECTION;
  // The conditions are checked again because a shortcut can arrive without the menu having been
  // updated. A refused command still counts as handled, so it does not go on to the tree.
  if (!(edit ? Editable() : Viewable()) || !selected) return true;
  switch (id) {
    case ID_EDIT_CUT:
      OnCut();
      break;
    case ID_EDIT_COPY:
      OnCopy();
      break;
    case ID_EDIT_PASTE:
      OnPaste();
      break;
    case ID_EDIT_CLEAR:
      OnClear();
      break;
    case ID_ZOOM_SELECTION:
      ZoomToSelection();
      break;
  }
  return true;
}

void CKestrimView::ShowContextMenu(CPoint screen) { ShowWindowMenu(*this, IDR_WAVE_MENU, screen); }

// ---- messages ------------------------------------------------------------------------------------------

LRESULT CKestrimView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      return CScrollView::HandleMessage(message, wParam, lParam) == -1 ? -1 : 0;
    }
    case WM_SIZE: {
      // The base class goes first, so the layout below works after its own handling of the new
      // size.
      const LRESULT r = CScrollView::HandleMessage(message, wParam, lParam);
      UpdateLayoutForMode();
      return r;
    }
    case kPostedRepaint:
      // A repaint the capture asked for: its values go into the preview sample first.
      if (CKestrimDoc* doc = Document()) doc->TakeCapturedValues();
      Invalidate(false);
      return 0;
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
      CRect client;
      GetClientRect(&client);
      // Black is the background that the drawing code expects; the return value 1 tells the system
      // that erasing is done.
      if (dc) dc->FillSolidRect(client, 0);
      return 1;
    }
    case WM_CONTEXTMENU:
      ShowContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_KEYDOWN: {
      // With a denominator of 2 or more x is stretched around the scroll position, so pixels moved
      // by scrolling would be wrong and the whole view is repainted. Otherwise the scale strip is
      // enough.
      const bool strip = geometry_.denominator < 2;
      switch (wParam) {
        case VK_LEFT:
        case VK_RIGHT:
          strip ? InvalidateScaleStrip() : Invalidate(true);
          OnScroll(SB_HORZ, wParam == VK_LEFT ? SB_LINEUP : SB_LINEDOWN, 0);
          break;
        case VK_UP:
        case VK_DOWN:
          InvalidateScaleStrip();
          OnScroll(SB_VERT, wParam == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0);
          break;
        default:
          break;
      }
      return CScrollView::HandleMessage(message, wParam, lParam);
    }
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 1;
      break;
    case WM_TIMER:
      if (wParam == kDragTimer) {
        // Each tick is used once. It repeats the mouse move at the cursor's present place, so
        // scrolling goes on while the mouse rests outside the window; AutoScroll starts the timer
        // again if needed. After the release dragging is 0 and the chain ends.
        KillTimer(kDragTimer);
        dragTimerRunning = 0;
        CPoint at = GetCursorPos();
        ScreenToClient(&at);
        if (dragging) OnMouseMove(at);
        return 0;
      }
      break;
    case WM_HSCROLL:
      // A nonzero lParam means that a scroll bar control sent the message and not the window's own
      // bar, so the picture does not move.
      if (lParam) break;
      geometry_.denominator < 2 ? InvalidateScaleStrip() : Invalidate(true);
      break;
    case WM_VSCROLL:
      if (lParam) break;
      InvalidateScaleStrip();
      break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      record_ = CurrentRecordOf(Document());
      const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (!CanSelect()) break;
      if (message == WM_LBUTTONDOWN) {
        CScrollView::HandleMessage(message, wParam, lParam);
        // Refreshes the value count and the mode, on which the conversion from x and the clipping
        // at the release depend.
        SetCurrentSample(record_);
        OnButtonDown(point, wParam & MK_SHIFT);
        return 0;
      }
      // Moves and releases that do not belong to a drag begun in this view go to the base class.
      if (!dragging) break;
      SetCurrentSample(record_);
      if (message == WM_MOUSEMOVE)
        OnMouseMove(point);
      else
        OnButtonUp(point);
      return 0;
    }
    default:
      break;
  }
  return CScrollView::HandleMessage(message, wParam, lParam);
}

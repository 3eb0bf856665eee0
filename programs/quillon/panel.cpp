// Quillon's display panel: counters as bitmap digits, 16 channel meters and two output
// meters with falling peaks, the voice counts, the position slider that seeks and the
// volume slider. The main window's timer refreshes it; a paint of the meter area redraws it.
#include "engine/output/play_mode.h"
#include "programs/common/panel_display.h"
#include "programs/quillon/quillon.h"
#include "programs/quillon/resources/quillon_ids.h"

namespace quillon {

namespace {

// Places on the meter area, right-most digit of each counter given by its left end.
constexpr int kSongX = 22, kCountX = 75, kPositionMinutesX = 118, kPositionSecondsX = 136,
              kLengthMinutesX = 157, kLengthSecondsX = 175, kVoicesX = 181, kVoicesRise = 48,
              kPeakVoicesRise = 34;
// Columns stand 9 pixels apart and are 8 wide, so one pixel stays free between neighbours.
// ChannelX gives 17 for channel 0 and 152 for channel 15. MeterArea paints its empty columns at
// the same places, so both sides have to move together.
constexpr int kOutputX[2] = {164, 173};
inline int ChannelX(int channel) { return 17 + 9 * channel; }

// COLORREF puts red in the lowest byte, so 0x0000FF is pure red and 0x008080 a dark yellow.
// kColumn has to equal the column colour painted in MeterArea, or redrawn parts of a column would
// stand out from the picture.
constexpr COLORREF kColumn = 0x008080, kOutputBar = 0x00E000, kToneBar = 0x00E0E0, kDrumBar = 0x00C0E0,
                   kOverload = 0x0000FF;
constexpr COLORREF kOutputPeak = 0x80FF80, kTonePeak = 0x80FFFF, kDrumPeak = 0x80C0FF;

// What the meter area shows now. The -1 values can't match a real count, so the first refresh
// after a reset draws every number.
struct Cache {
  int position = -1;
  PanelDisplay::Meter output[2];
  PanelDisplay::Meter channels[16];
  int voices = -1, peak = -1;
};
Cache cache;
CDC memoryDc;
CBitmap areaBitmap;

// Bars are solid colours; a full bar carries the red overload mark on its top 3 rows.
class AreaCanvas : public PanelCanvas {
 public:
  explicit AreaCanvas(CDC* dc) : dc_(dc) {}
  // Only glyphs come from the bitmap. A meter sheet merely picks a bar colour, and sx goes unused
  // for it; sy together with the height tells whether the bar is full.
  void Copy(int x, int y, int cx, int cy, Sheet sheet, int sx, int sy) override {
    if (sheet == Glyphs) {
      dc_->BitBlt(x, y, cx, cy, &memoryDc, sx, sy, SRCCOPY);
      return;
    }
    const COLORREF bar = sheet == OutputMeter ? kOutputBar : sheet == DrumMeter ? kDrumBar : kToneBar;
    dc_->FillSolidRect(x, y, cx, cy, bar);
    if (sy == 0 && cy == panel::kMeterRows) dc_->FillSolidRect(x, y, cx, 3, kOverload);
  }
  void Fill(int x, int y, int cx, int cy, uint32_t color) override {
    dc_->FillSolidRect(x, y, cx, cy, color);
  }

 private:
  CDC* dc_;
};

CWnd* Item(UINT id) { return GetDlgItemWindow(Ui.panel, id); }
// The cast isn't checked, so pass only the ids of trackbars, here IDC_VOLUME and IDC_POSITION. The
// result is null while the control can't be found, and callers test for that.
CSliderCtrl* Slider(UINT id) { return static_cast<CSliderCtrl*>(Item(id)); }

void DrawTimeDigits(AreaCanvas& canvas, const PanelValues& v, int bottom) {
  const int y = bottom - panel::kCounterRise;
  const PanelCounters c = CountersOf(v.listCount, v.currentIndex, v.positionSeconds, v.songSeconds);
  DrawDigits(canvas, kSongX, y, c.song, 3);
  DrawDigits(canvas, kCountX, y, c.count, 3);
  DrawDigits(canvas, kPositionMinutesX, y, c.positionMinutes, 2);
  DrawDigits(canvas, kPositionSecondsX, y, c.positionSeconds, 2);
  DrawDigits(canvas, kLengthMinutesX, y, c.lengthMinutes, 2);
  DrawDigits(canvas, kLengthSecondsX, y, c.lengthSeconds, 2);
  // The range goes first because a trackbar keeps its position within its range. With an old
  // maximum of 100, a position of 150 in a 240-second song would stop at 100.
  if (CSliderCtrl* s = Slider(IDC_POSITION)) {
    s->SetRangeMax(v.songSeconds);
    s->SetPos(v.positionSeconds);
  }
}

// Runs at each refresh, unlike DrawTimeDigits; the Meter records in the cache carry each bar's
// state from one call to the next.
void DrawChannelMeters(AreaCanvas& canvas, const PanelValues& v, int bottom) {
  for (int s = 0; s < 2; ++s)
    PanelDisplay::DrawMeter(canvas, cache.output[s], v.output[s], kOutputX[s], bottom,
                            PanelCanvas::OutputMeter, kOutputPeak, kColumn);
  for (int i = 0; i < 16; ++i) {
    // Bit i of drumChannels belongs to channel i counted from 0, so a mask of 0x200 gives drum
    // colours to the tenth meter alone.
    const bool drum = (v.drumChannels >> i) & 1;
    PanelDisplay::DrawMeter(canvas, cache.channels[i], v.channels[i], ChannelX(i), bottom,
                            drum ? PanelCanvas::DrumMeter : PanelCanvas::ToneMeter,
                            drum ? kDrumPeak : kTonePeak, kColumn);
  }
  if (v.soundingVoices != cache.voices) {
    DrawDigits(canvas, kVoicesX, bottom - kVoicesRise, v.soundingVoices, 3);
    cache.voices = v.soundingVoices;
  }
  // The peak number is drawn only when it rises above the one on screen; a reset cache holds -1,
  // so then even 0 is drawn.
  if (v.peakVoices > cache.peak) {
    DrawDigits(canvas, kVoicesX, bottom - kPeakVoicesRise, v.peakVoices, 3);
    cache.peak = v.peakVoices;
  }
}

}  // namespace

// Returns null if the dialog can't be created, and Ui.panel then keeps its former value. The
// bitmap is selected into memoryDc before the window exists, so the glyphs are ready for the first
// paint.
HWND CreatePanel(HWND parent, int top) {
  if (areaBitmap.IsNull()) areaBitmap.LoadBitmap(IDB_METER_AREA);
  memoryDc.CreateCompatibleDC(nullptr);
  memoryDc.SelectObject(&areaBitmap);
  const HWND panel = CreateDialogParam(IDD_PANEL, parent, &PanelDlgProc, 0);
  if (!panel) return nullptr;
  // Has to come before the Slider and Item calls below, which find their controls through
  // Ui.panel.
  Ui.panel = panel;
  CWnd* w = CWnd::FromHandle(panel);
  CRect r;
  w->GetClientRect(&r);
  w->MoveWindow(0, top, r.Width(), r.Height());
  if (CSliderCtrl* volume = Slider(IDC_VOLUME)) {
    // A vertical trackbar has its minimum at the top, so the panel stores 500 minus the
    // percentage. Position 400 therefore means 100%, matching the template's text "100". Nothing
    // is sent to the engine here.
    volume->SetRange(0, 500);
    volume->SetTicFreq(50);
    volume->SetPageSize(50);
    volume->SetPos(400);
  }
  if (CSliderCtrl* position = Slider(IDC_POSITION))
    if (position->GetThumbLength() < 12) position->SetThumbLength(12);
  // From here on MeterWndProc sees the picture's messages first; DestroyPanel undoes this.
  if (CWnd* meters = Item(IDC_METERS)) SubclassWindowProc(meters->GetSafeHwnd(), &MeterWndProc);
  return panel;
}

INT_PTR PanelDlgProc(HWND hwnd, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return 1;
    case WM_CONTEXTMENU: {
      CMenu menu;
      if (!menu.LoadMenu(IDR_PANEL_MENU)) return 1;
      CMenu* popup = menu.GetSubMenu(0);
      if (!popup) return 1;
      if (!Ui.advancedMenu) {
        // The count is read again on each pass because every deletion shortens the menu. The five
        // items are the tail that PanelMenu adds last. The drum power item sits in the middle and
        // so is removed by its command number.
        for (int i = 0; i < 5; ++i) popup->DeleteMenu(UINT(popup->GetMenuItemCount() - 1), MF_BYPOSITION);
        popup->DeleteMenu(ID_DRUM_POWER, MF_BYCOMMAND);
      }
      const CPoint p = GetCursorPos();
      // The main window owns the popup, so the chosen command goes there and not to this
      // procedure.
      popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, CWnd::FromHandle(Ui.mainWindow));
      return 1;
    }
    case WM_HSCROLL: {
      CSliderCtrl* position = Slider(IDC_POSITION);
      // lParam holds the handle of the control that scrolled; a message from another control is
      // left unhandled.
      if (!position || reinterpret_cast<HWND>(lParam) != position->GetSafeHwnd()) return 0;
      const int seconds = position->GetPos();
      Engine.PositionSeconds = seconds;
      Engine.Command(CmdSeekTo, seconds);
      return 1;
    }
    case WM_VSCROLL: {
      CSliderCtrl* volume = Slider(IDC_VOLUME);
      if (!volume || reinterpret_cast<HWND>(lParam) != volume->GetSafeHwnd()) return 0;
      // Turns the upside-down slider back into a percentage: the top, 0, gives 500%, position 400
      // gives 100% and the bottom gives 0%.
      const int percent = 500 - volume->GetPos();
      if (CWnd* text = Item(IDC_VOLUME_TEXT)) text->SetWindowText(VolumeText(percent));
      Engine.Command(CmdSetAmplification, percent);
      return 1;
    }
    default:
      (void)hwnd;
      return 0;
  }
}

// Sets slider, text and engine together, for a volume that doesn't come from dragging the slider.
// 200% puts the slider at 300. The slider covers 0 to 500, while the text and the engine receive
// the percentage as given.
void SetVolume(int percent) {
  if (CSliderCtrl* volume = Slider(IDC_VOLUME)) volume->SetPos(500 - percent);
  if (CWnd* text = Item(IDC_VOLUME_TEXT)) text->SetWindowText(VolumeText(percent));
  Engine.Command(CmdSetAmplification, percent);
}

void RefreshPanel() {
  CWnd* meters = Item(IDC_METERS);
  if (!meters) return;
  CClientDC dc(meters);
  CRect client;
  meters->GetClientRect(&client);
  AreaCanvas canvas(&dc);
  const PanelValues v = ReadPanelValues();
  // Song numbers, times and the position slider wait for a change of second, which spares most
  // timer ticks that work. The meters below are handled on each call.
  if (v.positionSeconds != cache.position) {
    cache.position = v.positionSeconds;
    DrawTimeDigits(canvas, v, client.bottom);
  }
  DrawChannelMeters(canvas, v, client.bottom);
}

// An empty cache matches nothing on screen, so the refresh draws digits, counts and meters anew.
// The Meter records return to their defaults as well.
void RedrawPanel() {
  cache = Cache{};
  RefreshPanel();
}

LRESULT MeterWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The former procedure has to run first: it paints the bare picture, which wipes digits and
  // bars, and RedrawPanel then puts them back on top.
  const LRESULT r = CallPreviousWindowProc(hwnd, message, wParam, lParam);
  if (message == WM_PAINT) RedrawPanel();
  return r;
}

// The order matters. The window procedure is restored while the control still exists, and the
// bitmap leaves memoryDc before its deletion because GDI won't delete a bitmap that is selected.
// CreatePanel then finds areaBitmap null and loads it again.
void DestroyPanel() {
  if (CWnd* meters = Item(IDC_METERS)) RestoreWindowProc(meters->GetSafeHwnd());
  if (CWnd* w = CWnd::FromHandle(Ui.panel)) w->DestroyWindow();
  Ui.panel = nullptr;
  memoryDc.SelectObject(static_cast<CBitmap*>(nullptr));
  areaBitmap.DeleteObject();
}

}  // namespace quillon

/*
 * Lets the user place the loop of one patch sample by typing, fraction lists, spins, the view's
 * selection or an automatic search, and writes each change straight into the sample's record. The
 * two loop points are byte positions held as reals; the index beside each gives the part of a
 * sample value past the last whole one, in sixteenths. A handler that changes the points ends in
 * Commit, which corrects them, shows them and stores them. showing_ marks the dialog's own writes
 * to its controls, so that their notifications are not taken for edits, and searching_ holds back
 * commands while a worker thread searches.
 */
#include "programs/kestrim/CLoopPositionDialog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include "engine/instruments/patch_format.h"
#include "platform/ui/dialog_shorthands.h"
#include "platform/ui/up_down.h"
#include "programs/kestrim/correction_controls.h"
#include "programs/kestrim/header_exchange.h"
#include "programs/kestrim/patch_document.h"

namespace {

using namespace dialog_shorthands;
using D = CLoopPositionDialog;
using S = PatchSampleHeader;

// The dialog's template is built in code on first use and kept in a static, so the pointer handed
// to RegisterResources stays valid.
const ResourceTable& Table() {
  static const ResourceTable table = [] {
    ResourceTable t;
    std::vector<DialogItemTemplate> items;
    auto label = [&](const char* text, int x, int y, int cx) {
      items.push_back({0xFFFF, "STATIC", text, x, y + 2, cx, 8, SS_LEFT | kVisible});
    };
    auto value = [&](UINT id, int x, int y, int cx) {
      items.push_back({id, "STATIC", "", x, y + 2, cx, 8, SS_LEFT | kVisible});
    };
    auto button = [&](UINT id, const char* text, int x, int y, int cx, DWORD style = BS_PUSHBUTTON) {
      items.push_back({id, "BUTTON", text, x, y, cx, 14, style | kTab});
    };
    label("ループ開始", 7, 7, 50);
    items.push_back({D::IDC_LOOP_START, "EDIT", "", 60, 7, 70, 12, kEdit});
    items.push_back({D::IDC_START_SPIN, "msctls_updown32", "", 131, 7, 10, 12, kVisible});
    // The height of 120 is that of the dropped list, not of the closed box.
    items.push_back({D::IDC_START_FRACTION, "COMBOBOX", "", 145, 7, 30, 120, kList});
    label("ループ終了", 7, 23, 50);
    items.push_back({D::IDC_LOOP_END, "EDIT", "", 60, 23, 70, 12, kEdit});
    items.push_back({D::IDC_END_SPIN, "msctls_updown32", "", 131, 23, 10, 12, kVisible});
    items.push_back({D::IDC_END_FRACTION, "COMBOBOX", "", 145, 23, 30, 120, kList});
    label("ループ移動", 7, 39, 50);
    items.push_back({D::IDC_MOVE, "msctls_updown32", "", 60, 39, 24, 12, UDS_HORZ | kVisible});
    const char* names[] = {"データサイズ", "ループサイズ", "ループ接点", "音程ループ", "ループ比"};
    const UINT ids[] = {D::IDC_DATA_SIZE, D::IDC_LOOP_SIZE, D::IDC_JUNCTION, D::IDC_PITCH_PERIOD,
                        D::IDC_LOOP_RATIO};
    // names and ids run in parallel and must keep the same order. Rows are 12 units apart, so the
    // junction, i = 2, stands at y = 31.
    for (int i = 0; i < 5; ++i) {
      label(names[i], 190, 7 + 12 * i, 50);
      value(ids[i], 243, 7 + 12 * i, 70);
    }
    button(D::IDC_SEARCH_BEFORE, "ループ前より検索", 7, 72, 90);
    button(D::IDC_SEARCH_START, "ループ開始以降検索", 102, 72, 90);
    button(D::IDC_SEARCH_REFINE, "ループ位置調整検索", 197, 72, 90);
    button(D::IDC_FROM_SELECTION, "|-|", 292, 72, 24);
    button(D::IDC_AUDITION, "発音...", 7, 92, 50);
    button(D::IDC_RESET, "初めの値に戻す", 62, 92, 70);
    button(IDOK, "OK", 210, 92, 50);
    button(IDCANCEL, "ｷｬﾝｾﾙ", 266, 92, 50, BS_DEFPUSHBUTTON);
    t.dialogs[D::IDD] = {"ループ位置の補正", 0, 0, 323, 113, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                         std::move(items)};
    return t;
  }();
  return table;
}

std::string Fixed4(double x) { return FormatFixed(x, 4); }

}  // namespace

// Only the pointer to the record is kept, so the record must outlive the dialog and must not move.
// bytesInImage counts from the record's header, which is why S::kSize is taken off wherever the
// sample data is measured.
CLoopPositionDialog::CLoopPositionDialog(uint8_t* record, uint64_t bytesInImage, PatchWaveView* view,
                                         CWnd* parent)
    : CPlacedDialog(IDD, parent), record_(record), bytesInImage_(bytesInImage), view_(view) {
  static const bool registered = (RegisterResources(&Table()), true);
  (void)registered;
  // c_ is the number of bytes in one sample value; byte positions are divided by it throughout, so
  // it must not be zero.
  c_ = int(PatchBytesPerValue(S::modes.Get(record_)));
}

double CLoopPositionDialog::DataBytes() const { return double(S::dataBytes.Get(record_)); }

// With c = 2, position 101.125 is value 50.5625, and 0.5625 * 16 gives 9. The clamp turns the
// negative remainder of a position below zero into 0.
int CLoopPositionDialog::FractionOf(double position, int c) {
  const double values = position / c;
  const int fraction = int((values - std::trunc(values)) * 16);
  return std::clamp(fraction, 0, 15);
}

BOOL CLoopPositionDialog::OnInitDialog() {
  FillSixteenList(this, IDC_START_FRACTION);
  FillSixteenList(this, IDC_END_FRACTION);
  // The texts are computed and the lists filled before the base class initialises the dialog.
  // Notifications raised during that call find showing_ set and start no edit.
  ComputeTexts();
  showing_ = true;
  CPlacedDialog::OnInitDialog();
  showing_ = false;
  // OnReset goes back to these two positions and works the fractions out again from them.
  openingStart_ = m_start;
  openingEnd_ = m_end;
  const uint8_t modes = S::modes.Get(record_);
  // The search buttons work only for a sample that loops in one direction; a bidirectional loop
  // disables them.
  const bool searchable = (modes & PatchSampleModes::Looped) && !(modes & PatchSampleModes::Bidirectional);
  for (const UINT id : {IDC_SEARCH_BEFORE, IDC_SEARCH_START, IDC_SEARCH_REFINE})
    if (CWnd* b = GetDlgItem(id)) b->EnableWindow(searchable);
  return true;
}

void CLoopPositionDialog::DoDataExchange(CDataExchange* dx) {
  // Positions stay inside the data: a 16-bit sample of more than 1 MB keeps its loop.
  const double last = DataBytes();
  auto position = [&](UINT id, double& value) {
    if (dx->m_bSaveAndValidate) {
      value = ReadLeadingReal(this, id);
      // Written as !(value > 0) so that a NaN becomes 0 as well as a negative number. A point
      // equal to the data size passes here and is drawn back inside by KeepValid.
      value = !(value > 0) ? 0 : std::min(value, last);
    } else {
      ShowReal(this, id, value);
    }
  };
  position(IDC_LOOP_END, m_end);
  DDX_CBIndex(dx, IDC_END_FRACTION, m_endFraction);
  position(IDC_LOOP_START, m_start);
  DDX_CBIndex(dx, IDC_START_FRACTION, m_startFraction);
  if (!dx->m_bSaveAndValidate) {
    SetDlgItemText(IDC_DATA_SIZE, m_dataSizeText);
    SetDlgItemText(IDC_LOOP_SIZE, m_loopSizeText);
    SetDlgItemText(IDC_JUNCTION, m_junctionText);
    SetDlgItemText(IDC_PITCH_PERIOD, m_pitchPeriodText);
    SetDlgItemText(IDC_LOOP_RATIO, m_loopRatioText);
  }
}

void CLoopPositionDialog::ComputeTexts() {
  const uint32_t root = S::rootFrequency.Get(record_);
  // The root frequency is in thousandths of a hertz, hence the 1000. For a 16-bit sample at 44100
  // Hz with root 440000, one period is 2 * 44100 * 1000 / 440000 = 200.4545 bytes. A root of 0
  // gives period 0, and the loop ratio then shows 0 instead of dividing by it.
  const double period = root ? double(c_) * S::sampleRate.Get(record_) * 1000.0 / root : 0;
  const double size = m_end - m_start;
  m_dataSizeText = std::to_string(int32_t(S::dataBytes.Get(record_)));
  m_loopSizeText = Fixed4(size);
  const auto whole = [this](double p) { return uint32_t(std::max(0.0, std::trunc(p / c_))); };
  // The junction is compared at whole value numbers plus sixteenths, and the result is scaled by
  // 1/16.
  m_junctionText = Fixed4(LoopJunctionDifference(record_, whole(m_start), m_startFraction, whole(m_end),
                                                 m_endFraction, bytesInImage_ - S::kSize) *
                          0.0625);
  m_pitchPeriodText = Fixed4(period);
  m_loopRatioText = Fixed4(period > 0 ? size / period : 0);
}

// Brings both points inside the data and in order; the point just changed wins and the other is
// pulled to it together with its fraction. Equal points are allowed.
void CLoopPositionDialog::KeepValid(bool startChanged) {
  const double size = DataBytes();
  auto inside = [&](double& point, int& fraction) {
    if (point >= size) {
      // The last position is 15/16 into the last value: with 1000 bytes and c_ = 2, a point of
      // 1000 becomes 998 + 1.875 = 999.875. The test for a negative point must come second,
      // because with no data this line gives a value below zero, which then becomes 0.
      point = (size - c_) + c_ * 0.9375;
      fraction = 15;
    }
    if (point < 0) {
      point = 0;
      fraction = 0;
    }
  };
  inside(m_start, m_startFraction);
  inside(m_end, m_endFraction);
  if (startChanged && m_end < m_start) {
    m_end = m_start;
    m_endFraction = m_startFraction;
  } else if (!startChanged && m_start > m_end) {
    m_start = m_end;
    m_startFraction = m_endFraction;
  }
  ComputeTexts();
}

void CLoopPositionDialog::WriteLoop() {
  // The end's sixteenths go in the high four bits and the start's in the low four: end 9 and start
  // 4 give 148. Both must be 0 to 15, or one would spill into the other.
  S::loopFractions.Set(record_, uint8_t(m_endFraction * 16 + m_startFraction));
  // The record holds whole values only, as bytes: with c_ = 2, 101.125 is stored as 100 and its
  // remainder lives in loopFractions.
  const auto bytes = [this](double p) { return uint32_t(c_ * uint32_t(std::max(0.0, std::trunc(p / c_)))); };
  S::loopStart.Set(record_, bytes(m_start));
  S::loopEnd.Set(record_, bytes(m_end));
  if (view_) view_->Refresh();
}

// The order matters: the points are corrected before they are shown and stored, so the controls
// and the record agree. Setting an edit's text sends EN_CHANGE at once, and without showing_ that
// would come back into OnTyped.
void CLoopPositionDialog::Commit(bool startChanged) {
  KeepValid(startChanged);
  showing_ = true;
  UpdateData(false);
  showing_ = false;
  WriteLoop();
}

void CLoopPositionDialog::OnTyped(UINT id) {
  const bool start = id == IDC_LOOP_START;
  // Taken before UpdateData overwrites the points. Going from "12" to "12." leaves the number
  // alone, so nothing is committed.
  const double before = start ? m_start : m_end;
  UpdateData(true);
  double& point = start ? m_start : m_end;
  if (point == before) return;
  (start ? m_startFraction : m_endFraction) = FractionOf(point, c_);
  // A trailing zero or point still being typed stays, with its caret.
  const CEditTextKeeper keeper(GetDlgItem(id));
  Commit(start);
}

void CLoopPositionDialog::OnFraction(UINT id) {
  const bool start = id == IDC_START_FRACTION;
  UpdateData(true);
  double& point = start ? m_start : m_end;
  const int fraction = start ? m_startFraction : m_endFraction;
  // Keeps the whole value and replaces only its fraction: with c_ = 2, point 101.125 and index 4
  // give 0.5 + 100 = 100.5.
  point = fraction * 0.0625 * c_ + c_ * std::trunc(point / c_);
  Commit(start);
}

void CLoopPositionDialog::OnSpin(UINT id, int delta) {
  UpdateData(true);
  if (id == IDC_START_SPIN) {
    // A step is a whole sample value, so the fraction index still holds.
    m_start += double(c_) * delta;
    Commit(true);
  } else if (id == IDC_END_SPIN) {
    m_end += double(c_) * delta;
    Commit(false);
  } else if (id == IDC_MOVE) {
    // This spin runs against its delta: a negative delta moves the loop towards the end of the
    // data. The same d is added to both points, which keeps the loop's size.
    double d = -(double(c_) * delta);
    // A move too far is shortened so that the end lands in the last value. With 1000 bytes, c_ =
    // 2, end 994.5 and d = 10, d becomes 1000 - 994 - 2 = 4 and the end 998.5.
    if (d > 0 && m_end + d >= DataBytes()) d = DataBytes() - std::trunc(m_end) - c_;
    // Likewise at the front: start 4.5 with d = -10 gets d = -4 and stops at 0.5.
    if (d <= 0 && m_start + d < 0) d = -std::trunc(m_start);
    m_start += d;
    m_end += d;
    Commit(false);
  }
}

void CLoopPositionDialog::OnReset() {
  m_start = openingStart_;
  m_end = openingEnd_;
  m_startFraction = FractionOf(m_start, c_);
  m_endFraction = FractionOf(m_end, c_);
  Commit(true);
}

void CLoopPositionDialog::OnFromSelection() {
  const WaveSelection selection = view_ ? view_->Selection() : WaveSelection{};
  // A negative start means there is no selection to take, and the loop stays as it is.
  if (selection.start < 0) return;
  // The selection counts sample values; the loop points count bytes.
  m_start = double(selection.start) * c_;
  m_end = double(selection.end) * c_;
  m_startFraction = m_endFraction = 0;
  Commit(true);
}

void CLoopPositionDialog::OnSearch(LoopSearchKind kind) {
  UpdateData(true);
  // The record's own length may exceed what the image holds, so the smaller of the two bounds the
  // search.
  const uint64_t bytes = std::min<uint64_t>(S::dataBytes.Get(record_), bytesInImage_ - S::kSize);
  const LoopSearchValues values(record_ + S::kSize, bytes, S::modes.Get(record_));
  LoopSearchPoints points{m_start, m_end, m_startFraction, m_endFraction};
  CWaitCursor wait;
  std::atomic<bool> cancel{false};
  // The worker reads only its own copy of the values; the dialog goes on serving its window
  // meanwhile, so that Esc reaches it, and takes no other command until the search is over.
  auto search = std::async(std::launch::async, [&] {
    return LoopPointSearch(values, c_, kind, points, [&] { return cancel.load(std::memory_order_relaxed); });
  });
  searching_ = true;
  cancelSearch_ = &cancel;
  // Each pass waits up to 5 ms for the worker, then serves the window. When PumpMessage returns
  // false the search is cancelled, but the loop still runs until the worker ends, because the
  // worker refers to this function's locals.
  while (search.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    if (!PumpMessage()) cancel = true;
  // The flag lives on this function's stack, so the pointer must be cleared before returning.
  cancelSearch_ = nullptr;
  searching_ = false;
  // points is read only after get(), when the worker has finished with it. Any result but Found
  // leaves the loop untouched.
  if (search.get() != LoopSearchResult::Found) return;
  m_start = points.start;
  m_end = points.end;
  m_startFraction = points.startFraction;
  m_endFraction = points.endFraction;
  Commit(true);
}

LRESULT CLoopPositionDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (searching_) {
    // While the search runs, Esc and the dialog's close stop the search, not the dialog; every
    // other command waits for the search to end.
    if ((message == WM_COMMAND && CommandId(wParam) == IDCANCEL) || message == WM_CLOSE) {
      if (cancelSearch_) *cancelSearch_ = true;
      return 1;
    }
    if (message == WM_COMMAND || message == WM_NOTIFY) return 1;
    return CPlacedDialog::HandleMessage(message, wParam, lParam);
  }
  if (message == WM_NOTIFY && !showing_) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == UDN_DELTAPOS) {
      OnSpin(UINT(header->idFrom), reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
      return 1;  // the spins keep no position of their own
    }
  }
  // Queries for a command's state, and notifications caused by the dialog's own updates, go to the
  // base class and never reach the edit handlers below.
  if (message != WM_COMMAND || CommandStateQuery(wParam, lParam) || showing_)
    return CPlacedDialog::HandleMessage(message, wParam, lParam);
  const UINT id = CommandId(wParam);
  const UINT code = HIWORD(wParam);
  if (code == EN_CHANGE && (id == IDC_LOOP_START || id == IDC_LOOP_END)) {
    OnTyped(id);
    return 1;
  }
  if (code == CBN_SELCHANGE && (id == IDC_START_FRACTION || id == IDC_END_FRACTION)) {
    OnFraction(id);
    return 1;
  }
  if (Clicked(wParam, IDC_SEARCH_BEFORE) || Clicked(wParam, IDC_SEARCH_START) ||
      Clicked(wParam, IDC_SEARCH_REFINE)) {
    OnSearch(id == IDC_SEARCH_BEFORE  ? LoopSearchKind::FromBefore
             : id == IDC_SEARCH_START ? LoopSearchKind::FromStart
                                      : LoopSearchKind::RefineOnly);
    return 1;
  }
  if (Clicked(wParam, IDC_FROM_SELECTION)) {
    OnFromSelection();
    return 1;
  }
  if (Clicked(wParam, IDC_RESET)) {
    OnReset();
    return 1;
  }
  if (Clicked(wParam, IDC_AUDITION)) {
    // The audition callback is optional; without one the button does nothing.
    if (m_audition) m_audition();
    return 1;
  }
  return CPlacedDialog::HandleMessage(message, wParam, lParam);
}

/*
 * Builds the dialog's template in code, moves its fields between members and controls, and keeps
 * dependent controls in step while the user edits. HandleMessage routes notices to handlers, which
 * change the held members first and then rewrite the controls that depend on them. Those rewrites
 * can raise change notices too, so they run with showing_ set, and HandleMessage then leaves the
 * notices to the base class. The loop arithmetic sits in two free functions that need no window. A
 * typed frequency is clamped only in DoDataExchange, so a half-typed one can stand meanwhile.
 */
#include "programs/kestrim/CSampleHeaderDialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/instruments/patch_format.h"
#include "engine/synth/pitch_tables.h"
#include "platform/ui/dialog_shorthands.h"
#include "programs/kestrim/note_names.h"

namespace {

using namespace dialog_shorthands;
using D = CSampleHeaderDialog;

// Disabled when the dialog opens; EnableFields switches them with the tick of IDC_EDIT_ALL.
constexpr UINT kLocked[] = {D::IDC_DATA_BYTES, D::IDC_SAMPLE_RATE, D::IDC_TUNE, D::IDC_SCALE_FREQUENCY,
                            D::IDC_SCALE_FACTOR};
// Applied to spin steps and on saving, not while a frequency is being typed.
constexpr double kLowestHz = 1, kHighestHz = 20000;

// Each frequency's edit, spin, note list and the share of the note's frequency a chosen note gives.
struct FrequencyControls {
  UINT edit, spin, notes;
  int percent;
};
// The order must match frequencyNames in Table, which walks both with one index. A low note gives
// 98 percent of its frequency and a high one 102, so the chosen note itself lies inside the range.
constexpr FrequencyControls kFrequencies[] = {{D::IDC_LOW, D::IDC_LOW_SPIN, D::IDC_LOW_NOTE, 98},
                                              {D::IDC_HIGH, D::IDC_HIGH_SPIN, D::IDC_HIGH_NOTE, 102},
                                              {D::IDC_ROOT, D::IDC_ROOT_SPIN, D::IDC_ROOT_NOTE, 100}};

// Frequencies are whole thousandths of a Hz: shown with at most three decimals, so the text
// does not depend on how the last binary digit of the product was rounded.
std::string FormatHz(double hz) {
  // 440.5 Hz is 440500 thousandths: "440", then ".500", then the trailing zeros go and "440.5"
  // remains. The rest is not 0 when digits are added, so the trimming stops before it reaches the
  // point.
  const long long milli = std::llround(hz * 1000);
  std::string text = std::to_string(milli / 1000);
  if (const long long rest = std::llabs(milli % 1000)) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03lld", rest);
    text += digits;
    while (text.back() == '0') text.pop_back();
  }
  // Integer division loses the sign between -1 and 0 Hz: -500 thousandths would print as "0.5", so
  // the minus is put back here. Larger negatives carry theirs from to_string.
  return (milli < 0 && milli > -1000 ? "-" : "") + text;
}

double ClampHz(double hz) { return hz < kLowestHz ? kLowestHz : hz > kHighestHz ? kHighestHz : hz; }

// The lookup takes unsigned thousandths of a Hz. Both limits are tested before the cast, because
// converting a double outside the target's range is undefined in C++.
int NoteOfHz(double hz) {
  const double milli = std::round(hz * 1000);
  return NoteOfFrequency(milli <= 0 ? 0u : milli >= 4294967295.0 ? 4294967295u : uint32_t(milli));
}

// Built on the first call and kept until the program ends, since the constructor registers the
// table by its address.
const ResourceTable& Table() {
  static const ResourceTable table = [] {
    ResourceTable t;
    std::vector<DialogItemTemplate> items;
    // Rows are placed by the y of their edits; 8-unit text set 2 lower is centred on a 12-unit
    // edit.
    auto label = [&](const char* text, int x, int y, int cx) {
      items.push_back({0, "STATIC", text, x, y + 2, cx, 8, SS_LEFT | kVisible});
    };
    auto group = [&](const char* text, int x, int y, int cx, int cy) {
      items.push_back({0, "BUTTON", text, x, y, cx, cy, BS_GROUPBOX | kVisible});
    };
    auto edit = [&](UINT id, int x, int y, int cx) {
      items.push_back({id, "EDIT", "", x, y, cx, 12, kEdit});
    };
    // A combo box's template height includes its opened list, hence 120 in rows only 16 apart.
    auto list = [&](UINT id, int x, int y, int cx) {
      items.push_back({id, "COMBOBOX", "", x, y, cx, 120, kList});
    };
    label("音色名", 7, 7, 50);
    edit(D::IDC_WAVE_NAME, 60, 7, 50);
    label("データサイズ", 120, 7, 50);
    edit(D::IDC_DATA_BYTES, 173, 7, 60);
    label("ループ開始", 7, 23, 50);
    edit(D::IDC_LOOP_START, 60, 23, 60);
    list(D::IDC_START_FRACTION, 123, 23, 30);
    label("ループ終了", 163, 23, 50);
    edit(D::IDC_LOOP_END, 216, 23, 60);
    list(D::IDC_END_FRACTION, 279, 23, 30);
    label("サンプリング周波数", 7, 39, 70);
    edit(D::IDC_SAMPLE_RATE, 80, 39, 50);
    const char* frequencyNames[] = {"再生最低周波数", "再生最高周波数", "再生基本周波数"};
    for (int i = 0; i < 3; ++i) {
      const int y = 55 + 16 * i;
      label(frequencyNames[i], 7, y, 70);
      edit(kFrequencies[i].edit, 80, y, 60);
      items.push_back({kFrequencies[i].spin, "msctls_updown32", "", 141, y, 10, 12, kVisible});
      list(kFrequencies[i].notes, 155, y, 40);
    }
    label("Ｔｕｎｅ", 7, 103, 50);
    edit(D::IDC_TUNE, 80, 103, 50);
    label("Ｂａｌａｎｃｅ(Pan)", 140, 103, 70);
    list(D::IDC_BALANCE, 213, 103, 30);
    const int x0 = 7, dx = 30;
    label("エンベロープレート", x0, 121, 80);
    // These lists rely on consecutive control ids, as do the filling loop in OnInitDialog and the
    // exchange.
    for (int i = 0; i < 6; ++i) list(D::IDC_ENVELOPE_RATE + UINT(i), x0 + 90 + dx * i, 121, 28);
    label("エンベロープボリュウム", x0, 137, 80);
    for (int i = 0; i < 6; ++i) list(D::IDC_ENVELOPE_OFFSET + UINT(i), x0 + 90 + dx * i, 137, 28);
    label("ＡＭ変調（Ｔｒｅｍｏｌｏ）", x0, 153, 80);
    for (int i = 0; i < 3; ++i) list(D::IDC_TREMOLO + UINT(i), x0 + 90 + dx * i, 153, 28);
    label("ＦＭ変調(Vibrate)", x0, 169, 80);
    for (int i = 0; i < 3; ++i) list(D::IDC_VIBRATO + UINT(i), x0 + 90 + dx * i, 169, 28);
    label("Scale Frequency", x0, 185, 60);
    edit(D::IDC_SCALE_FREQUENCY, x0 + 63, 185, 50);
    label("Scale Factor", x0 + 123, 185, 50);
    edit(D::IDC_SCALE_FACTOR, x0 + 176, 185, 50);
    group("Mode", 290, 39, 110, 120);
    label("チェック有り/無し", 296, 51, 60);
    list(D::IDC_MODES, 360, 51, 30);
    const char* modeTexts[7] = {"エンベロープ有り/無し",     "サステイン有り/無し", "リバース有り/無し",
                                "双方向データ/片方向データ", "ループ有り/無し",     "符号無し/有りデータ",
                                "16bitデータ/8bitデータ"};
    // modeTexts and kModeBoxes share the index, so both run from bit 6 down to bit 0.
    for (int i = 0; i < 7; ++i)
      items.push_back({D::kModeBoxes[i], "BUTTON", modeTexts[i], 296, 67 + 12 * i, 100, 10, kCheck});
    items.push_back({D::IDC_EDIT_ALL, "BUTTON", "全ての項目を編集", 7, 205, 120, 10, kCheck});
    items.push_back({IDOK, "BUTTON", "OK", 290, 205, 50, 14, BS_DEFPUSHBUTTON | kTab});
    items.push_back({IDCANCEL, "BUTTON", "キャンセル", 350, 205, 50, 14, BS_PUSHBUTTON | kTab});
    t.dialogs[D::IDD] = {"データヘッダ",  0, 0, 407, 226, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                         std::move(items)};
    return t;
  }();
  return table;
}

// Keeps the loop inside the data and in order, the point that moved deciding.
void KeepLoopOrder(LoopEdit& loop, bool startMoved, double size) {
  // A point at 1000 in 1000 bytes becomes 999.9375 with fraction 15. The test for negatives must
  // come second: with a size of 0 the first step gives -0.0625, which the second turns into 0.
  auto inside = [size](double& point, int& fraction) {
    if (point >= size) {
      point = size - 1 + 0.9375;
      fraction = 15;
    }
    if (point < 0) {
      point = 0;
      fraction = 0;
    }
  };
  inside(loop.start, loop.startFraction);
  inside(loop.end, loop.endFraction);
  // The point that did not move gives way and takes the other's fraction too. Equal points are
  // left alone, even with different fractions.
  if (loop.start > loop.end) {
    if (startMoved) {
      loop.end = loop.start;
      loop.endFraction = loop.startFraction;
    } else {
      loop.start = loop.end;
      loop.startFraction = loop.endFraction;
    }
  }
}

}  // namespace

void TypeLoopPoint(LoopEdit& loop, bool start, double position, int w, double size) {
  // Byte 101 of 16-bit data is value 50.5, so the fraction is 0.5 * 16 = 8. The cast cuts rather
  // than rounds: 0.3 of a value is 4.8 sixteenths and gives 4. The position itself stays as typed,
  // and a negative one gets fraction 0.
  const double values = position / w;
  const int fraction = int((values - std::trunc(values)) * 16);
  (start ? loop.start : loop.end) = position;
  (start ? loop.startFraction : loop.endFraction) = fraction < 0 ? 0 : fraction;
  KeepLoopOrder(loop, start, size);
}

void ChooseLoopFraction(LoopEdit& loop, bool start, int fraction, int w, double size) {
  double& point = start ? loop.start : loop.end;
  // Cuts the point back to the start of its value first: with w = 2, byte 101 goes to 100, and
  // fraction 8 then adds 8 * 0.0625 * 2 = 1 byte. TypeLoopPoint would read 8 back from that 101.
  const long long whole = point < 0 ? 0 : (long long)(point);
  point = double(whole / w * w) + fraction * 0.0625 * w;
  (start ? loop.startFraction : loop.endFraction) = fraction;
  KeepLoopOrder(loop, start, size);
}

// The static makes the registration happen once, with the first dialog constructed, however many
// follow.
CSampleHeaderDialog::CSampleHeaderDialog(CWnd* parent) : CDialog(IDD, parent) {
  static const bool registered = (RegisterResources(&Table()), true);
  (void)registered;
}

// Reads the check box itself, so the loop arithmetic follows the width shown now. A missing box
// counts as 8-bit.
int CSampleHeaderDialog::BytesPerValue() const {
  auto* box = static_cast<CButton*>(GetDlgItem(IDC_SIXTEEN));
  return box && box->GetCheck() ? 2 : 1;
}

// The size as it stands in the edit; m_dataBytes catches up only when the data is exchanged.
double CSampleHeaderDialog::DataSize() const {
  CWnd* item = GetDlgItem(IDC_DATA_BYTES);
  return item ? double(LeadingNumber(item->GetWindowText(), false)) : double(m_dataBytes);
}

// The lists are filled before the base class call, because its data exchange selects entries that
// must already exist. The note lists take no part in the exchange and are set afterwards.
BOOL CSampleHeaderDialog::OnInitDialog() {
  FillSixteenList(this, IDC_START_FRACTION);
  FillSixteenList(this, IDC_END_FRACTION);
  FillSixteenList(this, IDC_BALANCE);
  for (const FrequencyControls& f : kFrequencies)
    if (auto* notes = static_cast<CComboBox*>(GetDlgItem(f.notes)))
      for (const std::string& name : NoteName) notes->AddString(name);
  // Covers 18 lists in one run of ids, 1063 to 1080: six rates, six offsets, three tremolo and
  // three vibrato values.
  for (UINT id = IDC_ENVELOPE_RATE; id <= IDC_VIBRATO + 2; ++id) FillHexList(this, id);
  FillHexList(this, IDC_MODES);
  m_editAll = 0;
  showing_ = true;
  CDialog::OnInitDialog();
  for (const FrequencyControls& f : kFrequencies) ShowNote(f.notes, *FrequencyOf(f.edit));
  showing_ = false;
  EnableControls(this, kLocked, std::size(kLocked), false);
  return true;
}

// An id other than the low or high edit means the root, so callers must pass one of the three
// frequency edits.
double* CSampleHeaderDialog::FrequencyOf(UINT id) {
  return id == IDC_LOW ? &m_lowFrequency : id == IDC_HIGH ? &m_highFrequency : &m_rootFrequency;
}

void CSampleHeaderDialog::DoDataExchange(CDataExchange* dx) {
  texts_.Exchange(dx, IDC_WAVE_NAME, m_waveName, 7);
  // Must come before the loop points, whose limits below use m_dataBytes.
  DDX_Integer(dx, IDC_DATA_BYTES, m_dataBytes, 0, 0x1FFFE0);
  if (dx->m_bSaveAndValidate) {
    // What was typed last counts as typed, with the loop rules applied once more: a point
    // beyond the data is pulled back into it.
    DDX_CBIndex(dx, IDC_START_FRACTION, m_loop.startFraction);
    DDX_CBIndex(dx, IDC_END_FRACTION, m_loop.endFraction);
    // The end is taken last and so decides: a start typed as 500 and an end of 300 leave both at
    // 300. The value is read into a local, and a failed read returns before it reaches m_loop.
    for (const bool start : {true, false}) {
      double typed = start ? m_loop.start : m_loop.end;
      DDX_Real(dx, start ? IDC_LOOP_START : IDC_LOOP_END, typed);
      if (dx->m_bFailed) return;
      if (typed != (start ? m_loop.start : m_loop.end))
        TypeLoopPoint(m_loop, start, typed, BytesPerValue(), double(m_dataBytes));
    }
  } else {
    DDX_Real(dx, IDC_LOOP_START, m_loop.start);
    DDX_CBIndex(dx, IDC_START_FRACTION, m_loop.startFraction);
    DDX_Real(dx, IDC_LOOP_END, m_loop.end);
    DDX_CBIndex(dx, IDC_END_FRACTION, m_loop.endFraction);
  }
  // The rate divides the view's time scale: at least 1.
  DDX_Integer(dx, IDC_SAMPLE_RATE, m_sampleRate, 1, 65535);
  for (const FrequencyControls& f : kFrequencies) {
    double* hz = FrequencyOf(f.edit);
    // FormatHz writes the text here, keeping it to three decimals. On saving, the value is clamped
    // to 1 to 20000 Hz.
    if (!dx->m_bSaveAndValidate) {
      SetDlgItemText(f.edit, FormatHz(*hz));
      continue;
    }
    DDX_Real(dx, f.edit, *hz);
    *hz = ClampHz(*hz);
  }
  DDX_Integer(dx, IDC_TUNE, m_tune, -32768, 32767);
  DDX_CBIndex(dx, IDC_BALANCE, m_balance);
  for (int i = 0; i < 6; ++i) DDX_HexList(dx, IDC_ENVELOPE_RATE + UINT(i), m_envelopeRate[i]);
  for (int i = 0; i < 6; ++i) DDX_HexList(dx, IDC_ENVELOPE_OFFSET + UINT(i), m_envelopeOffset[i]);
  for (int i = 0; i < 3; ++i) DDX_HexList(dx, IDC_TREMOLO + UINT(i), m_tremolo[i]);
  for (int i = 0; i < 3; ++i) DDX_HexList(dx, IDC_VIBRATO + UINT(i), m_vibrato[i]);
  DDX_HexList(dx, IDC_MODES, m_modes);
  for (int i = 0; i < 7; ++i) DDX_Check(dx, kModeBoxes[i], m_modeSwitch[i]);
  DDX_Integer(dx, IDC_SCALE_FREQUENCY, m_scaleFrequency, -32768, 32767);
  DDX_Integer(dx, IDC_SCALE_FACTOR, m_scaleFactor, 0, 65535);
  DDX_Check(dx, IDC_EDIT_ALL, m_editAll);
}

// UpdateData fetches the tick, but it runs the whole exchange, so the other members are refreshed
// and clamped as well.
void CSampleHeaderDialog::EnableFields() {
  UpdateData(true);
  EnableControls(this, kLocked, std::size(kLocked), m_editAll != 0);
}

// Rewriting the edit under the caret would disturb the typing. Passing 0 matches neither edit, so
// both are written. showing_ is a plain flag, not a count: a nested call would clear it too early
// for its caller.
void CSampleHeaderDialog::ShowLoop(UINT typedIn) {
  showing_ = true;
  if (typedIn != IDC_LOOP_START) SetDlgItemText(IDC_LOOP_START, FormatReal(m_loop.start));
  if (typedIn != IDC_LOOP_END) SetDlgItemText(IDC_LOOP_END, FormatReal(m_loop.end));
  if (auto* c = static_cast<CComboBox*>(GetDlgItem(IDC_START_FRACTION))) c->SetCurSel(m_loop.startFraction);
  if (auto* c = static_cast<CComboBox*>(GetDlgItem(IDC_END_FRACTION))) c->SetCurSel(m_loop.endFraction);
  showing_ = false;
}

void CSampleHeaderDialog::ShowNote(UINT noteList, double hz) {
  if (auto* notes = static_cast<CComboBox*>(GetDlgItem(noteList))) {
    const int note = NoteOfHz(hz);
    notes->SetCurSel(note < 0 ? 0 : note > 127 ? 127 : note);
  }
}

// Brings the list, the boxes and m_modeSwitch in line with m_modes. "09" has bits 3 and 0 set,
// which ticks boxes 3 and 6, bidirectional and 16-bit. Text that does not parse clears them all.
void CSampleHeaderDialog::ShowModes() {
  showing_ = true;
  const int modes = ParseHexByte(m_modes);
  if (auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_MODES))) list->SetCurSel(modes);
  for (int i = 0; i < 7; ++i) {
    m_modeSwitch[i] = modes >= 0 && (modes >> (6 - i)) & 1;
    if (auto* box = static_cast<CButton*>(GetDlgItem(kModeBoxes[i]))) box->SetCheck(m_modeSwitch[i]);
  }
  showing_ = false;
}

// Unreadable text and an unchanged position are ignored, so a fraction chosen from the list is not
// worked out again from the same number.
void CSampleHeaderDialog::OnLoopTyped(UINT id) {
  const bool start = id == IDC_LOOP_START;
  double typed = 0;
  if (!ReadReal(this, id, typed) || typed == (start ? m_loop.start : m_loop.end)) return;
  TypeLoopPoint(m_loop, start, typed, BytesPerValue(), DataSize());
  ShowLoop(id);
}

// Held without clamping, since a number on its way to being typed may be out of range for a
// moment.
void CSampleHeaderDialog::OnFrequencyTyped(UINT id) {
  double typed = 0;
  double* held = FrequencyOf(id);
  if (!ReadReal(this, id, typed) || typed == *held) return;
  *held = typed;
  for (const FrequencyControls& f : kFrequencies)
    if (f.edit == id) ShowNote(f.notes, typed);
}

// NoteFrequency holds thousandths of a Hz: an entry of 440000 at 98 percent gives 431200, shown as
// 431.2. The text is written under showing_, so OnFrequencyTyped does not answer it.
void CSampleHeaderDialog::OnNoteChosen(UINT id) {
  for (const FrequencyControls& f : kFrequencies) {
    if (f.notes != id) continue;
    const int note = static_cast<CComboBox*>(GetDlgItem(id))->GetCurSel();
    if (note < 0 || note > 127) return;
    *FrequencyOf(f.edit) = (long long)NoteFrequency[size_t(note)] * f.percent / 100 * 0.001;
    showing_ = true;
    SetDlgItemText(f.edit, FormatHz(*FrequencyOf(f.edit)));
    showing_ = false;
  }
}

// Steps from the number in the edit, or from the held one if the text is unreadable. The delta is
// subtracted: -1 takes 440 to 441.
void CSampleHeaderDialog::OnSpin(UINT id, int delta) {
  for (const FrequencyControls& f : kFrequencies) {
    if (f.spin != id) continue;
    double* hz = FrequencyOf(f.edit);
    double typed = *hz;
    ReadReal(this, f.edit, typed);
    *hz = ClampHz(typed - delta);
    showing_ = true;
    SetDlgItemText(f.edit, FormatHz(*hz));
    showing_ = false;
    ShowNote(f.notes, *hz);
  }
}

void CSampleHeaderDialog::OnModesChosen() {
  const int index = static_cast<CComboBox*>(GetDlgItem(IDC_MODES))->GetCurSel();
  if (index < 0) return;
  m_modes = FormatHexByte(index);
  ShowModes();
}

// Changes just the clicked bit, so bit 7, which has no box, survives: "80" with the 16-bit box
// ticked becomes "81".
void CSampleHeaderDialog::OnModeBox(UINT id) {
  int modes = ParseHexByte(m_modes);
  if (modes < 0) modes = 0;
  for (int i = 0; i < 7; ++i) {
    if (kModeBoxes[i] != id) continue;
    const int bit = 1 << (6 - i);
    const bool on = static_cast<CButton*>(GetDlgItem(id))->GetCheck() != 0;
    modes = on ? modes | bit : modes & ~bit;
  }
  m_modes = FormatHexByte(modes);
  ShowModes();
}

LRESULT CSampleHeaderDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && !showing_) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == UDN_DELTAPOS) {
      OnSpin(UINT(header->idFrom), reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
      return 1;  // the spin keeps no position of its own
    }
  }
  // State queries and notices caused by the dialog's own writing go to the base class before any
  // handler sees them.
  if (message != WM_COMMAND || CommandStateQuery(wParam, lParam) || showing_)
    return CDialog::HandleMessage(message, wParam, lParam);
  const UINT id = CommandId(wParam);
  const UINT code = HIWORD(wParam);
  if (code == EN_CHANGE && (id == IDC_LOOP_START || id == IDC_LOOP_END)) {
    OnLoopTyped(id);
    return 1;
  }
  if (code == EN_CHANGE && (id == IDC_LOW || id == IDC_HIGH || id == IDC_ROOT)) {
    OnFrequencyTyped(id);
    return 1;
  }
  if (code == CBN_SELCHANGE && (id == IDC_START_FRACTION || id == IDC_END_FRACTION)) {
    const int f = static_cast<CComboBox*>(GetDlgItem(id))->GetCurSel();
    // The fraction moves the point itself, so both edits are rewritten afterwards.
    if (f >= 0) ChooseLoopFraction(m_loop, id == IDC_START_FRACTION, f, BytesPerValue(), DataSize());
    ShowLoop(0);
    return 1;
  }
  if (code == CBN_SELCHANGE && (id == IDC_LOW_NOTE || id == IDC_HIGH_NOTE || id == IDC_ROOT_NOTE)) {
    OnNoteChosen(id);
    return 1;
  }
  if (code == CBN_SELCHANGE && id == IDC_MODES) {
    OnModesChosen();
    return 1;
  }
  if (Clicked(wParam, IDC_EDIT_ALL)) {
    EnableFields();
    return 1;
  }
  for (const UINT box : kModeBoxes)
    if (Clicked(wParam, box)) {
      OnModeBox(box);
      return 1;
    }
  return CDialog::HandleMessage(message, wParam, lParam);
}

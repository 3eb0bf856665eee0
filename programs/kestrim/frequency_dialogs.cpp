/*
 * Corrects the frequency at which one sample gives way to the next, and a sample's root frequency,
 * while the user listens. OpenAndLoad opens the sound and waits for loading; after that a change
 * goes both into the patch record and into the loaded sample of bank entry 0, so it is heard
 * without a reload. ForcedSampleIndex is shared state that makes the keyboard sound one chosen
 * sample, with -1 for no forcing, so code that changes it for a comparison puts the earlier value
 * back. The base frequency dialog also uses bank entry 1, for a comparison patch.
 */
#include "programs/kestrim/frequency_dialogs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/core/synth_engine.h"
#include "engine/play/realtime.h"
#include "engine/synth/pitch_tables.h"
#include "engine/synth/voices.h"
#include "platform/ui/dialog_shorthands.h"
#include "platform/ui/up_down.h"
#include "programs/kestrim/correction_controls.h"
#include "programs/kestrim/note_names.h"
#include "programs/kestrim/patch_document.h"

using namespace kestrim;

namespace {

using namespace dialog_shorthands;
using S = PatchSampleHeader;
using SW = CSwitchFrequencyDialog;
using BF = CBaseFrequencyDialog;

// Limits in Hz for the root that WriteRoot stores; the record itself counts in thousandths of a
// Hz.
constexpr double kLowestRoot = 4.088, kHighestRoot = 25087.708;
const char* const kOctaveNames[kOctaveChoices] = {"C1-C2-C3", "C2-C3-C4", "C3-C4-C5", "C4-C5-C6", "C5-C6-C7"};

void Button(std::vector<DialogItemTemplate>& items, UINT id, const char* text, int x, int y, int cx,
            DWORD style = BS_PUSHBUTTON) {
  items.push_back({id, "BUTTON", text, x, y, cx, 14, style | kTab});
}
void Label(std::vector<DialogItemTemplate>& items, const char* text, int x, int y, int cx) {
  items.push_back({0xFFFF, "STATIC", text, x, y + 2, cx, 8, SS_LEFT | kVisible});
}
// Both templates use the same ids in this row, so CFrequencyDialogBase finds the octave list in
// either dialog.
void Ending(std::vector<DialogItemTemplate>& items, int y) {
  Label(items, "キーボードの音階", 7, y, 64);
  items.push_back({SW::IDC_OCTAVE, "COMBOBOX", "", 75, y, 64, 80, kList});
  Button(items, SW::IDC_RESET, "初めの値に戻す", 150, y, 70);
  Button(items, IDOK, "OK", 226, y, 50);
  Button(items, IDCANCEL, "ｷｬﾝｾﾙ", 282, y, 50, BS_DEFPUSHBUTTON);
}

const ResourceTable& Table() {
  static const ResourceTable table = [] {
    ResourceTable t;
    std::vector<DialogItemTemplate> s;
    Label(s, "最高周波数", 7, 7, 60);
    s.push_back({SW::IDC_HIGH_NOTE, "COMBOBOX", "", 7, 19, 60, 120, kList});
    s.push_back({SW::IDC_SPIN, "msctls_updown32", "", 72, 19, 16, 12, UDS_HORZ | kVisible});
    Label(s, "最低周波数", 93, 7, 60);
    s.push_back({SW::IDC_LOW_NOTE, "COMBOBOX", "", 93, 19, 60, 120, kList});
    Button(s, SW::IDC_COMPARE_BELOW, "比較", 7, 35, 28);
    Button(s, SW::IDC_PLAY_BELOW, "発音", 39, 35, 28);
    Button(s, SW::IDC_PLAY_AT, "発音", 93, 35, 28);
    Button(s, SW::IDC_COMPARE_AT, "比較", 125, 35, 28);
    s.push_back({IDC_PLAY_KEYBOARD_FRAME, "STATIC", "", 7, 55, 325, 44, SS_SUNKEN | kVisible});
    Ending(s, 105);
    t.dialogs[SW::IDD] = {"音色切り替え周波数の補正",         0,           0, 339, 126,
                          WS_POPUP | WS_CAPTION | WS_SYSMENU, std::move(s)};
    std::vector<DialogItemTemplate> b;
    b.push_back({0xFFFF, "BUTTON", "基本周波数", 7, 3, 150, 34, BS_GROUPBOX | kVisible});
    b.push_back({BF::IDC_ROOT, "EDIT", "", 14, 17, 60, 12, kEdit});
    b.push_back({BF::IDC_ROOT_SPIN, "msctls_updown32", "", 75, 17, 10, 12, kVisible});
    b.push_back({BF::IDC_ROOT_NOTE, "COMBOBOX", "", 90, 17, 50, 120, kList});
    b.push_back({0xFFFF, "BUTTON", "ループ補正", 163, 3, 169, 34, BS_GROUPBOX | kVisible});
    b.push_back({BF::IDC_LOOP_SPIN, "msctls_updown32", "", 170, 17, 10, 12, kVisible});
    Label(b, "ループ比", 185, 17, 40);
    b.push_back({BF::IDC_LOOP_RATIO, "STATIC", "", 228, 19, 60, 8, SS_LEFT | kVisible});
    b.push_back({IDC_ONLY_CURRENT_DATA, "BUTTON", "現在のデータのみで発音(補正データで有効)", 7, 41, 200, 10,
                 kCheck});
    Button(b, BF::IDC_COMPARE, "比較", 282, 39, 50);
    b.push_back({IDC_PLAY_KEYBOARD_FRAME, "STATIC", "", 7, 57, 325, 40, SS_SUNKEN | kVisible});
    b.push_back({BF::IDC_COMPARE_FRAME, "STATIC", "", 7, 101, 325, 40, SS_SUNKEN | kVisible});
    Ending(b, 147);
    t.dialogs[BF::IDD] = {"基本周波数の補正", 0, 0, 339, 168, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                          std::move(b)};
    return t;
  }();
  return table;
}

// Limits the value to 1 to 4294967295 thousandths before the cast, since converting a double
// outside the range of uint32_t is undefined. 440 Hz is looked up as 440000, and 0 Hz as 1.
int NoteOfHz(double hz) {
  const double milli = hz * 1000;
  return NoteOfFrequency(milli <= 1 ? 1u : milli >= 4294967295.0 ? 4294967295u : uint32_t(milli));
}

// An entry that names nothing, loads nothing and has no options.
void EmptyTone(BankEntry& entry) {
  entry.SetPatchName(nullptr);
  PublishInstrument(entry, nullptr);
  entry.note = entry.amp = entry.pan = -1;
  entry.loopMode = entry.envelopeMode = entry.tailMode = -1;
}

}  // namespace

// Keeps the choice while note n lies from t + 48 to t + 72, otherwise moves by as many octaves as
// it takes to reach it. The constants 59 and 61 make the truncating division round away from zero:
// with t = 0, notes 36 to 47 give -1, 35 gives -2, 73 to 84 give 1 and 85 gives 2. The result
// stops at the first or last choice, so a very low or high note may still lie outside.
int OctaveChoiceFor(int choice, int n) {
  const int t = TranspositionOf(choice);
  int c = 0;
  if (n < t + 48)
    c = (n - t - 59) / 12;
  else if (n > t + 72)
    c = (n - t - 61) / 12;
  return c ? std::clamp(choice + c, 0, kOctaveChoices - 1) : choice;
}

// ---- shared -----------------------------------------------------------------------------------

CFrequencyDialogBase::CFrequencyDialogBase(UINT templateId, PatchDocument* doc, int sample, CWnd* parent)
    : CPlayDialogBase(templateId, parent), sample_(sample) {
  static const bool registered = (RegisterResources(&Table()), true);
  (void)registered;
  m_document = doc;
}

// Fills the octave list before the sound is opened, so the list has its names even on failure.
// When this returns false, the callers skip the rest of their set-up.
bool CFrequencyDialogBase::OpenAndLoad(const char* failureText) {
  if (auto* octave = static_cast<CComboBox*>(GetDlgItem(IDC_OCTAVE)))
    for (const char* name : kOctaveNames) octave->AddString(name);
  if (!OpenSound(failureText)) return false;
  // Every change must reach the instrument, so it is loaded before the user can make one.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Blocks the user-interface thread in steps of 5 ms. After 30 seconds it goes on regardless;
  // Loaded returns null for an instrument that is not loaded, and the writers then change the
  // record alone.
  while (IsRealtimeLoading() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

// A negative index gives null, which the switching dialog relies on when it asks for the sample
// before the first. There is no upper check here, so the index must exist in the patch.
uint8_t* CFrequencyDialogBase::Record(int index) const {
  return m_document && index >= 0 ? m_document->Image().SampleHeader(uint32_t(index)) : nullptr;
}

// The loaded counterpart of a record, in bank entry 0. It is looked up anew inside each change
// between mixing passes, so no pointer outlives the instrument.
InstrumentSample* CFrequencyDialogBase::Loaded(int index) const {
  LoadedInstrument* instrument = EntryInstrument(Engine.State.ToneBanks.bank0[0]);
  if (!IsLoadedInstrument(instrument) || index < 0 || index >= instrument->sampleCount) return nullptr;
  return instrument->samples + index;
}

// Callers may pass a computed choice outside the list, since it is limited here. List and
// transposition are set together so that they agree.
void CFrequencyDialogBase::SetOctave(int choice) {
  choice = std::clamp(choice, 0, kOctaveChoices - 1);
  if (auto* octave = static_cast<CComboBox*>(GetDlgItem(IDC_OCTAVE))) octave->SetCurSel(choice);
  Transpose(TranspositionOf(choice));
}

int CFrequencyDialogBase::Octave() const {
  auto* octave = static_cast<CComboBox*>(GetDlgItem(IDC_OCTAVE));
  // Without a list or a selection the middle choice, C3-C4-C5, counts.
  return octave && octave->GetCurSel() >= 0 ? octave->GetCurSel() : 2;
}

// Shifts the octave first when the note lies outside the keyboard's present range. The shift stays
// after the note has sounded.
void CFrequencyDialogBase::Sound(CPianoKeyboard& keyboard, int note) {
  const int choice = OctaveChoiceFor(Octave(), note);
  if (choice != Octave()) SetOctave(choice);
  keyboard.PlayOneNote(note);
}

// Key messages go to the active keyboard, which CBaseFrequencyDialog::Activate can change.
BOOL CFrequencyDialogBase::PreTranslateMessage(MSG* msg) { return active_->PreTranslateMessage(msg); }

// ---- switching frequency ----------------------------------------------------------------------

CSwitchFrequencyDialog::CSwitchFrequencyDialog(PatchDocument* doc, int sample, CWnd* parent)
    : CFrequencyDialogBase(IDD, doc, sample, parent) {}

BOOL CSwitchFrequencyDialog::OnInitDialog() {
  auto* high = static_cast<CComboBox*>(GetDlgItem(IDC_HIGH_NOTE));
  auto* low = static_cast<CComboBox*>(GetDlgItem(IDC_LOW_NOTE));
  // Boundary m has note m - 1 below it and note m at it, so the 127 items stand for boundaries 1
  // to 127; boundary 0 would have no note below.
  for (int n = 0; n < 127; ++n) {
    if (high) high->AddString(NoteName[size_t(n)]);
    if (low) low->AddString(NoteName[size_t(n + 1)]);
  }
  if (!OpenAndLoad("オーディオデバイスの初期化に失敗しました。音色切り替え周波数の補正は使用できません。\n"))
    return true;
  const uint8_t* record = Record(sample_);
  // A low frequency whose note lies outside the lists is taken at their nearest end.
  m_boundary = std::clamp(record ? NoteOfFrequency(S::lowFrequency.Get(record)) : 60, 1, 127);
  m_openingBoundary = m_boundary;
  m_lowText = NoteName[size_t(m_boundary)];
  m_highText = NoteName[size_t(m_boundary - 1)];
  // Boundary 60 gives choice 2; boundary 12 gives -2, which SetOctave raises to 0.
  SetOctave(m_boundary / 12 - 3);
  UpdateData(false);
  return true;
}

void CSwitchFrequencyDialog::DoDataExchange(CDataExchange* dx) {
  auto text = [&](UINT id, std::string& value) {
    auto* list = static_cast<CComboBox*>(GetDlgItem(id));
    if (!list) return;
    // Reading a list without a selection keeps the old text; showing a text that is not in the
    // list selects the first item.
    if (dx->m_bSaveAndValidate)
      value = list->GetCurSel() >= 0 ? list->GetLBText(list->GetCurSel()) : value;
    else
      list->SetCurSel(list->FindString(-1, value) >= 0 ? list->FindString(-1, value) : 0);
  };
  text(IDC_HIGH_NOTE, m_highText);
  text(IDC_LOW_NOTE, m_lowText);
}

// Sets this sample's low end 2% below the boundary note and the previous sample's high end 2%
// above the note under it. An entry of 440000 would give 431200 as a low end and 448800 as a high
// end. Notes a semitone apart differ by about 6%, so each note falls inside its own sample's range
// and outside the neighbour's.
void CSwitchFrequencyDialog::WriteBoundary() {
  const uint32_t low = uint32_t(int64_t(NoteFrequency[size_t(m_boundary)]) * 98 / 100);
  const uint32_t high = uint32_t(int64_t(NoteFrequency[size_t(m_boundary - 1)]) * 102 / 100);
  if (uint8_t* r = Record(sample_)) S::lowFrequency.Set(r, low);
  if (uint8_t* r = Record(sample_ - 1)) S::highFrequency.Set(r, high);
  // Both ends change in one step, so no mixing pass sees the new low end with the old high end.
  ApplyBetweenMixingPasses([&] {
    if (InstrumentSample* s = Loaded(sample_)) s->lowFrequency = low;
    if (InstrumentSample* s = Loaded(sample_ - 1)) s->highFrequency = high;
  });
  m_lowText = NoteName[size_t(m_boundary)];
  m_highText = NoteName[size_t(m_boundary - 1)];
  UpdateData(false);
}

// Sounds one note with the sample below the boundary and then with this one, whichever of them the
// boundary would choose. The earlier forced index comes back afterwards, so later keys choose
// their sample as before.
void CSwitchFrequencyDialog::Compare(int note) {
  const int forced = ForcedSampleIndex;
  ForcedSampleIndex = sample_ - 1;
  Sound(m_keyboard, note);
  ForcedSampleIndex = sample_;
  Sound(m_keyboard, note);
  ForcedSampleIndex = forced;
}

LRESULT CSwitchFrequencyDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == UDN_DELTAPOS && header->idFrom == IDC_SPIN) {
      // A negative delta raises the boundary. The control's own position is not read, so the lists
      // and the spin control cannot disagree.
      m_boundary = std::clamp(m_boundary - reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta, 1, 127);
      WriteBoundary();
      return 1;
    }
  }
  if (message != WM_COMMAND || CommandStateQuery(wParam, lParam))
    return CFrequencyDialogBase::HandleMessage(message, wParam, lParam);
  const UINT id = CommandId(wParam);
  if (HIWORD(wParam) == CBN_SELCHANGE && (id == IDC_HIGH_NOTE || id == IDC_LOW_NOTE)) {
    const int index = static_cast<CComboBox*>(GetDlgItem(id))->GetCurSel();
    if (index >= 0) m_boundary = index + 1;  // either list's item i stands for boundary i + 1
    WriteBoundary();
    return 1;
  }
  if (HIWORD(wParam) == CBN_SELCHANGE && id == IDC_OCTAVE) {
    // The list already shows the new choice; this call passes it on to the keyboard's
    // transposition.
    SetOctave(Octave());
    return 1;
  }
  if (Clicked(wParam, IDC_RESET)) {
    m_boundary = m_openingBoundary;
    WriteBoundary();
  } else if (Clicked(wParam, IDC_PLAY_BELOW)) {
    // Played without forcing a sample, so the frequencies last written decide which one sounds.
    Sound(m_keyboard, m_boundary - 1);
  } else if (Clicked(wParam, IDC_PLAY_AT)) {
    Sound(m_keyboard, m_boundary);
  } else if (Clicked(wParam, IDC_COMPARE_BELOW)) {
    Compare(m_boundary - 1);
  } else if (Clicked(wParam, IDC_COMPARE_AT)) {
    Compare(m_boundary);
  } else {
    return CFrequencyDialogBase::HandleMessage(message, wParam, lParam);
  }
  return 1;
}

// ---- base frequency ---------------------------------------------------------------------------

CBaseFrequencyDialog::CBaseFrequencyDialog(PatchDocument* doc, int sample, CWnd* parent)
    : CFrequencyDialogBase(IDD, doc, sample, parent) {}

void CBaseFrequencyDialog::Transpose(int transposition) {
  m_keyboard.transpose = transposition;
  m_compareKeyboard.transpose = transposition;
}

BOOL CBaseFrequencyDialog::OnInitDialog() {
  if (auto* notes = static_cast<CComboBox*>(GetDlgItem(IDC_ROOT_NOTE)))
    for (const std::string& name : NoteName) notes->AddString(name);
  if (CWnd* frame = GetDlgItem(IDC_COMPARE_FRAME)) {
    CRect r;
    frame->GetWindowRect(&r);
    ScreenToClient(&r);
    // The id comes back as wParam of WM_PIANO_KEY_PRESS and tells the two keyboards apart. Polling
    // starts switched off here because one keyboard polls at a time; Activate moves it.
    m_compareKeyboard.notifyId = 1;
    m_compareKeyboard.program = 1;
    m_compareKeyboard.polling = 0;
    m_compareKeyboard.CreateEx(0, "PianoKeyboard", nullptr, WS_CHILD | WS_VISIBLE,
                               CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), this, 0);
  }
  // Nothing plays yet, so the entry changes without the queue's lock.
  BankEntry& compare = Engine.State.ToneBanks.bank0[1];
  EmptyTone(compare);
  // The entry must be set before OpenAndLoad opens the sound. Without a comparison path it stays
  // empty.
  if (!m_comparePath.empty()) {
    compare.SetPatchName(m_comparePath.c_str());
    PublishInstrument(compare, INSTRUMENT_TO_LOAD);
  }
  if (!OpenAndLoad("オーディオデバイスの初期化に失敗しました。基本周波数の補正は使用できません。\n"))
    return true;
  const int n = NoteOfHz(m_hz);
  m_noteText = NoteNameOf(n);
  // Octaves 3 to 7 map to choices 0 to 4, and notes beyond them take the nearest end: note 69 is
  // in octave 5 and gives choice 2.
  SetOctave(n / 12 <= 2 ? 0 : n / 12 > 7 ? 4 : n / 12 - 3);
  m_onlyCurrentData = 1;
  m_openingHz = m_hz;
  ForcedSampleIndex = sample_;
  const uint8_t* record = Record(sample_);
  if (record && (S::modes.Get(record) & PatchSampleModes::Looped))
    m_loopRatioText = FormatFixed(LoopRatio(), 4);
  else if (CWnd* spin = GetDlgItem(IDC_LOOP_SPIN))
    spin->EnableWindow(false);
  // For a whole file the dialog is for listening: no sample is forced and the editing controls and
  // OK are disabled, while the keyboards, the comparison and Cancel still work.
  if (m_wholeFile) {
    m_onlyCurrentData = 0;
    ForcedSampleIndex = -1;
    for (const UINT id : {UINT(IDC_ROOT), UINT(IDC_ROOT_SPIN), UINT(IDC_ROOT_NOTE), UINT(IDC_LOOP_SPIN),
                          UINT(IDC_ONLY_CURRENT_DATA), UINT(IDC_RESET), UINT(IDOK)})
      if (CWnd* c = GetDlgItem(id)) c->EnableWindow(false);
  }
  Show();
  return true;
}

void CBaseFrequencyDialog::DoDataExchange(CDataExchange* dx) {
  if (dx->m_bSaveAndValidate) {
    const double typed = ReadLeadingReal(this, IDC_ROOT);
    // The negated test also turns a value that is not a number into 0. Typing 25000 gives 20000.
    m_hz = !(typed > 0) ? 0 : std::min(typed, 20000.0);
  } else {
    ShowReal(this, IDC_ROOT, m_hz);
    if (auto* notes = static_cast<CComboBox*>(GetDlgItem(IDC_ROOT_NOTE)))
      notes->SetCurSel(notes->FindString(-1, m_noteText));
    SetDlgItemText(IDC_LOOP_RATIO, m_loopRatioText);
  }
  DDX_Check(dx, IDC_ONLY_CURRENT_DATA, m_onlyCurrentData);
}

// Writing the controls sends change notifications of its own. While showing_ is set, HandleMessage
// does not treat them as input, which would otherwise lead back here.
void CBaseFrequencyDialog::Show() {
  showing_ = true;
  UpdateData(false);
  showing_ = false;
}

// The number of root periods in the loop; 0 means no record or no root. Loop points are bytes, and
// the two halves of the fraction byte add sixteenths of a value, the high half to the end and the
// low half to the start. With 2 bytes per value, rate 44100 and root 441000, a period is 200
// bytes, so a 400-byte loop gives 2.
double CBaseFrequencyDialog::LoopRatio() const {
  const uint8_t* r = Record(sample_);
  if (!r || !S::rootFrequency.Get(r)) return 0;
  const double c = PatchBytesPerValue(S::modes.Get(r));
  const int fractions = S::loopFractions.Get(r);
  const double loop =
      (S::loopEnd.Get(r) + (fractions >> 4) / 16.0 * c) - (S::loopStart.Get(r) + (fractions & 15) / 16.0 * c);
  return loop / (c * S::sampleRate.Get(r) * 1000.0 / S::rootFrequency.Get(r));
}

// Changes the record, the loaded sample and the texts, but not the controls, so callers follow it
// with Show. A field of 0 stores the lowest root, which also keeps the division for the step away
// from zero.
void CBaseFrequencyDialog::WriteRoot() {
  // The record takes the nearest root it can hold; the field keeps what the user typed.
  const uint32_t root = uint32_t(std::clamp(m_hz, kLowestRoot, kHighestRoot) * 1000);
  uint8_t* record = Record(sample_);
  if (record) S::rootFrequency.Set(record, root);
  ApplyBetweenMixingPasses([&] {
    if (InstrumentSample* s = Loaded(sample_)) {
      // As the loader computes it.
      s->rootFrequency = root;
      s->step = double(s->sampleRate) * 4096 / (double(root) * double(std::max(Engine.Params.MixRate, 1)));
    }
  });
  // The note follows the stored root, not the typed value. The loop ratio reads the record, so it
  // has to come after the record was written.
  m_noteText = NoteNameOf(NoteOfFrequency(root));
  if (record && (S::modes.Get(record) & PatchSampleModes::Looped))
    m_loopRatioText = FormatFixed(LoopRatio(), 4);
}

// Moves the root to a frequency at which the loop holds a whole number of periods. Here e is the
// root that makes the loop exactly one period: at 440 Hz and ratio 2 it is 220, so up gives 660
// and down gives 220. With ratio 1.8 at 360 Hz, e is 200 and up stops first at the nearer 400.
void CBaseFrequencyDialog::OnLoopSpin(int delta) {
  const double r = LoopRatio();
  const uint8_t* record = Record(sample_);
  if (!(r > 0) || !record) return;
  const double e = m_hz / r;
  double hz = e;
  const double d = std::floor(r + 0.5);
  if (delta < 0)
    hz = S::rootFrequency.Get(record) < uint32_t(e * d * 1000 + 0.5) ? e * d : e * (d + 1);
  else if (d > 1)
    hz = e * (d - 1);
  // Rounded to thousandths of a Hz, the unit in which the record keeps the root.
  m_hz = std::floor(hz * 1000 + 0.5) / 1000;
}

void CBaseFrequencyDialog::Activate(CPianoKeyboard* keyboard) {
  active_ = keyboard;
  m_keyboard.polling = keyboard == &m_keyboard;
  m_compareKeyboard.polling = keyboard == &m_compareKeyboard;
  // Comes last because it reads active_.
  FollowCheckBox();
}

// The forced index belongs to the edited patch, so it is dropped while the comparison keyboard is
// active, whose patch has samples of its own.
void CBaseFrequencyDialog::FollowCheckBox() {
  ForcedSampleIndex = m_onlyCurrentData && active_ == &m_keyboard ? sample_ : -1;
}

LRESULT CBaseFrequencyDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The sound is closed before entry 1 is emptied, so the entry is not changed while it may be
  // playing. The message then goes straight to CPlacedDialog, past the classes between.
  if (message == WM_DESTROY) {
    ForcedSampleIndex = -1;
    CloseSound();
    EmptyTone(Engine.State.ToneBanks.bank0[1]);
    return CPlacedDialog::HandleMessage(message, wParam, lParam);
  }
  if (message == WM_PIANO_KEY_PRESS) {
    Activate(wParam == 1 ? &m_compareKeyboard : &m_keyboard);
    return 1;
  }
  if (message == WM_NOTIFY && !showing_) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == UDN_DELTAPOS &&
        (header->idFrom == IDC_ROOT_SPIN || header->idFrom == IDC_LOOP_SPIN)) {
      const int delta = reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta;
      // Takes up what is in the edit field first, so the step starts from the typed value.
      UpdateData(true);
      if (header->idFrom == IDC_ROOT_SPIN)
        m_hz = std::clamp(m_hz - delta, 1.0, 20000.0);
      else
        OnLoopSpin(delta);
      WriteRoot();
      Show();
      return 1;
    }
  }
  if (message != WM_COMMAND || CommandStateQuery(wParam, lParam) || showing_)
    return CFrequencyDialogBase::HandleMessage(message, wParam, lParam);
  const UINT id = CommandId(wParam);
  const UINT code = HIWORD(wParam);
  if (code == EN_CHANGE && id == IDC_ROOT) {
    const double before = m_hz;
    UpdateData(true);
    // An edit that leaves the number the same, such as "440" to "440.", writes nothing.
    if (m_hz != before) {
      // Has to live until after Show, which rewrites the very field the user is typing in.
      const CEditTextKeeper keeper(GetDlgItem(id));
      WriteRoot();
      Show();
    }
    return 1;
  }
  if (code == CBN_SELCHANGE && id == IDC_ROOT_NOTE) {
    const int note = static_cast<CComboBox*>(GetDlgItem(id))->GetCurSel();
    // The table holds thousandths of a Hz: an entry of 440000 gives 440.
    if (note >= 0) m_hz = NoteFrequency[size_t(note)] * 0.001;
    WriteRoot();
    Show();
    return 1;
  }
  if (code == CBN_SELCHANGE && id == IDC_OCTAVE) {
    SetOctave(Octave());
    return 1;
  }
  if (Clicked(wParam, IDC_ONLY_CURRENT_DATA)) {
    UpdateData(true);
    FollowCheckBox();
    return 1;
  }
  if (Clicked(wParam, IDC_RESET)) {
    m_hz = m_openingHz;
    WriteRoot();
    Show();
    return 1;
  }
  // Sounds the root's note with the edited sample on the main keyboard, then without forcing on
  // the comparison keyboard, and puts the earlier index back.
  if (Clicked(wParam, IDC_COMPARE)) {
    const int n = NoteOfHz(m_hz);
    const int forced = ForcedSampleIndex;
    ForcedSampleIndex = sample_;
    Sound(m_keyboard, n);
    ForcedSampleIndex = -1;
    Sound(m_compareKeyboard, n);
    ForcedSampleIndex = forced;
    return 1;
  }
  return CFrequencyDialogBase::HandleMessage(message, wParam, lParam);
}

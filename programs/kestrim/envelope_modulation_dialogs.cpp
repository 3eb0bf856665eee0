/*
 * Builds the envelope, tremolo and vibrato dialogs in code and edits single bytes of a sample
 * record through lists of hex values. A table of fields pairs a list's control id with a byte
 * offset, and the texts in m_texts follow the order of that table. A choice in a list runs Apply,
 * which reads the lists, writes the bytes and then calls the virtual Applied, where the derived
 * dialog repaints the wave view or rewrites its labels. The lists take their values from m_texts,
 * not from the record, so the texts must be filled before the dialog opens.
 */
#include "programs/kestrim/envelope_modulation_dialogs.h"

#include <cmath>
#include <cstdio>

#include "engine/instruments/patch_format.h"
#include "platform/ui/dialog_shorthands.h"
#include "programs/kestrim/correction_controls.h"
#include "programs/kestrim/header_exchange.h"

namespace {

using namespace dialog_shorthands;
using S = PatchSampleHeader;
using E = CEnvelopeDialog;
using T = CTremoloDialog;
using V = CVibratoDialog;
using B = CByteCorrectionDialog;

// Shared id of the fixed texts and group boxes, which no handler looks up.
constexpr UINT kUnnamed = 0xFFFF;

void Buttons(std::vector<DialogItemTemplate>& items, int y) {
  items.push_back({B::IDC_AUDITION, "BUTTON", "発音...", 7, y, 50, 14, BS_PUSHBUTTON | kTab});
  items.push_back({B::IDC_RESET, "BUTTON", "初めの値に戻す", 62, y, 70, 14, BS_PUSHBUTTON | kTab});
  items.push_back({IDOK, "BUTTON", "OK", 150, y, 50, 14, BS_PUSHBUTTON | kTab});
  items.push_back({IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 206, y, 50, 14, BS_DEFPUSHBUTTON | kTab});
}

// The text sits 2 units below y, which centres its 8 units on a 12-unit row beside a list.
void Label(std::vector<DialogItemTemplate>& items, UINT id, const char* text, int x, int y, int cx) {
  items.push_back({id, "STATIC", text, x, y + 2, cx, 8, SS_LEFT | kVisible});
}

DialogTemplate EnvelopeTemplate() {
  std::vector<DialogItemTemplate> items;
  Label(items, kUnnamed, "エンベロープ番号", 7, 7, 80);
  static const char* const digits[6] = {"0", "1", "2", "3", "4", "5"};
  // Columns start at 97 and are 32 units apart, so the digit, rate list and offset list of a point
  // line up: point 3 stands at 193.
  for (int i = 0; i < 6; ++i)
    items.push_back({kUnnamed, "STATIC", digits[i], 97 + 32 * i, 9, 28, 8, SS_LEFT | kVisible});
  Label(items, kUnnamed, "エンベロープレート", 7, 21, 80);
  Label(items, kUnnamed, "エンベロープボリュウム", 7, 37, 80);
  for (int i = 0; i < 6; ++i) {
    // The ids run on from the first one, as EnvelopeFields counts them: the rate list of point 2
    // is 1065.
    items.push_back({E::IDC_RATE + UINT(i), "COMBOBOX", "", 97 + 32 * i, 21, 30, 120, kList});
    items.push_back({E::IDC_OFFSET + UINT(i), "COMBOBOX", "", 97 + 32 * i, 37, 30, 120, kList});
  }
  items.push_back(
      {kUnnamed, "BUTTON", "リリース(エンベロープ 3)の表示", 7, 55, 282, 48, BS_GROUPBOX | kVisible});
  const char* radios[3] = {"エンベロープ 0 より表示 ", "エンベロープ 1 より表示 ",
                           "エンベロープ 2 より表示(標準)"};
  // Button i stands for release start i; CEnvelopeDialog::HandleMessage relies on these
  // consecutive ids.
  for (int i = 0; i < 3; ++i)
    items.push_back({E::IDC_RELEASE_0 + UINT(i), "BUTTON", radios[i], 14, 66 + 12 * i, 200, 10, kRadio});
  Buttons(items, 110);
  return {"エンベロープの補正", 0, 0, 296, 131, WS_POPUP | WS_CAPTION | WS_SYSMENU, std::move(items)};
}

// One layout serves both kinds. The lists and the value labels take three consecutive ids each, in
// the order sweep, rate, depth, and CModulationDialog::Applied counts on that order for the
// labels.
DialogTemplate ModulationTemplate(bool tremolo) {
  std::vector<DialogItemTemplate> items;
  const UINT first = tremolo ? UINT(T::IDC_SWEEP) : UINT(V::IDC_SWEEP);
  const UINT label = tremolo ? UINT(T::IDC_SWEEP_LABEL) : UINT(V::IDC_SWEEP_LABEL);
  const char* groups[3] = {"立ち上がりの早さ： 大きさに達するまでの時間",
                           tremolo ? "強さ： AM変調の周期" : "強さ： FM変調の周期",
                           tremolo ? "大きさ： AM変調の振幅" : "大きさ： FM変調の振幅"};
  const char* hints[3] = {"０： 無し １： 短い -  FF： 長い", "０： 無し １： 長い -  FF： 短い",
                          "０： 無し １： 小さい -  FF： 大きい"};
  for (int i = 0; i < 3; ++i) {
    const int y = 7 + 36 * i;
    items.push_back({kUnnamed, "BUTTON", groups[i], 7, y, 250, 32, BS_GROUPBOX | kVisible});
    items.push_back({first + UINT(i), "COMBOBOX", "", 14, y + 13, 30, 120, kList});
    Label(items, label + UINT(i), "", 50, y + 13, 60);
    Label(items, kUnnamed, hints[i], 115, y + 13, 140);
  }
  Buttons(items, 118);
  return {tremolo ? "AM変調の補正" : "FM変調の補正",
          0,
          0,
          264,
          139,
          WS_POPUP | WS_CAPTION | WS_SYSMENU,
          std::move(items)};
}

// Static because RegisterResources is given its address; the templates are built at the first
// call.
const ResourceTable& Table() {
  static const ResourceTable table = [] {
    ResourceTable t;
    t.dialogs[E::IDD] = EnvelopeTemplate();
    t.dialogs[T::IDD] = ModulationTemplate(true);
    t.dialogs[V::IDD] = ModulationTemplate(false);
    return t;
  }();
  return table;
}

// Rates come first, then offsets, and m_texts has to be filled in the same order: entry 7, counted
// from 0, is the offset of point 1 in list 1070.
std::vector<B::Field> EnvelopeFields() {
  std::vector<B::Field> f;
  for (uint32_t i = 0; i < 6; ++i) f.push_back({E::IDC_RATE + i, S::envelopeRate.offset + i});
  for (uint32_t i = 0; i < 6; ++i) f.push_back({E::IDC_OFFSET + i, S::envelopeOffset.offset + i});
  return f;
}

std::vector<B::Field> ModulationFields(CModulationDialog::Kind kind) {
  if (kind == CModulationDialog::Kind::Tremolo)
    return {{T::IDC_SWEEP, S::tremoloSweep.offset},
            {T::IDC_RATE, S::tremoloRate.offset},
            {T::IDC_DEPTH, S::tremoloDepth.offset}};
  return {{V::IDC_SWEEP, S::vibratoSweep.offset},
          {V::IDC_RATE, S::vibratoRate.offset},
          {V::IDC_DEPTH, S::vibratoDepth.offset}};
}

}  // namespace

CByteCorrectionDialog::CByteCorrectionDialog(UINT templateId, std::vector<Field> fields, uint8_t* record,
                                             CWnd* parent)
    : CPlacedDialog(templateId, parent), record_(record), fields_(std::move(fields)) {
  // The initializer runs at the first construction only, so further dialogs do not register the
  // table again.
  static const bool registered = (RegisterResources(&Table()), true);
  (void)registered;
  m_texts.resize(fields_.size());
  m_opening.resize(fields_.size());
}

// Keeps the caller's texts as the state Reset returns to, so m_texts must be complete by now. The
// lists get their items first, because a text cannot be selected in an empty list.
BOOL CByteCorrectionDialog::OnInitDialog() {
  for (const Field& f : fields_) FillHexList(this, f.list);
  m_opening = m_texts;
  return CPlacedDialog::OnInitDialog();
}

void CByteCorrectionDialog::DoDataExchange(CDataExchange* dx) {
  for (size_t i = 0; i < fields_.size(); ++i) DDX_HexList(dx, fields_[i].list, m_texts[i]);
}

// Writes all fields, not just the one that changed. A text that does not parse gives a negative
// value and leaves its byte as it was; "1F" stores 31.
void CByteCorrectionDialog::Apply() {
  UpdateData(true);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (const int value = ParseHexByte(m_texts[i]); value >= 0) record_[fields_[i].offset] = uint8_t(value);
  Applied();
}

// The lists must show the opening texts before Apply runs, because Apply begins by reading the
// lists back into m_texts.
void CByteCorrectionDialog::Reset() {
  m_texts = m_opening;
  UpdateData(false);
  Apply();
}

LRESULT CByteCorrectionDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND || CommandStateQuery(wParam, lParam))
    return CPlacedDialog::HandleMessage(message, wParam, lParam);
  const UINT id = CommandId(wParam);
  if (HIWORD(wParam) == CBN_SELCHANGE)
    for (const Field& f : fields_)
      if (f.list == id) {
        Apply();
        return 1;
      }
  if (Clicked(wParam, IDC_RESET)) {
    Reset();
    return 1;
  }
  if (Clicked(wParam, IDC_AUDITION)) {
    if (m_audition) m_audition();
    return 1;
  }
  return CPlacedDialog::HandleMessage(message, wParam, lParam);
}

CEnvelopeDialog::CEnvelopeDialog(uint8_t* record, PatchWaveView* view, CWnd* parent)
    : CByteCorrectionDialog(IDD, EnvelopeFields(), record, parent), view_(view) {}

BOOL CEnvelopeDialog::OnInitDialog() {
  CByteCorrectionDialog::OnInitDialog();
  // Matches the point 2 that the view returns to when the dialog is destroyed.
  if (auto* standard = static_cast<CButton*>(GetDlgItem(IDC_RELEASE_0 + 2))) standard->SetCheck(1);
  return true;
}

void CEnvelopeDialog::Applied() {
  if (view_) view_->Refresh();
}

// A window receives WM_DESTROY while its child controls still exist, so Apply can still read the
// lists here. It writes the bytes once more, so a caller that restores them has to do so after the
// dialog has ended.
LRESULT CEnvelopeDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // Whichever button ended it, the view goes back to the standard display.
    if (view_ && view_->ReleaseDisplayStart() != 2) {
      view_->SetReleaseDisplayStart(2);
      Apply();
    }
    return CByteCorrectionDialog::HandleMessage(message, wParam, lParam);
  }
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam))
    for (int i = 0; i < 3; ++i)
      if (Clicked(wParam, IDC_RELEASE_0 + UINT(i))) {
        // The start point is set before Apply, whose call of Applied makes the view repaint with
        // it.
        if (view_) view_->SetReleaseDisplayStart(i);
        Apply();
        return 1;
      }
  return CByteCorrectionDialog::HandleMessage(message, wParam, lParam);
}

CModulationDialog::CModulationDialog(Kind kind, uint8_t* record, CWnd* parent)
    : CByteCorrectionDialog(kind == Kind::Tremolo ? UINT(CTremoloDialog::IDD) : UINT(CVibratoDialog::IDD),
                            ModulationFields(kind), record, parent),
      kind_(kind) {}

// Sweep units of 1/38 second, cut to whole milliseconds: 38 gives "1000ms" and 10 gives "263ms".
std::string CModulationDialog::SweepText(int sweep) {
  char text[32];
  std::snprintf(text, sizeof text, "%dms", int(sweep * 1000.0 / 38));
  return text;
}

// The period for a rate in steps of 1/38 Hz, cut to whole milliseconds: 76 gives "500ms". Rate 0
// shows "0ms" and avoids a division by zero.
std::string CModulationDialog::RateText(int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%dms", rate ? 38000 / rate : 0);
  return text;
}

// The factor at full depth: for the tremolo an amplitude, 128 giving 0.875, for the vibrato a
// frequency ratio, 192 giving 2 to the power 0.25, about 1.189. Depth 0 gives 1 in both.
std::string CModulationDialog::DepthText(Kind kind, int depth) {
  return FormatFixed(kind == Kind::Tremolo ? 1 - depth / 1024.0 : std::pow(2.0, depth / 768.0), 6);
}

BOOL CModulationDialog::OnInitDialog() {
  CByteCorrectionDialog::OnInitDialog();
  // The template leaves the value labels empty, so they are filled once before any choice is made.
  Applied();
  return true;
}

// Reads the record rather than the lists, so the labels show the bytes that were really stored.
void CModulationDialog::Applied() {
  const bool tremolo = kind_ == Kind::Tremolo;
  const uint8_t* r = record_;
  const int sweep = tremolo ? S::tremoloSweep.Get(r) : S::vibratoSweep.Get(r);
  const int rate = tremolo ? S::tremoloRate.Get(r) : S::vibratoRate.Get(r);
  const int depth = tremolo ? S::tremoloDepth.Get(r) : S::vibratoDepth.Get(r);
  const UINT label = tremolo ? UINT(CTremoloDialog::IDC_SWEEP_LABEL) : UINT(CVibratoDialog::IDC_SWEEP_LABEL);
  SetDlgItemText(label, SweepText(sweep));
  SetDlgItemText(label + 1, RateText(rate));
  SetDlgItemText(label + 2, DepthText(kind_, depth));
}

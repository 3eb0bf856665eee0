// The play-time dialog and the document's command that sets the play range with it.
#include "programs/ondrel/CDialogPlayTime.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/core/synth_engine.h"
#include "platform/ui/up_down.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/resources/player_resources.h"

namespace {

int Limit(int value, int maximum) { return value < 0 ? 0 : (value > maximum ? maximum : value); }

// A decimal integer, the whole text; false for anything else.
bool ParseInteger(const std::string& text, long* value) {
  const char* begin = text.c_str();
  while (*begin == ' ') ++begin;
  // Blank text has to be refused here, because strtol reports 0 for it just as it does for a typed
  // 0.
  if (!*begin) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
  // refuse a good number.
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  while (end && *end == ' ') ++end;
  // Without a digit, end stays at begin, which is not at the text's end, so the same test refuses
  // it. "12 " passes, while "12x" stops at the x.
  if (errno == ERANGE || !end || *end) return false;
  *value = parsed;
  return true;
}

struct Field {
  UINT edit;
  UINT spin;
  int maximum;
};
// One row for each edit. OnInitDialog takes the spin ranges from here and OnSpin looks up the edit
// that belongs to a spin, so a spin without a row does nothing when clicked.
constexpr Field kFields[] = {
    {CDialogPlayTime::IDC_START_MINUTE, CDialogPlayTime::IDC_START_MINUTE_SPIN, CDialogPlayTime::kMaxMinute},
    {CDialogPlayTime::IDC_START_SECOND, CDialogPlayTime::IDC_START_SECOND_SPIN, CDialogPlayTime::kMaxSecond},
    {CDialogPlayTime::IDC_START_TOTAL, CDialogPlayTime::IDC_START_TOTAL_SPIN, CDialogPlayTime::kMaxTotal},
    {CDialogPlayTime::IDC_END_MINUTE, CDialogPlayTime::IDC_END_MINUTE_SPIN, CDialogPlayTime::kMaxMinute},
    {CDialogPlayTime::IDC_END_SECOND, CDialogPlayTime::IDC_END_SECOND_SPIN, CDialogPlayTime::kMaxSecond},
    {CDialogPlayTime::IDC_END_TOTAL, CDialogPlayTime::IDC_END_TOTAL_SPIN, CDialogPlayTime::kMaxTotal},
};

}  // namespace

bool AcceptPlayRange(CWnd* parent, int startSecond, int endSecond) {
  // Equal times are refused too: 90 to 90 fails, while 90 to 0 passes because an end of 0 sets no
  // limit.
  if (endSecond == 0 || startSecond < endSecond) return true;
  MessageBox(parent ? parent->GetSafeHwnd() : nullptr, "終了時間は開始時間より後にしてください", kOndrelTitle,
             MB_OK | MB_ICONWARNING);
  return false;
}

CDialogPlayTime::CDialogPlayTime(CWnd* parent) : CDialog(IDD, parent) { RegisterOndrelPlayerDialogs(); }

BOOL CDialogPlayTime::OnInitDialog() {
  // The caller fills in the two totals alone; the parts are derived before the edits are filled. A
  // total of 125 gives minute 2 and second 5.
  m_startMinute = m_startTotal / 60;
  m_startSecond = m_startTotal % 60;
  m_endMinute = m_endTotal / 60;
  m_endSecond = m_endTotal % 60;
  for (const Field& field : kFields)
    if (auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(field.spin))) spin->SetRange32(0, field.maximum);
  // Filling the edits raises EN_CHANGE. While writing_ is set HandleMessage swallows it; otherwise
  // a handler would recompute the members from edits that are still half filled.
  writing_ = true;
  CDialog::OnInitDialog();
  writing_ = false;
  return true;
}

void CDialogPlayTime::DoDataExchange(CDataExchange* dx) {
  struct Exchange {
    UINT edit;
    int* value;
    int maximum;
  };
  const Exchange order[] = {
      {IDC_END_MINUTE, &m_endMinute, kMaxMinute},       {IDC_END_SECOND, &m_endSecond, kMaxSecond},
      {IDC_END_TOTAL, &m_endTotal, kMaxTotal},          {IDC_START_MINUTE, &m_startMinute, kMaxMinute},
      {IDC_START_SECOND, &m_startSecond, kMaxSecond},   {IDC_START_TOTAL, &m_startTotal, kMaxTotal},
  };
  // When saving, the loop stops at the first edit that holds no number, and the members ahead of
  // it in this order have then already been updated. A number out of range is not refused but
  // limited to 0..maximum.
  for (const Exchange& e : order) {
    if (!dx->m_bSaveAndValidate) {
      SetDlgItemText(e.edit, std::to_string(*e.value));
      continue;
    }
    long value = 0;
    if (!ParseInteger(GetDlgItemText(e.edit), &value)) {
      MessageBox(GetSafeHwnd(), "整数を入力してください。", kOndrelTitle, MB_OK | MB_ICONWARNING);
      if (CWnd* edit = GetDlgItem(e.edit)) edit->SetFocus();
      dx->m_bFailed = true;
      return;
    }
    *e.value = int(value < 0 ? 0 : (value > e.maximum ? e.maximum : value));
  }
}

void CDialogPlayTime::OnOK() {
  // Leaving early at either check keeps the dialog open with its text. The range is judged by the
  // totals, which the change handlers keep in step with the parts.
  if (!UpdateData(true)) return;
  if (!AcceptPlayRange(this, m_startTotal, m_endTotal)) return;
  EndDialog(IDOK);
}

bool CDialogPlayTime::ClampEdit(UINT edit, int maximum) {
  const std::string text = GetDlgItemText(edit);
  long value = 0;
  const bool number = ParseInteger(text, &value);
  std::string replaced;
  if (!number) {
    // Only an empty text or a negative number becomes 0; anything else is left to the
    // exchange, which refuses it.
    const bool negative = text.find('-') != std::string::npos;
    if (!text.empty() && !negative) return false;
    replaced = "0";
  } else if (value < 0) {
    replaced = "0";
  } else if (value > maximum) {
    replaced = std::to_string(maximum);
  } else {
    return false;
  }
  // Setting the text raises EN_CHANGE again, now with a number in range, so the second pass
  // returns false and the handler does its work. A second of 75 becomes 59 on the first pass and
  // reaches the total on the next.
  SetDlgItemText(edit, replaced);
  return true;
}

int CDialogPlayTime::Read(UINT edit) const {
  // Text that is no number counts as 0 without a message, since this runs during typing; the
  // exchange is what shows the box.
  long value = 0;
  return ParseInteger(GetDlgItemText(edit), &value) ? int(value < 0 ? 0 : (value > INT_MAX ? INT_MAX : value)) : 0;
}

void CDialogPlayTime::Write() {
  writing_ = true;
  // This rewrites all six edits, not just the changed group. Without writing_, each new text would
  // start a change handler, which would call Write again.
  UpdateData(false);
  writing_ = false;
}

void CDialogPlayTime::OnChangePart(UINT edit, int maximum, bool start) {
  if (ClampEdit(edit, maximum)) return;  // the rewrite comes back as one more change
  int& minute = start ? m_startMinute : m_endMinute;
  int& second = start ? m_startSecond : m_endSecond;
  int& total = start ? m_startTotal : m_endTotal;
  // Both parts are read again whichever one changed, so the total follows from what the edits now
  // show: minute 2 and second 5 give 125.
  minute = Limit(Read(start ? IDC_START_MINUTE : IDC_END_MINUTE), kMaxMinute);
  second = Limit(Read(start ? IDC_START_SECOND : IDC_END_SECOND), kMaxSecond);
  total = minute * 60 + second;
  Write();
}

void CDialogPlayTime::OnChangeTotal(UINT edit, bool start) {
  if (ClampEdit(edit, kMaxTotal)) return;
  int& total = start ? m_startTotal : m_endTotal;
  // kMaxTotal is 99 * 60 + 59, so the quotient and remainder below stay within the limits of the
  // minute and second edits.
  total = Limit(Read(edit), kMaxTotal);
  (start ? m_startMinute : m_endMinute) = total / 60;
  (start ? m_startSecond : m_endSecond) = total % 60;
  Write();
}

void CDialogPlayTime::OnSpin(UINT spin, int delta) {
  for (const Field& field : kFields) {
    if (field.spin != spin) continue;
    // The value stops at its limits and does not carry over: a second of 59 spun up stays 59 and
    // the minute is untouched.
    const int value = Limit(Read(field.edit) + delta, field.maximum);
    SetDlgItemText(field.edit, std::to_string(value));  // its change handler follows
    return;
  }
}

LRESULT CDialogPlayTime::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == UDN_DELTAPOS) {
      OnSpin(UINT(header->idFrom), reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
      return 1;  // the edit holds the number; the spin keeps no position of its own
    }
  }
  // A menu state query also arrives as WM_COMMAND, so it is sorted out before the notification
  // code is looked at.
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && HIWORD(wParam) == EN_CHANGE) {
    if (writing_) return 1;
    switch (CommandId(wParam)) {
      case IDC_START_MINUTE:
        OnChangeStartMinute();
        return 1;
      case IDC_START_SECOND:
        OnChangeStartSecond();
        return 1;
      case IDC_START_TOTAL:
        OnChangeStartTotal();
        return 1;
      case IDC_END_MINUTE:
        OnChangeEndMinute();
        return 1;
      case IDC_END_SECOND:
        OnChangeEndSecond();
        return 1;
      case IDC_END_TOTAL:
        OnChangeEndTotal();
        return 1;
      default:
        break;
    }
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

// ---- the document's command -------------------------------------------------------------------
void COndrelDoc::OnPlayTime() {
  CDialogPlayTime dialog(AfxGetMainWnd());
  dialog.m_startTotal = Engine.StartSecond;
  dialog.m_endTotal = Engine.EndSecond;
  // Cancel leaves before the player is touched, so a running song plays on with its old range.
  if (dialog.DoModal() != IDOK) return;
  COndrelApp* app = OndrelApp();
  // This has to be read before OnStop, which ends the play it asks about. The new range is stored
  // after the stop.
  const bool ran = app && app->Playing();
  if (app) app->OnStop();
  Engine.StartSecond = dialog.m_startTotal;
  Engine.EndSecond = dialog.m_endTotal;
  // A true ran implies a non-null app, so the second test may use the pointer. With PlayAuto off
  // the song stays stopped.
  if (!ran || !app->PlayAuto) return;
  // The song goes on where it was when that lies in the new range, else at its start.
  int position = app->m_resumePosition;
  // For a range of 60 to 120, position 90 is kept and 150 goes back to 60; an end of 0 sets no
  // upper bound.
  if (position < Engine.StartSecond || (Engine.EndSecond != 0 && position > Engine.EndSecond))
    position = Engine.StartSecond;
  app->PlayResumed(position);
}

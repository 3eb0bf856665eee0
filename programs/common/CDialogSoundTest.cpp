/*
 * Ties the engine's real-time mode and a message filter to the life of the dialog. OnInitDialog
 * starts the mode first and registers the filter only on success; Close undoes both for OK and
 * Cancel alike. Changes in the tone boxes go into the keyboard's bank and program, which its next
 * note uses, while the drum button plays its note directly.
 */
#include "programs/common/CDialogSoundTest.h"

#include "engine/play/realtime.h"
#include "programs/common/resources/shared_dialogs.h"

VELMO_ENGINE_BEGIN

namespace {
constexpr UINT kCbnKillFocus = 4;
constexpr size_t kTextLimit = 3;
}  // namespace

CDialogSoundTest::CDialogSoundTest(CWnd* parent) : CDialog(IDD_SOUND_TEST, parent) {
  RegisterSharedDialogs();
}

// Covers destruction without Close, after which the filter would still point to this object.
CDialogSoundTest::~CDialogSoundTest() { RemoveMessageFilter(this); }

int CDialogSoundTest::ValueOf(const std::string& text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Capping at 1000 on each digit keeps a long number from overflowing int; the final limit then
    // applies. "12a" gives 12 and "999" gives 127.
    value = std::min(1000, value * 10 + (c - '0'));
  }
  return std::min(value, 127);
}

void CDialogSoundTest::DoDataExchange(CDataExchange* dx) {
  DDX_CBString(dx, IDC_TONE_BANK, m_toneBank);
  DDX_CBString(dx, IDC_TONE, m_tone);
  DDX_CBString(dx, IDC_DRUM_BANK, m_drumBank);
  DDX_CBString(dx, IDC_DRUM, m_drum);
  if (dx->m_bSaveAndValidate)
    for (std::string* text : {&m_toneBank, &m_tone, &m_drumBank, &m_drum})
      if (text->size() > kTextLimit) text->resize(kTextLimit);
}

BOOL CDialogSoundTest::OnInitDialog() {
  CDialog::OnInitDialog();
  m_keyboard.CreateInFrame(this, IDC_KEYBOARD_FRAME);
  // On failure m_realtimeStarted stays 0 and no filter is registered, so nothing is left to undo.
  if (StartRealtime() != 0) {
    // The engine has said why.
    EndDialog(IDCANCEL);
    return true;
  }
  m_toneBank = m_tone = m_drumBank = m_drum = "0";
  for (UINT id : {IDC_TONE_BANK, IDC_TONE, IDC_DRUM_BANK, IDC_DRUM})
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(id)))
      for (int i = 0; i < 128; ++i) combo->AddString(std::to_string(i));
  UpdateData(false);
  AddMessageFilter(this, this);
  m_realtimeStarted = 1;
  return true;
}

BOOL CDialogSoundTest::PreTranslateMessage(MSG* msg) { return m_keyboard.PreTranslateMessage(msg); }

void CDialogSoundTest::OnToneChange() {
  UpdateData(true);
  m_keyboard.bank = ValueOf(m_toneBank);
  m_keyboard.program = ValueOf(m_tone);
}

void CDialogSoundTest::OnDrumPlay() {
  UpdateData(true);
  PlayTestNote(ValueOf(m_drumBank), ValueOf(m_drum));
}

void CDialogSoundTest::Close(int result) {
  RemoveMessageFilter(this);
  // The flag pairs one StopRealtime with one successful start, even if Close runs twice.
  if (m_realtimeStarted) {
    m_realtimeStarted = 0;
    StopRealtime();
  }
  EndDialog(result);
}

void CDialogSoundTest::OnOK() { Close(IDOK); }

void CDialogSoundTest::OnCancel() { Close(IDCANCEL); }

LRESULT CDialogSoundTest::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam)) {
    const UINT id = CommandId(wParam), code = HIWORD(wParam);
    // Picking an entry, typing and leaving the box all reread both tone boxes, so the keyboard
    // follows whichever way the text changed.
    if ((id == IDC_TONE_BANK || id == IDC_TONE) &&
        (code == CBN_SELCHANGE || code == CBN_EDITCHANGE || code == kCbnKillFocus)) {
      OnToneChange();
      return 1;
    }
    if (id == IDC_DRUM_PLAY && code == BN_CLICKED) {
      OnDrumPlay();
      return 1;
    }
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

VELMO_ENGINE_END

/*
 * Lets the user edit the header fields of an instrument patch in a dialog whose layout is built in
 * code. The constructor registers that layout, OnInitDialog fills the two combo boxes and locks
 * most fields, and DoDataExchange carries values between controls and members in both directions.
 * A click on the check box comes in through HandleMessage, which rereads the controls and locks or
 * unlocks the same set of fields.
 */
#include "programs/kestrim/CFileHeaderDialog.h"

#include "platform/ui/dialog_shorthands.h"

namespace {

using namespace dialog_shorthands;
using D = CFileHeaderDialog;

// Fields that follow the check box. The description and the instrument name are left out, so they
// can be edited from the start.
constexpr UINT kLocked[] = {D::IDC_MAGIC,    D::IDC_FORMAT_ID, D::IDC_INSTRUMENTS,   D::IDC_VOICES,
                            D::IDC_CHANNELS, D::IDC_WAVEFORMS, D::IDC_MASTER_VOLUME, D::IDC_DATA_SIZE};

// Built on the first call and kept until the program ends, so the pointer given to
// RegisterResources stays valid.
const ResourceTable& Table() {
  static const ResourceTable table = [] {
    ResourceTable t;
    // Text sits 2 units below its row: in the row at y 39 it spans 41 to 49, centred on the edit
    // field's 39 to 51.
    auto label = [](const char* text, int x, int y, int cx) {
      return DialogItemTemplate{0, "STATIC", text, x, y + 2, cx, 8, SS_LEFT | kVisible};
    };
    t.dialogs[D::IDD] = {
        "ファイルヘッダ",
        0,
        0,
        260,
        176,
        WS_POPUP | WS_CAPTION | WS_SYSMENU,
        {label("マジック", 7, 7, 60),
         {D::IDC_MAGIC, "COMBOBOX", "", 70, 7, 80, 60, CBS_DROPDOWN | WS_VSCROLL | kTab},
         label("フォーマット", 7, 23, 60),
         {D::IDC_FORMAT_ID, "COMBOBOX", "", 70, 23, 80, 60, CBS_DROPDOWN | WS_VSCROLL | kTab},
         label("コメント", 7, 39, 60),
         {D::IDC_DESCRIPTION, "EDIT", "", 70, 39, 183, 12, kEdit},
         label("Instrument 数", 7, 55, 60),
         {D::IDC_INSTRUMENTS, "EDIT", "", 70, 55, 50, 12, kEdit},
         label("Voice 数", 130, 55, 60),
         {D::IDC_VOICES, "EDIT", "", 203, 55, 50, 12, kEdit},
         label("Channel 数", 7, 71, 60),
         {D::IDC_CHANNELS, "EDIT", "", 70, 71, 50, 12, kEdit},
         label("音色数", 130, 71, 60),
         {D::IDC_WAVEFORMS, "EDIT", "", 203, 71, 50, 12, kEdit},
         label("マスターボリューム", 7, 87, 60),
         {D::IDC_MASTER_VOLUME, "EDIT", "", 70, 87, 50, 12, kEdit},
         label("データサイズ", 130, 87, 60),
         {D::IDC_DATA_SIZE, "EDIT", "", 203, 87, 50, 12, kEdit},
         label("音色名", 7, 103, 60),
         {D::IDC_INSTRUMENT_NAME, "EDIT", "", 70, 103, 100, 12, kEdit},
         {D::IDC_EDIT_ALL, "BUTTON", "全ての項目を編集", 7, 125, 120, 10, kCheck},
         {IDOK, "BUTTON", "OK", 146, 155, 50, 14, BS_DEFPUSHBUTTON | kTab},
         {IDCANCEL, "BUTTON", "キャンセル", 203, 155, 50, 14, BS_PUSHBUTTON | kTab}}};
    return t;
  }();
  return table;
}

}  // namespace

CFileHeaderDialog::CFileHeaderDialog(CWnd* parent) : CDialog(IDD, parent) {
  // The static's initializer registers the table once, however many dialogs are constructed; the
  // comma makes its value true.
  static const bool registered = (RegisterResources(&Table()), true);
  (void)registered;
}

BOOL CFileHeaderDialog::OnInitDialog() {
  if (auto* magic = static_cast<CComboBox*>(GetDlgItem(IDC_MAGIC))) magic->AddString("GF1PATCH110");
  if (auto* id = static_cast<CComboBox*>(GetDlgItem(IDC_FORMAT_ID))) id->AddString("ID#000002");
  // Cleared before the base call, which as in MFC copies members to controls, so the box starts
  // unchecked and agrees with the locked fields.
  m_editAll = 0;
  CDialog::OnInitDialog();
  EnableControls(this, kLocked, std::size(kLocked), false);
  return true;
}

void CFileHeaderDialog::DoDataExchange(CDataExchange* dx) {
  texts_.Exchange(dx, IDC_MAGIC, m_magic, 11);
  texts_.Exchange(dx, IDC_FORMAT_ID, m_formatId, 9);
  texts_.Exchange(dx, IDC_DESCRIPTION, m_description, 60);
  DDX_Integer(dx, IDC_INSTRUMENTS, m_instrumentCount, 0, 127);
  DDX_Integer(dx, IDC_VOICES, m_voiceCount, 0, 127);
  DDX_Integer(dx, IDC_CHANNELS, m_channelCount, 0, 127);
  DDX_Integer(dx, IDC_WAVEFORMS, m_waveformCount, 0, 32767);
  // The field is 16 bits wide; a full 65535 is a volume some patches carry.
  DDX_Integer(dx, IDC_MASTER_VOLUME, m_masterVolume, 0, 65535);
  DDX_Integer(dx, IDC_DATA_SIZE, m_dataSize, 0, 0xFFFFFFFFLL);
  texts_.Exchange(dx, IDC_INSTRUMENT_NAME, m_instrumentName, 16);
  DDX_Check(dx, IDC_EDIT_ALL, m_editAll);
}

void CFileHeaderDialog::EnableFields() {
  // Only the exchange updates m_editAll, so it must run before the test below; it reads the other
  // fields too.
  UpdateData(true);
  EnableControls(this, kLocked, std::size(kLocked), m_editAll != 0);
}

LRESULT CFileHeaderDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A state query carries the same command id, so it is excluded here and only a real click
  // toggles the fields.
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && Clicked(wParam, IDC_EDIT_ALL)) {
    EnableFields();
    return 1;
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

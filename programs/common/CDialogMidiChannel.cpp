/*
 * Builds the dialog's template in code, because the number of rows depends on kPorts, and moves
 * the flags between the check boxes and m_mute and m_drum. The constructor registers the template
 * under IDD; after that DoDataExchange carries the flags both ways. The row buttons and the
 * defaults button change the arrays and then push them to the boxes.
 */
#include "programs/common/CDialogMidiChannel.h"

#include <string>

#include "platform/ui/dialog_shorthands.h"

namespace {

using dialog_shorthands::kCheck;
using dialog_shorthands::kTab;
using dialog_shorthands::kVisible;

// Clear and set buttons of each row: mute rows first, then drum rows, 16 channels a row.
struct RowButtons {
  UINT clear, set;
  bool drum;
  int row;
};
// Holds rows for four ports. With fewer ports the surplus entries get no buttons and HandleMessage
// ignores their ids.
constexpr RowButtons kRowButtons[] = {{1006, 1007, false, 0}, {1010, 1011, false, 1}, {1012, 1013, false, 2},
                                      {1014, 1015, false, 3}, {1008, 1009, true, 0},  {1016, 1017, true, 1},
                                      {1018, 1019, true, 2},  {1020, 1021, true, 3}};

// The row labels' texts must outlive the template.
const char* const kRowLabels[] = {"00", "16", "32", "48"};
const char* const kColumnLabels[] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                     "9", "10", "11", "12", "13", "14", "15", "16"};

void AddGroup(DialogTemplate& t, const char* caption, int top, bool drum) {
  t.items.push_back({0, "BUTTON", caption, 7, top, 336, 22 + 11 * CDialogMidiChannel::kPorts, BS_GROUPBOX | kVisible});
  for (int c = 0; c < 16; ++c)
    t.items.push_back({0, "STATIC", kColumnLabels[c], 30 + 15 * c, top + 10, 12, 8, SS_CENTER | kVisible});
  for (int row = 0; row < CDialogMidiChannel::kPorts; ++row) {
    // Rows start 20 units below the group's top, under the column numbers: in the group at 5, row
    // 3 lies at 5 + 20 + 33 = 58.
    const int y = top + 20 + 11 * row;
    t.items.push_back({0, "STATIC", kRowLabels[row], 13, y + 1, 14, 8, SS_LEFT | kVisible});
    for (int c = 0; c < 16; ++c) {
      const int channel = row * 16 + c;
      // The id ranges must stay apart: with 64 channels mute boxes take 117 to 180, while drum
      // boxes take 101 to 116 and continue at 181 for channel 16.
      const UINT id = drum ? CDialogMidiChannel::DrumId(channel) : CDialogMidiChannel::MuteId(channel);
      t.items.push_back({id, "BUTTON", "", 32 + 15 * c, y, 10, 10, kCheck});
    }
    for (const RowButtons& b : kRowButtons)
      if (b.drum == drum && b.row == row) {
        t.items.push_back({b.clear, "BUTTON", "クリア", 272, y, 32, 10, BS_PUSHBUTTON | kTab});
        t.items.push_back({b.set, "BUTTON", "設定", 306, y, 32, 10, BS_PUSHBUTTON | kTab});
      }
  }
}

ResourceTable MakeTable() {
  ResourceTable table;
  // A group is 22 units and 11 a row high; 4 units lie between the groups, 5 before the buttons.
  const int group = 22 + 11 * CDialogMidiChannel::kPorts, buttons = 10 + 2 * (group + 4);
  // With four ports a group is 66 high, so the buttons start at 10 + 2 * 70 = 150 and the dialog
  // is 170 high; with two ports these are 106 and 126.
  DialogTemplate t{"MIDI チャネル", 0, 0, 350, buttons + 20, WS_POPUP | WS_CAPTION | WS_SYSMENU, {}};
  AddGroup(t, "無音", 5, false);
  AddGroup(t, "ドラム", 5 + group + 4, true);
  t.items.push_back(
      {CDialogMidiChannel::IDC_DEFAULTS, "BUTTON", "初期値", 7, buttons, 50, 14, BS_PUSHBUTTON | kTab});
  t.items.push_back({IDOK, "BUTTON", "OK", 237, buttons, 50, 14, BS_DEFPUSHBUTTON | kTab});
  t.items.push_back({IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 293, buttons, 50, 14, BS_PUSHBUTTON | kTab});
  table.dialogs[CDialogMidiChannel::IDD] = std::move(t);
  return table;
}

}  // namespace

CDialogMidiChannel::CDialogMidiChannel(CWnd* parent) : CDialog(IDD, parent) {
  // Registration passes the table's address, so the table is static and outlives every dialog; the
  // flag below keeps later dialogs from registering it again.
  static const ResourceTable table = MakeTable();
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterResources(&table);
  }
}

void CDialogMidiChannel::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < kChannels; ++i) {
    DDX_Check(dx, MuteId(i), m_mute[i]);
    DDX_Check(dx, DrumId(i), m_drum[i]);
  }
}

LRESULT CDialogMidiChannel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && HIWORD(wParam) == BN_CLICKED) {
    const UINT id = CommandId(wParam);
    if (id == IDC_DEFAULTS) {
      // Every flag is overwritten, so the boxes need not be read first. Index 9 of each port is
      // its channel 10: 9, 25 and so on.
      for (int i = 0; i < kChannels; ++i) m_mute[i] = m_drum[i] = 0;
      for (int port = 0; port < kPorts; ++port) m_drum[port * 16 + 9] = 1;
      UpdateData(false);
      return 1;
    }
    for (const RowButtons& b : kRowButtons)
      if ((id == b.clear || id == b.set) && b.row < kPorts) {
        // Reads the boxes first, since the update after the loop rewrites all of them and would
        // otherwise undo clicks made in other rows.
        UpdateData(true);
        int* flags = b.drum ? m_drum : m_mute;
        // The b.row < kPorts test above keeps this index in range: row 2 would start at 32, past
        // the end of a 32-channel array.
        for (int c = 0; c < 16; ++c) flags[b.row * 16 + c] = id == b.set ? 1 : 0;
        UpdateData(false);
        return 1;
      }
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

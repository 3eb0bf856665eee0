// The tone list and the tone edit commit.
#include "programs/ondrel/CFileListView.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/instruments/instrument.h"
#include "programs/common/window_menu.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/CTreeListView.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/config_writer.h"
#include "programs/ondrel/tone_dialogs.h"

IMPLEMENT_DYNCREATE(CFileListView, CListView)

namespace {

constexpr char kToneKind[] = "楽器";
constexpr char kDrumKind[] = "ﾄﾞﾗﾑ";
constexpr char kAutomatic[] = "自動";
constexpr int kMaxAmp = 500;  // the reader refuses more

// The reference leads into the engine's own state, not a copy, which is why OnProperties holds a
// PlayerPause while it changes a bank. Any kind other than 0 means the drum sets.
BankSet& SetOf(int kind) { return kind == 0 ? Engine.State.ToneBanks : Engine.State.DrumSets; }

std::string Number(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

// A negative amp means "not given". OnProperties turns the same word back into -1, so the two must
// keep using kAutomatic.
std::string AmpText(int amp) { return amp < 0 ? kAutomatic : Number(amp); }

// Expects a full array of 128 entries. An entry counts by its patch name alone; options without a
// name do not keep a bank alive.
bool BankNamesAnything(const BankEntry* bank) {
  for (int i = 0; i < 128; ++i)
    if (bank[i].patchName) return true;
  return false;
}

// The entry's options become those of another (or all "not given"); its instrument stays.
void TakeOptions(BankEntry& entry, const BankEntry* from) {
  entry.note = from ? from->note : -1;
  entry.amp = from ? from->amp : -1;
  entry.pan = from ? from->pan : -1;
  entry.loopMode = from ? from->loopMode : -1;
  entry.envelopeMode = from ? from->envelopeMode : -1;
  entry.tailMode = from ? from->tailMode : -1;
}

// Gives up the one reference the entry holds, so that the instrument is loaded again from
// the new name and options; other entries sharing it keep theirs.
void DropInstrument(BankEntry& entry) {
  LoadedInstrument* inst = EntryInstrument(entry);
  if (!inst) return;
  // The entry lets go of the pointer before the reference is released, so it does not point at an
  // instrument that may be gone.
  PublishInstrument(entry, nullptr);
  // INSTRUMENT_TO_LOAD is a mark in the pointer's place, not an instrument, so there is no
  // reference to give back.
  if (inst != INSTRUMENT_TO_LOAD) ReleaseInstrument(inst);
}

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

}  // namespace

COndrelDoc* CFileListView::Document() { return dynamic_cast<COndrelDoc*>(GetDocument()); }

int CFileListView::OnCreate(LPARAM lParam) {
  ModifyStyle(0, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  if (CListView::HandleMessage(WM_CREATE, 0, lParam) == -1) return -1;
  CListCtrl& list = GetListCtrl();
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  list.InsertColumn(0, "発音", LVCFMT_LEFT, 60);
  list.InsertColumn(1, "ﾊﾞﾝｸ", LVCFMT_LEFT, 60);
  list.InsertColumn(2, "ﾌﾟﾛｸﾞﾗﾑ", LVCFMT_LEFT, 60);
  list.InsertColumn(3, "定義", LVCFMT_LEFT, 42);
  list.InsertColumn(4, "ﾎﾞﾘｭｰﾑ", LVCFMT_LEFT, 60);
  list.InsertColumn(5, "ﾌｧｲﾙ名", LVCFMT_LEFT, list.GetStringWidth("ﾌｧｲﾙ名") + 240);
  if (COndrelDoc* doc = Document()) doc->m_pToneList = this;
  return 0;
}

void CFileListView::SetKindHeaders(int kind) {
  const char* titles[2] = {kind == 1 ? "ﾌﾟﾛｸﾞﾗﾑ" : "ﾊﾞﾝｸ", kind == 1 ? "ﾉｰﾄ" : "ﾌﾟﾛｸﾞﾗﾑ"};
  for (int i = 0; i < 2; ++i) {
    // With LVCF_TEXT as the mask just the title changes, and a column width set by the user
    // survives the switch of kind.
    LVCOLUMN column;
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<char*>(titles[i]);
    GetListCtrl().SetColumn(1 + i, &column);
  }
}

// own decides the "o" in column 3 alone, while plays supplies the volume and file name. A row can
// therefore show bank 0's patch and still be marked as undefined.
void CFileListView::AppendRow(int kind, int bank, int program, const BankEntry* own, const BankEntry& plays) {
  CListCtrl& list = GetListCtrl();
  const int row = list.InsertItem(list.GetItemCount(), kind == 0 ? kToneKind : kDrumKind);
  if (row < 0) return;
  list.SetItemText(row, 1, Number(bank).c_str());
  list.SetItemText(row, 2, Number(program).c_str());
  list.SetItemText(row, 3, own ? "o" : "");
  list.SetItemText(row, 4, AmpText(plays.amp).c_str());
  list.SetItemText(row, 5, plays.patchName ? plays.patchName : "");
}

void CFileListView::ShowBank(int kind, int number) {
  if (number < 0 || number > 127) return;
  const BankSet& set = SetOf(kind);
  const BankEntry* bank = set.banks[number];
  // Remembered before bank is redirected to bank 0, as otherwise bank 0's names would pass for the
  // missing bank's own. In a defined bank an unnamed entry 5 likewise shows bank0[5] without the
  // "o".
  const bool defined = bank != nullptr;
  if (!bank) bank = set.bank0;
  CListCtrl& list = GetListCtrl();
  // Drawing is held back during the 128 insertions and caught up by the Invalidate at the end.
  list.SetRedraw(false);
  for (int i = 0; i < 128; ++i) {
    const BankEntry* own = defined && bank[i].patchName ? &bank[i] : nullptr;
    AppendRow(kind, number, i, own, own ? *own : set.bank0[i]);
  }
  list.SetRedraw(true);
  list.Invalidate();
}

void CFileListView::ShowSongInstruments(BankEntry* const* toneCopies, BankEntry* const* drumCopies) {
  CListCtrl& list = GetListCtrl();
  list.SetRedraw(false);
  for (int kind = 0; kind < 2; ++kind) {
    BankEntry* const* copies = kind == 0 ? toneCopies : drumCopies;
    if (!copies) continue;
    for (int j = 0; j < 128; ++j) {
      const BankEntry* bank = copies[j];
      if (!bank) continue;
      for (int k = 0; k < 128; ++k) {
        // The mark INSTRUMENT_TO_LOAD in a copy is what makes an entry count as needed; entries
        // holding anything else get no row.
        if (bank[k].instrument != INSTRUMENT_TO_LOAD) continue;
        const BankEntry* own = bank[k].patchName ? &bank[k] : nullptr;
        // Without a copy of bank 0 the entry stands in for itself, so the row appears with an
        // empty file name.
        const BankEntry* zero = copies[0] ? &copies[0][k] : &bank[k];
        AppendRow(kind, j, k, own, own ? *own : *zero);
      }
    }
  }
  list.SetRedraw(true);
  list.Invalidate();
}

void CFileListView::OnProperties() {
  CListCtrl& list = GetListCtrl();
  const int row = list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  // The row's texts are the sole record of which entry it shows: the kind word selects the bank
  // set, and columns 1 and 2 are parsed back into numbers below. A change to how AppendRow writes
  // them has to be matched here.
  const bool tone = list.GetItemText(row, 0) == kToneKind;
  CDialogToneInformation dialog(this);
  dialog.m_kind = list.GetItemText(row, 0);
  dialog.m_firstLabel = tone ? "バンク" : "プログラム";
  dialog.m_secondLabel = tone ? "プログラム" : "ノート";
  dialog.m_bankText = list.GetItemText(row, 1);
  dialog.m_programText = list.GetItemText(row, 2);
  dialog.m_volume = list.GetItemText(row, 4);
  dialog.m_fileName = list.GetItemText(row, 5);
  if (dialog.DoModal() != IDOK) return;

  // Refused before anything changes: what the reader could not read back as this name.
  const char* refused = UnwritablePatchName(dialog.m_fileName);
  if (!refused && dialog.m_fileName.size() > kMaxPatchName) refused = "音色ファイル名が長すぎます";
  if (refused) {
    MessageBox(MainWindow(), refused, "Ondrel", MB_ICONWARNING);
    return;
  }

  // Taken after the dialog and the name checks, so a cancelled or refused edit does not interrupt
  // the song. Each return from here on has to call Restart.
  PlayerPause pause;
  const int kind = tone ? 0 : 1;
  BankSet& set = SetOf(kind);
  const int b = std::atoi(dialog.m_bankText.c_str());
  const int p = std::atoi(dialog.m_programText.c_str());
  if (b < 0 || b > 127 || p < 0 || p > 127) return pause.Restart();
  // Kept so that a failed rename can remove the bank again if this edit made it.
  const bool created = !set.banks[b];
  if (created) {
    set.banks[b] = static_cast<BankEntry*>(MemCalloc(128, sizeof(BankEntry)));
    if (!set.banks[b]) {
      MessageBox(MainWindow(), "メモリが足りないため、バンクを作れませんでした", "Ondrel", MB_ICONWARNING);
      return pause.Restart();
    }
  }
  BankEntry& entry = set.banks[b][p];
  // A fresh bank is zero-filled, but "not given" is -1, not 0. An entry without a name therefore
  // first takes bank 0's options, or -1 for all of them, before it gets its own volume and name.
  if (!entry.patchName) TakeOptions(entry, set.bank0[p].patchName ? &set.bank0[p] : nullptr);
  if (dialog.m_volume == kAutomatic) {
    entry.amp = -1;
  } else {
    const int amp = std::atoi(dialog.m_volume.c_str());
    // A volume of 700 is stored as 500, and text without a leading number becomes 0 through atoi.
    entry.amp = amp < 0 ? 0 : (amp > kMaxAmp ? kMaxAmp : amp);
  }
  if (!entry.SetPatchName(dialog.m_fileName.c_str())) {
    MessageBox(MainWindow(), "メモリが足りないため、音色を変更できませんでした", "Ondrel", MB_ICONWARNING);
    if (created) set.DeleteBank(b);
    return pause.Restart();
  }
  // Follows the successful rename, so a failure above leaves the entry's loaded instrument in
  // place.
  DropInstrument(entry);

  const BankEntry& plays = entry.patchName ? entry : set.bank0[p];
  list.SetItemText(row, 3, entry.patchName ? "o" : "");
  list.SetItemText(row, 4, dialog.m_volume == kAutomatic ? kAutomatic : Number(entry.amp).c_str());
  list.SetItemText(row, 5, plays.patchName ? plays.patchName : "");
  // Comes after the row is written, because entry lies inside this bank. For a bank other than 0,
  // a bank that names nothing also means plays refers to bank 0's entry, so it can still be used
  // below.
  if (!BankNamesAnything(set.banks[b])) set.DeleteBank(b);

  if (COndrelDoc* doc = Document()) {
    doc->SetModifiedFlag(true);
    // Called once the bank has been kept or deleted, so the tree item reflects the final state.
    if (doc->m_pBankTree) doc->m_pBankTree->UpdateBankItem(kind, b);
    // The song's rows show the entry that now plays.
    if (doc->m_pMidiList) doc->m_pMidiList->UpdateSnapshotEntry(kind, b, p, plays);
  }
  pause.Restart();
}

void CFileListView::OnAudition() {
  CListCtrl& list = GetListCtrl();
  const int row = list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  // Unlike in OnProperties, the pause spans the whole dialog, and the player restarts after it
  // closes.
  PlayerPause pause;
  CDialogAudition dialog(this);
  dialog.m_drum = list.GetItemText(row, 0) != kToneKind;
  dialog.m_bank = std::atoi(list.GetItemText(row, 1).c_str());
  dialog.m_program = std::atoi(list.GetItemText(row, 2).c_str());
  dialog.DoModal();
  pause.Restart();
}

void CFileListView::ContextMenu(CPoint point) { ShowWindowMenu(*this, IDR_TONE_MENU, point); }

LRESULT CFileListView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(lParam);
    case WM_CONTEXTMENU:
      ContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_COMMAND: {
      const UINT id = CommandId(wParam);
      if (id != ID_PROPERTIES && id != ID_AUDITION) break;
      // The same id arrives both as a question about the menu item's state and as the command
      // itself. A question just enables the item when one row is selected and must not open a
      // dialog.
      if (CCmdUI* ui = CommandStateQuery(wParam, lParam))
        ui->Enable(GetListCtrl().GetSelectedCount() == 1);
      else if (id == ID_PROPERTIES)
        OnProperties();
      else
        OnAudition();
      return 1;
    }
    case WM_REFLECT_BASE + WM_NOTIFY:
      if (reinterpret_cast<const NMHDR*>(lParam)->code == NM_DBLCLK) {
        OnProperties();
        return 0;
      }
      break;
    default:
      break;
  }
  return CListView::HandleMessage(message, wParam, lParam);
}

// Quillon's settings sheet "設定": the general, output, MIDI synthesis and environment
// pages. Each page applies its values when the sheet is confirmed and saves the engine's
// settings.
#include <algorithm>
#include <cstring>

#include "engine/output/play_mode.h"
#include "platform/kernel/process_priority.h"
#include "programs/quillon/quillon.h"
#include "programs/quillon/resources/quillon_ids.h"

namespace quillon {

namespace {

// The mode the output page shows; the general page installs it on apply.
CPlayMode* chosenMode = nullptr;
// The file names of the file modes live here while the program runs.
char modeFileNames[8][260];
HWND sheetTabs = nullptr;

// The settings sheet gets a pointer to one of these as its page parameter. DialogObject supplies
// the window and the ops table; templateId only tells the sheet which dialog to build.
struct PageObject : DialogObject {
  UINT templateId;
};

// Gives 0 for a missing control and, through atoi, for text that does not start with a number.
// Callers therefore clamp the result: an emptied voices box reads as 0 and is stored as 1.
int ItemInt(HWND page, UINT id) {
  CWnd* w = GetDlgItemWindow(page, id);
  return w ? std::atoi(w->GetWindowText().c_str()) : 0;
}
void SetItemInt(HWND page, UINT id, int value) {
  if (CWnd* w = GetDlgItemWindow(page, id)) w->SetWindowText(std::to_string(value));
}
std::string ItemText(HWND page, UINT id) {
  CWnd* w = GetDlgItemWindow(page, id);
  return w ? w->GetWindowText() : "";
}
void SetCheck(HWND page, UINT id, int on) {
  if (CWnd* w = CWnd::FromHandle(page)) w->CheckDlgButton(id, on ? 1 : 0);
}
// Gives exactly 0 or 1, so the result can be stored straight into the engine's flags. A missing
// page counts as unticked.
int Checked(HWND page, UINT id) {
  CWnd* w = CWnd::FromHandle(page);
  return w && w->IsDlgButtonChecked(id) ? 1 : 0;
}

// Returns an empty string when the user cancels, which callers take to mean that the name box
// keeps its text. The first argument makes it an open dialog for output files too; the flags
// decide whether the file must already exist.
std::string BrowseFile(HWND owner, const char* filter, DWORD flags) {
  CFileDialog dialog(true, nullptr, nullptr, flags, filter, CWnd::FromHandle(owner));
  return dialog.DoModal() == IDOK ? dialog.GetPathName() : std::string();
}

// ---- general ------------------------------------------------------------------------------
BOOL GeneralInit(DialogObject* self) {
  chosenMode = CurrentPlayMode;
  if (CWnd* w = GetDlgItemWindow(self->window, IDC_CFG_FILE)) w->SetWindowText(Engine.CfgFileName);
  SetItemInt(self->window, IDC_SHEET_VOLUME, Engine.State.Amplification);
  SetCheck(self->window, IDC_FREE_INST, Engine.FreeInst);
  return 1;
}
void GeneralCommand(DialogObject* self, UINT id) {
  const HWND page = self->window;
  if (id == IDC_CFG_BROWSE) {
    const std::string name = BrowseFile(page, "ｺﾝﾌｨｸﾞ ﾌｧｲﾙ (*.cfg)|*.cfg|すべてのファイル (*.*)|*.*||",
                                        OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
    if (!name.empty())
      if (CWnd* w = GetDlgItemWindow(page, IDC_CFG_FILE)) w->SetWindowText(name);
    return;
  }
  if (id != IDOK) return;
  // The player must be at rest before CurrentPlayMode is replaced and the configuration reloaded,
  // because both are in use while a song plays.
  StopAndWait();
  // A mode picked on the output page takes effect here. Until then the pick is held only in
  // chosenMode, so a cancelled sheet leaves the installed mode alone.
  if (chosenMode) CurrentPlayMode = chosenMode;
  const std::string cfg = ItemText(page, IDC_CFG_FILE);
  // An unchanged name skips the reload, and an emptied box keeps the configuration already loaded.
  if (cfg != Engine.CfgFileName && !cfg.empty()) {
    // Zero means the load failed. The user is warned, but the volume and the instrument flag below
    // are still applied and saved.
    if (Engine.ReloadConfigIfChanged(cfg.c_str(), nullptr) == 0)
      MessageBox(Ui.mainWindow, "Quillon コンフィグレーションファイルの読み込みに失敗しました", "Quillon",
                 MB_OK | MB_ICONWARNING);
  }
  // Amplification is kept within 1 to 500: a blank box reads as 0 and gives 1, and 900 gives 500.
  SetVolume(std::clamp(ItemInt(page, IDC_SHEET_VOLUME), 1, 500));
  Engine.FreeInst = Checked(page, IDC_FREE_INST);
  Engine.SaveSettings();
}

// ---- output -------------------------------------------------------------------------------
int ModeIndex(CPlayMode* mode) {
  // OutputModeTable ends with a null entry. A null or unlisted mode yields index 0, so the result
  // alone does not prove that the mode was found.
  for (int i = 0; OutputModeTable[i]; ++i)
    if (OutputModeTable[i] == mode) return i;
  return 0;
}
// A mode writes to a file exactly when its fileName is not null; an empty name still counts. For
// other modes the box is emptied and both controls are disabled. Called when the page opens and
// after each change of mode.
void ShowModeFile(HWND page) {
  const bool file = chosenMode && chosenMode->fileName;
  if (CWnd* w = GetDlgItemWindow(page, IDC_OUT_FILE)) {
    w->SetWindowText(file ? chosenMode->fileName : "");
    w->EnableWindow(file);
  }
  if (CWnd* w = GetDlgItemWindow(page, IDC_OUT_BROWSE)) w->EnableWindow(file);
}
BOOL OutputInit(DialogObject* self) {
  const HWND page = self->window;
  if (!chosenMode) chosenMode = CurrentPlayMode;
  // Descriptions are added in table order, because OutputCommand uses the selected position
  // directly as an index into OutputModeTable. A sorted list or a skipped entry would select the
  // wrong mode, which is why a mode without a description still gets an empty line.
  if (auto* modes = static_cast<CComboBox*>(GetDlgItemWindow(page, IDC_OUT_MODE))) {
    for (int i = 0; OutputModeTable[i]; ++i)
      modes->AddString(OutputModeTable[i]->description ? OutputModeTable[i]->description : "");
    modes->SetCurSel(ModeIndex(chosenMode));
  }
  ShowModeFile(page);
  // The three rates are suggestions. The current one is set as text, so a value outside the list,
  // such as 32000, still shows, and apply reads the text back instead of a list position.
  if (auto* rate = static_cast<CComboBox*>(GetDlgItemWindow(page, IDC_RATE))) {
    for (const char* r : {"11025", "22050", "44100"}) rate->AddString(r);
    rate->SetWindowText(std::to_string(Engine.Params.PlayRate));
  }
  SetItemInt(page, IDC_FRAGMENTS, Engine.Params.FragmentNumber);
  const bool stereo = Engine.Params.Encoding & EncodingStereo;
  SetCheck(page, IDC_STEREO, stereo);
  SetCheck(page, IDC_MONO, !stereo);
  // A nonzero width code shows as 16 bit; on apply the tick becomes code 1 or 0 again.
  const bool wide = EncodingWidthCode(Engine.Params.Encoding) != 0;
  SetCheck(page, IDC_16BIT, wide);
  SetCheck(page, IDC_8BIT, !wide);
  return 1;
}
// Control events are handled at once and return. Only IDOK breaks out of the switch to the code
// below, which stores the page's values.
void OutputCommand(DialogObject* self, UINT id) {
  const HWND page = self->window;
  switch (id) {
    case IDC_OUT_MODE: {
      auto* modes = static_cast<CComboBox*>(GetDlgItemWindow(page, IDC_OUT_MODE));
      const int index = modes ? modes->GetCurSel() : -1;
      int count = 0;
      while (OutputModeTable[count]) ++count;
      // With nothing selected GetCurSel gives -1, and a missing box is treated the same way; the
      // range test then keeps the earlier choice.
      if (index >= 0 && index < count) chosenMode = OutputModeTable[index];
      ShowModeFile(page);
      return;
    }
    case IDC_OUT_BROWSE: {
      // The WAVE filter is tied to position 1 of OutputModeTable, so reordering that table means
      // changing this test as well.
      const bool wave = chosenMode && ModeIndex(chosenMode) == 1;
      // Only the folder has to exist, so the name of a file yet to be written is accepted. The
      // chosen name goes into the box and reaches the mode on apply.
      const std::string name = BrowseFile(page,
                                          wave ? "WAVE ファイル (*.wav)|*.wav|すべてのファイル (*.*)|*.*||"
                                               : "RAW ファイル (*.raw)|*.raw|すべてのファイル (*.*)|*.*||",
                                          OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
      if (!name.empty())
        if (CWnd* w = GetDlgItemWindow(page, IDC_OUT_FILE)) w->SetWindowText(name);
      return;
    }
    case IDOK:
      break;
    default:
      return;
  }
  // Typed rates are limited to 8000 to 44100: a blank box gives 8000, and 96000 gives 44100.
  const int rate = std::clamp(ItemInt(page, IDC_RATE), 8000, 44100);
  Engine.SetRate(rate, 0, 0);
  Engine.Params.FragmentNumber = std::clamp(ItemInt(page, IDC_FRAGMENTS), 2, 16);
  if (chosenMode && chosenMode->fileName) {
    // The mode keeps only a pointer, so the text needs storage that outlives this call. Each table
    // index has its own slot, letting file modes keep separate names; indexes from 7 upward share
    // the last one. A slot holds 259 characters and the terminator, and snprintf cuts longer
    // names.
    char* name = modeFileNames[std::min(ModeIndex(chosenMode), 7)];
    std::snprintf(name, sizeof modeFileNames[0], "%s", ItemText(page, IDC_OUT_FILE).c_str());
    chosenMode->fileName = name;
  }
  // Only the stereo and 16-bit buttons are read. The mono and 8-bit buttons are their opposites,
  // so neither needs a test of its own.
  const int stereo = Checked(page, IDC_STEREO);
  const int width = Checked(page, IDC_16BIT) ? 1 : 0;
  Engine.Params.Encoding = MakeEncoding(stereo, width);
  Engine.SaveSettings();
}

// ---- MIDI synthesis -----------------------------------------------------------------------
BOOL SynthInit(DialogObject* self) {
  const HWND page = self->window;
  SetItemInt(page, IDC_CTRL_PSEC, Engine.CtrlPsec);
  SetItemInt(page, IDC_VOICES, Engine.State.Voices);
  SetCheck(page, IDC_FAST_DECAY, Engine.FastDecay);
  SetCheck(page, IDC_PROMPT_PAN, Engine.PromptPanning);
  SetCheck(page, IDC_PRE_RESAMPLE, Engine.PreResample);
  return 1;
}
void SynthCommand(DialogObject* self, UINT id) {
  if (id != IDOK) return;
  const HWND page = self->window;
  // Out-of-range entries are pulled to the nearest limit instead of being refused: 50 becomes 100
  // here, and 200 voices become 128 below.
  Engine.CtrlPsec = std::clamp(ItemInt(page, IDC_CTRL_PSEC), 100, 1000);
  Engine.State.Voices = std::clamp(ItemInt(page, IDC_VOICES), 1, 128);
  Engine.FastDecay = Checked(page, IDC_FAST_DECAY);
  Engine.PromptPanning = Checked(page, IDC_PROMPT_PAN);
  Engine.PreResample = Checked(page, IDC_PRE_RESAMPLE);
  Engine.SaveSettings();
}

// ---- environment --------------------------------------------------------------------------
BOOL EnvironmentInit(DialogObject* self) {
  SetCheck(self->window, IDC_SAVE_MOVEMENT, Ui.saveMovement);
  SetCheck(self->window, IDC_HIGH_PRIORITY, Ui.highPriority);
  return 1;
}
// These values belong to Ui and not to Engine, so this page does not call Engine.SaveSettings. The
// priority changes as soon as the page is applied.
void EnvironmentCommand(DialogObject* self, UINT id) {
  if (id != IDOK) return;
  Ui.saveMovement = Checked(self->window, IDC_SAVE_MOVEMENT);
  Ui.highPriority = Checked(self->window, IDC_HIGH_PRIORITY);
  // Unticking goes back to the class held in startPriorityClass, not to a fixed normal class.
  SetPriorityClass(Ui.highPriority ? HIGH_PRIORITY_CLASS : Ui.startPriorityClass);
}

const DialogOps kGeneralOps{&GeneralInit, &GeneralCommand, &DefaultDialogTimer};
const DialogOps kOutputOps{&OutputInit, &OutputCommand, &DefaultDialogTimer};
const DialogOps kSynthOps{&SynthInit, &SynthCommand, &DefaultDialogTimer};
const DialogOps kEnvironmentOps{&EnvironmentInit, &EnvironmentCommand, &DefaultDialogTimer};

// The order must match the titles in OpenSettingsSheet, which pairs the two by index. General
// comes first because its apply stops the player. The array is static because windows keep
// pointers to its elements.
PageObject pages[4] = {{{&kGeneralOps}, IDD_PAGE_GENERAL},
                       {{&kOutputOps}, IDD_PAGE_OUTPUT},
                       {{&kSynthOps}, IDD_PAGE_SYNTH},
                       {{&kEnvironmentOps}, IDD_PAGE_ENVIRONMENT}};

// A page's messages: the apply notice becomes its OK command; the rest as any dialog object.
INT_PTR SettingsPageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* object = reinterpret_cast<PageObject*>(lParam);
    // The window is stored before init runs, since each init function finds its controls through
    // self->window. The user data set next leads later messages back to the same object.
    object->window = hwnd;
    SetWindowUserData(hwnd, lParam);
    return object->ops->init(object);
  }
  auto* object = reinterpret_cast<PageObject*>(GetWindowUserData(hwnd));
  // Messages can arrive before WM_INITDIALOG, when no object is attached yet.
  if (!object) return 0;
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == PSN_APPLY) object->ops->command(object, IDOK);
    return 1;
  }
  if (message == WM_COMMAND) {
    // The page's own controls; OK and Cancel belong to the sheet.
    const UINT id = CommandId(wParam);
    // An IDOK let through here would run the page's apply outside the sheet's own confirmation.
    if (id != IDOK && id != IDCANCEL) object->ops->command(object, id);
    return 1;
  }
  return DialogObjectProc(hwnd, message, wParam, lParam);
}

void RememberTabs(HWND sheet) { sheetTabs = sheet; }

}  // namespace

void OpenSettingsSheet() {
  // Must run before the pages are built, so that they show the installed mode and not a choice
  // left over from a cancelled sheet.
  chosenMode = CurrentPlayMode;
  PropertySheetSpec spec{Ui.mainWindow, "設定", {}, &RememberTabs};
  const char* titles[4] = {"一般", "出力", "MIDI 合成", "環境"};
  for (int i = 0; i < 4; ++i)
    spec.pages.push_back(
        {pages[i].templateId, titles[i], &SettingsPageProc, reinterpret_cast<LPARAM>(&pages[i])});
  // Taken before the sheet opens, because applying it stops the player and the position would be
  // lost.
  const bool playing = Engine.Command(1);
  const int song = Engine.PlayList.current, second = Engine.PositionSeconds;
  // The first page's apply stops the player, so that a new output or new instruments take
  // effect; the song then goes on where it was.
  if (PropertySheet(spec) == IDOK && playing && Engine.PlayList.current == song) ResumeAt(second);
  sheetTabs = nullptr;
}

}  // namespace quillon

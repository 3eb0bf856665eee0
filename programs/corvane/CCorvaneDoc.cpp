/*
 * Carries out the player's menu commands: settings, channel masks, the sound test, play-list files
 * and two modeless dialogs. HandleMessage serves both the command itself and the query for its
 * menu state. Handlers that change what the player works with stop it first through StopIfPlaying
 * and restart it through ResumeIfWanted; opening a play list starts the new list instead.
 * SaveDialogPlacements writes the ini values from which RestoreDialogPlacements later rebuilds the
 * two dialogs.
 */
#include "programs/corvane/CCorvaneDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "engine/files/play_list_file.h"
#include "engine/output/play_mode.h"
#include "platform/kernel/process_priority.h"
#include "programs/common/CDialogMidiChannel.h"
#include "programs/common/CDialogSoundTest.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/play_list_save.h"
#include "programs/common/settings_pages.h"
#include "programs/common/shell_document.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/CMainFrame.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

namespace {

// The file name a file output mode writes to, for the whole process.
char outputFileName[260];

bool Playing() { return Engine.PlayerThread.load() != nullptr; }

// Stops a playing song and tells whether it played.
bool StopIfPlaying() {
  // Read before OnStop, because the caller needs the state from before the stop to decide about
  // resuming.
  const bool playing = Playing();
  if (playing) theApp.OnStop();
  return playing;
}

// Pairs with StopIfPlaying. The request flag is up only during the OnPlay call, so a later Play is
// not taken for a resume. With PlayAuto off the song stays stopped.
void ResumeIfWanted(bool wasPlaying) {
  if (!wasPlaying || !theApp.PlayAuto) return;
  theApp.m_resumeRequest = 1;
  theApp.OnPlay();
  theApp.m_resumeRequest = 0;
}

// Any non-zero value becomes 0, so a flag holding 2 is switched off and not turned into some other
// value.
int Toggle(int value) { return value ? 0 : 1; }

// Flag i becomes bit i: flags 0 and 9 set give 0x201. The 1 is widened to ChannelMask before the
// shift, since a plain int could not reach the upper channels. The loop stops at the smaller of
// the dialog's and the engine's channel count.
ChannelMask MaskOf(const int* flags) {
  ChannelMask mask = 0;
  for (int i = 0; i < CDialogMidiChannel::kChannels && i < kChannels; ++i)
    if (flags[i]) mask |= ChannelMask(1) << i;
  return mask;
}

// Whether an existing file may be replaced by a play list without asking: it is empty, or a
// text file (no zero byte in its start) that opens with a comment or names files that exist.
bool LooksLikePlayList(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  // A path that cannot be opened, such as a new file name, raises no question.
  if (!f) return true;
  char start[4096];
  const size_t n = std::fread(start, 1, sizeof start, f);
  std::fclose(f);
  if (n == 0) return true;
  // Only the bytes actually read are searched, at most the first 4096.
  if (std::memchr(start, 0, n)) return false;
  if (start[0] == '#') return true;
  // A scratch list, filled just to learn whether the file yields any entry; the answer is taken
  // before the list is cleared.
  StringList entries;
  const bool listed = LoadPlayListFile(&entries, path.c_str(), kPlayListIncludeDepth) > 0;
  entries.Clear();
  return listed;
}

}  // namespace

// ---- commands -----------------------------------------------------------------------------------
LRESULT CCorvaneDoc::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return CCmdTarget::HandleMessage(message, wParam, lParam);
  // Null for a real command, set when the menu asks for the item's state. Each case must test it,
  // or merely opening a menu would run the command.
  CCmdUI* ui = CommandStateQuery(wParam, lParam);
  // A switch: the command flips it, the state query shows it checked.
  auto flip = [ui](auto& value) {
    if (ui)
      ui->SetCheck(value ? 1 : 0);
    else
      value = Toggle(value);
    return 1;
  };
  switch (CommandId(wParam)) {
    case ID_SETTINGS:
      if (!ui) OnSettings();
      return 1;
    case ID_MIDI_CHANNEL:
      if (!ui) OnMidiChannel();
      return 1;
    case ID_REVERB:
      return flip(Engine.Params.Reverb);
    case ID_CHORUS:
      return flip(Engine.Params.Chorus);
    case ID_DRUM_POWER:
      return flip(Engine.Params.DrumPower);
    case ID_REPEAT:
      return flip(Engine.Repeat);
    // flip works on a local int whose value is then assigned back; for a state query that writes
    // the unchanged value.
    case ID_RANDOM: {
      int random = Engine.Random;
      flip(random);
      Engine.Random = random;
      return 1;
    }
    case ID_INTRO:
      return flip(frame_->Intoro);
    case ID_SOUND_TEST:
      if (!ui) OnSoundTest();
      return 1;
    // The item is disabled while the dialog is visible. A dialog that was closed or merely hidden
    // leaves it enabled, and the command then goes through CreateModeless before showing the
    // window.
    case ID_CURRENT_TONE:
      if (ui)
        ui->Enable(!m_dlgCurrentTone.GetSafeHwnd() || !m_dlgCurrentTone.IsWindowVisible());
      else if (m_dlgCurrentTone.CreateModeless())
        m_dlgCurrentTone.ShowWindow(SW_SHOW);
      return 1;
    case ID_FILE_INFORMATION:
      if (ui)
        ui->Enable(!m_dlgFileInformation.GetSafeHwnd() || !m_dlgFileInformation.IsWindowVisible());
      else if (m_dlgFileInformation.CreateModeless())
        m_dlgFileInformation.ShowWindow(SW_SHOW);
      return 1;
    case ID_OPEN_PLAYLIST:
      if (!ui) OnOpenPlayList();
      return 1;
    case ID_SAVE_PLAYLIST:
      if (ui)
        ui->Enable(Engine.PlayList.list.count > 0);
      else
        OnSavePlayList();
      return 1;
    default:
      return CCmdTarget::HandleMessage(message, wParam, lParam);
  }
}

// ---- settings -------------------------------------------------------------------------------------
void CCorvaneDoc::OnSettings() {
  // The pages are locals that outlive the sheet, so their members still hold the user's choices
  // after DoModal returns.
  CDialogGeneral general;
  CDialogOutput output;
  CDialogMidiConfiguration synthesis;
  CDialogEnvironment environment;
  CPropertySheet sheet("設定", frame_);
  sheet.AddPage(&general);
  sheet.AddPage(&output);
  sheet.AddPage(&synthesis);
  sheet.AddPage(&environment);

  LoadEnginePages(general, output, synthesis);
  general.m_freeInst = Engine.FreeInst;
  output.m_mode = CurrentPlayMode;
  // A missing mode, or one without a description or file name, shows as empty text.
  output.m_outputKind = CurrentPlayMode && CurrentPlayMode->description ? CurrentPlayMode->description : "";
  output.m_outputFile = CurrentPlayMode && CurrentPlayMode->fileName ? CurrentPlayMode->fileName : "";
  LoadEnvironmentPage(environment, *frame_, theApp);

  // Leaving without OK changes nothing and does not interrupt the song; the player is stopped only
  // after this point.
  if (sheet.DoModal() != IDOK) return;

  const bool wasPlaying = StopIfPlaying();
  // A failed reload is reported, but the remaining settings are still applied.
  if (!Engine.ReloadConfigIfChanged(general.m_cfgFileName.c_str(), general.m_instrumentFolder.c_str()))
    AfxMessageBox("コンフィグファイルを読み込むことが出来ません");
  frame_->m_wndPanelBar.SetVolume(ParseVolumePercent(general.m_volume));
  Engine.FreeInst = general.m_freeInst;
  // A page without a chosen mode leaves the current one in place.
  if (output.m_mode) CurrentPlayMode = output.m_mode;
  // Only a mode that already has a file name takes the new one. The name is copied into the static
  // buffer because the mode keeps just a pointer, which must outlive this call; 259 bytes and the
  // terminator fill the 260.
  if (CurrentPlayMode && CurrentPlayMode->fileName) {
    std::snprintf(outputFileName, sizeof outputFileName, "%s", CutToBytes(output.m_outputFile, 259).c_str());
    CurrentPlayMode->fileName = outputFileName;
  }
  ApplyEnginePages(general, output, synthesis);

  ApplyEnvironmentPage(environment, *frame_, theApp);
  Engine.SaveSettings();
  ResumeIfWanted(wasPlaying);
}

// ---- channels and the sound test ----------------------------------------------------------------------
void CCorvaneDoc::OnMidiChannel() {
  CDialogMidiChannel dialog(frame_);
  for (int i = 0; i < CDialogMidiChannel::kChannels && i < kChannels; ++i) {
    // Unpacks one bit per channel, the reverse of MaskOf: a mask of 0x200 sets entry 9 alone.
    dialog.m_mute[i] = int((MutedChannelMask >> i) & 1);
    dialog.m_drum[i] = int((DrumChannelMask >> i) & 1);
  }
  if (dialog.DoModal() != IDOK) return;
  const bool wasPlaying = StopIfPlaying();
  // Kept before the mask is overwritten: the restart test below needs to know about muting before
  // as well as after the change.
  const ChannelMask oldMute = MutedChannelMask;
  DrumChannelMask = DefaultDrumMask = MaskOf(dialog.m_drum);
  MutedChannelMask = MaskOf(dialog.m_mute);
  // The constant has bits 9, 25, 41 and 57 set; the flag is 1 only when exactly these channels are
  // chosen as drums.
  DefaultDrumsFlag = MaskOf(dialog.m_drum) == ChannelMask(0x0200020002000200ull) ? 1 : 0;
  // Muting changes the song's events, so the song then starts again from its beginning.
  if (wasPlaying && theApp.PlayAuto && (oldMute || MutedChannelMask)) theApp.m_resumePosition = 0;
  // Comes after the position may have been reset. A change of drums with no channel muted before
  // or after resumes where the song was.
  ResumeIfWanted(wasPlaying);
}

void CCorvaneDoc::OnSoundTest() {
  // The sound test takes the engine into its real-time mode: playback stops meanwhile and
  // resumes where it was.
  const bool wasPlaying = StopIfPlaying();
  CDialogSoundTest dialog(frame_);
  dialog.DoModal();
  ResumeIfWanted(wasPlaying);
}

// ---- play-list files --------------------------------------------------------------------------------------
void CCorvaneDoc::OnOpenPlayList() {
  // Nothing is touched until the choice has succeeded, so a cancelled dialog leaves the song and
  // the old list as they were.
  StringList entries;
  if (!ChoosePlayList(frame_, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                      MB_OK, &entries))
    return;
  // The player is stopped before the list it plays from is cleared.
  if (Playing()) theApp.OnStop();
  ::PlayList& list = Engine.PlayList;
  list.Clear();
  // Makes one slot per entry, which SetPlayListEntry then fills by index; a null entry is skipped
  // and its slot keeps its number.
  list.Reset(entries.count);
  for (int i = 0; i < entries.count; ++i)
    if (entries.items[i]) theApp.SetPlayListEntry(i, entries.items[i]);
  entries.Clear();
  theApp.RefreshTitle();
  frame_->m_wndPanelBar.RedrawAll();
  frame_->m_wndPlayListBar.SetItemCount(list.list.count);
  // The new list starts whenever PlayAuto is on, whether or not a song was playing before; there
  // is no old position to resume.
  if (theApp.PlayAuto) theApp.OnPlay();
}

bool CCorvaneDoc::SavePlayList(const std::string& path) {
  return SavePlayListFile(Engine.PlayList.list, path, kCorvanePlayListHeader);
}

void CCorvaneDoc::OnSavePlayList() {
  const std::string path =
      ChoosePlayListTarget(frame_, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST);
  // An empty path means that no target was chosen.
  if (path.empty()) return;
  if (!LooksLikePlayList(path)) {
    const std::string text = path + " は演奏ﾘｽﾄではありません。上書きしますか?";
    if (AfxMessageBox(text.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }
  SavePlayList(path);
}

// ---- dialog placements
// ---------------------------------------------------------------------------------------
namespace {

// The ini key names of one dialog, so that ReadPlacement and WritePlacement serve both dialogs and
// use the same keys.
struct PlacementKeys {
  const char *show, *left, *top, *right, *bottom;
};
constexpr PlacementKeys kToneKeys{"DialogToneShow", "DialogToneLeft", "DialogToneTop", "DialogToneRight",
                                  "DialogToneBottom"};
constexpr PlacementKeys kInformationKeys{"DialogInformationShow", "DialogInformationLeft",
                                         "DialogInformationTop", "DialogInformationRight",
                                         "DialogInformationBottom"};

// Needs a created window: its present rectangle supplies the default for each edge whose key is
// missing from the ini file.
void ReadPlacement(CDialog& dialog, const PlacementKeys& keys, WINDOWPLACEMENT* placement) {
  dialog.GetWindowPlacement(placement);
  CRect& r = placement->rcNormalPosition;
  r.left = int(theApp.GetProfileInt("Dialog Size", keys.left, r.left));
  r.top = int(theApp.GetProfileInt("Dialog Size", keys.top, r.top));
  r.right = int(theApp.GetProfileInt("Dialog Size", keys.right, r.right));
  r.bottom = int(theApp.GetProfileInt("Dialog Size", keys.bottom, r.bottom));
  // A dialog that was minimized when saved comes back at its normal size.
  placement->showCmd = SW_SHOWNORMAL;
}

void WritePlacement(CDialog& dialog, const PlacementKeys& keys) {
  // The window handle is tested first, since a dialog that was never opened has no window to ask.
  const bool shown = dialog.GetSafeHwnd() && dialog.IsWindowVisible();
  theApp.WriteProfileInt("Dialog Size", keys.show, shown ? 1 : 0);
  // A hidden dialog records only that it is hidden; the edges saved earlier stay in the ini file.
  if (!shown) return;
  WINDOWPLACEMENT placement;
  dialog.GetWindowPlacement(&placement);
  const CRect& r = placement.rcNormalPosition;
  theApp.WriteProfileInt("Dialog Size", keys.left, r.left);
  theApp.WriteProfileInt("Dialog Size", keys.top, r.top);
  theApp.WriteProfileInt("Dialog Size", keys.right, r.right);
  theApp.WriteProfileInt("Dialog Size", keys.bottom, r.bottom);
}

}  // namespace

void CCorvaneDoc::RestoreDialogPlacements() {
  // The saved flag is read first, so a dialog that was hidden at the last save is not even
  // created. An already open window is left alone.
  if (theApp.GetProfileInt("Dialog Size", kToneKeys.show, 0) && !m_dlgCurrentTone.GetSafeHwnd() &&
      m_dlgCurrentTone.CreateModeless()) {
    WINDOWPLACEMENT placement;
    ReadPlacement(m_dlgCurrentTone, kToneKeys, &placement);
    // Only the selection is restored: the listing stays until it is asked for again.
    if (auto* kind = static_cast<CComboBox*>(m_dlgCurrentTone.GetDlgItem(CDialogCurrentTone::IDC_LIST_KIND)))
      kind->SetCurSel(int(theApp.GetProfileInt("Dialog Size", "DialogToneInfomation", 0)));
    // This call flips the setting and does not set it, so it is made only when the saved value
    // asks for automatic updating.
    if (theApp.GetProfileInt("Dialog Size", "DialogToneUpdateAuto", 0)) m_dlgCurrentTone.ToggleAutoUpdate();
    m_dlgCurrentTone.SetWindowPlacement(&placement);
    m_dlgCurrentTone.ShowWindow(SW_SHOW);
  }
  if (theApp.GetProfileInt("Dialog Size", kInformationKeys.show, 0) && !m_dlgFileInformation.GetSafeHwnd() &&
      m_dlgFileInformation.CreateModeless()) {
    WINDOWPLACEMENT placement;
    ReadPlacement(m_dlgFileInformation, kInformationKeys, &placement);
    m_dlgFileInformation.SetWindowPlacement(&placement);
    m_dlgFileInformation.ShowWindow(SW_SHOW);
  }
}

void CCorvaneDoc::SaveDialogPlacements() {
  WritePlacement(m_dlgCurrentTone, kToneKeys);
  // The list kind and the update setting are saved even from a hidden dialog, provided its window
  // still exists; without a window the earlier values stay.
  if (m_dlgCurrentTone.GetSafeHwnd()) {
    auto* kind = static_cast<CComboBox*>(m_dlgCurrentTone.GetDlgItem(CDialogCurrentTone::IDC_LIST_KIND));
    // The key's spelling must match the one in RestoreDialogPlacements, or the selection would
    // fall back to entry 0.
    theApp.WriteProfileInt("Dialog Size", "DialogToneInfomation", kind ? kind->GetCurSel() : 0);
    theApp.WriteProfileInt("Dialog Size", "DialogToneUpdateAuto", m_dlgCurrentTone.AutoUpdate() ? 1 : 0);
  }
  WritePlacement(m_dlgFileInformation, kInformationKeys);
}

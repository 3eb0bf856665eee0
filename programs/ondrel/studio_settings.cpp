// The studio's settings sheet and MIDI channel dialog: the player's pages in the studio's
// forms, applied to the engine, the application and the frame; a changed configuration
// file or instrument folder reloads the instrument map, which is the document.
#include <algorithm>
#include <cstdio>

#include "engine/core/encoding.h"
#include "engine/core/synth_engine.h"
#include "platform/kernel/process_priority.h"
#include "programs/common/CDialogMidiChannel.h"
#include "programs/common/settings_pages.h"
#include "programs/common/shell_document.h"
#include "programs/ondrel/CMainFrame.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/resources/ondrel_ids.h"

namespace {

constexpr ChannelMask kDefaultDrums = ChannelMask(0x0200020002000200ull);

CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

template <int N>
ChannelMask MaskOf(const int (&flags)[N]) {
  ChannelMask mask = 0;
  for (int i = 0; i < N && i < kChannels; ++i)
    if (flags[i]) mask |= ChannelMask(1) << i;
  return mask;
}

}  // namespace

void COndrelDoc::OnSettings() {
  CDialogGeneral general;
  CDialogOutput output(CDialogOutput::WithoutOutputFile{settings_ids::IDD_OUTPUT});
  CDialogMidiConfiguration synthesis;
  CDialogEnvironment environment(ondrel::IDD_STUDIO_ENVIRONMENT);
  CMainFrame* frame = Frame();
  COndrelApp* app = OndrelApp();
  CPropertySheet sheet("設定", frame);
  sheet.AddPage(&general);
  sheet.AddPage(&output);
  sheet.AddPage(&synthesis);
  sheet.AddPage(&environment);

  LoadEnginePages(general, output, synthesis);
  environment.m_saveWindow = frame ? frame->SaveWindow : 1;
  environment.m_saveMovement = frame ? frame->SaveMovement : 1;
  environment.m_playAuto = app ? app->PlayAuto : 1;
  environment.m_highPriority = app ? app->HighPriority : 1;

  if (sheet.DoModal() != IDOK) return;
  PlayerPause pause;

  const bool changed = general.m_cfgFileName != Engine.CfgFileName ||
                       general.m_instrumentFolder != Engine.InstrumentFolder;
  if (changed && SaveModified()) {
    SetModifiedFlag(false);
    std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "%s", general.m_cfgFileName.c_str());
    std::snprintf(Engine.InstrumentFolder, sizeof Engine.InstrumentFolder, "%s",
                  general.m_instrumentFolder.c_str());
    if (LoadConfiguration(Engine.CfgFileName) != 0) {
      AfxMessageBox("コンフィグファイルを読み込むことが出来ません", MB_ICONWARNING);
      // The banks hold what the failed parse left: no save may write that over a file.
      NameNoFile();
      ConfigPath.clear();
    } else {
      CDocument::SetPathName(Engine.CfgFileName);
      ConfigPath = Engine.CfgFileName;
    }
    Refresh();
  }
  if (frame) frame->m_wndPanelBar.SetVolume(ParseVolumePercent(general.m_volume));

  ApplyEnginePages(general, output, synthesis);

  if (frame) {
    frame->SaveWindow = environment.m_saveWindow;
    frame->SaveMovement = environment.m_saveMovement;
  }
  if (app) {
    app->PlayAuto = environment.m_playAuto;
    app->HighPriority = environment.m_highPriority;
    SetPriorityClass(app->HighPriority ? HIGH_PRIORITY_CLASS : app->m_savedPriorityClass);
  }
  Engine.SaveSettings();
  pause.Restart();
}

void COndrelDoc::OnMidiChannels() {
  CDialogMidiChannel dialog(Frame());
  for (int i = 0; i < CDialogMidiChannel::kChannels; ++i) {
    dialog.m_mute[i] = int((MutedChannelMask >> i) & 1);
    dialog.m_drum[i] = int((DrumChannelMask >> i) & 1);
  }
  if (dialog.DoModal() != IDOK) return;
  PlayerPause pause;
  const ChannelMask drums = MaskOf(dialog.m_drum);
  MutedChannelMask = MaskOf(dialog.m_mute);
  DrumChannelMask = DefaultDrumMask = drums;
  DefaultDrumsFlag = drums == kDefaultDrums ? 1 : 0;
  // The selected song is read again with the new masks, so the tone list shows what it now
  // needs.
  if (CMainFrame* frame = Frame())
    if (auto* list = dynamic_cast<MidiListPage*>(frame->m_wndTabView.Page(0))) list->ReadSelectedSongAgain();
  pause.Restart();
}

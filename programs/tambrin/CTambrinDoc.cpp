#include "programs/tambrin/CTambrinDoc.h"

#include "programs/tambrin/CMainFrame.h"
#include "programs/tambrin/CTambrinApp.h"
#include "programs/tambrin/resources/tambrin_ids.h"
#include "engine/files/play_list_file.h"
#include "platform/kernel/process_priority.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/play_list_save.h"
#include "programs/common/settings_pages.h"

using namespace tambrin;

namespace {
constexpr const char* kPlayListFilter = "演奏ﾘｽﾄ ﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*||";
}  // namespace

LRESULT CTambrinDoc::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return 0;
  CCmdUI* ui = CommandStateQuery(wParam, lParam);
  switch (CommandId(wParam)) {
    case ID_OPEN_PLAYLIST:
      if (!ui) OnOpenPlayList();
      return 1;
    case ID_SAVE_PLAYLIST:
      if (ui)
        ui->Enable(theApp.player.playList.list.count > 0);
      else
        OnSavePlayList();
      return 1;
    case ID_SETTINGS:
      if (!ui) OnSettings();
      return 1;
    case ID_DRIVER_CONFIGURE:
      if (!ui) OnDriverConfigure();
      return 1;
    case ID_REPEAT:
    case ID_RANDOM:
    case ID_INTRO: {
      const UINT id = CommandId(wParam);
      int& flag = id == ID_REPEAT   ? theApp.player.repeat
                  : id == ID_RANDOM ? theApp.player.random
                                    : frame_->Intoro;
      if (ui)
        ui->SetCheck(flag ? 1 : 0);
      else
        flag = !flag;
      return 1;
    }
    default:
      return 0;
  }
}

void CTambrinDoc::OnOpenPlayList() {
  CExFileDialog dialog(true, "*.txt", "*.txt", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       kPlayListFilter, frame_);
  if (dialog.DoModal() != IDOK) return;
  StringList entries;
  LoadPlayListFile(&entries, dialog.GetPathName().c_str(), kPlayListIncludeDepth);
  if (entries.count == 0) {
    entries.Clear();
    AfxMessageBox("有効な MIDI ﾌｧｲﾙ を含む演奏 ﾘｽﾄ ではありません", MB_OK | MB_ICONWARNING);
    return;
  }
  theApp.TakePlayList(entries);
  entries.Clear();
}

void CTambrinDoc::OnSavePlayList() {
  CExFileDialog dialog(false, "*.txt", "*.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kPlayListFilter,
                       frame_);
  if (dialog.DoModal() != IDOK) return;
  const std::string path = dialog.GetPathName();
  SavePlayListFile(theApp.player.playList.list, path, kTambrinPlayListHeader);
}

void CTambrinDoc::OnSettings() {
  CDialogEnvironment environment;
  CPropertySheet sheet("設定", frame_);
  sheet.AddPage(&environment);
  environment.m_saveWindow = frame_->SaveWindow;
  environment.m_saveMovement = frame_->SaveMovement;
  environment.m_playAuto = theApp.PlayAuto;
  environment.m_highPriority = theApp.HighPriority;
  environment.m_taskbarIcon = theApp.TaskbarIcon;
  if (sheet.DoModal() != IDOK) return;
  frame_->SaveWindow = environment.m_saveWindow;
  frame_->SaveMovement = environment.m_saveMovement;
  theApp.PlayAuto = environment.m_playAuto;
  theApp.HighPriority = environment.m_highPriority;
  if (environment.m_taskbarIcon != theApp.TaskbarIcon) {
    frame_->SetTrayIcon(environment.m_taskbarIcon != 0);
    theApp.TaskbarIcon = environment.m_taskbarIcon;
  }
  SetPriorityClass(theApp.HighPriority ? HIGH_PRIORITY_CLASS : theApp.m_savedPriorityClass);
}

void CTambrinDoc::OnDriverConfigure() {
  const intptr_t answer = theApp.driver.Configure();
  if (answer < 0) return;
  theApp.CallDriver(kGetStatus, &frame_->m_status);
  frame_->m_wndPanelBar.SetVolume(frame_->m_status.Amplification);
  // The device's state is built again at the current second.
  if (answer == 1 && theApp.Playing()) theApp.player.Post(CmdSeekTo, theApp.player.positionSeconds);
}

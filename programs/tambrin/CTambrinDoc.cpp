/*
 * Turns command messages into calls on the application, the player and the driver binding.
 * HandleMessage picks the command and either runs it or, for a state query, only reports on it.
 * The play list, the mode flags and the status record belong to theApp and the main frame, so
 * nothing but the frame pointer is kept here between commands.
 */
#include "programs/tambrin/CTambrinDoc.h"

#include "engine/files/play_list_file.h"
#include "platform/kernel/process_priority.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/play_list_save.h"
#include "programs/common/settings_pages.h"
#include "programs/common/shell_document.h"
#include "programs/tambrin/CMainFrame.h"
#include "programs/tambrin/CTambrinApp.h"
#include "programs/tambrin/resources/tambrin_ids.h"

using namespace tambrin;

LRESULT CTambrinDoc::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return 0;
  // Non-null when the sender only asks for the command's state; without the tests on it below,
  // such a query would run the command.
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
      // One reference serves both the check mark and the toggle, so the two cannot pick different
      // flags.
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
  StringList entries;
  if (!ChoosePlayList(frame_, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                      MB_OK | MB_ICONWARNING, &entries))
    return;
  // With no start entry given, m_chosenEntry stays 0 and OnPlay leaves Random as the user set it.
  theApp.TakePlayList(entries);
  entries.Clear();
}

void CTambrinDoc::OnSavePlayList() {
  const std::string path = ChoosePlayListTarget(frame_, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  if (path.empty()) return;
  SavePlayListFile(theApp.player.playList.list, path, kTambrinPlayListHeader);
}

void CTambrinDoc::OnSettings() {
  // Declared before the sheet, so the page outlives the sheet that refers to it.
  CDialogEnvironment environment;
  CPropertySheet sheet("設定", frame_);
  sheet.AddPage(&environment);
  LoadEnvironmentPage(environment, *frame_, theApp);
  if (sheet.DoModal() != IDOK) return;
  ApplyEnvironmentPage(environment, *frame_, theApp);
}

void CTambrinDoc::OnDriverConfigure() {
  const intptr_t answer = theApp.driver.Configure();
  // Negative when the binding is not ready or the library has no DriverProc: the status shown is
  // then left alone.
  if (answer < 0) return;
  theApp.CallDriver(kGetStatus, &frame_->m_status);
  frame_->m_wndPanelBar.SetVolume(frame_->m_status.Amplification);
  // The device's state is built again at the current second.
  if (answer == 1 && theApp.Playing()) theApp.player.Post(CmdSeekTo, theApp.player.positionSeconds);
}

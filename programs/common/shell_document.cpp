#include "programs/common/shell_document.h"

#include "engine/files/play_list_file.h"
#include "platform/kernel/process_priority.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/CShellApp.h"
#include "programs/common/CShellFrame.h"
#include "programs/common/settings_pages.h"

const char* const kPlayListFilter = "演奏ﾘｽﾄ ﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*||";

void LoadEnvironmentPage(CDialogEnvironment& page, const CShellFrame& frame, const CShellApp& app) {
  page.m_saveWindow = frame.SaveWindow;
  page.m_saveMovement = frame.SaveMovement;
  page.m_playAuto = app.PlayAuto;
  page.m_highPriority = app.HighPriority;
  page.m_taskbarIcon = app.TaskbarIcon;
}

void ApplyEnvironmentPage(const CDialogEnvironment& page, CShellFrame& frame, CShellApp& app) {
  frame.SaveWindow = page.m_saveWindow;
  frame.SaveMovement = page.m_saveMovement;
  app.PlayAuto = page.m_playAuto;
  app.HighPriority = page.m_highPriority;
  if (page.m_taskbarIcon != app.TaskbarIcon) {
    frame.SetTrayIcon(page.m_taskbarIcon != 0);
    app.TaskbarIcon = page.m_taskbarIcon;
  }
  SetPriorityClass(app.HighPriority ? HIGH_PRIORITY_CLASS : app.m_savedPriorityClass);
}

bool ChoosePlayList(CWnd* parent, DWORD flags, UINT boxStyle, StringList* entries) {
  CExFileDialog dialog(true, "*.txt", "*.txt", flags, kPlayListFilter, parent);
  if (dialog.DoModal() != IDOK) return false;
  LoadPlayListFile(entries, dialog.GetPathName().c_str(), kPlayListIncludeDepth);
  if (entries->count > 0) return true;
  entries->Clear();
  AfxMessageBox("有効な MIDI ﾌｧｲﾙ を含む演奏 ﾘｽﾄ ではありません", boxStyle);
  return false;
}

std::string ChoosePlayListTarget(CWnd* parent, DWORD flags) {
  CExFileDialog dialog(false, "*.txt", "*.txt", flags, kPlayListFilter, parent);
  if (dialog.DoModal() != IDOK) return {};
  return dialog.GetPathName();
}

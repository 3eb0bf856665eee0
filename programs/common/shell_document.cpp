/*
 * Copies settings between the global Engine, the frame, the application and the pages of the
 * settings sheet, and runs the dialogs that pick play lists. The load functions only read the live
 * state. The apply functions write it back, so a page should be loaded before it is applied, or
 * its unset fields would replace current settings. Numbers travel as text and come back through
 * ParseListedValue, with the current setting as its last argument.
 */
#include "programs/common/shell_document.h"

#include "engine/core/encoding.h"
#include "engine/core/synth_engine.h"
#include "engine/files/play_list_file.h"
#include "platform/kernel/process_priority.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/CShellApp.h"
#include "programs/common/CShellFrame.h"
#include "programs/common/settings_pages.h"

const char* const kPlayListFilter = "演奏ﾘｽﾄ ﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*||";

void LoadEnginePages(CDialogGeneral& general, CDialogOutput& output, CDialogMidiConfiguration& synthesis) {
  // The file name, the instrument folder and the volume are only shown from here; ApplyEnginePages
  // does not take them back.
  general.m_cfgFileName = Engine.CfgFileName;
  general.m_instrumentFolder = Engine.InstrumentFolder;
  general.m_volume = IntToString(Engine.State.Amplification);
  general.m_reverb = Engine.Params.Reverb;
  general.m_chorus = Engine.Params.Chorus;
  output.m_rate = IntToString(Engine.Params.PlayRate);
  output.m_overSample = Engine.Params.OverSample;
  output.m_buffers = IntToString(Engine.Params.FragmentNumber);
  output.m_channels = Engine.Params.Encoding & EncodingStereo;
  output.m_width = EncodingWidthCode(Engine.Params.Encoding);
  synthesis.m_ctrlPsec = IntToString(Engine.CtrlPsec);
  synthesis.m_voices = IntToString(Engine.State.Voices);
  synthesis.m_fastDecay = Engine.FastDecay;
  synthesis.m_promptPanning = Engine.PromptPanning;
  synthesis.m_antiAliasing = Engine.AntiAliasing;
  synthesis.m_preResample = Engine.PreResample;
  synthesis.m_qualitySample = Engine.Params.QualitySample;
}

void ApplyEnginePages(const CDialogGeneral& general, const CDialogOutput& output,
                      const CDialogMidiConfiguration& synthesis) {
  Engine.Params.Reverb = general.m_reverb;
  Engine.Params.Chorus = general.m_chorus;
  // The rate is held in a local because SetRate receives it at the end. The oversampling and
  // quality switches also go through that call instead of being assigned here.
  const int rate = ParseListedValue(output.m_rate, 11025, 192000, Engine.Params.PlayRate);
  Engine.Params.FragmentNumber = ParseListedValue(output.m_buffers, 2, 16, Engine.Params.FragmentNumber);
  // A width code outside 0 to 2, such as -1, falls back to the code of the current encoding.
  const int width =
      output.m_width >= 0 && output.m_width <= 2 ? output.m_width : EncodingWidthCode(Engine.Params.Encoding);
  // Only the stereo and width bits are replaced; the other bits of the encoding survive.
  Engine.Params.Encoding = (Engine.Params.Encoding & ~(EncodingStereo | EncodingWidthBits)) |
                           MakeEncoding(output.m_channels == 1, width);
  Engine.CtrlPsec = ParseListedValue(synthesis.m_ctrlPsec, 100, 1000, Engine.CtrlPsec);
  Engine.State.Voices = ParseListedValue(synthesis.m_voices, 16, kVoiceTable, Engine.State.Voices);
  Engine.FastDecay = synthesis.m_fastDecay;
  Engine.PromptPanning = synthesis.m_promptPanning;
  Engine.AntiAliasing = synthesis.m_antiAliasing;
  Engine.PreResample = synthesis.m_preResample;
  Engine.SetRate(rate, output.m_overSample, synthesis.m_qualitySample);
}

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
  // Compared before the new value is stored, so applying an unchanged page does not touch the tray
  // icon.
  if (page.m_taskbarIcon != app.TaskbarIcon) {
    frame.SetTrayIcon(page.m_taskbarIcon != 0);
    app.TaskbarIcon = page.m_taskbarIcon;
  }
  // Switching high priority off returns to the saved class, not to a fixed normal one.
  SetPriorityClass(app.HighPriority ? HIGH_PRIORITY_CLASS : app.m_savedPriorityClass);
}

bool ChoosePlayList(CWnd* parent, DWORD flags, UINT boxStyle, StringList* entries) {
  CExFileDialog dialog(true, "*.txt", "*.txt", flags, kPlayListFilter, parent);
  // Cancelling leaves *entries as the caller passed it.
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

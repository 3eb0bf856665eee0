// Ondrel's document: loading, saving and the document's commands.
#include "programs/ondrel/COndrelDoc.h"

#include <sys/stat.h>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "programs/common/CExFileDialog.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/CTreeListView.h"
#include "programs/ondrel/config_writer.h"

IMPLEMENT_DYNCREATE(COndrelDoc, CDocument)

namespace {

constexpr char kConfigFilter[] = "ｺﾝﾌｨｸﾞ ﾌｧｲﾙ (*.cfg)|*.cfg|すべてのﾌｧｲﾙ (*.*)|*.*||";

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

COndrelApp* OndrelApp() { return dynamic_cast<COndrelApp*>(AfxGetApp()); }

// Playing() is asked before OnStop, since afterwards it could no longer tell whether a song was
// running.
PlayerPause::PlayerPause() {
  if (COndrelApp* app = OndrelApp()) {
    ran_ = app->Playing();
    app->OnStop();
  }
}

// Clearing ran_ makes a second call do nothing. A caller that leaves Restart out, as OnNewDocument
// does, keeps the player stopped.
void PlayerPause::Restart() {
  COndrelApp* app = OndrelApp();
  if (app && ran_ && app->PlayAuto) app->PlayResumed();
  ran_ = false;
}

// ---- loading ----------------------------------------------------------------------------------
int COndrelDoc::LoadConfiguration(const char* path) {
  // The old configuration is freed before the parse, so a failure does not leave the previous
  // banks in place; the caller has to load them again.
  Engine.FreeConfiguration();
  if (Engine.InstrumentFolder[0]) AddSearchDirectories(Engine.InstrumentFolder);
  Engine.IncludeDepth = 0;
  const int result = Engine.ParseConfigFile(path);
  // Done after a failed parse too; the result returned is still the parser's.
  if (Engine.State.DefaultName) Engine.State.LoadDefaultInstrument();
  return result;
}

void COndrelDoc::FailedLoadBox() {
  MessageBox(MainWindow(), "コンフィグレーションファイルの読み込みに失敗しました", "Ondrel", MB_ICONWARNING);
}

void COndrelDoc::NameNoFile() {
  ClearPathName();
  SetTitle("無題");
}

// NameNoFile runs before the load and no name is given after it, so even a configuration that
// loads well leaves the document untitled and the first save asks for a file.
BOOL COndrelDoc::OnNewDocument() {
  if (m_pMidiList) m_pMidiList->Reset();
  NameNoFile();
  SetModifiedFlag(false);
  if (!Engine.CfgFileName[0]) return true;
  PlayerPause pause;
  if (m_pBankTree) m_pBankTree->Fill();
  if (LoadConfiguration(Engine.CfgFileName) != 0)
    FailedLoadBox();
  else
    ConfigPath = Engine.CfgFileName;
  Refresh();
  return true;
}

// With a.cfg loaded, a failed open of b.cfg parses a.cfg again and names the document a.cfg. If
// a.cfg itself was the file that failed, it is not tried twice and the document names no file.
BOOL COndrelDoc::OnOpenDocument(const char* path) {
  PlayerPause pause;
  const std::string wanted = path ? path : "";
  const int result = LoadConfiguration(path);
  std::string named;
  if (result != 0) {
    FailedLoadBox();
    if (ConfigPath.empty()) ConfigPath = Engine.CfgFileName;
    if (ConfigPath != wanted && LoadConfiguration(ConfigPath.c_str()) == 0) named = ConfigPath;
  } else {
    named = wanted;
    ConfigPath = wanted;
  }
  if (named.empty())
    NameNoFile();
  else
    CDocument::SetPathName(named.c_str());
  SetModifiedFlag(false);
  // An empty string still counts as a value here: it tells SetPathName that the open ended with no
  // file, while an unset optional means no open is waiting.
  openedPath_ = named;
  Refresh();
  // After a failure the player stays stopped, even when the previous configuration came back.
  if (result == 0) pause.Restart();
  return true;
}

// The name left by OnOpenDocument replaces the caller's path once and is then used up; later calls
// take their own path.
void COndrelDoc::SetPathName(const char* path, BOOL addToMRU) {
  if (openedPath_) {
    const std::string named = std::move(*openedPath_);
    openedPath_.reset();
    if (named.empty()) return NameNoFile();
    return CDocument::SetPathName(named.c_str(), addToMRU);
  }
  CDocument::SetPathName(path, addToMRU);
}

// ---- saving -------------------------------------------------------------------------------------
void COndrelDoc::Serialize(CArchive& archive) {
  if (!archive.IsStoring()) return;
  const std::string text = BuildConfigurationText(Engine);
  archive.Write(text.data(), UINT(text.size()));
}

BOOL COndrelDoc::OnSaveDocument(const char* path) { return CDocument::OnSaveDocument(path); }

void COndrelDoc::OnFileOpen() {
  CExFileDialog dialog(true, "*.cfg", "*.cfg", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                       kConfigFilter, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  if (IsModified() && !SaveModified()) return;
  OnOpenDocument(dialog.GetPathName().c_str());
  // No framework call follows this open to use the name up. Left set, it would override the path
  // of the next SetPathName.
  openedPath_.reset();
}

void COndrelDoc::OnFileSave() {
  if (!GetPathName().empty()) {
    OnSaveDocument(GetPathName().c_str());
    return;
  }
  // The dialog's own replace question is not asked (a test hook answers for the dialog);
  // the document asks, so a chosen file is never replaced unasked.
  CExFileDialog dialog(false, "*.cfg", "*.cfg", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, kConfigFilter,
                       AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  const std::string target = dialog.GetPathName();
  if (Exists(target)) {
    const std::string question = target + " は既に存在します。\n置き換えますか?";
    if (MessageBox(MainWindow(), question.c_str(), "Ondrel", MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }
  // The name is taken over only after the file was written, and through the base class, which
  // passes by openedPath_.
  if (OnSaveDocument(target.c_str())) CDocument::SetPathName(target.c_str());
}

// An empty path makes OnFileSave show its dialog. If the path is still empty afterwards, the user
// cancelled or the write failed, and the old name returns without entering the recent files list.
void COndrelDoc::OnFileSaveAs() {
  const std::string remembered = GetPathName();
  ClearPathName();
  OnFileSave();
  if (GetPathName().empty() && !remembered.empty()) CDocument::SetPathName(remembered.c_str(), false);
}

void COndrelDoc::Refresh() {
  if (!m_pBankTree) return;
  m_pBankTree->Reselect();
  m_pBankTree->Fill();
}

// ---- commands -----------------------------------------------------------------------------------
LRESULT COndrelDoc::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return CDocument::HandleMessage(message, wParam, lParam);
  // A null ui means the command is to be carried out; otherwise only its state is asked for, and
  // nothing may be changed.
  CCmdUI* ui = CommandStateQuery(wParam, lParam);
  auto flip = [ui](auto& value) {
    if (ui)
      ui->SetCheck(value ? 1 : 0);
    else
      value = !value;
    return 1;
  };
  // The item is disabled while its dialog is visible. A hidden dialog goes through create() again
  // and is shown only if that succeeds.
  auto modeless = [ui](CDialog& dialog, auto create) {
    if (ui)
      ui->Enable(!dialog.GetSafeHwnd() || !dialog.IsWindowVisible());
    else if (create())
      dialog.ShowWindow(SW_SHOW);
    return 1;
  };
  COndrelApp* app = OndrelApp();
  // Takes the flip when there is no application object; the change is then dropped.
  int noSwitch = 0;
  switch (CommandId(wParam)) {
    case ID_FILE_OPEN:
      if (!ui) OnFileOpen();
      return 1;
    case ID_FILE_SAVE:
      if (ui)
        ui->Enable(IsModified());
      else
        OnFileSave();
      return 1;
    case ID_FILE_SAVE_AS:
      if (!ui) OnFileSaveAs();
      return 1;
    case ID_ADD_FILES:
      if (!ui) OnAddFiles();
      return 1;
    case ID_OPEN_PLAYLIST:
      if (!ui) OnOpenPlayList();
      return 1;
    case ID_SAVE_PLAYLIST:
      if (!ui) OnSavePlayList();
      return 1;
    case ID_PLAY_TIME:
      if (!ui) OnPlayTime();
      return 1;
    case ID_SAVE_WAVE:
      if (ui)
        ui->Enable(m_pMidiList && !m_pMidiList->GetSelectedPath(false).empty());
      else
        OnSaveWave();
      return 1;
    case ID_SETTINGS:
      if (!ui) OnSettings();
      return 1;
    case ID_MIDI_CHANNELS:
      if (!ui) OnMidiChannels();
      return 1;
    case ID_REVERB:
      return flip(Engine.Params.Reverb);
    case ID_CHORUS:
      return flip(Engine.Params.Chorus);
    case ID_REPEAT:
      return flip(app ? app->Repeat : noSwitch);
    case ID_RANDOM:
      return flip(app ? app->Random : noSwitch);
    case ID_INTRO:
      return flip(app ? app->Intro : noSwitch);
    case ID_CURRENT_TONE:
      return modeless(m_dlgCurrentTone, [this] { return m_dlgCurrentTone.CreateModeless(); });
    case ID_FILE_INFORMATION:
      return modeless(m_dlgFileInformation, [this] { return m_dlgFileInformation.CreateModeless(); });
    default:
      return CDocument::HandleMessage(message, wParam, lParam);
  }
}

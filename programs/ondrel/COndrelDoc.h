// Ondrel's one document: the engine's own instrument map. Opening parses a configuration
// into the engine's tone banks and drum sets; the views edit those banks in place; saving
// writes them back in the format the engine's reader reads. It owns the two modeless
// information dialogs and knows the three views, which store themselves here when their
// windows are created. User-interface thread only.
#pragma once
#include <optional>
#include <string>

#include "platform/ui/ui.h"
#include "programs/common/CDialogCurrentTone.h"
#include "programs/common/CDialogFileInformation.h"
#include "programs/common/wave_export.h"

class CTreeListView;
class CTreeBankView;
class CFileListView;

class COndrelDoc : public CDocument {
  DECLARE_DYNCREATE(COndrelDoc)

 public:
  enum : UINT {
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_SETTINGS = 104,
    ID_MIDI_CHANNELS = 32782,
    ID_ADD_FILES = 32771,
    ID_OPEN_PLAYLIST = 32794,
    ID_SAVE_PLAYLIST = 32795,
    ID_PLAY_TIME = 32799,
    ID_SAVE_WAVE = 32803,
    ID_REVERB = 40007,
    ID_CHORUS = 40008,
    ID_REPEAT = 32800,
    ID_RANDOM = 32801,
    ID_INTRO = 32802,
    ID_CURRENT_TONE = 40012,
    ID_FILE_INFORMATION = 40010,
  };

  // Frees the configuration and parses path as the engine does at start-up: 0 loaded, -1
  // not opened or nested too deep, -2 a syntax error (the parser has told which).
  int LoadConfiguration(const char* path);
  // Names no file; with a configuration file set in the engine, loads it.
  BOOL OnNewDocument() override;
  // Loads path; after a failure the previous configuration is loaded again. A document
  // whose banks hold a failed parse names no file, so no save writes it over a good one.
  BOOL OnOpenDocument(const char* path) override;
  // Writes the banks through the framework's save (a temporary file that replaces the old
  // one only when complete; failures are told and keep the modified flag).
  BOOL OnSaveDocument(const char* path) override;
  void Serialize(CArchive& archive) override;
  // The framework names the file it asked to open after the open returned; the open itself
  // decided which file the document holds.
  void SetPathName(const char* path, BOOL addToMRU = true) override;

  void OnFileOpen();
  void OnFileSave();
  void OnFileSaveAs();
  // The MIDI file list's commands (ondrel_file_commands.cpp).
  void OnAddFiles();
  void OnOpenPlayList();
  void OnSavePlayList();
  // The play range for all songs (CDialogPlayTime.cpp) and one song's WAVE file
  // (CSaveWaveFileDialog.cpp).
  void OnPlayTime();
  void OnSaveWave();
  // The settings sheet, applied on OK; a changed configuration file or instrument folder
  // reloads the banks (after the save question).
  void OnSettings();
  // The mute and drum channels.
  void OnMidiChannels();
  // The tone list shows the banks again and the bank tree is rebuilt.
  void Refresh();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  CDialogCurrentTone m_dlgCurrentTone;
  CDialogFileInformation m_dlgFileInformation;
  std::string ConfigPath;  // the configuration last loaded without error
  CTreeListView* m_pMidiList = nullptr;
  CTreeBankView* m_pBankTree = nullptr;
  CFileListView* m_pToneList = nullptr;
  WaveExportReport m_lastWaveExport;  // how the last save as WAVE ended

 private:
  void NameNoFile();
  void FailedLoadBox();
  std::optional<std::string> openedPath_;
};

// The command document embedded in the main frame: the frame offers it every command first.
// It owns the settings sheet, the MIDI channel dialog, the sound test, the effect and
// play-mode switches, the two information dialogs and the play-list files. User-interface
// thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"
#include "programs/common/CDialogCurrentTone.h"
#include "programs/common/CDialogFileInformation.h"

class CMainFrame;

class CCorvaneDoc : public CCmdTarget {
 public:
  explicit CCorvaneDoc(CMainFrame* frame) : frame_(frame) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  void OnSettings();
  void OnMidiChannel();
  void OnSoundTest();
  void OnOpenPlayList();
  void OnSavePlayList();
  // Writes the list through a temporary file that replaces the old one only when complete;
  // false (with a message naming the file) when it cannot be written.
  static bool SavePlayList(const std::string& path);

  // The two modeless dialogs' placement in [Dialog Size]: restored when the frame is first
  // activated, saved when it closes.
  void RestoreDialogPlacements();
  void SaveDialogPlacements();

  CDialogCurrentTone m_dlgCurrentTone;
  CDialogFileInformation m_dlgFileInformation;

 private:
  CMainFrame* frame_;
};

// The studio's save-as-WAVE dialog: the resizable save dialog with a play range of its own
// (start and end trackbars), a position trackbar and a preview of the selected song. Once a
// file is chosen the song is rendered into it between the dialog's start and end, with the
// progress window; the play range of the play-time dialog is back when the dialog ends.
// User-interface thread.
#pragma once
#include <string>

#include "programs/common/CExFileDialog.h"
#include "programs/common/wave_export.h"

class CSaveWaveFileDialog : public CExFileDialog {
 public:
  enum : UINT {
    IDD = 20640,
    IDC_START = 1023,
    IDC_END = 1024,
    IDC_START_LABEL = 1025,
    IDC_END_LABEL = 1026,
    IDC_POSITION = 1027,
    IDC_PREVIEW_PLAY = 1028,
    IDC_PREVIEW_STOP = 1029,
    IDC_POSITION_LABEL = 1030,
    kPositionTimer = 1000,
  };
  CSaveWaveFileDialog(const char* fileName, CWnd* parent, std::string midiPath);
  ~CSaveWaveFileDialog() override;
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  void OnPreviewPlay();
  void OnPreviewStop();
  void OnHScroll(CWnd* trackbar);
  void OnTimer();
  static uint32_t PreviewThreadProc(void* dialog);

  // The initial file name for a song: its name with ".wav" in place of its extension.
  static std::string WaveNameFor(const std::string& songPath);
  static std::string Clock(int seconds);  // "%02d:%02d"

  std::string m_midiPath;
  WaveExportReport m_report;  // how the last render ended

 private:
  CSliderCtrl* Trackbar(UINT id) const;
  ThreadHandle preview_ = nullptr;
  bool timer_ = false;
  int remembered_ = -1;
  int length_ = 0;
};

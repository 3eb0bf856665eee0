// The loop position dialog: the selected sample's loop start and end to a sixteenth of a
// value, stepped, moved as a whole, taken from the wave view's selection, reset, auditioned,
// and found by three searches for a seamless loop. Every change is written into the sample
// record at once; the caller keeps or restores the record's bytes after the dialog ends.
// User-interface thread; the search runs on a worker while the dialog waits for it (Esc
// cancels it and leaves the loop as it was).
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "platform/ui/ui.h"
#include "programs/kestrim/CPlayDialogBase.h"
#include "programs/kestrim/document_windows.h"
#include "programs/kestrim/loop_point_search.h"

class CLoopPositionDialog : public CPlacedDialog {
 public:
  enum : UINT {
    IDD = 142,
    IDC_LOOP_START = 1017,
    IDC_START_SPIN = 1055,
    IDC_START_FRACTION = 1052,
    IDC_LOOP_END = 1018,
    IDC_END_SPIN = 1056,
    IDC_END_FRACTION = 1054,
    IDC_MOVE = 1073,
    IDC_LOOP_SIZE = 1071,
    IDC_PITCH_PERIOD = 1075,
    IDC_LOOP_RATIO = 1076,
    IDC_DATA_SIZE = 1072,
    IDC_JUNCTION = 1074,
    IDC_SEARCH_BEFORE = 1083,
    IDC_SEARCH_START = 1084,
    IDC_SEARCH_REFINE = 1085,
    IDC_FROM_SELECTION = 1094,
    IDC_AUDITION = 1082,
    IDC_RESET = 3,
  };

  // The record (with `bytesInImage` bytes of the image from it on) is the one the dialog
  // edits; the view shows it and gives the selection.
  CLoopPositionDialog(uint8_t* record, uint64_t bytesInImage, PatchWaveView* view, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Filled by the caller before the dialog opens (positions in bytes).
  double m_end = 0;
  int m_endFraction = 0;
  double m_start = 0;
  int m_startFraction = 0;
  std::string m_dataSizeText, m_loopSizeText, m_junctionText, m_pitchPeriodText, m_loopRatioText;
  // Sounds the patch as it is now (the caller's audition); none: the button does nothing.
  std::function<void()> m_audition;
  // True while a search runs (tests wait for its end).
  bool Searching() const { return searching_; }

 private:
  void KeepValid(bool startChanged);
  void ComputeTexts();
  void WriteLoop();
  // Keep valid, write back, write the loop: what every change ends with.
  void Commit(bool startChanged);
  void OnTyped(UINT id);
  void OnFraction(UINT id);
  void OnSpin(UINT id, int delta);
  void OnReset();
  void OnFromSelection();
  void OnSearch(LoopSearchKind kind);
  double DataBytes() const;
  static int FractionOf(double position, int c);

  uint8_t* record_;
  uint64_t bytesInImage_;
  PatchWaveView* view_;
  int c_ = 1;
  double openingStart_ = 0, openingEnd_ = 0;
  bool showing_ = false;  // the dialog writes its controls: their change notices are its own
  bool searching_ = false;
  std::atomic<bool>* cancelSearch_ = nullptr;  // the running search's stop flag
};

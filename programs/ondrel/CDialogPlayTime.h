// The play-time dialog: the play range's start and end as minutes, seconds and a total of
// seconds each, kept consistent as any of the six is typed or spun. A range whose start is
// not before its (non-zero) end is refused. User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"

class CDialogPlayTime : public CDialog {
 public:
  enum : UINT {
    IDD = 135,
    IDC_START_MINUTE = 1018,
    IDC_START_SECOND = 1019,
    IDC_END_MINUTE = 1020,
    IDC_END_SECOND = 1021,
    IDC_START_TOTAL = 1022,
    IDC_END_TOTAL = 1023,
    IDC_START_MINUTE_SPIN = 1031,
    IDC_START_SECOND_SPIN = 1032,
    IDC_START_TOTAL_SPIN = 1033,
    IDC_END_MINUTE_SPIN = 1034,
    IDC_END_SECOND_SPIN = 1035,
    IDC_END_TOTAL_SPIN = 1036,
  };
  static constexpr int kMaxMinute = 99, kMaxSecond = 59, kMaxTotal = 5999;

  explicit CDialogPlayTime(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The edit's number limited to 0..maximum; true when its text had to be rewritten.
  bool ClampEdit(UINT edit, int maximum);
  void OnChangeStartMinute() { OnChangePart(IDC_START_MINUTE, kMaxMinute, true); }
  void OnChangeStartSecond() { OnChangePart(IDC_START_SECOND, kMaxSecond, true); }
  void OnChangeStartTotal() { OnChangeTotal(IDC_START_TOTAL, true); }
  void OnChangeEndMinute() { OnChangePart(IDC_END_MINUTE, kMaxMinute, false); }
  void OnChangeEndSecond() { OnChangePart(IDC_END_SECOND, kMaxSecond, false); }
  void OnChangeEndTotal() { OnChangeTotal(IDC_END_TOTAL, false); }

  int m_startMinute = 0, m_startSecond = 0, m_startTotal = 0;
  int m_endMinute = 0, m_endSecond = 0, m_endTotal = 0;

 private:
  void OnChangePart(UINT edit, int maximum, bool start);
  void OnChangeTotal(UINT edit, bool start);
  void OnSpin(UINT spin, int delta);
  void Write();
  int Read(UINT edit) const;
  bool writing_ = false;
};

// Whether a play range may be used: an end of 0 plays to the song's end; any other end must
// come after the start. Refused ranges are told in a box owned by parent.
bool AcceptPlayRange(CWnd* parent, int startSecond, int endSecond);

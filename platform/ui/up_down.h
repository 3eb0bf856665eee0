// platform/ui up-down control: the two arrow buttons of a template item of class
// "msctls_updown32", one above the other or with UDS_HORZ side by side. Each click asks the parent first
// (UDN_DELTAPOS with the change) and moves the position when the parent lets it. User-interface thread only.
#pragma once
#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"

constexpr UINT UDN_FIRST = 0u - 721u;
constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;
constexpr DWORD UDS_HORZ = 0x40;

struct NMUPDOWN {
  NMHDR hdr;
  int iPos = 0;
  int iDelta = 0;
};

class CSpinButtonCtrl : public CWnd {
 public:
  // The default range runs from 100 down to 0, so the up arrow lowers the position by one.
  void SetRange32(int lower, int upper);
  void GetRange32(int& lower, int& upper) const;
  int SetPos32(int pos);
  int GetPos32() const { return pos_; }
  // What a click on an arrow does (up: toward the upper end of the range).
  void Click(bool up);

 private:
  int lower_ = 100, upper_ = 0, pos_ = 0;
};

// The open dialog of the player, with a pane that lists the play list: it yields the chosen
// files, or the pane's list with the row chosen to play and whether its play command closed it.
#pragma once
#include "engine/runtime/runtime.h"
#include "platform/ui/ui.h"

class CSelectFileDialog : public CFileDialog {
 public:
  CSelectFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags,
                    const char* filter, CWnd* parent, UINT templateId)
      : CFileDialog(open, defaultExtension, fileName, flags, filter, parent), templateId_(templateId) {}
  ~CSelectFileDialog() override { m_paneList.Clear(); }

  StringList m_paneList;  // starts as a copy of the play list
  int m_playRow = -1;     // the pane row chosen to play, -1 none
  bool m_closedByPlay = false;

 private:
  UINT templateId_;
};

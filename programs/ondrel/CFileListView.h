// The tone list: the 128 entries of the bank selected in the bank tree, or the entries a
// song needs. From a row the tone dialog edits an entry, and the commit writes the edit
// straight into the engine's banks. User-interface thread only.
#pragma once
#include <string>

#include "engine/core/synth_engine.h"
#include "platform/ui/list_view.h"

class COndrelDoc;

class CFileListView : public CListView {
  DECLARE_DYNCREATE(CFileListView)

 public:
  enum : UINT { ID_PROPERTIES = 32785, ID_AUDITION = 32796, IDR_TONE_MENU = 108 };
  // The longest patch name a row's dialog takes.
  static constexpr size_t kMaxPatchName = 256;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Titles of columns 1 and 2 for tone banks (0) or drum sets (1).
  void SetKindHeaders(int kind);
  // Appends the 128 rows of a bank; a missing bank shows bank 0's entries, undefined.
  void ShowBank(int kind, int number);
  // Appends a row for each entry marked as needed in the song's bank copies.
  void ShowSongInstruments(BankEntry* const* toneCopies, BankEntry* const* drumCopies);
  // The tone edit commit of the selected row.
  void OnProperties();
  void OnAudition();

 private:
  int OnCreate(LPARAM lParam);
  void ContextMenu(CPoint point);
  void AppendRow(int kind, int bank, int program, const BankEntry* own, const BankEntry& plays);
  COndrelDoc* Document();
};

// The tone dialogs: the property dialog of one entry (volume and patch file), the selection
// of another entry's patch by bank and program, and the audition of an entry on the piano
// keyboard through the real-time mode. Modal; user-interface thread only.
#pragma once
#include <string>

#include "engine/core/synth_engine.h"
#include "platform/ui/key_input.h"
#include "platform/ui/ui.h"
#include "programs/common/CPianoKeyboard.h"

// The General MIDI names shown for bank 0 and drum set 0 (drum notes 27-87 only).
extern const char* const ProgramNameTable[128];
extern const char* const DrumNoteNameTable[128];

class CDialogToneInformation : public CDialog {
 public:
  static constexpr UINT IDD = 131;
  enum : UINT {
    IDC_VOLUME = 104,
    IDC_BROWSE = 105,
    IDC_SELECT_TONE = 106,
    IDC_AUDITION = 107,
    IDC_BANK_TEXT = 1004,
    IDC_PROGRAM_TEXT = 1006,
    IDC_VOLUME_SPIN = 1007,
    IDC_FILE_NAME = 1009,
    IDC_FIRST_LABEL = 1011,
    IDC_SECOND_LABEL = 1012,
    IDC_TONE_GROUP = 1015,
  };
  explicit CDialogToneInformation(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnVolumeSpin(int delta);
  void OnBrowse();
  void OnSelectTone();
  void OnAudition();

  std::string m_fileName, m_volume, m_bankText, m_programText, m_firstLabel, m_secondLabel, m_kind;
};

class CDialogToneSelect : public CDialog {
 public:
  static constexpr UINT IDD = 134;
  enum : UINT {
    IDC_BANK = 1003,
    IDC_PROGRAM = 1004,
    IDC_FIRST_LABEL = 1011,
    IDC_SECOND_LABEL = 1012,
    IDC_FILE_NAME = 1013,
    IDC_STANDARD_NAME = 1014,
    IDC_AUDITION = 107,
  };
  explicit CDialogToneSelect(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Refresh();
  void OnAudition();

  std::string m_fileName, m_firstLabel, m_secondLabel, m_standardName, m_kind;
  int m_bank = 0, m_program = 0;
};

class CDialogAudition : public CDialog, public CMessageFilter {
 public:
  static constexpr UINT IDD = 144;
  enum : UINT { IDC_KEYBOARD_FRAME = 1084, IDC_OCTAVE = 1085 };
  explicit CDialogAudition(CWnd* parent = nullptr);
  ~CDialogAudition() override;
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CPianoKeyboard m_keyboard;
  bool m_drum = false;
  int m_bank = 0, m_program = 0;

 private:
  void Finish();
  ChannelMask savedDrumMask_ = 0;
  bool realtimeRunning_ = false;
  BankEntry* marked_ = nullptr;
};

// Sounds one entry with the audition dialog, the player stopped around it. With `entry`
// the entry is set to it for the duration (its bank created and removed again when
// missing); with null, an entry without a patch name borrows bank 0's whole entry.
void AuditionEntry(CWnd* parent, bool drum, int bank, int program, const BankEntry* entry);

// The sound test: an on-screen keyboard that sounds a chosen tone bank and program, and a
// button that sounds one drum note of a chosen drum set, over the engine's real-time mode,
// which runs while the dialog is open. Modal, user-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"
#include "programs/common/CPianoKeyboard.h"

VELMO_ENGINE_BEGIN

class CDialogSoundTest : public CDialog, public CMessageFilter {
 public:
  explicit CDialogSoundTest(CWnd* parent = nullptr);
  ~CDialogSoundTest() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override;
  void OnCancel() override;

  // A number of a text: leading decimal digits, 0 without any, at most 127.
  static int ValueOf(const std::string& text);

  std::string m_toneBank, m_tone, m_drumBank, m_drum;
  CPianoKeyboard m_keyboard;
  int m_realtimeStarted = 0;

 private:
  void OnToneChange();
  void OnDrumPlay();
  void Close(int result);
};

VELMO_ENGINE_END

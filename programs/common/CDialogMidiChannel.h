// The MIDI channel dialog: mute and drum flags of all 64 channels (flag i is channel
// i % 16 + 1 of port i / 16), with per-row clear and set buttons and the defaults (no channel
// muted, channel 10 of every port a drum channel). Modal; the caller sets and reads the flags.
// User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class CDialogMidiChannel : public CDialog {
 public:
  static constexpr UINT IDD = 305;
  static constexpr UINT IDC_DEFAULTS = 3;
  static constexpr int kChannels = 64;
  explicit CDialogMidiChannel(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The check boxes of the flags.
  static UINT MuteId(int channel) { return UINT(117 + channel); }
  static UINT DrumId(int channel) { return UINT(channel < 16 ? 101 + channel : 165 + channel); }

  int m_mute[kChannels] = {};
  int m_drum[kChannels] = {};
};

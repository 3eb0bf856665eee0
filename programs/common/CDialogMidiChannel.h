// The MIDI channel dialog: mute and drum flags of every channel of the build (64 on four
// ports, 32 on two; flag i is channel i % 16 + 1 of port i / 16), a row of 16 per port with
// its clear and set buttons, and the defaults (no channel muted, channel 10 of every port a
// drum channel). Modal; the caller sets and reads the flags. User-interface thread.
#pragma once
#include "engine/core/build_traits.h"
#include "platform/ui/ui.h"

class CDialogMidiChannel : public CDialog {
 public:
  static constexpr UINT IDD = 305;
  static constexpr UINT IDC_DEFAULTS = 3;
  static constexpr int kPorts = ::kPorts;
  static constexpr int kChannels = ::kChannels;
  explicit CDialogMidiChannel(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The check boxes of the flags.
  static UINT MuteId(int channel) { return UINT(117 + channel); }
  static UINT DrumId(int channel) { return UINT(channel < 16 ? 101 + channel : 165 + channel); }

  int m_mute[kChannels] = {};
  int m_drum[kChannels] = {};
};

// The on-screen piano keyboard: plays the engine live through the real-time queue, from the
// mouse (held and dragged across keys) and from two rows of the PC keyboard polled every
// 50 ms. Its owner dialog sets the channel, bank, program and transpose at any time and
// offers it every message first (PreTranslateMessage). User-interface thread.
#pragma once
#include <bitset>

#include "engine/core/build_traits.h"
#include "platform/ui/ui.h"

VELMO_ENGINE_BEGIN

// A PC key and the note it plays (before transposing).
struct PcKeyNote {
  UINT key;  // virtual key, 0 ends the table
  int note;
};
// The 34 keys of the lower and upper letter rows, ended by a zero key.
extern const PcKeyNote PcKeyTable[35];

// The parent hears of every button press: wParam the notify id, lParam the control.
constexpr UINT WM_PIANO_KEY_PRESS = WM_USER + 1;

class CPianoKeyboard : public CWnd {
 public:
  static constexpr UINT kPollTimer = 1000;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Creates the keyboard as a visible child (id 0) of the dialog over its frame control,
  // one pixel inside it; false without that control.
  BOOL CreateInFrame(CWnd* dialog, UINT frameId);
  // 1 when the note lies on the keyboard (its key is drawn pressed), else 0.
  int NoteOn(int note);
  int NoteOff(int note);
  int SetKeyPressed(int note, int on);
  // The key index under a client point, -1 outside the client area.
  int NoteFromPoint(CPoint point) const;
  // 0 for an index off the keyboard.
  int GetKeyRect(int key, CRect* rect) const;
  void PollPcKeyboard();
  // Shows the key pressed, sounds the note for one second through the test note and clears
  // the key: the calling (user-interface) thread is blocked for that second.
  void PlayOneNote(int note);
  // 1 when it took the message: a character of a table key, which then reaches only its target.
  BOOL PreTranslateMessage(MSG* msg);
  void OnPaint();

  int KeyCount() const { return 12 * whiteKeys / 7; }
  int LowestNote() const { return BaseNote(whiteKeys) + transpose; }
  static int BaseNote(int whiteKeyCount) { return ((12 - 12 * whiteKeyCount) / 7 + 120) / 2; }
  bool IsKeyShownPressed(int key) const { return key >= 0 && key < 128 && pressed[size_t(key)]; }

  int notifyId = 0;
  int whiteKeys = 15;
  int dragging = 0;
  int mouseNote = -1;
  int polling = 1;
  int channel = 0;
  int bank = 0;
  int program = 0;
  int transpose = 0;
  std::bitset<128> pressed;  // bit k: the key k semitones above the lowest note

 private:
  void ReleaseMouseNote();
  int EventKey(int note) const;
  bool OnDrumChannel() const;
};

// The previous key states the PC-keyboard polls compare with: one set for the process,
// shared by every keyboard (bit 7 - v % 8 of byte v / 8 for key v).
extern BYTE PcKeyPreviousStates[32];

VELMO_ENGINE_END

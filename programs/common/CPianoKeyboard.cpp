/*
 * Draws a piano keyboard and turns mouse presses and computer keys into engine notes. Both inputs
 * end in NoteOn and NoteOff, which queue a real-time event and mark the key in pressed for the
 * next paint. The mouse holds one note at a time in mouseNote, while computer keys are polled by a
 * timer and compared with their previous states. Drawing and hit testing use key indices from 0;
 * LowestNote() is added or subtracted where these meet note numbers.
 */
#include "programs/common/CPianoKeyboard.h"

#include "engine/core/synth_engine.h"
#include "engine/play/realtime.h"

VELMO_ENGINE_BEGIN

const PcKeyNote PcKeyTable[35] = {
    {'A', 44}, {'Z', 45},           {'S', 46},      {'X', 47}, {'C', 48}, {'F', 49}, {'V', 50},
    {'G', 51}, {'B', 52},           {'N', 53},      {'J', 54}, {'M', 55}, {'K', 56}, {VK_OEM_COMMA, 57},
    {'L', 58}, {VK_OEM_PERIOD, 59}, {VK_OEM_2, 60}, {'1', 56}, {'Q', 57}, {'2', 58}, {'W', 59},
    {'E', 60}, {'4', 61},           {'R', 62},      {'5', 63}, {'T', 64}, {'Y', 65}, {'7', 66},
    {'U', 67}, {'8', 68},           {'I', 69},      {'9', 70}, {'O', 71}, {'P', 72}, {0, 0}};

// One bit per virtual key, highest bit first: 'A' is 65, so byte 8, mask 0x40. All keyboards share
// this array.
BYTE PcKeyPreviousStates[32];

namespace {

// A COLORREF keeps red in its low byte, so kPressed is red.
constexpr COLORREF kPressed = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000, kLight = 0xC0C0C0,
                   kShadow = 0x808080;

bool IsBlack(int key) {
  switch (key % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

// Swapping the light and shadow edges makes a pressed key look sunken.
void DrawKey(CDC& dc, const CRect& r, COLORREF body, bool down) {
  dc.FillSolidRect(r, body);
  dc.FillSolidRect(r.left, r.top, 1, r.Height(), down ? kLight : kShadow);
  dc.FillSolidRect(r.right - 1, r.top, 1, r.Height(), down ? kShadow : kLight);
  dc.FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, down ? kShadow : kLight);
}

}  // namespace

BOOL CPianoKeyboard::CreateInFrame(CWnd* dialog, UINT frameId) {
  CWnd* frame = dialog ? dialog->GetDlgItem(frameId) : nullptr;
  if (!frame) return false;
  CRect r;
  frame->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  // Shrinks by one pixel on each side so that the frame's border stays visible.
  r = CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  return CreateEx(0, "PianoKeyboard", nullptr, WS_CHILD | WS_VISIBLE, r, dialog, 0);
}

bool CPianoKeyboard::OnDrumChannel() const { return (DrumChannelMask & ChannelBit(channel)) != 0; }

// A drum channel plays its fixed note whatever key was pressed.
int CPianoKeyboard::EventKey(int note) const { return OnDrumChannel() ? program : note; }

// Sets the channel's bank and program before queueing the note that is to use them. On a drum
// channel, bank selects the drum set and program the note: with program 38, pressing key 60 sounds
// 38 but lights 60. The key is lit even when no event is queued.
int CPianoKeyboard::NoteOn(int note) {
  const int key = EventKey(note);
  if (channel >= 0 && channel < kChannels) {
    ChannelState& ch = Engine.State.Channels[channel];
    if (OnDrumChannel()) {
      ch.Bank = 0;
      ch.Program = bank;
    } else {
      ch.Bank = bank;
      ch.Program = program;
    }
    // A transposed key can leave the MIDI range; such a note has nothing to sound.
    if (IsRealtimeRendering() && key >= 0 && key < 128)
      QueueRealtimeEvent(&Engine, {0, PlayEventType::NoteOn, uint8_t(channel), uint8_t(key), 127});
  }
  return SetKeyPressed(note, 1);
}

void CPianoKeyboard::PlayOneNote(int note) {
  SetKeyPressed(note, 1);
  // SetKeyPressed only invalidates the key, so without an immediate update the press could be
  // released again before it was ever drawn.
  if (GetSafeHwnd()) UpdateWindow();
  // The values a note-on gives the channel: on a drum channel the drum set and its fixed note.
  if (OnDrumChannel())
    PlayTestNote(channel, 0, bank, program);
  else
    PlayTestNote(channel, bank, program, note);
  SetKeyPressed(note, 0);
  if (GetSafeHwnd()) UpdateWindow();
}

// Works out the event key afresh, so it matches the note-on only while the channel and, on a drum
// channel, the program are unchanged.
int CPianoKeyboard::NoteOff(int note) {
  const int key = EventKey(note);
  if (channel >= 0 && channel < kChannels && IsRealtimeRendering() && key >= 0 && key < 128)
    QueueRealtimeEvent(&Engine, {0, PlayEventType::NoteOff, uint8_t(channel), uint8_t(key), 0});
  return SetKeyPressed(note, 0);
}

int CPianoKeyboard::SetKeyPressed(int note, int on) {
  const int key = note - LowestNote();
  // Notes outside the displayed range still sound; they just have no key to light, and 0 reports
  // that.
  if (key < 0 || key >= KeyCount() || key >= 128) return 0;
  pressed[size_t(key)] = on != 0;
  CRect r;
  if (GetSafeHwnd() && GetKeyRect(key, &r)) InvalidateRect(&r, false);
  return 1;
}

// Returns a key index, not a note, or -1 outside the keys. Black keys are tested first because
// they overlap the white ones.
int CPianoKeyboard::NoteFromPoint(CPoint p) const {
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height(), N = whiteKeys;
  if (!client.PtInRect(p) || N <= 0 || W <= 0) return -1;
  // A black key begins five eighths of a white key's width into its left neighbour. With W = 140
  // and N = 7 that is 12, so the first black key spans x 12 to 28.
  const int inset = (5 * W / N) / 8;
  if (p.y <= H * 6 / 10 && p.x >= inset) {
    int c = (p.x - inset) * N / W;
    if (p.x - c * W / N - inset <= 2 * W / N - 2 * inset) {
      if (c + 1 == N) --c;
      // Positions 0, 1, 3, 4 and 5 of an octave have a black key to their right; the others fall
      // through to the white keys.
      const int d = c % 7;
      if (d < 2) return 2 * (d + 6 * (c / 7)) + 1;
      if (d >= 3 && d <= 5) return 2 * (d + 6 * (c / 7));
    }
  }
  const int a = N * p.x / W;
  // White keys are two semitones apart except after the third of each octave, hence the 1 taken
  // off: white key 10 gives 2 * (3 + 6) - 1 = 17.
  const int key = 2 * (a % 7 + 6 * (a / 7));
  return a % 7 > 2 ? key - 1 : key;
}

int CPianoKeyboard::GetKeyRect(int key, CRect* rect) const {
  if (key < 0 || key >= KeyCount()) return 0;
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height(), N = whiteKeys;
  // Gives the white key's position, or for a black key that of its left neighbour: key 6 gives 43
  // / 12 = 3 and key 7 gives 50 / 12 = 4.
  const int c = (7 * key + 1) / 12;
  const int inset = 5 * W / N / 8;
  if (IsBlack(key))
    *rect = CRect(c * W / N + inset, 0, W * (c + 2) / N - inset, H * 6 / 10);
  else
    *rect = CRect(W * c / N, 0, W * (c + 1) / N, H);
  return 1;
}

void CPianoKeyboard::OnPaint() {
  // Constructed before the early return, so the invalid area is validated even when there are no
  // keys to draw.
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height(), N = whiteKeys;
  if (N <= 0) return;
  auto shown = [this](int key) { return key >= 0 && key < 128 && pressed[size_t(key)]; };
  for (int i = 0; i < N; ++i) {
    const int o = i / 7, d = i % 7;
    const int key = d <= 2 ? 12 * o + 2 * d : 12 * o + 2 * d - 1;
    const bool down = shown(key);
    DrawKey(dc, CRect(i * W / N, 0, (i + 1) * W / N, H), down ? kPressed : kWhite, down);
  }
  const int inset = (5 * W / N) / 8;
  // Black keys are drawn after all white ones because they lie on top of them.
  for (int i = 0; i + 1 < N; ++i) {
    const int d = i % 7;
    if (d == 2 || d == 6) continue;
    const int key = d < 2 ? 12 * (i / 7) + 2 * d + 1 : 12 * (i / 7) + 2 * d;
    const bool down = shown(key);
    DrawKey(dc, CRect(i * W / N + inset, 0, (i + 2) * W / N - inset, H * 6 / 10), down ? kPressed : kBlack,
            down);
  }
}

void CPianoKeyboard::PollPcKeyboard() {
  BYTE state[256];
  if (!GetKeyboardState(state)) return;
  for (const PcKeyNote* k = PcKeyTable; k->key; ++k) {
    const UINT v = k->key;
    const BYTE bit = BYTE(0x80 >> (v % 8));
    const bool down = (state[v] & 0x80) != 0;
    const bool was = (PcKeyPreviousStates[v / 8] & bit) != 0;
    // Only a change of state sends a note, so a held key does not retrigger at each poll.
    if (down == was) continue;
    if (down)
      NoteOn(k->note + transpose);
    else
      NoteOff(k->note + transpose);
    PcKeyPreviousStates[v / 8] ^= bit;
  }
}

// Consumes the characters of keys that play notes, so they are not also typed into a control. The
// notes themselves come from polling. The low byte of VkKeyScan leaves out the shift state, so 'a'
// and 'A' both match.
BOOL CPianoKeyboard::PreTranslateMessage(MSG* msg) {
  if (!msg || msg->message != WM_CHAR || msg->wParam > 0x7F) return false;
  const short scan = VkKeyScan(char(msg->wParam));
  if (scan == -1) return false;
  const UINT vk = UINT(scan & 0xFF);
  for (const PcKeyNote* k = PcKeyTable; k->key; ++k)
    if (k->key == vk) return true;
  return false;
}

// Also handles a drag that ended off the keys, where mouseNote is already -1 and nothing is
// sounding.
void CPianoKeyboard::ReleaseMouseNote() {
  dragging = 0;
  if (mouseNote == -1) return;
  NoteOff(mouseNote);
  mouseNote = -1;
  UpdateWindow();
}

LRESULT CPianoKeyboard::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const LRESULT r = CWnd::HandleMessage(message, wParam, lParam);
      if (r == -1) return -1;
      SetTimer(kPollTimer, 50);
      return r;
    }
    case WM_DESTROY: {
      const LRESULT r = CWnd::HandleMessage(message, wParam, lParam);
      KillTimer(kPollTimer);
      return r;
    }
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole control
    case WM_TIMER:
      if (wParam == kPollTimer && polling) PollPcKeyboard();
      break;
    case WM_LBUTTONDOWN: {
      // SendMessage returns only after the parent has handled it, so settings the parent changes
      // in response apply to the note started below.
      if (CWnd* parent = GetParent())
        parent->SendMessage(WM_PIANO_KEY_PRESS, WPARAM(notifyId), reinterpret_cast<LPARAM>(this));
      const int key = NoteFromPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      mouseNote = key == -1 ? -1 : key + LowestNote();
      if (mouseNote != -1) NoteOn(mouseNote);
      SetFocus();
      dragging = 1;
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!dragging) break;
      int n = NoteFromPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      if (n != -1) n += LowestNote();
      // Moving within one key must not restart its note. Off the keys n is -1, which ends the note
      // but keeps the drag, so coming back plays again.
      if (n == mouseNote) return 0;
      if (mouseNote != -1) NoteOff(mouseNote);
      mouseNote = n;
      if (n != -1) NoteOn(n);
      UpdateWindow();
      return 0;
    }
    case WM_LBUTTONUP:
      if (!dragging) break;
      ReleaseMouseNote();
      return 0;
    case WM_KILLFOCUS:
      // Losing the keyboard ends the press: the release may never reach this control.
      if (dragging) ReleaseMouseNote();
      break;
    default:
      break;
  }
  return CWnd::HandleMessage(message, wParam, lParam);
}

VELMO_ENGINE_END

// Quillon's modal dialogs over one small dialog-object scheme: open, version, MIDI
// channels, the sound test with its PC-keyboard piano on the real-time mode, the current
// tones and the file information.
#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "engine/play/realtime.h"
#include "platform/base/base.h"
#include "programs/quillon/quillon.h"
#include "programs/quillon/resources/quillon_ids.h"

namespace quillon {

namespace {

// Hands the object to the dialog procedure at its first message.
DialogObject* pendingObject = nullptr;

constexpr const char* kVersionText = "Sonvel Version 3.1 (011)";
constexpr const char* kOpenFilter = "MIDI ファイル (*.mid)|*.mid|すべてのファイル (*.*)|*.*||";
// The dialog's result buffer and the text built by OpenAllNames share this limit, so the names
// filled in for all files fit what the dialog can hand back.
constexpr size_t kOpenBufferBytes = 16536;

// `key` is the code asked of the key-state reader, and `offset` is added to the base key to give
// the note.
struct PianoKey {
  UINT key;
  int offset;
};
// The two rows overlap: offsets 56 to 60 lie on two keys each, so 'K' and '1' both give 56. Each
// code must stay below 256, since it also indexes keyDown.
constexpr PianoKey kPianoKeys[] = {
    {'A', 44}, {'Z', 45}, {'S', 46}, {'X', 47}, {'C', 48},  {'F', 49}, {'V', 50},  {'G', 51},  {'B', 52},
    {'N', 53}, {'J', 54}, {'M', 55}, {'K', 56}, {0xBC, 57}, {'L', 58}, {0xBE, 59}, {0xBF, 60}, {'1', 56},
    {'Q', 57}, {'2', 58}, {'W', 59}, {'E', 60}, {'4', 61},  {'R', 62}, {'5', 63},  {'T', 64},  {'Y', 65},
    {'7', 66}, {'U', 67}, {'8', 68}, {'I', 69}, {'9', 70},  {'O', 71}, {'P', 72},
};
// The state of each key at the last PlayKeyboard call, indexed by key code. Comparing with it
// turns the polled state into single note-on and note-off events.
bool keyDown[256] = {};

// The framework's key-state table: it sees every key of the application, wherever the
// focus is in the dialog (a combo box's field takes the keys before the dialog would).
bool FrameworkKeyState(UINT key) {
  // The range test comes first and keeps the index inside the table. The high bit of an entry
  // means the key is down; if the table cannot be read, the key counts as up.
  BYTE state[256];
  return key < 256 && GetKeyboardState(state) && (state[key] & 0x80) != 0;
}
// PlayKeyboard calls this without a null test; SetKeyStateReader keeps it set by putting this
// default back when given null.
KeyStateReader keyState = &FrameworkKeyState;

// The values are cut to one byte each, so callers must keep channel, key and velocity in range
// before they get here.
void QueueNote(int type, int channel, int key, int velocity) {
  QueueRealtimeEvent(&Engine, PlayEvent{0, uint8_t(type), uint8_t(channel), uint8_t(key), uint8_t(velocity)});
}

// Writes straight into the engine's channel state instead of queueing an event, so it has to come
// before the note-on that should use the tone. `channel` is used as an index without a test.
void SetChannelTone(int channel, int bankValue, int programValue) {
  Engine.State.Channels[channel].Bank = bankValue;
  Engine.State.Channels[channel].Program = programValue;
}

// Reads the number at the start of the box's text, typed or picked. A missing box, an empty text
// or one that starts with no number gives 0; the range is left to the caller.
int ComboValue(HWND dialog, UINT id) {
  CWnd* w = GetDlgItemWindow(dialog, id);
  return w ? std::atoi(w->GetWindowText().c_str()) : 0;
}

// ---- version -----------------------------------------------------------------------------
BOOL VersionInit(DialogObject* self) {
  CWnd* w = CWnd::FromHandle(self->window);
  w->SetDlgItemText(IDC_VERSION_FULL, kVersionText);
  // strstr returns the rest of the text from the word on, here "Version 3.1 (011)". The constant
  // must keep that word, or there would be no text to show.
  w->SetDlgItemText(IDC_VERSION_SHORT, std::strstr(kVersionText, "Version"));
  return 1;
}
const DialogOps kVersionOps{&VersionInit, &DefaultDialogCommand, &DefaultDialogTimer};

// ---- channels ----------------------------------------------------------------------------
BOOL ChannelInit(DialogObject* self) {
  CWnd* w = CWnd::FromHandle(self->window);
  for (int c = 0; c < 16; ++c) {
    // The sixteen check boxes of each group need consecutive control ids, because channel c's box
    // is the first id plus c, just as its state is bit c of the mask.
    w->CheckDlgButton(IDC_MUTE_FIRST + c, (MutedChannelMask >> c) & 1);
    w->CheckDlgButton(IDC_DRUM_FIRST + c, (DrumChannelMask >> c) & 1);
  }
  return 1;
}
// OK applies the boxes and then closes; Cancel goes straight to the default command, so its
// changes are dropped.
void ChannelCommand(DialogObject* self, UINT id) {
  if (id == IDOK) {
    CWnd* w = CWnd::FromHandle(self->window);
    ChannelMask mute = 0, drum = 0;
    for (int c = 0; c < 16; ++c) {
      if (w->IsDlgButtonChecked(IDC_MUTE_FIRST + c)) mute |= ChannelBit(c);
      if (w->IsDlgButtonChecked(IDC_DRUM_FIRST + c)) drum |= ChannelBit(c);
    }
    // The boxes are read before this call because it serves messages while it waits. The masks are
    // written after it, so that they do not change under a playing song.
    StopAndWait();
    MutedChannelMask = mute;
    DefaultDrumMask = DrumChannelMask = drum;
    // The flag is 1 only if channel index 9, listed as channel 10 in the tones text, is the one
    // drum channel. With index 9 and another both checked it is 0.
    DefaultDrumsFlag = drum == ChannelBit(9) ? 1 : 0;
  }
  DefaultDialogCommand(self, id);
}
const DialogOps kChannelOps{&ChannelInit, &ChannelCommand, &DefaultDialogTimer};

// ---- sound test --------------------------------------------------------------------------
BOOL SoundTestInit(DialogObject* self) {
  // Without the real-time mode no note could sound, so the dialog ends at once, before its timer
  // is set.
  if (StartRealtime() < 0) {
    EndDialog(self->window, IDCANCEL);
    return 0;
  }
  for (UINT id : {IDC_TONE_BANK, IDC_TONE, IDC_DRUM_BANK, IDC_DRUM}) {
    auto* box = static_cast<CComboBox*>(GetDlgItemWindow(self->window, id));
    if (!box) continue;
    // The entries run from 0 to 127 in order. The text is set to "0" afterwards because ComboValue
    // reads the text and not the selection.
    for (int i = 0; i < 128; ++i) box->AddString(std::to_string(i));
    box->SetWindowText("0");
  }
  // Each tick polls the PC keyboard, so a key is noticed up to about 50 ms after it is pressed.
  if (CWnd* w = CWnd::FromHandle(self->window)) w->SetTimer(kSoundTestTimer, 50);
  return 1;
}
void SoundTestCommand(DialogObject* self, UINT id) {
  const HWND d = self->window;
  // Read again at every command, so a test button uses what the boxes show at that moment.
  const int bank = ComboValue(d, IDC_TONE_BANK), tone = ComboValue(d, IDC_TONE);
  switch (id) {
    case IDC_TONE_NOTE:
      TestNote(0, bank, tone, 60, 1000);
      return;
    case IDC_TONE_72:
      TestNote(0, bank, tone, 72, 1000);
      return;
    case IDC_TONE_60_LONG:
      TestNote(0, bank, tone, 60, 3000);
      return;
    case IDC_TONE_72_LONG:
      TestNote(0, bank, tone, 72, 3000);
      return;
    case IDC_DRUM_NOTE:
      // On the drum channel the drum bank box goes in as the program while the bank stays 0. The
      // drum box gives the key, clamped to the MIDI range: a typed 200 plays 127.
      TestNote(9, 0, ComboValue(d, IDC_DRUM_BANK), std::clamp(ComboValue(d, IDC_DRUM), 0, 127), 1000);
      return;
    case IDOK:
    case IDCANCEL:
      // The timer goes first, so that no later tick queues notes once the real-time mode has
      // stopped.
      if (CWnd* w = CWnd::FromHandle(d)) w->KillTimer(kSoundTestTimer);
      StopRealtime();
      EndDialog(d, IDOK);
      return;
    default:
      return;
  }
}
void SoundTestTimer(DialogObject* self, UINT) {
  // With base key 0 the offsets in the table are the note numbers themselves on a melodic channel:
  // 'Q' plays 57 and 'E' plays 60.
  PlayKeyboard(0, ComboValue(self->window, IDC_TONE_BANK), ComboValue(self->window, IDC_TONE), 0);
}
const DialogOps kSoundTestOps{&SoundTestInit, &SoundTestCommand, &SoundTestTimer};

// ---- current tones and file information -----------------------------------------------------
BOOL TonesInit(DialogObject* self) {
  CWnd::FromHandle(self->window)->SetDlgItemText(IDC_TONES_TEXT, DecodeForDisplay(CurrentTonesText()));
  return 1;
}
void TonesCommand(DialogObject* self, UINT id) {
  // The text is a snapshot taken when it is set. Refresh runs the init step again and leaves the
  // dialog open.
  if (id == IDC_TONES_REFRESH) {
    TonesInit(self);
    return;
  }
  DefaultDialogCommand(self, id);
}
const DialogOps kTonesOps{&TonesInit, &TonesCommand, &DefaultDialogTimer};

BOOL FileInfoInit(DialogObject* self) {
  // Ends the buffer with a zero before it is read as a string, so that a completely filled one
  // cannot be read past its end.
  SongText[sizeof SongText - 1] = 0;
  CWnd::FromHandle(self->window)->SetDlgItemText(IDC_FILE_TEXT, DecodeForDisplay(SongText));
  return 1;
}
const DialogOps kFileInfoOps{&FileInfoInit, &DefaultDialogCommand, &DefaultDialogTimer};

}  // namespace

// ---- dialog objects ----------------------------------------------------------------------
BOOL DefaultDialogInit(DialogObject*) { return 1; }
// OK and Cancel both close with IDOK; other ids do nothing, so notifications of further controls
// are harmless here.
void DefaultDialogCommand(DialogObject* self, UINT id) {
  if (id == IDOK || id == IDCANCEL) EndDialog(self->window, IDOK);
}
// DialogObjectProc calls the table's functions without a null test, so a dialog without a timer
// still needs an entry.
void DefaultDialogTimer(DialogObject*, UINT) {}
const DialogOps kDefaultDialogOps{&DefaultDialogInit, &DefaultDialogCommand, &DefaultDialogTimer};

// The first message of a new window binds the pending object to it through the window's user data;
// later messages find it there. Messages with no object are left unhandled.
INT_PTR DialogObjectProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  auto* object = reinterpret_cast<DialogObject*>(GetWindowUserData(hwnd));
  if (!object && pendingObject) {
    object = pendingObject;
    // Cleared as soon as it is taken, so that a second dialog opened from the first cannot bind to
    // the same object.
    pendingObject = nullptr;
    object->window = hwnd;
    SetWindowUserData(hwnd, reinterpret_cast<LPARAM>(object));
  }
  if (!object) return 0;
  switch (message) {
    case WM_INITDIALOG:
      return object->ops->init(object);
    case WM_COMMAND:
      object->ops->command(object, CommandId(wParam));
      return 1;
    case WM_TIMER:
      object->ops->timer(object, UINT(wParam));
      return 1;
    default:
      return 0;
  }
}

// The call is modal, so the object may live on the caller's stack: it is in use only until this
// returns.
INT_PTR ShowDialogObject(DialogObject* object, UINT templateId) {
  pendingObject = object;
  const INT_PTR r = DialogBoxParam(templateId, Ui.mainWindow, &DialogObjectProc, 0);
  // If no window was created, nobody took the object. Clearing it here keeps a pointer to the
  // caller's dead stack object from reaching the next dialog.
  pendingObject = nullptr;
  return r;
}

// ---- open --------------------------------------------------------------------------------
std::string OpenAllNames(const std::string& fileTypeText, const std::string& filter,
                         const std::string& folder, size_t bufferBytes) {
  // The pattern that follows the chosen description in the filter list.
  std::string pattern = "*.*";
  // Each round takes one pair of description and pattern, and `at` then moves to the next
  // description. The doubled bar at the end of the filter gives an empty description, which ends
  // the search with "*.*" kept.
  size_t at = 0;
  while (at < filter.size()) {
    const size_t bar = filter.find('|', at);
    if (bar == std::string::npos) break;
    const std::string description = filter.substr(at, bar - at);
    const size_t end = filter.find('|', bar + 1);
    if (description.empty() || end == std::string::npos) break;
    if (description == fileTypeText) {
      pattern = filter.substr(bar + 1, end - bar - 1);
      break;
    }
    at = end + 1;
  }
  // For fnmatch "*.*" would demand a dot in the name, while in a file dialog it stands for all
  // files, so it becomes "*".
  const std::string wildcard = pattern == "*.*" ? "*" : pattern;
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_type == DT_DIR || e->d_name[0] == '.') continue;
      // Case is ignored, so "SONG.MID" matches "*.mid".
      if (fnmatch(wildcard.c_str(), e->d_name, FNM_CASEFOLD) == 0) names.emplace_back(e->d_name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order. Sorting also settles which names are kept when the text reaches
  // its limit.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) {
    const std::string entry = "\"" + n + "\" ";
    // A name goes in whole or not at all, and the extra 1 keeps room for the closing zero. The
    // entry for a.mid takes 8 bytes with quotes and space, so a limit of 17 holds two such names.
    if (text.size() + entry.size() + 1 > bufferBytes) break;
    text += entry;
  }
  return text;
}

// With several parts the first is the folder: {"/m", "a.mid", "b.mid"} becomes "/m/a.mid" and
// "/m/b.mid". A single part is returned as it is, and an empty list stays empty.
std::vector<std::string> SplitOpenResult(const std::vector<std::string>& parts) {
  if (parts.size() <= 1) return parts;
  std::vector<std::string> files;
  for (size_t i = 1; i < parts.size(); ++i) files.push_back(parts[0] + "/" + parts[i]);
  return files;
}

void OpenAllHook(HWND child) {
  // The hook gets the child window of the template, while the name box, type box and OK button
  // belong to its parent.
  auto* dialog = dynamic_cast<CFileDialog*>(CWnd::FromHandle(child));
  CWnd* common = dialog ? dialog->GetParent() : nullptr;
  if (!common) return;
  // The folder the dialog shows stands for the current directory.
  common->SetDlgItemText(IDC_OPEN_NAME_BOX,
                         OpenAllNames(common->GetDlgItemText(IDC_OPEN_TYPE_BOX), kOpenFilter,
                                      dialog->GetFolderPath(), kOpenBufferBytes));
  CWnd* ok = common->GetDlgItem(IDOK);
  // Sent as if OK were clicked, so the dialog itself reads the names just filled in and closes by
  // its usual way.
  common->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(ok ? ok->GetSafeHwnd() : nullptr));
}

UINT_PTR OpenDialogHookProc(HWND child, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDC_OPEN_ALL && HIWORD(wParam) == BN_CLICKED) {
    OpenAllHook(child);
    return 1;
  }
  return 0;
}

void OpenFilesDialog() {
  constexpr DWORD kFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
  CFileDialog dialog(true, nullptr, nullptr, kFlags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE,
                     kOpenFilter, CWnd::FromHandle(Ui.mainWindow));
  dialog.m_ofn.templateId = IDD_OPEN_CHILD;
  dialog.m_ofn.lpfnHook = &OpenDialogHookProc;
  dialog.m_maxFileBytes = kOpenBufferBytes;
  INT_PTR result = dialog.DoModal();
  CFileDialog* answered = &dialog;
  CFileDialog plain(true, nullptr, nullptr, kFlags, kOpenFilter, CWnd::FromHandle(Ui.mainWindow));
  // A cancel by the user leaves the extended error at 0 and is accepted. A nonzero value means the
  // dialog itself failed, and only then is the plain one tried.
  if (result != IDOK && CommDlgExtendedError() != 0) {
    // Shown again as the plain dialog, without the button and its hook.
    plain.m_flags &= ~(OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE);
    plain.m_maxFileBytes = kOpenBufferBytes;
    result = plain.DoModal();
    answered = &plain;
  }
  if (result != IDOK) return;
  // The player has to be stopped before the list it plays from is replaced. After a cancel the
  // song plays on, as the return comes earlier.
  StopAndWait();
  const std::vector<std::string>& files = answered->GetPathNames();
  Engine.PlayList.Clear();
  // When the list cannot be sized it stays cleared, and the title and panel are still refreshed
  // below.
  if (!files.empty() && Engine.PlayList.Reset(int(files.size()))) {
    for (size_t i = 0; i < files.size(); ++i) Engine.PlayList.list.SetAt(int(i), files[i].c_str());
    Engine.PlayList.current = 0;
  }
  RefreshTitle();
  RedrawPanel();
}

void ShowVersionDialog() {
  DialogObject object{&kVersionOps};
  ShowDialogObject(&object, IDD_VERSION);
}

void ShowChannelDialog() {
  DialogObject object{&kChannelOps};
  ShowDialogObject(&object, IDD_CHANNELS);
}

void ShowSoundTest() {
  DialogObject object{&kSoundTestOps};
  ShowDialogObject(&object, IDD_SOUND_TEST);
}

void ShowCurrentTones() {
  DialogObject object{&kTonesOps};
  ShowDialogObject(&object, IDD_TONES);
}

void ShowFileInfo() {
  DialogObject object{&kFileInfoOps};
  ShowDialogObject(&object, IDD_FILE_INFO);
}

std::string CurrentTonesText() {
  std::string text = "Ch:I.Bnk-Prg 音色名\r\n";
  int levels[kChannels];
  Engine.State.GetChannelLevels(levels);
  char name[kInstrumentNameSize];
  char line[kInstrumentNameSize + 64];
  for (int c = 0; c < 16; ++c) {
    bool active = false;
    // A channel counts as active while at least one voice that is not free belongs to it; the
    // others get a line with just their number.
    for (const VoiceState& v : Engine.State.VoiceTable)
      if (v.Status != VoiceFree && v.Channel == c) active = true;
    const ChannelState& ch = Engine.State.Channels[c];
    if (!active) {
      std::snprintf(line, sizeof line, "%2d:\r\n", c + 1);
    } else {
      // Leaves an empty name to print if the lookup writes nothing.
      name[0] = 0;
      Engine.State.GetChannelInstrumentName(c, name, sizeof name);
      if ((DrumChannelMask >> c) & 1)
        std::snprintf(line, sizeof line, "%2d:d.    %3d %s\r\n", c + 1, ch.Bank, name);
      else
        std::snprintf(line, sizeof line, "%2d:t.%3d-%3d %s\r\n", c + 1, ch.Bank, ch.Program, name);
    }
    text += line;
  }
  return text;
}

// The calling thread sleeps between note-on and note-off, so the dialog handles no messages, and
// polls no keys, until the note ends.
void TestNote(int channel, int bankValue, int programValue, int key, int durationMs) {
  SetChannelTone(channel, bankValue, programValue);
  QueueNote(NoteOn, channel, key, 127);
  std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
  QueueNote(NoteOff, channel, key, 0);
}

void SetKeyStateReader(KeyStateReader reader) { keyState = reader ? reader : &FrameworkKeyState; }

// Only changes since the last call send events, so a held key sounds once. The base key and
// channel should stay the same between press and release, or the note-off would not match its
// note-on.
void PlayKeyboard(int channel, int bankValue, int programValue, int baseKey) {
  const bool drum = (DrumChannelMask >> channel) & 1;
  for (const PianoKey& k : kPianoKeys) {
    const bool down = keyState(k.key);
    if (down == keyDown[k.key]) continue;
    // On a drum channel every key of the table plays the base key itself; otherwise base key 12
    // and 'C' give 60.
    const int note = drum ? baseKey : baseKey + k.offset;
    if (down) {
      // The tone is set at a press only, so a new choice in the boxes takes effect with the next
      // note.
      SetChannelTone(channel, bankValue, programValue);
      QueueNote(NoteOn, channel, note, 127);
    } else {
      QueueNote(NoteOff, channel, note, 0);
    }
    keyDown[k.key] = down;
  }
}

}  // namespace quillon

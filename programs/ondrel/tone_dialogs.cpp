// The tone property, selection and audition dialogs.
#include "programs/ondrel/tone_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/encoding.h"
#include "engine/instruments/instrument.h"
#include "engine/play/realtime.h"
#include "platform/ui/up_down.h"
#include "programs/common/CExFileDialog.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/resources/ondrel_resources.h"

namespace {

// The dialogs compare m_kind with this text, and a kind that differs from it counts as drums.
constexpr char kToneKind[] = "楽器";
// Shown in the volume box for an amp of -1; OnAudition turns it back into that value.
constexpr char kAutomatic[] = "自動";
// Both limits count characters, not bytes, and are applied by Cut().
constexpr size_t kFileNameLimit = 256;
constexpr size_t kVolumeLimit = 4;

// Returns the engine's live tables, not a copy: a write through the result is at once what the
// engine sees.
BankSet& SetOfKind(bool drum) { return drum ? Engine.State.DrumSets : Engine.State.ToneBanks; }

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

// Cuts the text after `limit` characters of the active code page, as the controls count.
void Cut(std::string& text, size_t limit) {
  // n counts characters while at counts bytes. In UTF-8, where 自 takes three bytes, "自動" with a
  // limit of 1 is cut to 3 bytes. The minimum step of 1 keeps the loop moving if CharLength gives
  // 0. A character broken off at the end can carry at past the size, and the test before resize()
  // keeps that from lengthening the text.
  size_t at = 0;
  for (size_t n = 0; at < text.size() && n < limit; ++n)
    at += std::max<size_t>(1, CharLength(text.c_str() + at));
  if (at < text.size()) text.resize(at);
}

}  // namespace

// clang-format off
const char* const ProgramNameTable[128] = {
    "Acoustic Grand", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-Tonk Piano", "Rhodes Piano",
    "Chorused Piano", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer", "Hammond Organ", "Percussive Organ", "Rock Organ",
    "Church Organ", "Reed Organ", "Accordian", "Harmonica", "Tango Accordian", "Acoustic Guitar(nylon)",
    "Acoustic Guitar(steel)", "Electric (jazz)", "Electric (clean)", "Electric (muted)", "Overdriven Guitar",
    "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass", "Electric (finger)", "Electric (pick)",
    "Fretless Bass", "Step Bass 1", "Step Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello",
    "ContraBass", "Tremolo Strings", "Pizzicato Strings", "OrcheStral Harp", "Timpani", "String Ensemble 1",
    "String Ensemble 2", "Synth Strings 1", "Svnth Strings 2", "Choir Aahs", "Voice Oohs", "Synth Voice",
    "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "FrenchHorn", "Brass Section",
    "Synth Brass 1", "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe",
    "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blow Bottle",
    "Shakuhachi", "Whistle", "Ocarina", "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (Calliope lead)",
    "Lead 4 (Chiff lead)", "Lead 5 (Charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)",
    "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)", "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)",
    "FX 4 (atmosphere)", "FX 5 (brightness)", "FX 6 (goblin)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar",
    "Banjo", "Shamisen", "Koto", "Kalimba", "BagPipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo",
    "Steel Drums", "Woodblock", "Taiko", "Melodic Tom", "Synth Drum", "Reverse Cymbal", "Guitar Fret Noise",
    "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

namespace {
// Index 0 is note 27, so "Handclap" at index 12 is note 39. The assertion below checks only the
// count, so an exchange of two names would go unnoticed. Notes outside 27 to 87 are null in
// DrumNoteNameTable, and its readers must test for that.
constexpr const char* kDrumNames[] = {
    "Highq", "Slap", "Scratch Push", "Scratch Pull", "Sticks", "Square Click", "Metronome Click",
    "Metronome Bell", "Acoustic Bass", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Handclap",
    "Electric Snare", "Low Floor Tom", "Closed High Hat", "High Floor Tom", "Pedal High Hat", "Low Tom",
    "Open High Hat", "Low-Mid Tom", "Hi-Mid Tom", "Crash Cymball", "High Tom", "Ride Cymbal 1",
    "Chinese Cymbal", "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell", "Crash Cymbal 2", "VibraSlap",
    "RideCymbal 2", "Hi Bongo", "Low Bongo", "Mute High Conga", "Open High Conga", "Low Conga",
    "High Tinmbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas", "Short Whistle",
    "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "High WoodBlock", "Low WoodBlock", "Mute Cuica",
    "Open Cuica", "Mute Triangle", "Open Triangle", "Shaker", "Jingle Bell", "Bell Tree", "Castinets",
    "Mute Surdo", "Open Surdo",
};
static_assert(std::size(kDrumNames) == 87 - 27 + 1, "drum names run from note 27 to 87");
}  // namespace
// clang-format on

const char* const DrumNoteNameTable[128] = {
#define N(i) (i >= 27 && i <= 87 ? kDrumNames[i - 27] : nullptr)
#define N8(i) N(i), N(i + 1), N(i + 2), N(i + 3), N(i + 4), N(i + 5), N(i + 6), N(i + 7)
    N8(0),  N8(8),  N8(16), N8(24), N8(32), N8(40),  N8(48),  N8(56),
    N8(64), N8(72), N8(80), N8(88), N8(96), N8(104), N8(112), N8(120),
#undef N8
#undef N
};

// ---- audition of an entry -------------------------------------------------------------------------
void AuditionEntry(CWnd* parent, bool drum, int bank, int program, const BankEntry* entry) {
  // Puts the tone to be heard into the engine's own table for as long as the dialog is open, then
  // restores the table. With an entry given, its name and volume are used; with null, the table's
  // content is heard. Bad numbers are turned away before the pause, so there is nothing to
  // restart.
  if (bank < 0 || bank > 127 || program < 0 || program > 127) return;
  // Made before the tables are touched. Each return from here on goes through Restart(), and a new
  // early return must do the same.
  PlayerPause pause;
  BankSet& set = SetOfKind(drum);
  bool createdBank = false;
  // The audition dialog finds its tone by bank and program number, so a given entry needs a bank
  // to stand in. A missing one is made for the time of the audition and deleted afterwards. With a
  // null entry no bank is made, and the dialog reads bank 0 instead.
  if (entry && !set.banks[bank]) {
    set.banks[bank] = static_cast<BankEntry*>(MemCalloc(128, sizeof(BankEntry)));
    if (!set.banks[bank]) return pause.Restart();
    createdBank = true;
    BankEntry& e = set.banks[bank][program];
    // The memory comes zeroed, but an unset option is -1 in these tables, so the entry is given
    // that value.
    e.note = e.amp = e.pan = e.loopMode = e.envelopeMode = e.tailMode = -1;
  }
  BankEntry* target = set.banks[bank] ? &set.banks[bank][program] : nullptr;
  // What the audition sounds: the dialog's values, or for an entry without a name what the
  // engine falls back to.
  const BankEntry* from = entry;
  // With no entry given and program 10 of bank 5 nameless, this takes program 10 of bank 0. If the
  // table's entry has a name, or the bank is 0, from stays null, nothing is swapped, and the
  // dialog plays the table as it is.
  if (!from && target && !target->patchName && bank != 0) from = &set.bank0[program];
  BankEntry saved{};
  char* copy = nullptr;
  bool changed = false;
  if (target && from) {
    // The entry under audition owns its own copy of the name, so the saved content goes
    // back untouched and only the copy is freed.
    if (from->patchName) {
      copy = static_cast<char*>(MemAlloc(std::strlen(from->patchName) + 1));
      // Nothing in the entry has changed yet, so undoing the new bank is enough here.
      if (!copy) {
        if (createdBank) set.DeleteBank(bank);
        return pause.Restart();
      }
      std::strcpy(copy, from->patchName);
    }
    // Must come before the first write to target. It is a plain copy of the struct, so it holds
    // the original name and instrument pointers until they are put back.
    saved = *target;
    const BankEntry* options = from;
    // For a given entry the options other than the volume come from the table: from the entry
    // itself if it has a name, else from bank 0, else -1 for each. options may point at target, so
    // the fields are read before the name is replaced below.
    if (entry)
      options = target->patchName ? target : (set.bank0[program].patchName ? &set.bank0[program] : nullptr);
    target->note = options ? options->note : -1;
    target->pan = options ? options->pan : -1;
    target->loopMode = options ? options->loopMode : -1;
    target->envelopeMode = options ? options->envelopeMode : -1;
    target->tailMode = options ? options->tailMode : -1;
    target->amp = entry ? entry->amp : from->amp;
    target->patchName = copy;
    // The saved content keeps its instrument out of the table, so the real-time mode
    // neither plays nor releases it; the audition loads its own.
    target->instrument = nullptr;
    changed = true;
  }
  CDialogAudition dialog(parent);
  dialog.m_drum = drum;
  dialog.m_bank = bank;
  dialog.m_program = program;
  // Closing the window runs CDialogAudition::Finish(), so the real-time mode has ended when this
  // returns. The dialog object itself lives to the end of this function, beyond DeleteBank()
  // below, and so depends on Finish() having already dropped its pointer into the bank.
  dialog.DoModal();
  if (changed) {
    // The instrument loaded for the audition is released before the saved entry overwrites the
    // only pointer to it here. The check covers a slot in which nothing was loaded.
    if (LoadedInstrument* left = EntryInstrument(*target); IsLoadedInstrument(left)) ReleaseInstrument(left);
    *target = saved;
    MemFree(copy);
  }
  // Comes after the entry is restored, so the bank no longer refers to the copy that was just
  // freed.
  if (createdBank) set.DeleteBank(bank);
  pause.Restart();
}

// ---- tone information --------------------------------------------------------------------------
CDialogToneInformation::CDialogToneInformation(CWnd* parent) : CDialog(IDD, parent) {
  RegisterOndrelDialogs();
}

// Runs in both directions: on saving, the texts are cut to their limits; on loading, the edit
// control is given the same limit for typing.
void CDialogToneInformation::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_FILE_NAME, m_fileName);
  DDX_CBString(dx, IDC_VOLUME, m_volume);
  DDX_Text(dx, IDC_BANK_TEXT, m_bankText);
  DDX_Text(dx, IDC_PROGRAM_TEXT, m_programText);
  DDX_Text(dx, IDC_FIRST_LABEL, m_firstLabel);
  DDX_Text(dx, IDC_SECOND_LABEL, m_secondLabel);
  if (dx->m_bSaveAndValidate) {
    Cut(m_fileName, kFileNameLimit);
    Cut(m_volume, kVolumeLimit);
    return;
  }
  if (auto* edit = static_cast<CEdit*>(GetDlgItem(IDC_FILE_NAME))) edit->LimitText(int(kFileNameLimit));
}

BOOL CDialogToneInformation::OnInitDialog() {
  // The items are added before the base call, because that call does the first data exchange and
  // hands m_volume to the box.
  if (auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_VOLUME)))
    for (const char* item : {kAutomatic, "10", "20", "50", "100", "200", "500"}) combo->AddString(item);
  CDialog::OnInitDialog();
  const std::string group = "音色(" + m_kind + ")";
  SetDlgItemText(IDC_TONE_GROUP, group);
  return true;
}

// Works on the text of the box, not on the spin's position. From "自動" a step up, delta -1, gives
// 100 + 1 = 101. Text that is not a number counts as 0, and the result stays within 0 to 500.
void CDialogToneInformation::OnVolumeSpin(int delta) {
  UpdateData(true);
  if (m_volume == kAutomatic) m_volume = "100";
  // The spin's range runs from 100 at the bottom to 0 at the top: up is a negative delta.
  const int volume = Clamp(std::atoi(m_volume.c_str()) - delta, 0, 500);
  m_volume = std::to_string(volume);
  UpdateData(false);
}

void CDialogToneInformation::OnBrowse() {
  CExFileDialog dialog(true, "*.pat", m_fileName.c_str(),
                       OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                       "音色 ﾌｧｲﾙ (*.pat)|*.pat|すべてのﾌｧｲﾙ (*.*)|*.*||", this);
  if (dialog.DoModal() != IDOK) return;
  // UpdateData(false) writes all fields back, so the controls are read first; otherwise a volume
  // typed meanwhile would be replaced by the older member value.
  UpdateData(true);
  m_fileName = dialog.GetPathName();
  UpdateData(false);
}

// Opens the selection at this dialog's bank and program and takes back only the file name. A
// different bank or program chosen there does not change the entry being edited.
void CDialogToneInformation::OnSelectTone() {
  UpdateData(true);
  CDialogToneSelect select(this);
  select.m_kind = m_kind;
  select.m_firstLabel = m_firstLabel;
  select.m_secondLabel = m_secondLabel;
  select.m_bank = std::atoi(m_bankText.c_str());
  select.m_program = std::atoi(m_programText.c_str());
  if (select.DoModal() != IDOK) return;
  UpdateData(true);
  m_fileName = select.m_fileName;
  UpdateData(false);
}

void CDialogToneInformation::OnAudition() {
  UpdateData(true);
  const bool drum = m_kind != kToneKind;
  const int b = std::atoi(m_bankText.c_str());
  const int p = std::atoi(m_programText.c_str());
  // Numbers out of range end the call here; they are not moved into range, since that would play a
  // different tone.
  if (b < 0 || b > 127 || p < 0 || p > 127) return;
  BankSet& set = SetOfKind(drum);
  // The entry as a commit would make it, without committing anything.
  BankEntry shown{};
  const BankEntry* current = set.banks[b] ? &set.banks[b][p] : nullptr;
  // The same order as in AuditionEntry: the entry's own options if it has a name, then those of
  // bank 0, then none.
  const BankEntry* options = current && current->patchName ? current
                             : set.bank0[p].patchName      ? &set.bank0[p]
                                                           : nullptr;
  shown.note = options ? options->note : -1;
  shown.pan = options ? options->pan : -1;
  shown.loopMode = options ? options->loopMode : -1;
  shown.envelopeMode = options ? options->envelopeMode : -1;
  shown.tailMode = options ? options->tailMode : -1;
  // "自動" gives -1, "50" gives 50, and "700" is held at 500.
  shown.amp = m_volume == kAutomatic ? -1 : Clamp(std::atoi(m_volume.c_str()), 0, 500);
  // The pointer is only lent: AuditionEntry makes its own copy and does not write through this
  // one, which is why the const can be cast away. An empty field gives a null name, and for a
  // given entry that is not replaced by the name in bank 0.
  shown.patchName = m_fileName.empty() ? nullptr : const_cast<char*>(m_fileName.c_str());
  AuditionEntry(this, drum, b, p, &shown);
}

LRESULT CDialogToneInformation::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == IDC_VOLUME_SPIN && header->code == UDN_DELTAPOS) {
      OnVolumeSpin(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
      return 1;  // the text was set here; the spin's own position stays
    }
  }
  // Messages that CommandStateQuery recognises go on to the base class, so that they do not open a
  // dialog as a click would.
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && HIWORD(wParam) == BN_CLICKED) {
    switch (CommandId(wParam)) {
      case IDC_BROWSE:
        OnBrowse();
        return 1;
      case IDC_SELECT_TONE:
        OnSelectTone();
        return 1;
      case IDC_AUDITION:
        OnAudition();
        return 1;
      default:
        break;
    }
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

// ---- tone selection ---------------------------------------------------------------------------------
CDialogToneSelect::CDialogToneSelect(CWnd* parent) : CDialog(IDD, parent) { RegisterOndrelDialogs(); }

void CDialogToneSelect::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_FILE_NAME, m_fileName);
  DDX_Text(dx, IDC_FIRST_LABEL, m_firstLabel);
  DDX_Text(dx, IDC_SECOND_LABEL, m_secondLabel);
  DDX_Text(dx, IDC_STANDARD_NAME, m_standardName);
  DDX_CBIndex(dx, IDC_BANK, m_bank);
  DDX_CBIndex(dx, IDC_PROGRAM, m_program);
  if (dx->m_bSaveAndValidate) Cut(m_fileName, kFileNameLimit);
}

BOOL CDialogToneSelect::OnInitDialog() {
  // The boxes are exchanged by index, so item i has to be the number i. A sorted list would break
  // this, as "10" would come before "2".
  for (UINT id : {UINT(IDC_BANK), UINT(IDC_PROGRAM)})
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(id)))
      for (int i = 0; i < 128; ++i) combo->AddString(std::to_string(i));
  // Clamped before the base call, which passes both values to the boxes as indexes; the caller's
  // numbers come unchecked from text.
  m_bank = Clamp(m_bank, 0, 127);
  m_program = Clamp(m_program, 0, 127);
  CDialog::OnInitDialog();
  SetWindowText(("音色の選択(" + m_kind + ")").c_str());
  Refresh();
  return true;
}

// Looks up the name for the chosen bank and program and replaces whatever the file field held. If
// program 5 of bank 8 has no name, that of program 5 in bank 0 is shown, and if that is missing
// too the field is emptied.
void CDialogToneSelect::Refresh() {
  UpdateData(true);
  // A box without a selection gives -1, which would index in front of the tables; it becomes 0
  // here.
  m_bank = Clamp(m_bank, 0, 127);
  m_program = Clamp(m_program, 0, 127);
  const bool drum = m_kind != kToneKind;
  const BankSet& set = SetOfKind(drum);
  const BankEntry* bank = set.banks[m_bank];
  if (bank && bank[m_program].patchName)
    m_fileName = bank[m_program].patchName;
  else if (m_bank != 0 && set.bank0[m_program].patchName)
    m_fileName = set.bank0[m_program].patchName;
  else
    m_fileName.clear();
  m_standardName.clear();
  // The standard names describe bank 0 only, so the field stays empty for other banks and for drum
  // notes without a name.
  if (m_bank == 0) {
    const char* name = drum ? DrumNoteNameTable[m_program] : ProgramNameTable[m_program];
    if (name) m_standardName = name;
  }
  UpdateData(false);
}

void CDialogToneSelect::OnAudition() {
  UpdateData(true);
  // The null entry asks for what the table holds, so text typed into the file field has no
  // influence on the sound.
  AuditionEntry(this, m_kind != kToneKind, Clamp(m_bank, 0, 127), Clamp(m_program, 0, 127), nullptr);
}

LRESULT CDialogToneSelect::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam)) {
    const UINT id = CommandId(wParam), code = HIWORD(wParam);
    if ((id == IDC_BANK || id == IDC_PROGRAM) && code == CBN_SELCHANGE) {
      Refresh();
      return 1;
    }
    if (id == IDC_AUDITION && code == BN_CLICKED) {
      OnAudition();
      return 1;
    }
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

// ---- audition -----------------------------------------------------------------------------------------
CDialogAudition::CDialogAudition(CWnd* parent) : CDialog(IDD, parent) { RegisterOndrelDialogs(); }

CDialogAudition::~CDialogAudition() { Finish(); }

// Runs on WM_DESTROY and again from the destructor. The flag and the pointer are reset on the
// first pass, so the second does not stop the mode or touch the entry again. The saved drum mask
// is put back only if the mode was running, because only then was it changed.
void CDialogAudition::Finish() {
  RemoveMessageFilter(this);
  if (realtimeRunning_) {
    realtimeRunning_ = false;
    StopRealtime();
    DrumChannelMask = savedDrumMask_;
  }
  // A mark that the real-time mode did not turn into an instrument is taken back.
  if (marked_ && marked_->instrument == INSTRUMENT_TO_LOAD) marked_->instrument = nullptr;
  marked_ = nullptr;
}

BOOL CDialogAudition::OnInitDialog() {
  CDialog::OnInitDialog();
  m_keyboard.whiteKeys = 15;
  m_keyboard.CreateInFrame(this, IDC_KEYBOARD_FRAME);
  savedDrumMask_ = DrumChannelMask;
  BankSet& set = SetOfKind(m_drum);
  BankEntry* bank = set.banks[Clamp(m_bank, 0, 127)];
  // Without a bank table the entry of bank 0 is used, which is what AuditionEntry counts on when
  // it was given no entry.
  BankEntry& entry = (bank ? bank : set.bank0)[Clamp(m_program, 0, 127)];
  // Only an entry without an instrument is marked: a loaded one is already playable, and
  // overwriting it would lose its reference.
  if (!entry.instrument) {
    entry.instrument = INSTRUMENT_TO_LOAD;
    marked_ = &entry;
  }
  RealtimeOptions.markAllInstruments = false;
  // On failure the dialog closes itself. realtimeRunning_ is still false and the drum mask
  // unchanged, so Finish() has only the mark to take back.
  if (StartRealtime() != 0) {
    EndDialog(IDCANCEL);
    return true;
  }
  realtimeRunning_ = true;
  m_keyboard.bank = m_bank;
  m_keyboard.program = m_program;
  // Changes the lowest bit alone and keeps the other channels: a mask of 0x200 becomes 0x201 for a
  // drum and stays 0x200 for a tone.
  DrumChannelMask = (DrumChannelMask & ~ChannelMask(1)) | ChannelMask(m_drum ? 1 : 0);
  if (auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_OCTAVE))) {
    for (const char* item : {"C1-C2-C3", "C2-C3-C4", "C3-C4-C5", "C4-C5-C6", "C5-C6-C7"})
      combo->AddString(item);
    // Item 2 is the one that the octave handler turns into a transpose of 0.
    combo->SetCurSel(2);
  }
  // As a message filter the dialog sees keys before the focused control does and can offer them to
  // the keyboard. Finish() must remove it, since the filter holds a pointer to this object.
  AddMessageFilter(this, this);
  return true;
}

BOOL CDialogAudition::PreTranslateMessage(MSG* msg) { return m_keyboard.PreTranslateMessage(msg); }

LRESULT CDialogAudition::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && CommandId(wParam) == IDC_OCTAVE &&
      HIWORD(wParam) == CBN_SELCHANGE) {
    // Each item is an octave: item 0 gives -24 semitones, item 2 gives 0 and item 4 gives +24. For
    // drums the choice has no effect, so each key keeps its own note.
    if (!m_drum)
      if (auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_OCTAVE)))
        m_keyboard.transpose = combo->GetCurSel() * 12 - 24;
    return 1;
  }
  // Finish() has to run here and not only in the destructor, because AuditionEntry restores the
  // table right after DoModal() while the dialog object still exists.
  if (message == WM_DESTROY) {
    const LRESULT result = CDialog::HandleMessage(message, wParam, lParam);
    Finish();
    return result;
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

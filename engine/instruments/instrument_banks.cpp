// On-demand loading of the instrument tables: entries marked by the song (or by the
// real-time mode) are loaded before they play, sharing one LoadedInstrument between
// entries that name the same patch with the same options, and released after the song.
// Runs on the player thread or the real-time loader thread; the user interface only
// reads the tables.
#include <cstdio>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/files/mapped_file.h"
#include "engine/instruments/instrument.h"
#include "engine/runtime/runtime.h"

// Entries here hold null, the marker INSTRUMENT_TO_LOAD or a pointer to a loaded patch.
// LoadMarkedInstruments moves the marks of unnamed entries to bank 0, then has both sets resolve
// their marks, trying FindLoadedInstrument before loading a patch. An entry that points at an
// instrument accounts for one reference, which the release functions give back. Pointers are
// stored through PublishInstrument because the real-time queue may read an entry while it is being
// filled.
VELMO_ENGINE_BEGIN

std::atomic<int> InstrumentLoadAbort{0};

namespace {

bool SameEntry(const BankEntry& a, const BankEntry& b) {
  // Entries without a name match nothing, not even each other.
  return a.patchName && b.patchName && std::strcmp(a.patchName, b.patchName) == 0 && a.note == b.note &&
         a.amp == b.amp && a.pan == b.pan && a.loopMode == b.loopMode && a.envelopeMode == b.envelopeMode &&
         a.tailMode == b.tailMode;
}

const char* KindName(int kind) { return kind == DrumBankSet ? "drum set" : "tone bank"; }

// A program missing from a variation bank plays bank 0's: its mark moves there.
void PassMarksToBankZero(BankSet& set) {
  for (int b = 1; b < 128; ++b) {
    BankEntry* bank = set.banks[b];
    if (!bank) continue;
    for (int k = 0; k < 128; ++k) {
      if (bank[k].instrument != INSTRUMENT_TO_LOAD || bank[k].patchName) continue;
      // An instrument or mark already in bank 0 stays, since overwriting a loaded pointer would
      // lose its reference.
      if (!set.bank0[k].instrument) PublishInstrument(set.bank0[k], INSTRUMENT_TO_LOAD);
      // Left in place, this mark would count as a failure in LoadMarked, because the entry has no
      // name.
      PublishInstrument(bank[k], nullptr);
    }
  }
}

}  // namespace

LoadedInstrument* FindLoadedInstrument(const BankEntry& entry, int isDrum, int bank, int key) {
  const BankSet& set = isDrum ? Engine.State.DrumSets : Engine.State.ToneBanks;
  for (int b = 0; b < 128; ++b) {
    const BankEntry* candidates = set.banks[b];
    if (!candidates) continue;
    for (int k = 0; k < 128; ++k) {
      LoadedInstrument* inst = EntryInstrument(candidates[k]);
      if (!IsLoadedInstrument(inst) || !SameEntry(candidates[k], entry)) continue;
      if (isDrum && entry.note == -1 && inst->sampleCount > 0) {
        // Work on a copy: the shared sample must not change.
        InstrumentSample probe = inst->samples[0];
        // Detection starts from the root frequency in the file, since loading may have moved
        // rootFrequency: a patch with root note 60 can be retuned to key 40. When this key would
        // get another note than the shared sample has, the search goes on.
        int detected = DetectDrumNote(&probe, probe.fileRootFrequency, bank, key, entry, false);
        // The loader clamps the note it stores in the same way, so the two can be compared.
        detected = detected < 0 ? 0 : (detected > 127 ? 127 : detected);
        if (inst->samples[0].note != detected) continue;
      }
      ++inst->references;
      return inst;
    }
  }
  return nullptr;
}

void ReleaseBankInstruments(BankEntry* bank) {
  if (!bank) return;
  for (int k = 0; k < 128; ++k) {
    LoadedInstrument* inst = EntryInstrument(bank[k]);
    if (!inst) continue;
    // The entry is cleared before the reference is dropped, so a later reader finds null rather
    // than a pointer to a freed block.
    PublishInstrument(bank[k], nullptr);
    if (inst != INSTRUMENT_TO_LOAD) ReleaseInstrument(inst);
  }
}

void BankSet::ReleaseInstruments() {
  for (int b = 0; b < 128; ++b) ReleaseBankInstruments(banks[b]);
}

bool BankEntry::SetPatchName(const char* name) {
  // The copy is made before the old name is freed, so a failed allocation leaves the entry
  // unchanged, and name may point into the old one. A null or empty name clears it and succeeds.
  char* copy = nullptr;
  if (name && *name) {
    const size_t n = std::strlen(name) + 1;
    copy = static_cast<char*>(MemAlloc(n));
    if (!copy) return false;
    std::memcpy(copy, name, n);
  }
  MemFree(patchName);
  patchName = copy;
  return true;
}

void BankSet::DeleteBank(int b) {
  if (b < 0 || b > 127 || !banks[b]) return;
  BankEntry* bank = banks[b];
  ReleaseBankInstruments(bank);
  for (int k = 0; k < 128; ++k) {
    MemFree(bank[k].patchName);
    bank[k].patchName = nullptr;
  }
  // Bank 0 is an array inside the set, not a block of its own, so it is emptied but not freed.
  if (bank == bank0) return;
  MemFree(bank);
  banks[b] = nullptr;
}

void BankSet::FreeBanks() {
  // Freed names would leave loaded instruments unreachable: release them first.
  ReleaseInstruments();
  for (int b = 0; b < 128; ++b) {
    BankEntry* bank = banks[b];
    if (!bank) continue;
    for (int k = 0; k < 128; ++k) {
      if (bank[k].patchName) MemFree(bank[k].patchName);
      bank[k].patchName = nullptr;
    }
    if (bank != bank0) {
      MemFree(bank);
      banks[b] = nullptr;
    }
  }
  std::memset(static_cast<void*>(bank0), 0, sizeof bank0);
  banks[0] = bank0;
}

int BankSet::LoadMarked() {
  int failed = 0;
  for (int b = 0; b < 128; ++b) {
    BankEntry* bank = banks[b];
    if (!bank) continue;
    for (int k = 0; k < 128; ++k) {
      if (InstrumentLoadAbort.load(std::memory_order_acquire)) return failed;
      BankEntry& e = bank[k];
      if (e.instrument != INSTRUMENT_TO_LOAD) continue;
      if (!e.patchName) {
        PublishInstrument(e, nullptr);
        ++failed;
        if (b == 0) {
          Engine.Message(3, "%s %d, program %d に設定する音色がありません - この音色は聞こえません",
                         KindName(kind), 0, k);
          char tag[16];
          std::snprintf(tag, sizeof tag, ":%s%d", kind == DrumBankSet ? "Dr" : "Tn", k);
          Engine.AppendStatus(tag);
        }
        continue;
      }
      const int drum = kind == DrumBankSet;
      LoadedInstrument* inst = FindLoadedInstrument(e, drum, b, k);
      if (!inst)
        inst = LoadPatchInstrument(drum, b, k, e.patchName, e.note, e.amp, e.pan, e.loopMode, e.envelopeMode,
                                   e.tailMode);
      if (!inst) {
        Engine.Message(2, "%s (%s %d, program %d) 音色データは読み込みに失敗しました", e.patchName,
                       KindName(kind), b, k);
        ++failed;
      }
      // A failed load stores null, so the entry is not tried again until it is marked anew.
      PublishInstrument(e, inst);
    }
  }
  return failed;
}

int SynthState::LoadMarkedInstruments() {
  // Every folder of the search path is listed once and every archive member unpacked
  // once for all the entries of this pass.
  FileLoadScope load;
  MessageRepeatScope repeats;
  // Marks move before any loading: LoadMarked visits bank 0 first and would miss a mark that
  // arrived there later.
  PassMarksToBankZero(ToneBanks);
  PassMarksToBankZero(DrumSets);
  int failed = ToneBanks.LoadMarked();
  return failed + DrumSets.LoadMarked();
}

bool SynthState::AnyInstrumentLoaded() const {
  if (IsLoadedInstrument(DefaultInstrument)) return true;
  for (const BankSet* set : {&ToneBanks, &DrumSets}) {
    for (const BankEntry* bank : set->banks) {
      if (!bank) continue;
      for (int k = 0; k < 128; ++k)
        if (IsLoadedInstrument(EntryInstrument(bank[k]))) return true;
    }
  }
  return false;
}

void SynthState::ReleaseAllInstruments() {
  DrumSets.ReleaseInstruments();
  ToneBanks.ReleaseInstruments();
}

LoadedInstrument* SynthState::LoadDefaultInstrument() {
  // The new instrument is loaded before the old one is released, so a failure keeps the old
  // default. With -1 for amp and pan, loudness is measured and pan comes from the file; the zero
  // modes keep loop, envelope and tail.
  LoadedInstrument* inst = LoadPatchInstrument(0, 0, 0, DefaultName, -1, -1, -1, 0, 0, 0);
  if (!inst) return nullptr;
  ReleaseInstrument(DefaultInstrument);
  DefaultInstrument = inst;
  return inst;
}

void SynthState::ReleaseDefaultInstrument() {
  ReleaseInstrument(DefaultInstrument);
  DefaultInstrument = nullptr;
}

VELMO_ENGINE_END

#include "fuzz/fuzz_inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/files/play_list_file.h"
#include "engine/files/zip_archive.h"
#include "engine/instruments/instrument.h"
#include "engine/midi/midi_file_info.h"
#include "engine/midi/midi_reader.h"
#include "platform/kernel/volumes.h"

const FuzzTarget kFuzzTargets[] = {
    {"midi_reader", FuzzMidiReader}, {"patch_loader", FuzzPatchLoader},
    {"config_file", FuzzConfigFile}, {"play_list", FuzzPlayList},
    {"zip_member", FuzzZipMember},   {"kestrim_document", FuzzKestrimDocument},
    {"wave_reader", FuzzWaveReader}, {"mount_table", FuzzMountTable},
};
const int kFuzzTargetCount = int(sizeof kFuzzTargets / sizeof kFuzzTargets[0]);

namespace {

// Messages are formatted as always (their formatting is part of what is tested) and
// then dropped.
struct DropSink : MessageSink {
  void ShowBox(void*, const char*, const char*) override {}
  void SetTitle(void*, const char*) override {}
} dropSink;

std::string scratch;

void RemoveScratch() {
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  SetMessageSink(&dropSink);
  Engine.MessageLevel = 3;
  // The richest path: oversampled table interpolation with pre-resampling and effects.
  Engine.Params.SetRate(48000, 1, 1);
  if (!Engine.Init(nullptr, nullptr, nullptr) || !Engine.PrepareToPlay()) std::abort();
  std::string pattern = (std::filesystem::temp_directory_path() / "velmo-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  scratch = pattern;
  atexit(RemoveScratch);
}

// The input as a file of the scratch folder; its path.
std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = scratch + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += size_t(n);
  }
  ::close(fd);
  return path;
}

void ReadMidi(const uint8_t* data, size_t size, int flags) {
  MappedFile file;
  if (size == 0 || size > 0xFFFFFFFFu || !file.MapAnonymous(uint32_t(size))) return;
  std::memcpy(const_cast<uint8_t*>(file.data), data, size);
  file.name = "fuzz.mid";
  static char title[96], text[32768], status[512];
  title[0] = text[0] = status[0] = 0;
  MidiFileInfo info{};
  info.rate = uint32_t(Engine.Params.MixRate);
  info.synthState = &Engine.State;
  info.title = title;
  info.titleSize = sizeof title;
  info.text = text;
  info.textSize = sizeof text;
  info.status = status;
  info.statusSize = sizeof status;
  MidiFileReader reader;
  reader.source = &file;
  if (reader.Read(&info, flags) && info.events) {
    // What the reader built must be playable: every event applied to the channel model
    // as a silent seek applies it.
    Engine.State.ResetChannels(0, Gm);
    for (int i = 0; i < info.eventCount; ++i)
      if (Engine.ApplyEvent(info.events[i], 0) != ResultContinue) break;
  }
  MemFree(info.events);
}

}  // namespace

void FuzzMidiReader(const uint8_t* data, size_t size) {
  SetUpOnce();
  ReadMidi(data, size, kReadForPlay);
  ReadMidi(data, size, kReadFlagHeaderOnly);
  Engine.State.ReleaseAllInstruments();
}

void FuzzPatchLoader(const uint8_t* data, size_t size) {
  SetUpOnce();
  // As a melodic program and as a drum key without a note option; each loaded
  // instrument is then sounded for two chunks, so that its loop and envelope fields
  // reach the voices and the resampler.
  for (int drum = 0; drum < 2; ++drum) {
    LoadedInstrument* inst =
        LoadPatchImage(data, size, "fuzz.pat", drum, 0, drum ? 0 : 5, -1, -1, -1, 0, 0, 0);
    if (!inst) continue;
    BankEntry& entry = drum ? Engine.State.DrumSets.bank0[60] : Engine.State.ToneBanks.bank0[5];
    entry.instrument = inst;
    const int channel = drum ? 9 : 0;
    Engine.State.ResetChannels(0, Gm);
    Engine.ApplyEvent({0, ProgramChange, uint8_t(channel), uint8_t(drum ? 0 : 5), 0}, 1);
    Engine.ApplyEvent({0, NoteOn, uint8_t(channel), 60, 100}, 1);
    Engine.ApplyEvent({0, NoteOn, uint8_t(channel), 96, 127}, 1);
    for (int pass = 0; pass < 2; ++pass) {
      Engine.Params.MixWrite = Engine.Params.MixStart;
      Engine.MixVoices(Engine.Params.ChunkSamples);
    }
    Engine.State.ResetChannels(0, Gm);
    entry.instrument = nullptr;
    ReleaseInstrument(inst);
  }
  Engine.Params.ResetStaging();
}

void FuzzConfigFile(const uint8_t* data, size_t size) {
  SetUpOnce();
  const std::string path = WriteInput("fuzz.cfg", data, size);
  Engine.IncludeDepth = 0;
  Engine.ParseConfigFile(path.c_str());
  Engine.FreeConfiguration();
}

void FuzzPlayList(const uint8_t* data, size_t size) {
  SetUpOnce();
  const std::string path = WriteInput("fuzz.lst", data, size);
  StringList list;
  LoadPlayListFile(&list, path.c_str(), kPlayListIncludeDepth);
  list.Clear();
}

void FuzzMountTable(const uint8_t* data, size_t size) {
  std::istringstream table(std::string(reinterpret_cast<const char*>(data), size));
  for (const MountedVolume& volume : ReadMountedVolumes(table, [](const std::string&) { return false; }))
    if (volume.root.empty() || volume.root[0] != '/' || volume.driveType == DRIVE_FIXED) std::abort();
}

void FuzzZipMember(const uint8_t* data, size_t size) {
  SetUpOnce();
  // Named as the archive that stands for the MIDI files of its folder.
  const std::string path = WriteInput(".midFiles.zip", data, size);
  ZipArchive zip;
  std::string firstName;
  if (zip.Open(path.c_str())) {
    int members = 0;
    for (bool more = zip.First(); more && members < 64; more = zip.Next(), ++members) {
      std::string name;
      uint64_t packed = 0, unpacked = 0;
      int method = 0;
      bool encrypted = false;
      if (!zip.Current(name, packed, unpacked, method, encrypted)) continue;
      if (firstName.empty()) firstName = name;
      const uint32_t n = zip.CurrentPlausibleSize();
      if (n > 0 && n <= (4u << 20)) {
        std::vector<uint8_t> out(n);
        zip.ReadCurrent(out.data(), n);
      }
    }
    zip.Close();
  }
  // The lookups the engine makes: a member by a name in the archive's folder, and the
  // archive read as a play list.
  for (const std::string& member : {std::string("song.mid"), firstName}) {
    if (member.empty()) continue;
    MappedFile file;
    file.OpenArchiveMember((scratch + "/" + member).c_str());
  }
  StringList list;
  ExpandArchivePlayList(path.c_str(), &list);
  list.Clear();
}

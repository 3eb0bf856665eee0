// Small inputs that once took minutes: each is built in a scratch folder by the test
// helpers, then read the way the programs read it, and the wall time is printed next to
// its bound of 2 seconds. Exits 1 when any input took longer or was not read as expected.
//   bench_hostile_inputs
#include "engine/tests/helpers/hostile_inputs.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/files/play_list_file.h"
#include "engine/instruments/config_file.h"
#include "engine/instruments/instrument.h"
#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {

constexpr double kBoundSeconds = 2.0;

// Counts what the engine would show, without showing it.
struct CountingSink : MessageSink {
  int boxes = 0;
  void ShowBox(void*, const char*, const char*) override { ++boxes; }
  void SetTitle(void*, const char*) override {}
};

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Size(uint64_t bytes) {
  char text[32];
  if (bytes >= 1 << 20)
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
  else
    std::snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1024);
  return text;
}

// Reads the configuration, marks every entry it names and loads them, as the player
// does before a song that uses them all.
int LoadConfiguration(const std::string& cfg, const std::string& folders) {
  std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "%s", cfg.c_str());
  std::snprintf(Engine.InstrumentFolder, sizeof Engine.InstrumentFolder, "%s", folders.c_str());
  ReadConfigurationFiles(&Engine);
  for (BankEntry* bank : Engine.State.ToneBanks.banks) {
    if (!bank) continue;
    for (int k = 0; k < 128; ++k)
      if (bank[k].patchName) bank[k].instrument = INSTRUMENT_TO_LOAD;
  }
  return Engine.State.LoadMarkedInstruments();
}

struct Row {
  const char* input;
  std::string size;
  double seconds;
  std::string outcome;
  bool asExpected;
};

void Print(const Row& r) {
  std::printf("| %s | %s | %.2f s | %s |%s\n", r.input, r.size.c_str(), r.seconds, r.outcome.c_str(),
              r.seconds <= kBoundSeconds && r.asExpected ? "" : "  <-- over its bound or wrong");
  std::fflush(stdout);
}

}  // namespace

int main() {
  CountingSink sink;
  SetMessageSink(&sink);
  Engine.MessageLevel = 3;
  bool ok = true;
  std::printf("| input | size | wall time | outcome |\n|---|---|---|---|\n");

  {
    ScratchFolder dir;
    const std::string song = dir.Write("tracks.mid", ManyTrackMidi(65534));
    MidiFileInfo info{};
    info.rate = 44100;
    info.synthState = &Engine.State;
    int read = 0;
    const double s = Seconds([&] { read = LoadMidiFile(song.c_str(), &info, kReadHeaderOnly); });
    Row r{"MIDI file of 65,534 one-note tracks", Size(std::filesystem::file_size(song)), s,
          std::to_string(info.eventCount) + " events", read == 1 && info.eventCount == 65535};
    MemFree(info.events);
    Print(r);
    ok = ok && r.seconds <= kBoundSeconds && r.asExpected;
  }
  {
    ScratchFolder dir;
    const std::string list = WriteSelfIncludingPlayList(dir.path(), 100000);
    StringList entries{};
    int added = 0;
    const double s =
        Seconds([&] { added = LoadPlayListFile(&entries, list.c_str(), kPlayListIncludeDepth); });
    Row r{"play list of 100,000 lines that includes itself", Size(std::filesystem::file_size(list)), s,
          std::to_string(added) + " entries", added == 99999 * 51};
    entries.Clear();
    Print(r);
    ok = ok && r.seconds <= kBoundSeconds && r.asExpected;
  }
  {
    ScratchFolder dir;
    const std::string archive = dir / ".patFiles.zip";
    if (!WriteZeroMemberArchive(archive, "big.pat", kMaxArchiveMemberBytes)) {
      std::fprintf(stderr, "cannot write %s\n", archive.c_str());
      return 1;
    }
    const std::string cfg = WriteProgramsNaming(dir.path(), "big.pat", 256);
    int failed = 0;
    const double s = Seconds([&] { failed = LoadConfiguration(cfg, dir.path()); });
    Row r{"archive whose one 256 MB member is named by 256 programs",
          Size(std::filesystem::file_size(archive)), s, std::to_string(failed) + " programs not loaded",
          failed == 256};
    Engine.FreeConfiguration();
    Print(r);
    ok = ok && r.seconds <= kBoundSeconds && r.asExpected;
  }
  {
    ScratchFolder dir;
    const std::string cfg = WriteManyFoldersConfig(dir.path(), 20000, 6);
    int failed = 0;
    const double s = Seconds([&] { failed = LoadConfiguration(cfg, ""); });
    Row r{"configuration of 20,000 dir lines and 6 missing patches", Size(std::filesystem::file_size(cfg)), s,
          std::to_string(failed) + " programs not loaded", failed == 6};
    Engine.FreeConfiguration();
    Print(r);
    ok = ok && r.seconds <= kBoundSeconds && r.asExpected;
  }
  SetMessageSink(nullptr);
  return ok ? 0 : 1;
}

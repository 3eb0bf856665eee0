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
#include "platform/kernel/registry_store.h"
#include "programs/tambrin/midi_out_player.h"

namespace {

// The bound is inclusive and is tested on the unrounded time: a run of 2.004 s prints as 2.00 s
// and is still marked as over.
constexpr double kBoundSeconds = 2.0;

// Counts what the engine would show, without showing it.
struct CountingSink : MessageSink {
  int boxes = 0;
  void ShowBox(void*, const char*, const char*) override { ++boxes; }
  void SetTitle(void*, const char*) override {}
};

// Callers build their input before the call and take results out through captured references, so
// only the work itself is timed. The steady clock keeps a change of the system time out of the
// result.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// From 1,048,576 bytes up the size is given in MB with one decimal, below that in whole KB:
// 1,572,864 bytes give "1.5 MB", 300 bytes give "0 KB".
std::string Size(uint64_t bytes) {
  char text[32];
  if (bytes >= 1 << 20)
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
  else
    std::snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1024);
  return text;
}

// Callers read the result as the number of programs that did not load, so in these cases a high
// count is the expected outcome.
int LoadConfiguration(const std::string& cfg, const std::string& folders) {
  return LoadEveryNamedInstrument(cfg, folders);
}

struct Row {
  std::string input;
  std::string size;
  double seconds;
  std::string outcome;
  // Kept apart from the time, because an input given up early would be quick and yet wrong.
  bool asExpected;
};

void Print(const Row& r) {
  // The marker follows the last bar, so the table row itself stays whole.
  std::printf("| %s | %s | %.2f s | %s |%s\n", r.input.c_str(), r.size.c_str(), r.seconds, r.outcome.c_str(),
              r.seconds <= kBoundSeconds && r.asExpected ? "" : "  <-- over its bound or wrong");
  // Flushed row by row, so that finished rows are already out if a later input hangs or crashes.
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
    // The 65,534 notes are expected to give 65,535 events, one more than there are tracks. The row
    // copies the count into its text before the events are freed.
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
    // One of the 100,000 lines is the inclusion and gives no entry, which leaves 99,999. A second
    // pass through the list would add its names again and miss this count.
    Row r{"play list of 100,000 lines that includes itself", Size(std::filesystem::file_size(list)), s,
          std::to_string(added) + " entries", added == 99999};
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
    // All 256 programs name the same member. Unpacking it anew for each would produce 256 x 256 MB
    // = 64 GB, so the time shows whether that work is repeated. Zeros are no patch, hence 256
    // failures.
    const std::string cfg = WriteProgramsNaming(dir.path(), "big.pat", 256);
    int failed = 0;
    const double s = Seconds([&] { failed = LoadConfiguration(cfg, dir.path()); });
    Row r{"archive whose one 256 MB member is named by 256 programs",
          Size(std::filesystem::file_size(archive)), s, std::to_string(failed) + " programs not loaded",
          failed == 256};
    // The engine is shared by all cases, so its configuration is dropped before the next one
    // loads, outside the timed part.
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
  // Prints before it updates the result, so a slow or wrong row is still shown. Once false, ok
  // stays false, while the remaining inputs still run.
  auto add = [&](Row r) {
    Print(r);
    ok = ok && r.seconds <= kBoundSeconds && r.asExpected;
  };
  {
    ScratchFolder dir;
    // Followed to the end, the doubling would read 1 + 2 + 4 + ... + 2^40 files, about 2.2 million
    // million. The parse must therefore give up, and -1 is the expected result.
    const std::string cfg = WriteFanOutConfig(dir.path(), 40);
    int result = 0;
    const double s = Seconds([&] {
      Engine.IncludeDepth = 0;
      result = Engine.ParseConfigFile(cfg.c_str());
    });
    // The size and the 1,024 are fixed text; the run supplies just the number in brackets.
    add({"configuration of 41 files each sourcing the next twice", "41 x 110 B", s,
         "stopped after 1,024 files (" + std::to_string(result) + ")", result == -1});
    Engine.FreeConfiguration();
  }
  {
    ScratchFolder dir;
    const std::string list = WriteDoublySelfIncludingPlayList(dir.path(), 100000);
    StringList entries{};
    int added = 0;
    const double s =
        Seconds([&] { added = LoadPlayListFile(&entries, list.c_str(), kPlayListIncludeDepth); });
    // Two inclusion lines this time, so 100,000 - 2 = 99,998 names remain.
    add({"play list of 100,000 lines that includes itself twice", Size(std::filesystem::file_size(list)), s,
         std::to_string(added) + " entries", added == 99998});
    entries.Clear();
  }
  {
    ScratchFolder dir;
    const std::string list = WriteMultipliedPlayList(dir.path(), 2000, 9);
    StringList entries{};
    int added = 0;
    const double s =
        Seconds([&] { added = LoadPlayListFile(&entries, list.c_str(), kPlayListIncludeDepth); });
    // Nine doublings of 2,000 names would make 2,000 x 512 = 1,024,000 entries; loading has to
    // stop exactly at the entry limit.
    add({"play list of 2,000 names included 512 times", "4 KB", s, std::to_string(added) + " entries",
         added == kMaxPlayListEntries});
    entries.Clear();
  }
  {
    const std::string line = ManyPartKeyStore(64 * 1024);
    RegistryTree t;
    bool parsed = false;
    size_t written = 0;
    const double s = Seconds([&] {
      parsed = t.Parse(line);
      written = t.Serialize().size();
    });
    // The round trip is checked by length alone, and both directions share the one bound.
    add({"registry store line of 64 KB, one key of 32,000 parts", Size(line.size()), s,
         "read, written back as " + Size(written), parsed && written == line.size()});
  }
  {
    // The store's largest size, of such keys: each line a key of its own.
    std::string store = "VelmoRegistry 1\n";
    // Stops 70 KB short of 16 MB because the last key, of about 64 KB, may start just below that
    // mark and must still fit.
    for (int i = 0; store.size() < (16u << 20) - 70 * 1024; ++i) {
      const std::string one = ManyPartKeyStore(64 * 1024);
      // Skips past the first tab and the 17 characters of HKEY_CURRENT_USER, then puts the counter
      // in as the first part below the root. Without it the keys would all be the same one.
      store += "K\tHKEY_CURRENT_USER\\" + std::to_string(i) + one.substr(one.find('\t') + 1 + 17);
      store.resize(store.size() - 4);  // "End\n" of the one-key store
    }
    store += "End\n";
    RegistryTree t;
    bool parsed = false;
    const double s = Seconds([&] { parsed = t.Parse(store); });
    add({"registry store of 16 MB, keys of 32,000 parts", Size(store.size()), s, parsed ? "read" : "refused",
         parsed});
  }
  {
    ScratchFolder dir;
    const std::string song = dir.Write("tracks.mid", LongTrackThenManyTracksMidi(1000000, 65534));
    MidiOutPlayer player;
    CountingSink quiet;
    player.sink = &quiet;
    // Starts at -1 because PlayFile reports success as 0, unlike LoadMidiFile above, where 1 is
    // success.
    int read = -1;
    const double s = Seconds([&] { read = player.PlayFile(song.c_str(), 0); });
    // With the long track there are 65,535 tracks, the most a MIDI header's 16-bit count can
    // state. Visiting every track for each of the 10^6 notes would take about 6.6 x 10^10 steps.
    add({"Tambrin: 65,534 one-note tracks after a track of 10^6 notes",
         Size(std::filesystem::file_size(song)), s, read == 0 ? "read" : "not read", read == 0});
  }
  {
    ScratchFolder dir;
    const std::string archive = dir / ".patFiles.zip";
    WriteManyMemberArchive(archive, 65400);
    // Scanning the whole member list for each program would cost 128 x 65,400 = 8,371,200 name
    // comparisons.
    const std::string cfg = WriteProgramsNamingEach(dir.path(), "m", 128);
    int failed = 0;
    const double s = Seconds([&] { failed = LoadConfiguration(cfg, dir.path()); });
    add({"archive of 65,400 members, 128 programs naming members", Size(std::filesystem::file_size(archive)),
         s, std::to_string(failed) + " programs not loaded (not patches)", failed == 128});
    Engine.FreeConfiguration();
  }
  {
    ScratchFolder dir;
    const std::string archive = dir / ".patFiles.zip";
    WriteZeroMembersArchive(archive, 128, kMaxArchiveMemberBytes);
    // Each program names a different member here, so remembering one failed member does not help
    // as it does with a single shared one. Unpacking all of them in full would produce 128 x 256
    // MB = 32 GB.
    const std::string cfg = WriteProgramsNamingEach(dir.path(), "z", 128);
    int failed = 0;
    const double s = Seconds([&] { failed = LoadConfiguration(cfg, dir.path()); });
    add({"archive of 128 members of 256 MB of zeros, each named", Size(std::filesystem::file_size(archive)),
         s, std::to_string(failed) + " programs not loaded (not patches)", failed == 128});
    Engine.FreeConfiguration();
  }
  // Trying every folder for every patch means 5,120,000 lookups at the first size and 12,800,000
  // at the second. The label below tells just these two sizes apart, so another size needs its own
  // text.
  for (int dirs : {40000, 100000}) {
    ScratchFolder dir;
    const std::string cfg = WriteMissingFoldersConfig(dir.path(), dirs, 128);
    int failed = 0;
    const double s = Seconds([&] { failed = LoadConfiguration(cfg, ""); });
    add({dirs == 40000 ? "40,000 dir lines to missing folders, 128 missing patches"
                       : "100,000 dir lines to missing folders, 128 missing patches",
         Size(std::filesystem::file_size(cfg)), s, std::to_string(failed) + " programs not loaded",
         failed == 128});
    Engine.FreeConfiguration();
  }
  // The sink is a local of main, so the engine is detached from it before it goes out of scope.
  SetMessageSink(nullptr);
  return ok ? 0 : 1;
}

// Hostile inputs, one table: each is made here by the test helpers (no large file is kept
// in the repository), given to the reader of the program that meets it in use (the engine's
// configuration, play-list, archive and MIDI readers, the registry store, Tambrin's reader,
// and "Corvane -c" as a process), and must end with its message and its result. A hang
// shows as a child killed by WaitForChild, or as the test's own timeout.
#include "engine/tests/helpers/hostile_inputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/files/play_list_file.h"
#include "engine/instruments/config_file.h"
#include "engine/instruments/instrument.h"
#include "engine/tests/helpers/child_wait.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/registry_store.h"
#include "programs/tambrin/midi_out_player.h"

namespace {

// How one input ended: the reader's result (or the exit status) and every message given.
struct Outcome {
  // Holds the exit status or the reader's own value. A yes-or-no reader is stored as 1 or 0, so
  // one integer comparison serves the whole table.
  int result = 0;
  std::vector<std::string> messages;
};

// Opens in binary, so a song or a program comes back byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program in `folder`, its standard error kept; the exit status, -1 when it had to
// be killed.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& folder) {
  const std::string err = folder + "/stderr.txt";
  // The pointers lead into the strings of `args`, which outlive the spawn. The list must end with
  // a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order they are added, so both redirections are opened
  // before the change of folder.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Makes bare names such as song.mid and out.wav in the arguments refer to the scratch folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  Outcome o;
  // A program that could not be started gives -2, which no case expects, so it cannot pass for a
  // refusal by the program.
  o.result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0
                 ? WaitForChild(pid, 120000)
                 : -2;
  posix_spawn_file_actions_destroy(&actions);
  // Read only after the child has ended, so the file is complete. Each line of it becomes one
  // message.
  std::istringstream lines(ReadAll(err));
  for (std::string line; std::getline(lines, line);) o.messages.push_back(line);
  return o;
}

// A copy of Corvane in `folder`/bin whose configuration is `cfg`.
std::string CorvaneWith(const ScratchFolder& folder, const std::string& cfg) {
  const std::string program = folder.Write("bin/Corvane", ReadAll(VELMO_CORVANE));
  // posix_spawn needs execute permission on the copy; without it RunProgram would report -2.
  chmod(program.c_str(), 0755);
  folder.Write("bin/Sonvel.cfg", cfg);
  return program;
}

// The engine's messages of one read, captured.
Outcome EngineRead(const std::function<int()>& read) {
  // The capture has to exist before the read starts, and its texts are copied out before it goes
  // at the end of the function.
  MessageCapture shown;
  Outcome o;
  o.result = read();
  o.messages = shown.Texts();
  return o;
}

// Loads what the configuration names and returns how many instruments failed. The count is taken
// first, then the engine's configuration is released and its file name emptied, so the next case
// does not start with this one's.
int LoadConfiguration(const std::string& cfg, const std::string& folder = "") {
  const int failed = LoadEveryNamedInstrument(cfg, folder);
  Engine.FreeConfiguration();
  Engine.CfgFileName[0] = '\0';
  return failed;
}

// Looks for a part of a message, because the full texts can also carry paths that differ from run
// to run.
bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Cuts each message to 300 bytes, so a failure on a huge input still prints something readable.
std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t.substr(0, 300) + "\n";
  return all;
}

// The cases run in order in one process and share Engine, so those that load into it must leave it
// usable for the next.
TEST(HostileInputs, EachEndsWithItsMessageAndResult) {
  ScratchFolder dir;
  // Reaches only the readers called in this process; each Corvane process has an Engine of its
  // own.
  Engine.MessageLevel = 3;
  // A plain song of one two-second note. The process cases that reuse it are thus refused for
  // their arguments or configuration, not for the song.
  smf::MidiBuilder two(0);
  two.AddTrack().ProgramChange(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(smf::TicksForMs(2000), 0, 60);
  ASSERT_TRUE(two.WriteFile(dir / "song.mid"));
  const std::string song = ReadAll(dir / "song.mid");

  // Each input is built only when its case runs. The functions hold `dir` and `song` by reference,
  // so both must outlive the loop.
  struct Case {
    const char* input;
    std::function<Outcome()> read;
    int result;           // the reader's result, or the exit status
    const char* message;  // a part of one of its messages ("" : none at all)
  } cases[] = {
      {"configuration of 41 files each sourcing the next twice",
       [&] {
         // Every level doubles the reads: 40 levels would ask for about 2^40 files. The limit of
         // 1024 files has to end it with -1.
         const std::string cfg = WriteFanOutConfig(dir.MakeFolder("fan"), 40);
         return EngineRead([&] { return Engine.ParseConfigFile(cfg.c_str()); });
       },
       -1, "コンフィグレーションファイルの読み込みが多すぎます (1024 ファイル, 64 MB まで)"},
      {"Corvane -c with that configuration",
       [&] {
         ScratchFolder at;
         const std::string corvane = CorvaneWith(at, "source " + WriteFanOutConfig(at / "cfg", 40) + "\n");
         at.Write("song.mid", song);
         return RunProgram({corvane, "-c", "song.mid", "out.wav"}, at.path());
       },
       1, "コンフィグレーションファイルの読み込みが多すぎます"},
      {"play list of 100,000 names that includes itself twice",
       [&] {
         // Following the self-includes to the depth limit would double the list at each level. The
         // result has to stay at 99998 entries, without a message.
         const std::string list = WriteDoublySelfIncludingPlayList(dir.MakeFolder("self"), 100000);
         StringList entries{};
         Outcome o =
             EngineRead([&] { return LoadPlayListFile(&entries, list.c_str(), kPlayListIncludeDepth); });
         entries.Clear();
         return o;
       },
       99998, ""},
      {"play list of 2,000 names included 512 times",
       [&] {
         // Nine doublings give 2,000 x 512 = 1,024,000 names, just over the limit of 1,000,000, so
         // the list must stop at exactly kMaxPlayListEntries and say so.
         const std::string list = WriteMultipliedPlayList(dir.MakeFolder("multi"), 2000, 9);
         StringList entries{};
         Outcome o =
             EngineRead([&] { return LoadPlayListFile(&entries, list.c_str(), kPlayListIncludeDepth); });
         entries.Clear();
         return o;
       },
       kMaxPlayListEntries, "演奏リストの項目が多すぎます (1000000 項目まで)"},
      {"registry store of 64 KB whose one key has 32,000 parts",
       [&] {
         const std::string folder = dir.MakeFolder("registry");
         dir.Write("registry/store", ManyPartKeyStore(64 * 1024));
         RegistryTree t;
         Outcome o;
         // Gives 1 only if the store is read and the tree written back is at most 64 bytes longer
         // than the 64 KB input, so a deeply nested key may not swell.
         o.result = RegistryStore(folder).Read(&t) && t.Serialize().size() <= 64 * 1024 + 64;
         return o;
       },
       1, ""},
      {"registry store that is a FIFO",
       [&] {
         const std::string folder = dir.MakeFolder("fifo_registry");
         // Opening a FIFO for reading normally waits for a writer, and none comes here. The reader
         // must give up with false instead of hanging.
         mkfifo((folder + "/store").c_str(), 0600);
         RegistryTree t;
         Outcome o;
         o.result = RegistryStore(folder).Read(&t);
         return o;
       },
       0, ""},
      {"Tambrin: 20,000 one-note tracks after a track of 100,000 notes",
       [&] {
         // Work for every note repeated for every track would come to 100,000 x 20,000 =
         // 2,000,000,000 steps, which would show as a time-out.
         const std::string path = dir.Write("tracks.mid", LongTrackThenManyTracksMidi(100000, 20000));
         MidiOutPlayer player;
         CaptureSink sink;
         player.sink = &sink;
         Outcome o;
         o.result = player.PlayFile(path.c_str(), 0);
         o.messages = sink.BoxTexts();
         return o;
       },
       0, ""},
      {"Tambrin: a song of 100,000 stray real-time bytes",
       [&] {
         smf::MidiBuilder midi(0);
         smf::MidiTrack& t = midi.AddTrack();
         // 0xF8 is the MIDI timing clock, a real-time byte that has no place as an event in a
         // file's track.
         for (int i = 0; i < 100000; ++i) t.Event(0, {0xF8});
         const std::string path = dir / "stray.mid";
         midi.WriteFile(path);
         MidiOutPlayer player;
         CaptureSink sink;
         player.sink = &sink;
         Outcome o;
         o.result = player.PlayFile(path.c_str(), 0);
         o.messages = sink.BoxTexts();
         // Four boxes are wanted: three single ones and one for the other 99,997, together
         // 100,000. Any other number replaces the result, so five boxes would show as 105.
         if (o.messages.size() != 4) o.result = 100 + int(o.messages.size());
         return o;
       },
       0, "未処理: status 0x07 (同じメッセージがさらに 99997 回)"},
      {"archive of 20,000 members, 128 programs naming members",
       [&] {
         const std::string folder = dir.MakeFolder("members");
         WriteManyMemberArchive(folder + "/.patFiles.zip", 20000);
         const std::string cfg = WriteProgramsNamingEach(folder, "m", 128);
         return EngineRead([&] { return LoadConfiguration(cfg, folder); });
       },
       128, "は音色ファイルではありません"},
      {"archive of 128 members of 256 MB of zeros, each named",
       [&] {
         const std::string folder = dir.MakeFolder("zeros");
         // Unpacked whole, the members would come to 128 x 256 MB = 32 GB, though zeros pack very
         // small. Each has to be turned down as no patch.
         WriteZeroMembersArchive(folder + "/.patFiles.zip", 128, 256u << 20);
         const std::string cfg = WriteProgramsNamingEach(folder, "z", 128);
         return EngineRead([&] { return LoadConfiguration(cfg, folder); });
       },
       128, "は音色ファイルではありません"},
      {"archive of 5 patches of 256 MB each: more than one load unpacks",
       [&] {
         const std::string folder = dir.MakeFolder("large");
         // These members begin with a patch header, so they get past the check that stops plain
         // zeros, and 5 x 256 MB = 1280 MB exceeds the 1024 MB limit. The length 22 is given
         // because the text has a zero byte after its first 11 characters; it also takes in the
         // closing zero.
         WriteZeroMembersArchive(folder + "/.patFiles.zip", 5, 256u << 20,
                                 std::string("GF1PATCH110\0ID#000002", 22));
         const std::string cfg = WriteProgramsNamingEach(folder, "z", 5);
         return EngineRead([&] { return LoadConfiguration(cfg, folder); });
       },
       5, "一度の読み込みでアーカイブから展開できるのは 1024 MB までです"},
      {"40,000 dir lines to missing folders and 128 missing patches",
       [&] {
         // Trying every folder for every patch would mean 40,000 x 128 = 5,120,000 look-ups. The
         // message counts 39,997 further folders, which leaves three reported singly.
         const std::string cfg = WriteMissingFoldersConfig(dir.MakeFolder("gone"), 40000, 128);
         return EngineRead([&] { return LoadConfiguration(cfg); });
       },
       128, "ほかに 39997 個の dir のディレクトリがありません"},
      {"Corvane -c song.mid song.mid",
       [&] {
         ScratchFolder at;
         at.Write("song.mid", song);
         Outcome o = RunProgram({VELMO_CORVANE, "-c", "song.mid", "song.mid"}, at.path());
         // Replaces even a correct exit status, since refusing the command is no use if the song
         // was already overwritten.
         if (ReadAll(at / "song.mid") != song) o.result = 100;  // the song was lost
         return o;
       },
       1, "is the song itself"},
      {"Corvane -c into a FIFO that nobody reads",
       [&] {
         ScratchFolder at;
         at.Write("song.mid", song);
         // Opening a FIFO for writing normally waits for a reader, so the program must report an
         // open error rather than wait.
         mkfifo((at / "out.wav").c_str(), 0600);
         return RunProgram({VELMO_CORVANE, "-c", "song.mid", "out.wav"}, at.path());
       },
       1, "ファイルオープンエラー"},
      {"Corvane -c with a peer id that made no event",
       [&] {
         ScratchFolder at;
         at.Write("song.mid", song);
         // The id is this test's own, a running process, so a check that the process exists would
         // not be enough: the missing event has to be noticed.
         return RunProgram({VELMO_CORVANE, "-c", "song.mid", "out.wav", std::to_string(getpid()), "hostile"},
                           at.path());
       },
       1, "has not made the event"},
      {"Corvane -c with a configuration none of whose patches loads",
       [&] {
         ScratchFolder at;
         at.Write("song.mid", song);
         // The configuration itself can be read, but its only patch does not exist, which leaves
         // nothing to play with.
         const std::string corvane = CorvaneWith(at, "bank 0\n0 nowhere.pat\n");
         return RunProgram({corvane, "-c", "song.mid", "out.wav"}, at.path());
       },
       1, "音色が一つも読み込めませんでした"},
      {"Corvane -c of a 50-byte song of 200 hours",
       [&] {
         ScratchFolder at;
         smf::MidiBuilder midi(0);
         // The tempo is the largest a file can hold, about 16.8 seconds a quarter note. At 480
         // ticks a quarter, 21,600,000 ticks are 45,000 quarters, or some 209 hours, in a tiny
         // file.
         midi.AddTrack().Tempo(0, 0xFFFFFF).NoteOn(0, 0, 60, 100).NoteOff(200u * 3600u * 480u / 16u, 0, 60);
         midi.WriteFile(at / "hours.mid");
         return RunProgram({VELMO_CORVANE, "-c", "hours.mid", "out.wav"}, at.path());
       },
       1, "a WAVE file holds at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome o = c.read();
    EXPECT_EQ(o.result, c.result) << Joined(o.messages);
    // An empty text demands silence. Searching for it would not do, as every message contains the
    // empty string.
    if (*c.message)
      EXPECT_TRUE(AnyContains(o.messages, c.message)) << Joined(o.messages);
    else
      EXPECT_TRUE(o.messages.empty()) << Joined(o.messages);
  }
}

}  // namespace

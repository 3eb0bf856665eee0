// Corvane's "-c" mode as its users see it: a peer program that speaks the protocol, the
// WAVE file written without a peer, and the command lines and peer answers it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/corpus/wave_analysis.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/kernel.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Fragment {
  int song = 0, n = 0, bytes = 0;
  unsigned position = 0, length = 0;
  bool audible = false;
};

// What the peer printed, one field per kind of line.
struct PeerReport {
  std::vector<std::string> lines;
  int playerPid = 0;
  unsigned offerRate = 0, offerFlags = 0, dataOffset = 0, nameOffset = 0;
  int offerStatus = 0;
  std::string offerName;
  std::vector<std::pair<unsigned, unsigned>> opens;  // rate, flags per song
  std::vector<Fragment> fragments;
  std::vector<int> closes;  // status seen at each close
  bool ended = false, died = false, noChannel = false;
  int playerExit = -1, peerExit = -1;

  std::string Text() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  std::vector<Fragment> Song(int song) const {
    std::vector<Fragment> out;
    for (const Fragment& f : fragments)
      if (f.song == song) out.push_back(f);
    return out;
  }
};

PeerReport Parse(const std::string& output) {
  PeerReport r;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    r.lines.push_back(line);
    char name[300] = {};
    Fragment f;
    unsigned a = 0, b = 0;
    int song = 0, fa = 0, fb = 0;
    if (std::sscanf(line.c_str(), "player %d", &r.playerPid) == 1) continue;
    if (std::sscanf(line.c_str(), "offer rate=%u flags=%u name=%299s dataoffset=%u nameoffset=%u status=%d",
                    &r.offerRate, &r.offerFlags, name, &r.dataOffset, &r.nameOffset, &r.offerStatus) == 6) {
      r.offerName = name;
    } else if (std::sscanf(line.c_str(), "open song=%d rate=%u flags=%u", &song, &a, &b) == 3) {
      r.opens.push_back({a, b});
    } else if (std::sscanf(line.c_str(), "fragment song=%d n=%d bytes=%d position=%u length=%u", &f.song,
                           &f.n, &f.bytes, &f.position, &f.length) == 5) {
      f.audible = line.find(" audible") != std::string::npos;
      r.fragments.push_back(f);
    } else if (std::sscanf(line.c_str(), "close song=%d status=%d", &fa, &fb) == 2) {
      r.closes.push_back(fb);
    } else if (line == "end") {
      r.ended = true;
    } else if (line == "died") {
      r.died = true;
    } else if (line == "nochannel") {
      r.noChannel = true;
    } else {
      std::sscanf(line.c_str(), "exit %d", &r.playerExit);
    }
  }
  return r;
}

// Runs a program in `folder` with its standard output read back; the exit code through
// `exitCode`. `onLine` sees each line as it comes.
template <typename OnLine>
std::string RunProgram(const std::vector<std::string>& args, const std::string& folder, int* exitCode,
                       OnLine onLine) {
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string all, line;
  char c;
  while (spawned == 0 && read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    onLine(line);
    all += line + "\n";
    line.clear();
  }
  close(out[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  *exitCode = spawned != 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return all;
}

std::string RunProgram(const std::vector<std::string>& args, const std::string& folder, int* exitCode) {
  return RunProgram(args, folder, exitCode, [](const std::string&) {});
}

// What a program wrote and how it ended, its output kept in files of `folder`.
struct Finished {
  int exit = -1;
  std::string out, err;
};

std::string ReadText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

Finished RunWithEnvironment(const std::vector<std::string>& args, const std::string& folder,
                            const std::vector<std::string>& environment) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string out = folder + "/.stdout", err = folder + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  Finished f;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid)
    f.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  f.out = ReadText(out);
  f.err = ReadText(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return f;
}

// This process's environment but for the given variables.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const auto& n : names) drop = drop || entry.rfind(n + "=", 0) == 0;
    if (!drop) kept.push_back(entry);
  }
  return kept;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A song of `seconds`: a piano note in every second, each sounding until just before
// the next, so the song lasts exactly as long as its notes.
void WriteSong(const std::string& path, int seconds) {
  smf::MidiBuilder midi(0);
  smf::MidiTrack& t = midi.AddTrack();
  t.ProgramChange(0, 0, 0);
  uint32_t pending = 0;
  for (int s = 0; s < seconds; ++s) {
    t.NoteOn(pending, 0, 60 + s % 12, 100);
    t.NoteOff(smf::TicksForMs(900), 0, 60 + s % 12);
    pending = smf::TicksForMs(100);
  }
  t.EndOfTrack(0);
  ASSERT_TRUE(midi.WriteFile(path));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  return bytes;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

class RenderChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSong(folder_ / "short.mid", 2);
    WriteSong(folder_ / "long.mid", 40);
  }
  // A suffix of this test run, so parallel runs never share objects.
  std::string Suffix() const { return "t" + std::to_string(getpid()) + "_" + std::to_string(++runs_); }
  PeerReport Peer(const std::string& song, const std::vector<std::string>& script) {
    std::vector<std::string> args = {VELMO_RENDER_PEER, VELMO_CORVANE, Suffix(), song};
    args.insert(args.end(), script.begin(), script.end());
    int code = 0;
    PeerReport r = Parse(RunProgram(args, folder_.path(), &code));
    r.peerExit = code;
    return r;
  }
  int Corvane(const std::vector<std::string>& rest) {
    std::vector<std::string> args = {VELMO_CORVANE};
    args.insert(args.end(), rest.begin(), rest.end());
    int code = 0;
    RunProgram(args, folder_.path(), &code);
    return code;
  }

  ScratchFolder folder_;
  mutable int runs_ = 0;
};

TEST_F(RenderChannel, PeerTakesTheSongFragmentByFragment) {
  const PeerReport r = Peer("short.mid", {"rate=22050", "flags=0"});
  ASSERT_TRUE(r.ended) << r.Text();
  EXPECT_EQ(r.dataOffset, 320u);
  EXPECT_EQ(r.nameOffset, 64u);
  EXPECT_EQ(r.offerStatus, -1);
  EXPECT_EQ(r.offerName, "short.mid");
  ASSERT_EQ(r.opens.size(), 1u);
  EXPECT_EQ(r.opens[0], std::make_pair(22050u, 0u));
  const std::vector<Fragment> song = r.Song(1);
  // Two seconds, the notes' release and the effect tail: well over 20 fragments.
  ASSERT_GE(song.size(), 20u) << r.Text();
  bool audible = false;
  for (const Fragment& f : song) {
    EXPECT_EQ(f.length, 2u);
    EXPECT_LE(f.bytes, 2205);
    audible |= f.audible;
  }
  EXPECT_TRUE(audible) << "the piano is heard";
  EXPECT_EQ(r.closes, std::vector<int>{-2});
  EXPECT_EQ(r.playerExit, 0);
}

// The peer's first answer picks the format when the engine renders that rate and a
// fragment of it fits the 19200-byte area; otherwise the player keeps its own, which it
// offered.
TEST_F(RenderChannel, PeerFormatIsTakenOnlyWhenAFragmentFits) {
  struct Case {
    const char* rate;
    const char* flags;
    bool taken;
    int bytes;  // of a full fragment when taken
  };
  const Case cases[] = {
      {"22050", "2", true, 4410},     // 16-bit mono
      {"22050", "1", true, 4410},     // 8-bit stereo
      {"96000", "0", true, 9600},     // 8-bit mono: 9600 frames still fit
      {"96000", "3", false, 0},       // 38400 bytes
      {"8000", "0", true, 800},       // the lowest rate the engine renders
      {"7999", "0", false, 0},        // below it: the engine would take another
      {"9", "0", false, 0},           // no frame at all
      {"0", "3", false, 0},           // the player's own
      {"4294967295", "3", false, 0},  // nonsense
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " flags " + c.flags);
    const PeerReport r = Peer("short.mid", {std::string("rate=") + c.rate, std::string("flags=") + c.flags});
    ASSERT_EQ(r.opens.size(), 1u) << r.Text();
    const std::vector<Fragment> song = r.Song(1);
    ASSERT_GE(song.size(), 3u) << r.Text();
    unsigned rate = r.opens[0].first, flags = r.opens[0].second;
    int expected = c.bytes;
    if (c.taken) {
      EXPECT_EQ(rate, unsigned(std::stoul(c.rate)));
      EXPECT_EQ(flags, unsigned(std::stoul(c.flags)));
    } else {
      EXPECT_EQ(rate, r.offerRate);
      EXPECT_EQ(flags, r.offerFlags);
      expected = int(rate / 10) * ((flags & 1) ? 2 : 1) * ((flags & 2) ? 2 : 1);
    }
    EXPECT_LE(expected, 19200);
    for (size_t i = 0; i + 1 < song.size(); ++i) EXPECT_EQ(song[i].bytes, expected) << "fragment " << i + 1;
    EXPECT_LE(song.back().bytes, expected);
  }
}

// A rate the peer chooses reaches every instrument the player has loaded: channel 1
// plays the configuration's default instrument (no program change), channel 2 a
// program; each side is at the pitch of a render started at that rate.
TEST_F(RenderChannel, PeerRateReachesTheDefaultInstrumentAndTheSongsOwn) {
  ASSERT_TRUE(smf::DefaultAndProgramSong(0).WriteFile(folder_ / "a4.mid"));
  // A copy of the player with an ini file of its own beside it, and the configuration.
  auto install = [&](const std::string& name, const std::string& keys) {
    namespace fs = std::filesystem;
    const std::string dir = folder_.MakeFolder(name);
    const std::string player = VELMO_CORVANE;
    fs::copy_file(player, dir + "/Corvane");
    fs::copy_file(player.substr(0, player.rfind('/')) + "/Sonvel.cfg", dir + "/Sonvel.cfg");
    folder_.Write(name + "/Corvane.ini", "[Sonvel]\n" + keys + "[Movement]\nReverb=0\nChorus=0\n");
    return dir + "/Corvane";
  };
  // Cents from 440 Hz of one side of interleaved stereo over the held part.
  auto cents = [](const std::vector<int16_t>& stereo, int side, double rate) {
    std::vector<int16_t> mono;
    for (size_t i = size_t(side); i < stereo.size(); i += 2) mono.push_back(stereo[i]);
    double strength = 0;
    const double f = MeanFrequency(mono, size_t(0.3 * rate), size_t(1.1 * rate), rate, 440, &strength);
    EXPECT_GT(strength, 100) << "side " << side << " is heard";
    return 1200 * std::log2(f / 440);
  };
  struct Case {
    const char* ini;
    int peerRate;
  };
  const Case cases[] = {
      {"PlayRate=48000\nOverSample=1\nQualitySample=1\n", 44100},
      {"PlayRate=48000\nOverSample=1\nQualitySample=1\n", 22050},
      {"PlayRate=22050\nOverSample=0\nQualitySample=0\n", 48000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ini) + "peer " + std::to_string(c.peerRate));
    const std::string rate = std::to_string(c.peerRate);
    // The peer's rate comes without oversampling or table interpolation.
    const std::string started =
        install("started" + std::to_string(n), "PlayRate=" + rate + "\nOverSample=0\nQualitySample=0\n");
    std::vector<std::string> args = {started, "-c", "a4.mid", "ref.wav"};
    int code = -1;
    RunProgram(args, folder_.path(), &code);
    ASSERT_EQ(code, 0);
    WaveData reference;
    std::string error;
    ASSERT_TRUE(ReadWave(folder_ / "ref.wav", &reference, &error)) << error;
    ASSERT_EQ(reference.rate, c.peerRate);

    const std::string changed = install("changed" + std::to_string(n++), c.ini);
    args = {VELMO_RENDER_PEER, changed, Suffix(), "a4.mid", "rate=" + rate, "flags=3", "pcm=peer.raw"};
    const PeerReport r = Parse(RunProgram(args, folder_.path(), &code));
    ASSERT_TRUE(r.ended) << r.Text();
    ASSERT_EQ(r.opens.size(), 1u);
    ASSERT_EQ(r.opens[0].first, unsigned(c.peerRate));
    const std::vector<uint8_t> bytes = ReadBytes(folder_ / "peer.raw");
    std::vector<int16_t> peer(bytes.size() / 2);
    std::memcpy(peer.data(), bytes.data(), peer.size() * 2);

    for (int side : {0, 1}) {
      const double expected = cents(reference.samples, side, c.peerRate);
      EXPECT_NEAR(cents(peer, side, c.peerRate), expected, 1) << (side ? "program 0" : "default instrument");
    }
  }
}

TEST_F(RenderChannel, PeerSeeksStopsAndSkips) {
  {
    SCOPED_TRACE("seek to second 30 at the fifth fragment");
    const PeerReport r = Peer("long.mid", {"rate=22050", "flags=0", "seek=5:30"});
    const std::vector<Fragment> song = r.Song(1);
    ASSERT_GT(song.size(), 6u) << r.Text();
    EXPECT_LT(song[3].position, 2u);
    EXPECT_GE(song[5].position, 30u);
    // Forty seconds less the skipped thirty, and a tail.
    EXPECT_LT(song.size(), 200u);
    EXPECT_TRUE(r.ended);
  }
  {
    SCOPED_TRACE("stop at the third fragment");
    const PeerReport r = Peer("long.mid", {"rate=22050", "flags=0", "stop=3"});
    EXPECT_EQ(r.Song(1).size(), 3u) << r.Text();
    EXPECT_EQ(r.closes, std::vector<int>{-2});
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.playerExit, 0);
  }
  {
    SCOPED_TRACE("a seek far past the end is kept to the song and ends it");
    // 0x1000005 would be second 5 once cut to the mailbox's 24 bits.
    const PeerReport r = Peer("long.mid", {"rate=22050", "flags=0", "seek=2:16777221"});
    EXPECT_EQ(r.Song(1).size(), 2u) << r.Text();
    EXPECT_EQ(r.closes.size(), 1u);
  }
  {
    SCOPED_TRACE("stop already at the open");
    const PeerReport r = Peer("long.mid", {"skip"});
    EXPECT_TRUE(r.fragments.empty()) << r.Text();
    EXPECT_EQ(r.closes, std::vector<int>{-2});
    EXPECT_TRUE(r.ended);
  }
}

TEST_F(RenderChannel, PeerAsksForAnotherFileAfterTheFirstEnded) {
  const PeerReport r = Peer("short.mid", {"rate=22050", "flags=0", "next=long.mid"});
  ASSERT_EQ(r.opens.size(), 2u) << r.Text();
  EXPECT_EQ(r.closes, (std::vector<int>{-2, -2}));
  ASSERT_FALSE(r.Song(2).empty());
  EXPECT_EQ(r.Song(1).front().length, 2u);
  EXPECT_EQ(r.Song(2).front().length, 40u);
  EXPECT_TRUE(r.ended);
}

TEST_F(RenderChannel, FileNameIsTakenUpToItsFirstNulWithin256Bytes) {
  // 255 bytes of name; the peer fills the 256th with 'Z' and no NUL follows.
  const std::string name = std::string(251, 'n') + ".mid";
  WriteSong(folder_ / name, 2);
  const PeerReport r = Peer("short.mid", {"rate=22050", "flags=0", "longname=" + name});
  EXPECT_FALSE(r.Song(1).empty()) << "played the 255-byte name: " << r.Text();
  EXPECT_TRUE(r.ended);
}

TEST_F(RenderChannel, DeadPeerIsNoticedAndThePlayerEnds) {
  HANDLE player = nullptr;
  Clock::time_point died;
  int code = 0;
  RunProgram(std::vector<std::string>{VELMO_RENDER_PEER, VELMO_CORVANE, Suffix(), "long.mid", "rate=22050",
                                      "flags=0", "die=4"},
             folder_.path(), &code, [&](const std::string& line) {
               int pid = 0;
               if (std::sscanf(line.c_str(), "player %d", &pid) == 1) player = OpenProcess(uint32_t(pid));
               if (line == "died") died = Clock::now();
             });
  EXPECT_EQ(code, 3);
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(WaitForSingleObject(player, 10000), WAIT_OBJECT_0) << "the player still waits for a dead peer";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - died).count();
  // About one wait slice of 100 ms; the bound only guards against waiting for the limit.
  EXPECT_LT(ms, 3000);
  CloseHandle(player);
}

// A hostile peer, or any process of the user, that shortens the shared block at any
// moment, or a peer killed at any moment: the player ends by itself, soon, with an exit
// code and never by a signal. The test adopts the orphaned player to read its status.
TEST_F(RenderChannel, HostilePeerNeverKillsOrHoldsThePlayer) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::mt19937 random(26);
  int cutShort = 0;
  for (int round = 0; round < 80; ++round) {
    const bool kill9 = round >= 50;
    const int delayMs = int(random() % 100);  // the whole song renders in a few hundred ms
    const off_t cut = (random() & 1) ? 0 : 4096;
    const std::string suffix = Suffix();
    std::atomic<int> playerPid{0}, peerPid{0};
    std::thread hostile;
    int code = 0;
    const PeerReport report =
        Parse(RunProgram(std::vector<std::string>{VELMO_RENDER_PEER, VELMO_CORVANE, suffix, "long.mid",
                                                  "rate=22050", "flags=0"},
                         folder_.path(), &code, [&](const std::string& line) {
                           int pid = 0;
                           if (std::sscanf(line.c_str(), "player %d", &pid) != 1) return;
                           playerPid = pid;
                           hostile = std::thread([&, pid] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                             if (kill9) {
                               // The peer is our child: its id is the parent of the player's.
                               char path[64];
                               std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
                               if (FILE* f = std::fopen(path, "r")) {
                                 int parent = 0;
                                 if (std::fscanf(f, "%*d %*s %*c %d", &parent) == 1 && parent > 1)
                                   kill(parent, SIGKILL);
                                 std::fclose(f);
                               }
                             } else {
                               truncate(NamedObjectPath(("VelmoCP_Memory" + suffix).c_str()).c_str(), cut);
                             }
                           });
                         }));
    if (hostile.joinable()) hostile.join();
    ASSERT_GT(playerPid.load(), 0) << "round " << round;
    int exitCode = report.playerExit;  // the peer reaps its player when it lives to the end
    if (exitCode < 0) {
      const Clock::time_point since = Clock::now();
      int status = 0;
      pid_t ended = 0;
      while ((ended = waitpid(playerPid, &status, WNOHANG)) == 0 &&
             Clock::now() - since < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (ended == 0) kill(playerPid, SIGKILL), waitpid(playerPid, &status, 0);
      // Reaped by the peer just before it was killed, too late for it to tell: nothing
      // to learn from this round.
      if (ended < 0 && errno == ECHILD) continue;
      ASSERT_EQ(ended, playerPid.load()) << "round " << round << ": the player still runs";
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ASSERT_LE(exitCode, 1) << "round " << round << ": exit " << exitCode << report.Text();
    cutShort += exitCode == 1;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_GE(cutShort, 5) << "rounds that struck while the song played";
}

// A process that holds the peer's event but never answers, with no peer id to watch:
// the player gives up after its bound, says so and fails.
TEST_F(RenderChannel, SilentPeerWithoutProcessIdEndsTheRenderAfterItsBound) {
  const std::string suffix = Suffix();
  HANDLE open = CreateEventA(false, false, ("VelmoCP_Open" + suffix).c_str());
  ASSERT_NE(open, nullptr);
  const Clock::time_point since = Clock::now();
  EXPECT_EQ(Corvane({"-c", "short.mid", "silent.wav", "", suffix}), 1);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
  EXPECT_GE(seconds, 9);
  EXPECT_LT(seconds, 20);
  CloseHandle(open);
}

TEST_F(RenderChannel, WithoutPeerTheSongGoesIntoTheWaveFileTheSameEveryTime) {
  ASSERT_EQ(Corvane({"-c", "short.mid", "a.wav"}), 0);
  ASSERT_EQ(Corvane({"/C", "short.mid", "b.wav"}), 0);
  const std::vector<uint8_t> a = ReadBytes(folder_ / "a.wav");
  ASSERT_GT(a.size(), 44u);
  EXPECT_EQ(a, ReadBytes(folder_ / "b.wav")) << "the same song renders the same bytes";
  EXPECT_EQ(std::memcmp(a.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(a.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(std::memcmp(a.data() + 36, "data", 4), 0);
  EXPECT_EQ(U32(a, 4), a.size() - 8);
  EXPECT_EQ(U32(a, 40), a.size() - 44);
  const uint32_t rate = U32(a, 24);
  const uint16_t align = U16(a, 32);
  ASSERT_GT(rate, 0u);
  ASSERT_GT(align, 0u);
  EXPECT_EQ(U32(a, 28), rate * align);
  const double seconds = double(U32(a, 40)) / align / rate;
  // The two seconds of the song, then at most two seconds of ringing and the tail.
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 4.6);
}

// A device is no WAVE file (/dev/full takes nothing): it is refused before the render
// starts, with a message and a non-zero exit. Write errors of a regular file are the file
// mode's own tests.
TEST_F(RenderChannel, DeviceAsTheWaveFileIsRefusedAtOnce) {
  const Clock::time_point since = Clock::now();
  EXPECT_EQ(Corvane({"-c", "long.mid", "/dev/full"}), 1);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count(), 3000);
}

TEST_F(RenderChannel, CommandLinesThatPlayNothing) {
  {
    SCOPED_TRACE("a peer id without the peer's event");
    // Nothing can be rendered for a peer that is not there: a failure, not a success.
    EXPECT_EQ(Corvane({"-c", "short.mid", "p.wav", std::to_string(getpid()), Suffix()}), 1);
    EXPECT_TRUE(ReadBytes(folder_ / "p.wav").empty());
  }
  for (const std::string& suffix : std::vector<std::string>{"../x", "a b", "x/y", std::string(65, 's')}) {
    SCOPED_TRACE("suffix " + suffix);
    EXPECT_EQ(Corvane({"-c", "short.mid", "s.wav", "", suffix}), 2);
    EXPECT_TRUE(ReadBytes(folder_ / "s.wav").empty());
  }
  EXPECT_EQ(Corvane({"-c", "short.mid", "ok.wav", "", std::string(64, 's') + "_-9"}), 2) << "67 characters";
  EXPECT_EQ(Corvane({"-c", "short.mid", "ok.wav", "", "Ab_-9"}), 0);
  EXPECT_FALSE(ReadBytes(folder_ / "ok.wav").empty()) << "a plain suffix, no peer: rendered alone";
  for (const char* first : {"-cc", "c", "-x"}) {
    SCOPED_TRACE(first);
#if VELMO_CORVANE_WINDOWED
    // The windowed player takes such a start; a last registration switch ends it at once.
    EXPECT_EQ(Corvane({first, "short.mid", "w.wav", "-RegServer"}), 0) << "not the render switch";
#else
    EXPECT_EQ(Corvane({first, "short.mid", "w.wav"}), 1) << "not the render switch";
#endif
    EXPECT_TRUE(ReadBytes(folder_ / "w.wav").empty());
  }
}

// A copy of Corvane in `folder`/bin with no instrument configuration to find.
std::string CopyOfCorvaneWithoutConfiguration(const ScratchFolder& folder) {
  const std::string program = folder.Write("bin/Corvane", ReadText(VELMO_CORVANE));
  chmod(program.c_str(), 0755);
  return program;
}

TEST_F(RenderChannel, ExitStatusSaysWhetherTheSongWasRenderedAndNoFailedFileStays) {
  folder_.Write("text.mid", "This is a text file, not a song.\n");
  folder_.Write("empty.mid", "");
  const std::string song = ReadText(folder_ / "short.mid");
  folder_.Write("self.mid", song);
  folder_.Write("old.wav", "the user's recording");
  ASSERT_EQ(mkfifo((folder_ / "fifo.wav").c_str(), 0600), 0);
  {
    // 200 hours of one note at the slowest tempo: a few bytes, and far more than 4 GB of sound.
    smf::MidiBuilder midi(0);
    smf::MidiTrack& t = midi.AddTrack();
    t.Tempo(0, 0xFFFFFF);
    t.NoteOn(0, 0, 60, 100);
    t.NoteOff(200u * 3600u * 480u / 16u, 0, 60);
    t.EndOfTrack(0);
    ASSERT_TRUE(midi.WriteFile(folder_ / "hours.mid"));
  }
  const std::string brokenCorvane = CopyOfCorvaneWithoutConfiguration(folder_);
  ScratchFolder silent;
  const std::string silentCorvane = CopyOfCorvaneWithoutConfiguration(silent);
  silent.Write("bin/Sonvel.cfg", "bank 0\n0 nowhere.pat\ndrumset 0\n35 nowhere.pat\n");
  struct Case {
    const char* what;
    std::string program, song, wave;
    bool ok;
    std::string kept;  // what a file the user had holds afterwards (empty: no file stays)
  } cases[] = {
      {"a good song", VELMO_CORVANE, "short.mid", "good.wav", true, ""},
      {"a missing MIDI file", VELMO_CORVANE, "missing.mid", "missing.wav", false, ""},
      {"a text file named .mid", VELMO_CORVANE, "text.mid", "text.wav", false, ""},
      {"an empty file", VELMO_CORVANE, "empty.mid", "empty.wav", false, ""},
      {"a configuration that cannot be read", brokenCorvane, "short.mid", "nocfg.wav", false, ""},
      {"a configuration none of whose patches loads", silentCorvane, "short.mid", "silent.wav", false, ""},
      {"an output folder that does not exist", VELMO_CORVANE, "short.mid", "no/such/folder/out.wav", false,
       ""},
      {"the song as its own output", VELMO_CORVANE, "self.mid", "self.mid", false, song},
      {"a song that cannot be read over an old file", VELMO_CORVANE, "missing.mid", "old.wav", false,
       "the user's recording"},
      {"a FIFO that nobody reads", VELMO_CORVANE, "short.mid", "fifo.wav", false, "fifo"},
      {"a song too long for a WAVE file", VELMO_CORVANE, "hours.mid", "hours.wav", false, ""},
  };
  const auto environment = EnvironmentWithout({"VELMO_NULL_WAVE"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Finished f = RunWithEnvironment({c.program, "-c", c.song, c.wave}, folder_.path(), environment);
    if (c.ok) {
      EXPECT_EQ(f.exit, 0) << f.err;
      EXPECT_GT(ReadBytes(folder_ / c.wave).size(), 44u);
      continue;
    }
    EXPECT_EQ(f.exit, 1) << f.err;
    EXPECT_FALSE(f.err.empty()) << "says why";
    if (c.kept.empty())
      EXPECT_FALSE(Exists(folder_ / c.wave)) << "a failed run leaves no file";
    else if (c.kept == "fifo")
      EXPECT_TRUE(Exists(folder_ / c.wave)) << "the user's FIFO stays";
    else
      EXPECT_EQ(ReadText(folder_ / c.wave), c.kept) << "the user's file is untouched";
  }
  const Finished noFolder =
      RunWithEnvironment({VELMO_CORVANE, "-c", "short.mid", "none/out.wav"}, folder_.path(), environment);
  EXPECT_NE(noFolder.err.find("ファイルオープンエラー"), std::string::npos) << noFolder.err;
  EXPECT_EQ(noFolder.err.find("オーディオデバイス"), std::string::npos) << "a file error, not the device's";
  const Finished self =
      RunWithEnvironment({VELMO_CORVANE, "-c", "self.mid", "self.mid"}, folder_.path(), environment);
  EXPECT_NE(self.err.find("is the song itself"), std::string::npos) << self.err;
  const Finished hours =
      RunWithEnvironment({VELMO_CORVANE, "-c", "hours.mid", "h.wav"}, folder_.path(), environment);
  EXPECT_NE(hours.err.find("a WAVE file holds at most 4294967259"), std::string::npos) << hours.err;
}

// A pipe with a reader takes the WAVE file as a stream ("-c song.mid /dev/stdout | sox ..."),
// whose sizes say "to the end".
TEST_F(RenderChannel, WaveFileGoesIntoAPipeThatHasAReader) {
  int code = -1;
  const std::string out =
      RunProgram({VELMO_CORVANE, "-c", "short.mid", "/dev/stdout"}, folder_.path(), &code);
  EXPECT_EQ(code, 0);
  ASSERT_GT(out.size(), 44u);
  const std::vector<uint8_t> got(out.begin(), out.end());
  EXPECT_EQ(std::memcmp(got.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(got, 40), 0xFFFFFFFFu - 36);
  EXPECT_EQ(U32(got, 4), 0xFFFFFFFFu);
}

TEST_F(RenderChannel, UsageForHelpAndForCommandLinesThatCannotBeUsed) {
  // No display at all: the help must come before any window system starts.
  const auto noDisplay = EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const Finished f = RunWithEnvironment({VELMO_CORVANE, help}, folder_.path(), noDisplay);
    EXPECT_EQ(f.exit, 0) << f.err;
    EXPECT_NE(f.out.find("-c MIDI [WAVE [PID [SUFFIX]]]"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("-RegServer"), std::string::npos);
    EXPECT_NE(f.out.find("[FILE...]"), std::string::npos);
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"no MIDI file", {"-c"}},
      {"an empty MIDI name", {"-c", ""}},
      {"a peer id with letters", {"-c", "short.mid", "", "12ab"}},
      {"a negative peer id", {"-c", "short.mid", "", "-5"}},
      {"a peer id of zero", {"-c", "short.mid", "", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {VELMO_CORVANE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Finished f = RunWithEnvironment(args, folder_.path(), noDisplay);
    EXPECT_EQ(f.exit, 2);
    EXPECT_NE(f.err.find("-c MIDI [WAVE [PID [SUFFIX]]]"), std::string::npos) << f.err;
    EXPECT_TRUE(f.out.empty());
  }
}

TEST(CorvaneHelp, PagesLieNextToTheProgramAndTheirLinksResolve) {
  // F1 opens <program folder>/helpcorvane/index.htm.
  std::string folder = VELMO_CORVANE;
  folder = folder.substr(0, folder.rfind('/')) + "/helpcorvane/";
  const std::string index = ReadText(folder + "index.htm");
  ASSERT_FALSE(index.empty()) << "no " << folder << "index.htm";
  for (const char* page : {"index.htm", "window.htm", "commandline.htm", "settings.htm", "instruments.htm"}) {
    SCOPED_TRACE(page);
    const std::string text = ReadText(folder + page);
    ASSERT_FALSE(text.empty());
    for (size_t at = text.find("href=\""); at != std::string::npos; at = text.find("href=\"", at + 1)) {
      const std::string target = text.substr(at + 6, text.find('"', at + 6) - at - 6);
      EXPECT_TRUE(Exists(folder + target)) << target;
    }
  }
  EXPECT_NE(ReadText(folder + "commandline.htm").find("-c MIDI [WAVE [PID [SUFFIX]]]"), std::string::npos);
}

}  // namespace

// Clients that die or stop at the moments where the others depend on them: holding the
// request block, holding a MIDI port, holding the launch mark, or sending what only the
// server's own process may send. After each, the next client's request goes through in
// good time and the server is left as it was. Each test has a sandbox (its own objects).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "driver/mirello/command_block.h"
#include "driver/mirello/request_client.h"
#include "driver/mirello/share_name_block.h"
#include "driver/mirello/tests/driver_sandbox.h"
#include "driver/mirello/tests/report_field.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"
#include "platform/multimedia/multimedia.h"

namespace {

// A request of a fresh process must come through well inside the block time-out.
constexpr long kPromptMs = 5000;

// A child that stays until the test ends it, however the test ends.
struct Stalled {
  DriverSandbox::Child child;
  explicit Stalled(const std::vector<std::string>& argv) : child(DriverSandbox::Start(argv)) {}
  // The child's first line.
  std::string Line(int timeoutMs) {
    std::string out;
    const uint32_t start = GetTickCount();
    char c;
    while (int(GetTickCount() - start) < timeoutMs && read(child.output, &c, 1) == 1 && c != '\n') out += c;
    return out;
  }
  ~Stalled() {
    if (child.pid <= 0) return;
    kill(child.pid, SIGKILL);
    kill(child.pid, SIGCONT);
    DriverSandbox::Finish(child, nullptr, 5000);
  }
};

// The sandbox's copy of the library, with the host and configuration beside it.
std::string Library(const DriverSandbox& sandbox) { return sandbox.folder / "libMirello.so"; }

// Pings from a new process: "ok <n> failed <n> longest <ms>".
std::string Ping(const DriverSandbox& sandbox, int count = 1) {
  std::string out;
  DriverSandbox::Run({VELMO_TEST_CLIENT, Library(sandbox), "ping", std::to_string(count)}, &out, 130000);
  return out;
}

// The server started the way applications start it, through the library.
uint32_t StartServer(DriverSandbox& sandbox) {
  const std::string out = Ping(sandbox);
  EXPECT_EQ(Field(out, "ok"), 1) << out;
  return sandbox.ServerProcess();
}

bool Gone(uint32_t pid) {
  HANDLE p = OpenProcess(pid);
  if (!p) return true;
  const bool gone = WaitForSingleObject(p, 10000) == WAIT_OBJECT_0;
  CloseHandle(p);
  return gone;
}

struct HolderCase {
  const char* mode;  // where the holder stops: after taking the block, after its reply
  int signal;
};

class BlockHolder : public ::testing::TestWithParam<HolderCase> {};

TEST_P(BlockHolder, DiesOrStopsAndTheNextClientGetsTheBlockPromptly) {
  DriverSandbox sandbox;
  const uint32_t host = StartServer(sandbox);
  ASSERT_NE(host, 0u);
  Stalled holder({VELMO_STALLING_CLIENT, GetParam().mode});
  ASSERT_NE(holder.Line(30000), "") << "the holder never got the block";
  ASSERT_EQ(kill(holder.child.pid, GetParam().signal), 0);

  const std::string out = Ping(sandbox, 2);
  EXPECT_EQ(Field(out, "ok"), 2) << out;
  EXPECT_LT(Field(out, "longest"), kPromptMs) << out;
  // A stopped holder that goes on later finds its holding ended and leaves the block to
  // whoever has it now.
  kill(holder.child.pid, SIGCONT);
  const std::string after = Ping(sandbox, 3);
  EXPECT_EQ(Field(after, "ok"), 3) << after;
  EXPECT_LT(Field(after, "longest"), kPromptMs) << after;
  EXPECT_EQ(sandbox.ServerProcess(), host);
}

INSTANTIATE_TEST_SUITE_P(KilledOrStopped, BlockHolder,
                         ::testing::Values(HolderCase{"hold", SIGKILL}, HolderCase{"hold", SIGSTOP},
                                           HolderCase{"reply", SIGKILL}, HolderCase{"reply", SIGSTOP}),
                         [](const auto& info) {
                           return std::string(info.param.mode) +
                                  (info.param.signal == SIGKILL ? "Killed" : "Stopped");
                         });

// The presence record's reference count.
int32_t References() {
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return -1;
  int32_t count = -1;
  if (auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)))) {
    count = std::atomic_ref<int32_t>(block->count).load();
    UnmapViewOfFile(block);
  }
  CloseHandle(mapping);
  return count;
}

bool WaitForReferences(int32_t count, uint32_t ms) {
  for (uint32_t start = GetTickCount(); GetTickCount() - start < ms; Sleep(20))
    if (References() == count) return true;
  return false;
}

TEST(ClientDeath, PortsAndReferencesOfAKilledClientComeBack) {
  DriverSandbox sandbox;
  ASSERT_NE(StartServer(sandbox), 0u);
  const int32_t idle = References();  // the host and its own library
  for (int round = 0; round < 2; ++round) {
    Stalled holder({VELMO_WAVE_CLIENT, Library(sandbox), "midi", "600000"});
    ASSERT_EQ(holder.Line(30000), "port 0") << round;
    EXPECT_EQ(References(), idle + 1);
    kill(holder.child.pid, SIGKILL);
    DriverSandbox::Finish(holder.child, nullptr, 5000);
    EXPECT_TRUE(WaitForReferences(idle, 10000)) << References() << " references after the kill";
  }
  // Both ports were given back: the next two clients get port 0 and port 1.
  Stalled first({VELMO_WAVE_CLIENT, Library(sandbox), "midi", "600000"});
  EXPECT_EQ(first.Line(30000), "port 0");
  std::string out;
  EXPECT_EQ(DriverSandbox::Run({VELMO_WAVE_CLIENT, Library(sandbox), "midi", "10"}, &out, 30000), 0) << out;
  EXPECT_EQ(Field(out, "port"), 1) << out;
}

// A host killed while a wave client has buffers out, and no server after it: the
// client's reset hands them all back at once and its close succeeds, as after any reset,
// through the 64-bit library and through the 32-bit one.
TEST(ClientDeath, WaveBuffersComeBackWhenTheHostDies) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "64-bit" : "32-bit");
    DriverSandbox sandbox;
    const uint32_t host = StartServer(sandbox);
    ASSERT_NE(host, 0u);
    Stalled client(wide ? std::vector<std::string>{VELMO_WAVE_CLIENT, Library(sandbox), "440", "44100", "2",
                                                   "4000", "orphan"}
                        : std::vector<std::string>{VELMO_WAVE_CLIENT32, VELMO_SABREL, "660", "22050", "1",
                                                   "4000", "orphan"});
    ASSERT_EQ(client.Line(70000).rfind("stream ", 0), 0u);
    ASSERT_EQ(client.Line(10000), "posted");
    ASSERT_EQ(kill(pid_t(host), SIGKILL), 0);
    ASSERT_TRUE(Gone(host));
    const uint32_t killed = GetTickCount();
    kill(client.child.pid, SIGUSR1);
    std::string out;
    EXPECT_EQ(DriverSandbox::Finish(client.child, &out, 130000), 0) << out;
    EXPECT_EQ(Field(out, "reset"), 0) << out;
    EXPECT_EQ(Field(out, "close"), 0) << out;
    EXPECT_EQ(Field(out, "done"), 4) << out;
    EXPECT_LT(GetTickCount() - killed, 2000u) << "the buffers came back late";
  }
}

// A MIDI client that outlives its host plays on in the next one: its port is opened
// there again, so a newcomer gets the second port.
TEST(ClientDeath, MidiClientsOpenTheirPortsAgainInTheNextServer) {
  DriverSandbox sandbox;
  const uint32_t host = StartServer(sandbox);
  ASSERT_NE(host, 0u);
  Stalled survivor({VELMO_WAVE_CLIENT, Library(sandbox), "midi", "0", "survive"});
  ASSERT_EQ(survivor.Line(70000), "port 0");
  ASSERT_EQ(kill(pid_t(host), SIGKILL), 0);
  ASSERT_TRUE(Gone(host));
  kill(survivor.child.pid, SIGUSR1);
  const std::string line = survivor.Line(130000);
  EXPECT_EQ(Field(line, "port"), 0) << line;
  EXPECT_GT(Field(line, "sent"), 15) << line;
  const uint32_t next = sandbox.ServerProcess();
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, host);
  std::string out;
  EXPECT_EQ(DriverSandbox::Run({VELMO_WAVE_CLIENT, Library(sandbox), "midi", "10"}, &out, 30000), 0) << out;
  EXPECT_EQ(Field(out, "port"), 1) << "the survivor has no port in the new server: " << out;
}

// Programs that come and go while a server runs start no host of their own (one would
// count itself in for good) and leave the count as they found it: 50 runs of programs
// that use the devices, and one that only lists them through the system's functions.
TEST(ClientDeath, ProgramRunsLeaveTheCountWhereItWas) {
  DriverSandbox sandbox;
  const uint32_t host = StartServer(sandbox);
  ASSERT_NE(host, 0u);
  const int32_t idle = References();
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(Field(Ping(sandbox), "ok"), 1);
    std::string out;
    EXPECT_EQ(DriverSandbox::Run({VELMO_WAVE_CLIENT, Library(sandbox), "midi", "0"}, &out, 30000), 0) << out;
  }
  EXPECT_EQ(References(), idle);
  std::string out;
  EXPECT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "list"}, &out, 60000), 0) << out;
  EXPECT_NE(out.find("midi Sonvel MIDI Out"), std::string::npos) << out;
  EXPECT_EQ(References(), idle);
  EXPECT_EQ(sandbox.ServerProcess(), host);
}

// A host killed under two MIDI clients and two wave clients (one of them 32-bit, through
// the shim): within moments each MIDI client plays on in the next server, on the port it
// had, and each wave client has its buffers back and closes.
TEST(ClientDeath, EveryClientGoesOnWithinMomentsOfAKilledHost) {
  DriverSandbox sandbox;
  const uint32_t host = StartServer(sandbox);
  ASSERT_NE(host, 0u);
  const std::string library = Library(sandbox);
  Stalled midi0({VELMO_WAVE_CLIENT, library, "midi", "0", "survive"});
  ASSERT_EQ(midi0.Line(70000), "port 0");
  Stalled midi1({VELMO_WAVE_CLIENT, library, "midi", "0", "survive"});
  ASSERT_EQ(midi1.Line(70000), "port 1");
  Stalled wave64({VELMO_WAVE_CLIENT, library, "440", "44100", "2", "4000", "orphan"});
  ASSERT_EQ(wave64.Line(70000).rfind("stream ", 0), 0u);
  ASSERT_EQ(wave64.Line(10000), "posted");
  Stalled wave32({VELMO_WAVE_CLIENT32, VELMO_SABREL, "660", "22050", "1", "4000", "orphan"});
  ASSERT_EQ(wave32.Line(70000).rfind("stream ", 0), 0u);
  ASSERT_EQ(wave32.Line(10000), "posted");
  ASSERT_EQ(kill(pid_t(host), SIGKILL), 0);
  ASSERT_TRUE(Gone(host));
  const uint32_t killed = GetTickCount();
  for (Stalled* c : {&midi0, &midi1, &wave64, &wave32}) kill(c->child.pid, SIGUSR1);
  for (Stalled* c : {&wave64, &wave32}) {
    std::string out;
    EXPECT_EQ(DriverSandbox::Finish(c->child, &out, 30000), 0) << out;
    EXPECT_EQ(Field(out, "reset"), 0) << out;
    EXPECT_EQ(Field(out, "close"), 0) << out;
    EXPECT_EQ(Field(out, "done"), 4) << out;
  }
  const uint32_t waveBack = GetTickCount() - killed;
  EXPECT_LT(waveBack, 2000u) << "the wave clients' buffers came back late";
  // The MIDI clients send their notes over a second once they play again.
  for (Stalled* c : {&midi0, &midi1}) {
    const std::string line = c->Line(30000);
    EXPECT_GT(Field(line, "sent"), 15) << line;
  }
  EXPECT_LT(GetTickCount() - killed, 2000u + 1200u) << "the MIDI clients played again late";
  EXPECT_EQ(Field(midi0.Line(0), "port"), -1);
  const uint32_t next = sandbox.ServerProcess();
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, host);
}

// A folder of named objects that is not the user's own (made by somebody else, or open to
// others) is refused at once: no waiting for a server that cannot come, no host.
TEST(ClientDeath, ASquattedObjectFolderFailsAtOnce) {
  DriverSandbox sandbox;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  const std::string runtime = sandbox.folder / "runtime";
  std::filesystem::create_directories(runtime + "/velmo");
  std::filesystem::permissions(runtime + "/velmo", std::filesystem::perms(0755));
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string out = Ping(sandbox);
  if (saved)
    setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(Field(out, "failed"), 1) << out;
  EXPECT_LT(Field(out, "longest"), kPromptMs) << out;
  EXPECT_EQ(sandbox.ServerProcess(), 0u);
}

TEST(ClientDeath, AProcessThatOnlyLoadedTheLibraryLetsANewHostStart) {
  DriverSandbox sandbox;
  // The first process to load the library undertakes the launch, and then idles.
  Stalled loader({VELMO_STALLING_CLIENT, "load", Library(sandbox)});
  ASSERT_EQ(loader.Line(70000), "loaded");
  uint32_t host = 0;
  for (uint32_t start = GetTickCount(); !host && GetTickCount() - start < 60000; Sleep(50))
    host = sandbox.ServerProcess();
  ASSERT_NE(host, 0u) << "the loader started no host";
  ASSERT_EQ(Field(Ping(sandbox), "ok"), 1);
  ASSERT_EQ(kill(pid_t(host), SIGKILL), 0);
  ASSERT_TRUE(sandbox.WaitForServerEnd(10000) || Gone(host));

  const std::string out = Ping(sandbox);
  EXPECT_EQ(Field(out, "ok"), 1) << "no new host: " << out;
  const uint32_t next = sandbox.ServerProcess();
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, host);
}

TEST(ClientDeath, QuitFromAClientIsIgnoredAndACutBlockEndsTheHost) {
  DriverSandbox sandbox;
  const uint32_t host = StartServer(sandbox);
  ASSERT_NE(host, 0u);
  std::string out;
  EXPECT_EQ(DriverSandbox::Run({VELMO_STALLING_CLIENT, "quit"}, &out, 30000), 0) << out;
  out = Ping(sandbox);
  EXPECT_EQ(Field(out, "ok"), 1) << "a client's Quit stopped the server: " << out;
  EXPECT_LT(Field(out, "longest"), kPromptMs) << out;
  EXPECT_EQ(sandbox.ServerProcess(), host);

  EXPECT_EQ(DriverSandbox::Run({VELMO_STALLING_CLIENT, "cut"}, &out, 30000), 0) << out;
  EXPECT_TRUE(sandbox.WaitForServerEnd(20000)) << "the host lives on with a lost block";
  out = Ping(sandbox);
  EXPECT_EQ(Field(out, "ok"), 1) << "no new server after the lost block: " << out;
  EXPECT_NE(sandbox.ServerProcess(), host);
}

// The server's answer to a reset of stream id: MMSYSERR_INVALHANDLE once it has no such
// stream.
uint32_t ResetAnswer(RequestClient& client, uint64_t id) {
  if (!client.AcquireCommandBlock(5000)) return ~0u;
  const WaveControlRequest r{12, uint32_t(getpid()), id, 0};
  client.WritePayload(&r, sizeof r);
  if (client.PostSyncRequest(kWaveControl, sizeof r, 5000) != RequestResult::kDone) return ~0u;
  ControlReply reply{};
  if (client.ReplyLength() >= sizeof reply) std::memcpy(&reply, client.block()->reply.data, sizeof reply);
  client.ReleaseCommandBlock();
  return reply.result;
}

// 1 while the child runs (it is not reaped here), else 0.
int32_t Running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 ? 1 : 0;
}

// Rounds of four clients at work (two MIDI ports held and closed, a wave stream played, a
// run of pings), one of them killed at a random moment of its work (a fixed seed, so
// every run kills the same ones at the same moments). Clients that are not killed, and
// two that work through the whole storm, never see a request fail or wait long; when all
// are gone the server holds no port, no reference and no stream of theirs.
TEST(ClientDeath, AStormOfKillsLeavesTheOthersWorkingAndTheServerEmpty) {
  DriverSandbox sandbox;
  ASSERT_NE(StartServer(sandbox), 0u);
  const int32_t idle = References();
  const std::string library = Library(sandbox);
  // Through most of the storm: a run of pings and a stream of 25 s.
  DriverSandbox::Child pinger = DriverSandbox::Start({VELMO_TEST_CLIENT, library, "for", "25"});
  DriverSandbox::Child player =
      DriverSandbox::Start({VELMO_WAVE_CLIENT, library, "523", "22050", "1", "25000"});
  std::mt19937 random(20261228);
  std::vector<uint64_t> deadStreams;
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    DriverSandbox::Child clients[4] = {
        DriverSandbox::Start({VELMO_WAVE_CLIENT, library, "midi", "250"}),
        DriverSandbox::Start({VELMO_WAVE_CLIENT, library, "midi", "250"}),
        DriverSandbox::Start({VELMO_WAVE_CLIENT, library, "440", "44100", "2", "300"}),
        DriverSandbox::Start({VELMO_TEST_CLIENT, library, "ping", "200"})};
    const int victim = int(random() % 4);
    Sleep(uint32_t(random() % 300));
    kill(clients[victim].pid, SIGKILL);
    for (int i = 0; i < 4; ++i) {
      std::string out;
      const int code = DriverSandbox::Finish(clients[i], &out, 30000);
      if (i == victim) {
        if (i == 2 && out.rfind("stream ", 0) == 0)
          deadStreams.push_back(std::stoull(out.substr(7), nullptr, 16));
        continue;
      }
      EXPECT_EQ(code, 0) << "client " << i << ": " << out;
      EXPECT_LT(Field(out, "longest"), kPromptMs) << out;
    }
    // The next round may only begin once the killed client's references (and with them
    // its ports) are back: then only the two that work through the storm are counted.
    // On a slow machine the two may have finished before the storm: then the host ends
    // with its last client, which is as good (the next round starts a new one).
    bool back = false;
    for (uint32_t start = GetTickCount(); !back && GetTickCount() - start < 10000; Sleep(20)) {
      const int32_t others = Running(pinger.pid) + Running(player.pid);
      const int32_t count = References();
      back = count == idle + others || (others == 0 && count == -1);
    }
    ASSERT_TRUE(back) << References() << " references";
  }
  std::string out;
  EXPECT_EQ(DriverSandbox::Finish(player, &out, 60000), 0) << out;
  EXPECT_EQ(Field(out, "done"), 250) << out;
  EXPECT_EQ(DriverSandbox::Finish(pinger, &out, 60000), 0) << out;
  EXPECT_EQ(Field(out, "failed"), 0) << out;
  EXPECT_LT(Field(out, "longest"), kPromptMs) << out;
  EXPECT_TRUE(WaitForReferences(idle, 10000) || References() == -1)
      << References() << " references after the storm";
  RequestClient client([](RequestClient& c, uint32_t*) { return c.OpenServerObjects(); }, &timeGetTime);
  for (uint64_t id : deadStreams) {
    uint32_t answer = 0;
    for (uint32_t start = GetTickCount(); GetTickCount() - start < 10000; Sleep(50))
      if ((answer = ResetAnswer(client, id)) == MMSYSERR_INVALHANDLE) break;
    EXPECT_EQ(answer, uint32_t(MMSYSERR_INVALHANDLE))
        << "a killed client's stream " << id << " is still there";
  }
  // Both ports are free: two newcomers get port 0 and port 1.
  Stalled first({VELMO_WAVE_CLIENT, library, "midi", "600000"});
  EXPECT_EQ(first.Line(30000), "port 0");
  EXPECT_EQ(DriverSandbox::Run({VELMO_WAVE_CLIENT, library, "midi", "10"}, &out, 30000), 0) << out;
  EXPECT_EQ(Field(out, "port"), 1) << out;
}

// The end of a session: a host with clients playing ends at once, not after the bounds
// of its threads' waits.
TEST(ClientDeath, AHealthyHostEndsPromptlyOnTerm) {
  DriverSandbox sandbox;
  const uint32_t host = StartServer(sandbox);
  ASSERT_NE(host, 0u);
  Stalled midi({VELMO_WAVE_CLIENT, Library(sandbox), "midi", "600000"});
  ASSERT_EQ(midi.Line(30000), "port 0");
  Stalled wave({VELMO_WAVE_CLIENT, Library(sandbox), "440", "44100", "2", "4000", "orphan"});
  ASSERT_EQ(wave.Line(70000).rfind("stream ", 0), 0u);
  ASSERT_EQ(wave.Line(10000), "posted");
  HANDLE p = OpenProcess(host);
  ASSERT_NE(p, nullptr);
  const uint32_t start = GetTickCount();
  kill(pid_t(host), SIGTERM);
  const bool ended = WaitForSingleObject(p, 10000) == WAIT_OBJECT_0;
  const uint32_t took = GetTickCount() - start;
  CloseHandle(p);
  ASSERT_TRUE(ended);
  EXPECT_LT(took, 1000u);
}

// Run only as the child of the test below: a test that starts a server and is then
// killed outright, with no chance to end it.
TEST(SandboxChild, StartsAServerAndWaits) {
  if (!std::getenv("VELMO_SANDBOX_CHILD")) GTEST_SKIP() << "run by ServerEndsWithAKilledTest";
  DriverSandbox sandbox;
  const uint32_t host = StartServer(sandbox);
  std::printf("host %u\n", host);
  std::fflush(stdout);
  for (;;) pause();
}

TEST(ClientDeath, ServerEndsWithAKilledTest) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  setenv("VELMO_SANDBOX_CHILD", "1", 1);
  DriverSandbox::Child test = DriverSandbox::Start({self, "--gtest_filter=SandboxChild.*"});
  unsetenv("VELMO_SANDBOX_CHILD");
  std::string out;
  uint32_t host = 0;
  char buffer[256];
  for (uint32_t start = GetTickCount(); !host && GetTickCount() - start < 130000;) {
    const ssize_t n = read(test.output, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
    host = uint32_t(std::max(0L, Field(out, "host")));
  }
  ASSERT_NE(host, 0u) << out;
  kill(test.pid, SIGKILL);
  DriverSandbox::Finish(test, nullptr, 10000);
  EXPECT_TRUE(Gone(host)) << "the server of a killed test lives on";
  if (!Gone(host)) kill(pid_t(host), SIGKILL);
}

}  // namespace

// The server with real processes: applications that load the library start the host
// through the launch logic (against the null wave device), hosts that start together,
// a host killed in the middle of requests, 32-bit and 64-bit clients together, and
// eight clients under load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/mirello/command_block.h"
#include "driver/mirello/request_client.h"
#include "driver/mirello/share_name_block.h"
#include "driver/mirello/tests/report_field.h"
#include "driver/mirello/wave_math.h"
#include "engine/tests/helpers/child_wait.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

extern char** environ;

namespace {

// A child with its standard output (and optionally its standard input) on pipes.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int in = -1;
  std::string pending;

  // The next line within the time, without its newline; false at the end or time-out.
  bool ReadLine(std::string* line, int timeoutMs) {
    const uint32_t start = GetTickCount();
    for (;;) {
      const size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        *line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return true;
      }
      const int left = timeoutMs - int(GetTickCount() - start);
      pollfd p{out, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      const ssize_t got = read(out, buf, sizeof buf);
      if (got <= 0) return false;
      pending.append(buf, size_t(got));
    }
  }
  std::string ReadAll(int timeoutMs) {
    std::string all, line;
    while (ReadLine(&line, timeoutMs)) all += line + "\n";
    return all;
  }
  // The exit code, or -1 when it did not end in time (it is killed then).
  int Wait(int timeoutMs) {
    const int code = WaitForChild(pid, timeoutMs);
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    out = in = -1;
    return code;
  }
};

Child Start(const std::vector<std::string>& args, bool withInput = false) {
  Child c;
  int out[2], in[2] = {-1, -1};
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  if (withInput) {
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  c.out = out[0];
  if (withInput) {
    close(in[0]);
    c.in = in[1];
  }
  return c;
}

// The presence record as the test sees it, held open while the test looks.
struct Presence {
  HANDLE mapping = nullptr;
  ShareNameBlock* block = nullptr;
  bool Open() {
    Close();
    mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
    if (mapping) block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)));
    return block != nullptr;
  }
  void Close() {
    if (block) UnmapViewOfFile(block);
    if (mapping) CloseHandle(mapping);
    block = nullptr;
    mapping = nullptr;
  }
  int State() const { return std::atomic_ref<int8_t>(block->state).load(); }
  int Count() const { return std::atomic_ref<int32_t>(block->count).load(); }
  uint32_t Host() const { return ParseServerId(*block); }
  ~Presence() { Close(); }
};

bool Alive(uint32_t pid) {
  HANDLE p = OpenProcess(pid);
  if (!p) return false;
  uint32_t code = 0;
  const bool alive = GetExitCodeProcess(p, &code) && code == STILL_ACTIVE;
  CloseHandle(p);
  return alive;
}

bool WaitGone(uint32_t pid, uint32_t ms) {
  HANDLE p = OpenProcess(pid);
  if (!p) return true;
  const bool gone = WaitForSingleObject(p, ms) == WAIT_OBJECT_0;
  CloseHandle(p);
  return gone;
}

// Waits until the record names a loaded server.
uint32_t WaitForHost(Presence& presence, uint32_t ms) {
  const uint32_t start = GetTickCount();
  while (GetTickCount() - start < ms) {
    if ((presence.block || presence.Open()) && presence.State() == kServerLoaded && Alive(presence.Host()))
      return presence.Host();
    presence.Close();
    Sleep(20);
  }
  return 0;
}

class ServerProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMO_DRIVER_OBJECT_SUFFIX", ("-processes-" + std::to_string(getpid())).c_str(), 1);
  }
  // Every host this test started ends with it.
  void TearDown() override {
    Presence p;
    for (int i = 0; i < 10 && p.Open(); ++i) {
      const uint32_t host = p.Host();
      p.Close();
      if (!host || !Alive(host)) break;
      kill(pid_t(host), SIGTERM);
      if (!WaitGone(host, 5000)) kill(pid_t(host), SIGKILL);
      WaitGone(host, 5000);
    }
  }
  std::vector<std::string> ClientArgs(std::initializer_list<std::string> rest) {
    std::vector<std::string> a = {VELMO_TEST_CLIENT, VELMO_MIRELLO};
    a.insert(a.end(), rest);
    return a;
  }
  uint32_t StartServerThroughAClient() {
    Child c = Start(ClientArgs({"ping", "3"}));
    const std::string out = c.ReadAll(70000);
    EXPECT_EQ(c.Wait(10000), 0) << out;
    EXPECT_EQ(Field(out, "ok"), 3) << out;
    Presence p;
    return WaitForHost(p, 5000);
  }
};

TEST_F(ServerProcesses, ClientLaunchesTheHostASecondHostOnlyCountsAndSigtermClearsTheRecord) {
  const uint32_t host = StartServerThroughAClient();
  ASSERT_NE(host, 0u);
  Presence p;
  ASSERT_TRUE(p.Open());
  EXPECT_EQ(p.State(), kServerLoaded);
  EXPECT_EQ(p.Count(), 2) << "the host and its library; the client took its own back";
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink(("/proc/" + std::to_string(host) + "/exe").c_str(), exe, sizeof exe - 1), 0);
  char* harbel = realpath(VELMO_HARBEL, nullptr);
  EXPECT_STREQ(exe, harbel);
  std::free(harbel);
  // Neither the client (it connected) nor the host (it never launches) holds the mark.
  EXPECT_EQ(OpenEventA(DriverObjectName(kLaunchEventName).c_str()), nullptr);

  Child second = Start({VELMO_HARBEL, "*"});
  EXPECT_EQ(second.Wait(10000), 0);
  EXPECT_EQ(p.Count(), 3);
  EXPECT_EQ(p.Host(), host);
  EXPECT_TRUE(Alive(host));

  // Another application finds no launch mark (the first let go of it once connected),
  // so it undertakes a launch unless it is done before its launch thread looks: an extra
  // host only counts itself and ends. Its own connection is taken back at its exit.
  Child joiner = Start(ClientArgs({"ping", "2"}));
  EXPECT_EQ(Field(joiner.ReadAll(20000), "ok"), 2);
  EXPECT_EQ(joiner.Wait(10000), 0);
  Sleep(300);
  EXPECT_TRUE(p.Count() == 3 || p.Count() == 4) << p.Count();
  EXPECT_EQ(p.Host(), host);

  ASSERT_EQ(kill(pid_t(host), SIGTERM), 0);
  ASSERT_TRUE(WaitGone(host, 10000));
  EXPECT_EQ(p.State(), kNoServer);
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(OpenFileMappingA(DriverObjectName(kCommandBlockName).c_str()), nullptr) << "server objects gone";
}

TEST_F(ServerProcesses, HostsStartedTogetherInitialiseTheRecordOnce) {
  std::vector<Child> hosts;
  for (int i = 0; i < 4; ++i) hosts.push_back(Start({VELMO_HARBEL, "*"}));
  Presence p;
  const uint32_t host = WaitForHost(p, 20000);
  ASSERT_NE(host, 0u);
  int ended = 0;
  for (Child& h : hosts) {
    if (uint32_t(h.pid) == host) continue;
    EXPECT_EQ(h.Wait(10000), 0);
    ++ended;
  }
  EXPECT_EQ(ended, 3) << "exactly one of them hosts";
  EXPECT_EQ(p.Count(), 2 + 3);
  EXPECT_EQ(OpenEventA(DriverObjectName(kLaunchEventName).c_str()), nullptr)
      << "the host did not undertake a launch of its own";
  kill(pid_t(host), SIGTERM);
  for (Child& h : hosts) {
    if (uint32_t(h.pid) == host) {
      EXPECT_EQ(h.Wait(10000), 0);
    }
  }
}

TEST_F(ServerProcesses, HostKilledDuringRequestsNeverHangsTheClientAndTheNextLaunchWorks) {
  Child client = Start(ClientArgs({"watch"}), true);
  std::mt19937 random(12345);
  std::string line;
  uint32_t previous = 0;
  int failedAfterKill = 0;
  for (int round = 0; round < 50; ++round) {
    // The server answers again.
    bool answered = false;
    while (!answered && client.ReadLine(&line, 70000)) {
      ASSERT_LT(std::atol(line.c_str() + 2), 16000) << "round " << round << ": a request hung: " << line;
      answered = line[0] == '+';
    }
    ASSERT_TRUE(answered) << "round " << round << ": no launch after the kill";
    Presence p;
    const uint32_t host = WaitForHost(p, 10000);
    ASSERT_NE(host, 0u) << round;
    EXPECT_NE(host, previous) << "a new generation";
    previous = host;
    // Let a few requests through, then kill it somewhere inside one.
    for (int i = int(random() % 5); i > 0; --i) ASSERT_TRUE(client.ReadLine(&line, 20000));
    Sleep(random() % 3);
    ASSERT_EQ(kill(pid_t(host), SIGKILL), 0);
    ASSERT_TRUE(WaitGone(host, 5000));
    p.Close();
    // Requests fail within their time-out while no server runs.
    while (client.ReadLine(&line, 70000) && line[0] == '+') {
    }
    ASSERT_EQ(line[0], '-') << round;
    ASSERT_LT(std::atol(line.c_str() + 2), 16000) << "round " << round << ": " << line;
    ++failedAfterKill;
  }
  EXPECT_EQ(failedAfterKill, 50);
  ASSERT_TRUE(client.ReadLine(&line, 70000));
  close(client.in);
  client.in = -1;
  client.ReadAll(20000);
  EXPECT_NE(client.Wait(20000), -1) << "the client ends";
}

TEST_F(ServerProcesses, ThirtyTwoAndSixtyFourBitClientsShareOneServer) {
  ASSERT_NE(StartServerThroughAClient(), 0u);
  Child c32 = Start({VELMO_CLIENT32, "2"});
  Child c64 = Start(ClientArgs({"for", "2"}));
  const std::string out32 = c32.ReadAll(30000), out64 = c64.ReadAll(30000);
  EXPECT_EQ(c32.Wait(10000), 0) << out32;
  EXPECT_EQ(c64.Wait(10000), 0) << out64;
  EXPECT_EQ(Field(out32, "bits"), 32);
  EXPECT_GT(Field(out32, "ok"), 0) << out32;
  EXPECT_EQ(Field(out32, "failed"), 0) << out32;
  EXPECT_GT(Field(out64, "ok"), 0) << out64;
  EXPECT_EQ(Field(out64, "failed"), 0) << out64;
}

TEST_F(ServerProcesses, EightClientsUnderLoadGetEveryReply) {
  ASSERT_NE(StartServerThroughAClient(), 0u);
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kCommandBlockName).c_str());
  ASSERT_NE(mapping, nullptr);
  auto* block = static_cast<CommandBlock*>(MapViewOfFile(mapping, 0));
  ASSERT_NE(block, nullptr);
  const uint32_t postedBefore = std::atomic_ref<uint32_t>(block->reply.postedCount).load();

  std::vector<Child> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(Start(ClientArgs({"for", "10"})));
  long replies = 0;
  for (Child& c : clients) {
    const std::string out = c.ReadAll(60000);
    EXPECT_EQ(c.Wait(10000), 0) << out;
    EXPECT_GT(Field(out, "ok"), 0) << out;
    EXPECT_EQ(Field(out, "failed"), 0) << out;
    EXPECT_LT(Field(out, "longest"), long(kBlockTimeoutMs))
        << "the block was held past its time-out: " << out;
    replies += Field(out, "ok");
  }
  const uint32_t posted = std::atomic_ref<uint32_t>(block->reply.postedCount).load() - postedBefore;
  EXPECT_EQ(long(posted), replies) << "every request posted got its own reply";
  UnmapViewOfFile(block);
  CloseHandle(mapping);
}

}  // namespace

// Wave applications of both builds: the 32-bit shim loads only while a server runs; a
// 64-bit application through the library and a 32-bit one through the shim play at once
// (the synthesizer output off, so the server plays them out in real time); a client
// killed in the middle of a buffer loses its stream within the server's sweep, and the
// others go on.
TEST_F(ServerProcesses, WaveClientsOfBothBuildsPlayAndAKilledClientIsDropped) {
  Child early = Start({VELMO_WAVE_CLIENT32, VELMO_SABREL, "660", "22050", "1", "300"});
  EXPECT_EQ(early.Wait(10000), 4) << "the shim loaded without a server";

  ASSERT_NE(StartServerThroughAClient(), 0u);
  Child doomed = Start({VELMO_WAVE_CLIENT, VELMO_MIRELLO, "880", "44100", "2", "1000", "hang"});
  std::string line;
  ASSERT_TRUE(doomed.ReadLine(&line, 70000)) << "no stream";
  ASSERT_EQ(line.rfind("stream ", 0), 0u) << line;
  const uint32_t id = uint32_t(std::stoull(line.substr(7), nullptr, 16));
  ASSERT_TRUE(doomed.ReadLine(&line, 10000));
  EXPECT_EQ(line, "posted");

  Child wide = Start({VELMO_WAVE_CLIENT, VELMO_MIRELLO, "440", "44100", "2", "1000"});
  Child narrow = Start({VELMO_WAVE_CLIENT32, VELMO_SABREL, "660", "22050", "1", "1000"});
  char name[64];
  std::snprintf(name, sizeof name, "%s%X", kFinishSemaphorePrefix, id);
  HANDLE finish = OpenSemaphoreA(DriverObjectName(name).c_str());
  ASSERT_NE(finish, nullptr) << "the server made no completion semaphore for the stream";
  CloseHandle(finish);
  ASSERT_EQ(kill(doomed.pid, SIGKILL), 0);
  doomed.Wait(5000);
  // Once the server has dropped the stream nobody holds its semaphore any more.
  const uint32_t start = GetTickCount();
  while ((finish = OpenSemaphoreA(DriverObjectName(name).c_str())) != nullptr &&
         GetTickCount() - start < 5000) {
    CloseHandle(finish);
    Sleep(50);
  }
  EXPECT_EQ(finish, nullptr) << "the killed client's stream is still held";

  const std::string wideOut = wide.ReadAll(20000);
  const std::string narrowOut = narrow.ReadAll(20000);
  EXPECT_EQ(wide.Wait(10000), 0) << wideOut;
  EXPECT_EQ(narrow.Wait(10000), 0) << narrowOut;
  EXPECT_EQ(Field(wideOut, "done"), 10) << wideOut;
  EXPECT_EQ(Field(narrowOut, "done"), 10) << narrowOut;
}

// The MIDI device of both builds at once: a 64-bit application through the library and a
// 32-bit one through the shim hold the two ports of the one server.
TEST_F(ServerProcesses, MidiPortsOfBothBuildsComeFromOneServer) {
  ASSERT_NE(StartServerThroughAClient(), 0u);
  Child wide = Start({VELMO_WAVE_CLIENT, VELMO_MIRELLO, "midi", "1500"});
  std::string line;
  ASSERT_TRUE(wide.ReadLine(&line, 70000)) << "no port";
  Child narrow = Start({VELMO_WAVE_CLIENT32, VELMO_SABREL, "midi", "500"});
  const std::string narrowOut = narrow.ReadAll(20000);
  const std::string wideOut = line + "\n" + wide.ReadAll(20000);
  EXPECT_EQ(narrow.Wait(10000), 0) << narrowOut;
  EXPECT_EQ(wide.Wait(10000), 0) << wideOut;
  EXPECT_EQ(Field(wideOut, "port"), 0) << wideOut;
  EXPECT_EQ(Field(narrowOut, "port"), 1) << narrowOut;
  EXPECT_EQ(Field(narrowOut, "closed"), 0) << narrowOut;
}

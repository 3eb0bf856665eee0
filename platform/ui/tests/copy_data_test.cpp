// WM_COPYDATA between processes: a round trip with a nested answer to the sender's window,
// datagrams that lie about their size or come from another user, a stale socket of a
// killed process, and a peer that has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/named_objects.h"
#include "platform/ui/ui.h"

// Sends WM_COPYDATA to a spawned peer process and writes hand-built datagrams to a window's
// socket, then checks the answers and what was delivered. A global environment redirects the
// runtime folder and registers the window classes before the tests run. LocalProc appends each
// message it gets to the shared deliveries vector, so a test clears that vector before it counts.
// Answers from the peer come back through Send itself, whereas raw datagrams need Pump to run this
// process's event loop.
extern char** environ;

namespace {

// The peer program declares the same values for itself; a change here must be made there too.
enum : uintptr_t { kChecksum = 1, kCallBack = 2, kCalledBack = 3, kCount = 4, kQuit = 9 };

// Holds a copy of the bytes, because the pointer in a COPYDATASTRUCT is valid only while the
// message is handled.
struct Delivery {
  uintptr_t dwData;
  std::string data;
  HWND sender;
};
std::vector<Delivery> deliveries;

LRESULT LocalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProc(hwnd, message, wParam, lParam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  deliveries.push_back({data->dwData, std::string(static_cast<const char*>(data->lpData), data->cbData),
                        reinterpret_cast<HWND>(wParam)});
  // The peer adds 1 to this 77 and returns 78, which proves that the nested answer made the whole
  // trip.
  return data->dwData == kCalledBack ? 77 : 1;
}

// The objects' folder of these tests only, so a real session's windows are never met.
class CopyDataEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // The folder must be redirected before a window is published, since the socket files are found
    // through it.
    scratch_ = std::make_unique<ScratchFolder>();
    scratch_->UseAsRuntimeFolder("run");
    static char name[] = "copy_data_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterPlainWindowClass(PlainWindowClass{"CopyDataLocal", &LocalProc, 0, false});
    // The last value makes the class reachable: a window of it can be found by name and has a
    // socket for SendRaw, unlike one of CopyDataLocal.
    RegisterPlainWindowClass(PlainWindowClass{"CopyDataSelf", &LocalProc, 0, true});
  }
  void TearDown() override { scratch_.reset(); }

 private:
  std::unique_ptr<ScratchFolder> scratch_;
};
// The initializer runs before main, early enough for the environment to be registered; GoogleTest
// owns and deletes the object.
const auto* environment = testing::AddGlobalTestEnvironment(new CopyDataEnvironment);

// Returns 0 when the process cannot be started, which Peer takes as nothing to kill.
pid_t StartPeer(const char* className) {
  char* argv[] = {const_cast<char*>(VELMO_COPY_DATA_PEER), const_cast<char*>(className), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 0;
  return pid;
}

// Tries 500 times at 10 ms, about 5 seconds, as the peer needs time to start. The peer uses its
// class name as title too, hence the same string twice.
HWND WaitForWindow(const char* className) {
  for (int i = 0; i < 500; ++i) {
    if (HWND h = FindWindow(className, className)) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

LRESULT Send(HWND target, HWND sender, uintptr_t code, const std::string& bytes = {}) {
  COPYDATASTRUCT data;
  data.dwData = code;
  data.cbData = DWORD(bytes.size());
  data.lpData = bytes.empty() ? nullptr : bytes.data();
  return SendMessage(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
}

void Pump(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Peer {
  explicit Peer(const char* className) : pid(StartPeer(className)) {}
  ~Peer() {
    // Tests that reap the peer themselves set pid to 0. Without this check kill(0, ...) would
    // signal the test's own process group.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid;
};

TEST(CopyData, RoundTripServesTheReceiversCallBackBeforeItsAnswer) {
  Peer peer("CopyDataPeerA");
  ASSERT_GT(peer.pid, 0);
  const HWND remote = WaitForWindow("CopyDataPeerA");
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(FindWindow("CopyDataPeerA", nullptr), remote) << "one remote window, one handle";
  const HWND local = CreatePlainWindow(0, "CopyDataLocal", "", 0, CRect(), nullptr, 0);
  ASSERT_NE(local, nullptr);

  const std::string bytes = "\x01\x02\xFFsonvel";
  LRESULT expected = LRESULT(bytes.size()) * 1000;
  // The unsigned type matters: the byte FF must add 255, as it does in the peer, and not -1.
  for (unsigned char c : bytes) expected += c;
  EXPECT_EQ(Send(remote, local, kChecksum, bytes), expected);

  deliveries.clear();
  // LocalProc runs inside this call: the peer sends its message back while Send is still waiting.
  EXPECT_EQ(Send(remote, local, kCallBack), 78) << "the peer's call back answered 77, then it added 1";
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].dwData, kCalledBack);
  ASSERT_NE(deliveries[0].sender, nullptr);
  EXPECT_EQ(Send(deliveries[0].sender, local, kChecksum, "ab"), 2000 + 'a' + 'b')
      << "the call back's sender is the peer's window";

  Send(remote, local, kQuit);
  int status = 0;
  // Waiting for the exit makes sure that the peer is gone before its old handle is tried again.
  ASSERT_EQ(waitpid(peer.pid, &status, 0), peer.pid);
  peer.pid = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(remote, local, kChecksum, "x"), 0) << "a gone window answers nothing";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "and nobody waits for it";
  EXPECT_EQ(FindWindow("CopyDataPeerA", "CopyDataPeerA"), nullptr);
  CWnd::FromHandle(local)->DestroyWindow();
}

// A datagram straight to the published socket, with the given credentials when set.
bool SendRaw(const std::string& className, const std::string& bytes, const ucred* forged = nullptr) {
  const std::string path = UserObjectFile(("wnd." + className).c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte is held back, so the path stays terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_name = &addr;
  msg.msg_namelen = sizeof addr;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // The kernel reads a cmsghdr from this buffer, so a plain char array needs that type's
  // alignment.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  if (forged) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN(sizeof(ucred));
    std::memcpy(CMSG_DATA(c), forged, sizeof(ucred));
  }
  const bool sent = sendmsg(fd, &msg, 0) == ssize_t(bytes.size());
  close(fd);
  return sent;
}

// Builds a 48-byte header followed by the data. The stated size is passed apart from the data so
// that the two can disagree; header bytes not written here stay zero.
std::string Wire(uint32_t magic, uint32_t kind, uint32_t statedSize, uint64_t dwData,
                 const std::string& data) {
  std::string w(48, '\0');
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&w[at], &v, 4); };
  put32(0, magic);
  put32(4, kind);
  put32(8, 1);
  put32(12, statedSize);
  std::memcpy(&w[32], &dwData, 8);
  return w + data;
}

TEST(CopyData, DatagramsThatLieOrComeFromAnotherUserAreDropped) {
  const HWND self = CreatePlainWindow(0, "CopyDataSelf", "CopyDataSelf", 0, CRect(), nullptr, 0);
  ASSERT_NE(self, nullptr);
  constexpr uint32_t kMagic = 0x31444356;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case that carries a dwData has its own, 11 to 15, so a message wrongly let through can be
  // told by its number.
  const Case hostile[] = {
      {"shorter than a header", std::string(20, 'x')},
      {"shorter than its stated size", Wire(kMagic, 1, 100, 11, "abc")},
      {"longer than its stated size", Wire(kMagic, 1, 1, 12, "abc")},
      {"stated size past the limit", Wire(kMagic, 1, 0xFFFFFFF0u, 13, "abc")},
      {"not ours", Wire(0x12345678, 1, 3, 14, "abc")},
      {"unknown kind", Wire(kMagic, 7, 3, 15, "abc")},
  };
  deliveries.clear();
  for (const Case& c : hostile) ASSERT_TRUE(SendRaw("CopyDataSelf", c.bytes)) << c.what;
  if (geteuid() == 0) {
    // Only a privileged sender can name other credentials; the kernel vouches for them.
    const ucred other{getpid(), 65534, 65534};
    ASSERT_TRUE(SendRaw("CopyDataSelf", Wire(kMagic, 1, 3, 16, "abc"), &other));
  }
  // Sent last: Unix datagrams keep their order, so once 42 has arrived the earlier ones have been
  // read and dropped.
  ASSERT_TRUE(SendRaw("CopyDataSelf", Wire(kMagic, 1, 3, 42, "abc")));
  Pump(200);
  ASSERT_EQ(deliveries.size(), 1u) << "only the honest message arrives";
  EXPECT_EQ(deliveries[0].dwData, 42u);
  EXPECT_EQ(deliveries[0].data, "abc");
  CWnd::FromHandle(self)->DestroyWindow();
  EXPECT_EQ(FindWindow("CopyDataSelf", "CopyDataSelf"), nullptr) << "a destroyed window is not found";
}

TEST(CopyData, ALiveWindowKeepsItsNameAndAKilledOnesNameIsTakenOver) {
  Peer peer("CopyDataSelf");
  ASSERT_NE(WaitForWindow("CopyDataSelf"), nullptr);
  const HWND mine = CreatePlainWindow(0, "CopyDataLocal", "", 0, CRect(), nullptr, 0);
  EXPECT_FALSE(PublishWindow(mine, "CopyDataSelf")) << "the peer's window holds the name";
  // SIGKILL leaves the peer no chance to remove its socket file. The wait that follows ensures its
  // socket is closed before the name is claimed again.
  kill(peer.pid, SIGKILL);
  waitpid(peer.pid, nullptr, 0);
  peer.pid = 0;
  EXPECT_TRUE(PublishWindow(mine, "CopyDataSelf")) << "the dead peer's socket file is stale";
  CWnd::FromHandle(mine)->DestroyWindow();
}

}  // namespace

// Copy-data messages as datagrams: a reachable class is a socket "wnd.<class>" in the
// user's folder; every process that sends has one more socket of its own (an abstract
// name the kernel picks) from which it sends and on which its windows get answers and
// nested messages. A window of another process is a proxy handle here, from the same
// number space as local windows, so a handle never means two things.
#include "platform/ui/copy_data.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/kernel/named_objects.h"
#include "platform/kernel/processes.h"
#include "platform/ui/ui_internal.h"

namespace {

constexpr uint32_t kWireMagic = 0x31444356;  // "VCD1"
constexpr uint32_t kWireMessage = 1, kWireAnswer = 2;

// One datagram: this header, then exactly `size` bytes of data.
struct WireHeader {
  uint32_t magic;
  uint32_t kind;
  uint32_t serial;  // an answer names the message it answers
  uint32_t size;
  uint64_t sender;  // the sending window's handle in its own process
  uint64_t target;  // 0: the window the socket was published for; else a handle of the receiver's
  uint64_t dwData;
  int64_t result;  // answers
};
static_assert(offsetof(WireHeader, magic) == 0);
static_assert(offsetof(WireHeader, kind) == 4);
static_assert(offsetof(WireHeader, serial) == 8);
static_assert(offsetof(WireHeader, size) == 12);
static_assert(offsetof(WireHeader, sender) == 16);
static_assert(offsetof(WireHeader, target) == 24);
static_assert(offsetof(WireHeader, dwData) == 32);
static_assert(offsetof(WireHeader, result) == 40);
static_assert(sizeof(WireHeader) == 48);

struct Address {
  sockaddr_un addr{};
  socklen_t length = 0;
  bool operator<(const Address& o) const {
    if (length != o.length) return length < o.length;
    return std::memcmp(&addr, &o.addr, length) < 0;
  }
};

struct Endpoint {
  int fd = -1;
  HWND window = nullptr;  // the published window; null for the process's own socket
  std::string path;
  ino_t inode = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  ~Endpoint() {
    // The notifier may be the one whose signal is being handled now.
    if (notifier) {
      notifier->setEnabled(false);
      notifier.release()->deleteLater();
    }
    if (fd >= 0) close(fd);
    // Only our own socket file goes; a later publisher's stays.
    struct stat st;
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && st.st_ino == inode) unlink(path.c_str());
  }
};

struct RemoteWindow {
  Address address;
  uint64_t handle;  // 0: the published window of that socket
};

struct Received {
  WireHeader header;
  std::vector<uint8_t> data;
  Address from;
};

std::map<HWND, std::unique_ptr<Endpoint>> published;
std::unique_ptr<Endpoint> ownSocket;
std::map<uintptr_t, RemoteWindow> remotes;
std::map<std::pair<Address, uint64_t>, HWND> proxies;
std::map<uint32_t, int64_t> arrivedAnswers;
uint32_t nextSerial = 1;

bool ValidClassName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  }
  return true;
}

bool SocketAddressOf(const char* className, Address* out) {
  if (!ValidClassName(className)) return false;
  const std::string path = UserObjectFile((std::string("wnd.") + className).c_str());
  if (path.empty() || path.size() >= sizeof(out->addr.sun_path)) return false;
  out->addr.sun_family = AF_UNIX;
  std::memcpy(out->addr.sun_path, path.c_str(), path.size() + 1);
  out->length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// A datagram socket that gets the sender's credentials with every message.
int NewSocket() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether a live socket is bound at the address: a stale file refuses the connection.
bool Listening(const Address& address) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool live = connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0;
  close(fd);
  return live;
}

void ServeEndpoint(Endpoint* endpoint);

void Watch(Endpoint* endpoint) {
  if (!QCoreApplication::instance()) return;
  endpoint->notifier = std::make_unique<QSocketNotifier>(endpoint->fd, QSocketNotifier::Read);
  QObject::connect(endpoint->notifier.get(), &QSocketNotifier::activated, endpoint->notifier.get(),
                   [endpoint] { ServeEndpoint(endpoint); });
}

Endpoint* OwnSocket() {
  if (ownSocket) return ownSocket.get();
  const int fd = NewSocket();
  if (fd < 0) return nullptr;
  // A name in the abstract namespace of the kernel's choosing; it goes with the socket.
  const sa_family_t family = AF_UNIX;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&family), sizeof family) != 0) {
    close(fd);
    return nullptr;
  }
  ownSocket = std::make_unique<Endpoint>();
  ownSocket->fd = fd;
  Watch(ownSocket.get());
  return ownSocket.get();
}

HWND ProxyFor(const Address& address, uint64_t handle) {
  const auto key = std::make_pair(address, handle);
  auto it = proxies.find(key);
  if (it != proxies.end()) return it->second;
  const HWND proxy = ui_internal::ReserveHandle();
  proxies[key] = proxy;
  remotes[reinterpret_cast<uintptr_t>(proxy)] = RemoteWindow{address, handle};
  return proxy;
}

// One datagram, checked: false when nothing (valid) was waiting.
enum class Take { kNothing, kDropped, kTaken };
Take ReceiveOne(int fd, Received* out) {
  static std::vector<uint8_t> buffer(sizeof(WireHeader) + kMaxCopyDataBytes + 1);
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr msg{};
  msg.msg_name = &out->from.addr;
  msg.msg_namelen = sizeof out->from.addr;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return Take::kNothing;
  out->from.length = msg.msg_namelen;
  if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return Take::kDropped;
  const ucred* cred = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
        c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
      cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
  // Only the user's own processes talk to its windows.
  if (!cred || cred->uid != geteuid()) return Take::kDropped;
  if (size_t(n) < sizeof(WireHeader)) return Take::kDropped;
  std::memcpy(&out->header, buffer.data(), sizeof(WireHeader));
  const WireHeader& h = out->header;
  if (h.magic != kWireMagic || (h.kind != kWireMessage && h.kind != kWireAnswer)) return Take::kDropped;
  if (h.size > kMaxCopyDataBytes || size_t(n) - sizeof(WireHeader) != h.size) return Take::kDropped;
  out->data.assign(buffer.begin() + sizeof(WireHeader), buffer.begin() + ptrdiff_t(n));
  return Take::kTaken;
}

bool SendWire(int fd, const Address& to, const WireHeader& header, const void* data) {
  iovec iov[2] = {{const_cast<WireHeader*>(&header), sizeof header}, {const_cast<void*>(data), header.size}};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr_un*>(&to.addr);
  msg.msg_namelen = to.length;
  msg.msg_iov = iov;
  msg.msg_iovlen = header.size ? 2 : 1;
  return sendmsg(fd, &msg, MSG_NOSIGNAL) == ssize_t(sizeof header + header.size);
}

// Hands a message to its window and answers the sender.
void Deliver(Endpoint* endpoint, const Received& r) {
  HWND target = r.header.target ? reinterpret_cast<HWND>(uintptr_t(r.header.target)) : endpoint->window;
  int64_t result = 0;
  if (CWnd* wnd = ui_internal::LookUp(target)) {
    COPYDATASTRUCT data{uintptr_t(r.header.dwData), r.header.size, r.data.empty() ? nullptr : r.data.data()};
    const HWND sender = ProxyFor(r.from, r.header.sender);
    result = wnd->WindowProc(WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
  }
  // An unnamed sender cannot be answered; it did not wait either.
  if (r.from.length <= offsetof(sockaddr_un, sun_path)) return;
  WireHeader answer{kWireMagic, kWireAnswer, r.header.serial, 0, 0, r.header.sender, 0, result};
  SendWire(endpoint->fd, r.from, answer, nullptr);
}

void Handle(Endpoint* endpoint, const Received& r) {
  if (r.header.kind == kWireAnswer) {
    arrivedAnswers[r.header.serial] = r.header.result;
    return;
  }
  Deliver(endpoint, r);
}

void ServeEndpoint(Endpoint* endpoint) {
  for (;;) {
    Received r;
    const Take take = ReceiveOne(endpoint->fd, &r);
    if (take == Take::kNothing) return;
    if (take == Take::kTaken) Handle(endpoint, r);
    // A window may have gone while its message was handled, and its socket with it.
    if (endpoint != ownSocket.get()) {
      bool alive = false;
      for (auto& [hwnd, e] : published) alive = alive || e.get() == endpoint;
      if (!alive) return;
    }
  }
}

// Waits for the answer to one message, serving every socket of the process meanwhile: the
// receiver may send back to our windows before it answers.
bool AwaitAnswer(uint32_t serial, int64_t* result) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(kCopyDataAnswerMs);
  for (;;) {
    auto it = arrivedAnswers.find(serial);
    if (it != arrivedAnswers.end()) {
      *result = it->second;
      arrivedAnswers.erase(it);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    std::vector<Endpoint*> endpoints;
    std::vector<pollfd> fds;
    if (ownSocket) endpoints.push_back(ownSocket.get());
    for (auto& [hwnd, e] : published) endpoints.push_back(e.get());
    for (Endpoint* e : endpoints) fds.push_back(pollfd{e->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), int(left < 50 ? left : 50)) < 0 && errno != EINTR) return false;
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents & POLLIN) ServeEndpoint(endpoints[i]);
  }
}

}  // namespace

namespace ui_internal {

bool IsRemoteWindow(HWND hwnd) { return remotes.count(reinterpret_cast<uintptr_t>(hwnd)) != 0; }

LRESULT SendToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = remotes.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == remotes.end() || message != WM_COPYDATA || !lParam) return 0;
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (data->cbData > kMaxCopyDataBytes || (data->cbData && !data->lpData)) return 0;
  Endpoint* own = OwnSocket();
  if (!own) return 0;
  const RemoteWindow remote = it->second;  // the table may grow while we wait
  const uint32_t serial = nextSerial++;
  const WireHeader header{kWireMagic,    kWireMessage,           serial, data->cbData, uint64_t(wParam),
                          remote.handle, uint64_t(data->dwData), 0};
  if (!SendWire(own->fd, remote.address, header, data->lpData)) return 0;
  int64_t result = 0;
  return AwaitAnswer(serial, &result) ? LRESULT(result) : 0;
}

void ForgetPublishedWindow(HWND hwnd) { published.erase(hwnd); }

}  // namespace ui_internal

HWND FindWindow(const char* className, const char* title) {
  if (!className) return nullptr;
  for (CWnd* wnd : ui_internal::TopLevelWindows()) {
    if (wnd->GetWidget()->objectName() != QString::fromUtf8(className)) continue;
    if (title && wnd->GetWindowText() != title) continue;
    return wnd->GetSafeHwnd();
  }
  Address address;
  if (!SocketAddressOf(className, &address) || !Listening(address)) return nullptr;
  return ProxyFor(address, 0);
}

BOOL PublishWindow(HWND hwnd, const char* className) {
  if (!IsWindow(hwnd) || published.count(hwnd)) return false;
  Address address;
  if (!SocketAddressOf(className, &address)) return false;
  const int fd = NewSocket();
  if (fd < 0) return false;
  // Publishers of one class take turns, so a stale file is replaced only once.
  NamedLock lock((std::string("wnd.") + className).c_str());
  lock.Lock(2000);
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0;
  if (!bound && errno == EADDRINUSE && !Listening(address)) {
    unlink(address.addr.sun_path);
    bound = bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0;
  }
  struct stat st;
  if (!bound || lstat(address.addr.sun_path, &st) != 0) {
    close(fd);
    return false;
  }
  chmod(address.addr.sun_path, 0600);
  auto endpoint = std::make_unique<Endpoint>();
  endpoint->fd = fd;
  endpoint->window = hwnd;
  endpoint->path = address.addr.sun_path;
  endpoint->inode = st.st_ino;
  Watch(endpoint.get());
  published[hwnd] = std::move(endpoint);
  return true;
}

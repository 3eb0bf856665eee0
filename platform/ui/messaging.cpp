// Messages between threads: SendMessage that blocks its sender until the user-interface
// thread has handled the message, PostMessage through Qt's event queue, and the wait that
// serves only the messages other threads send. Also the Qt application and message boxes.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTranslator>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ui/ui_internal.h"

namespace {

std::thread::id uiThread;

struct SentCall {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::function<LRESULT()> work;  // instead of a window message
  LRESULT result = 0;
  bool done = false;
};

std::mutex sentLock;
std::condition_variable sentArrived;  // the user-interface thread waits on it
std::condition_variable sentDone;     // senders wait on it
std::deque<SentCall*> sentQueue;
std::atomic<bool> wakePosted{false};

bool servingWait = false;  // user-interface thread only
bool quitRequested = false;

MessageBoxHook messageBoxHook;

const QEvent::Type kPostedMessage = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kWakeForSent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kQuit = QEvent::Type(QEvent::registerEventType());

struct PostedMessageEvent : QEvent {
  PostedMessageEvent(HWND h, UINT m, WPARAM w, LPARAM l)
      : QEvent(kPostedMessage), hwnd(h), message(m), wParam(w), lParam(l) {}
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct QuitEvent : QEvent {
  explicit QuitEvent(int c) : QEvent(kQuit), code(c) {}
  int code;
};

void ServeQueued();

// Lives on the user-interface thread and receives what other threads hand over.
class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kPostedMessage) {
      auto* p = static_cast<PostedMessageEvent*>(e);
      if (CWnd* wnd = ui_internal::LookUp(p->hwnd)) wnd->WindowProc(p->message, p->wParam, p->lParam);
      return true;
    }
    if (e->type() == kWakeForSent) {
      wakePosted = false;
      ServeQueued();
      return true;
    }
    if (e->type() == kQuit) {
      QCoreApplication::exit(static_cast<QuitEvent*>(e)->code);
      return true;
    }
    return QObject::event(e);
  }
};

Dispatcher* dispatcher = nullptr;

Dispatcher* TheDispatcher() {
  if (!dispatcher) {
    dispatcher = new Dispatcher;
    if (QCoreApplication::instance()) dispatcher->moveToThread(QCoreApplication::instance()->thread());
  }
  return dispatcher;
}

LRESULT RunCall(SentCall* call) {
  if (call->work) return call->work();
  CWnd* wnd = ui_internal::LookUp(call->hwnd);
  if (!wnd) return ui_internal::SendToOtherProcess(call->hwnd, call->message, call->wParam, call->lParam);
  return wnd->WindowProc(call->message, call->wParam, call->lParam);
}

// Runs every call waiting now; calls may send further messages or wait themselves.
void ServeQueued() {
  for (;;) {
    SentCall* call;
    {
      std::lock_guard<std::mutex> lk(sentLock);
      if (sentQueue.empty()) return;
      call = sentQueue.front();
      sentQueue.pop_front();
    }
    const LRESULT result = RunCall(call);
    {
      std::lock_guard<std::mutex> lk(sentLock);
      call->result = result;
      call->done = true;
    }
    sentDone.notify_all();
  }
}

LRESULT SendAcrossThreads(SentCall& call) {
  {
    std::lock_guard<std::mutex> lk(sentLock);
    sentQueue.push_back(&call);
  }
  sentArrived.notify_all();
  // The message loop serves the call too, not only the waits that serve sent messages.
  if (!wakePosted.exchange(true)) QCoreApplication::postEvent(TheDispatcher(), new QEvent(kWakeForSent));
  std::unique_lock<std::mutex> lk(sentLock);
  sentDone.wait(lk, [&] { return call.done; });
  return call.result;
}

LRESULT RunOnUiThread(std::function<LRESULT()> work) {
  if (IsUiThread()) return work();
  SentCall call{nullptr, 0, 0, 0, std::move(work)};
  return SendAcrossThreads(call);
}

template <typename Ready>
uint32_t WaitServing(Ready ready, uint32_t milliseconds) {
  if (servingWait) return WAIT_FAILED;
  servingWait = true;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint32_t result;
  for (;;) {
    ServeQueued();
    if (ready()) {
      result = WAIT_OBJECT_0;
      break;
    }
    if (milliseconds != INFINITE && Clock::now() - start >= std::chrono::milliseconds(milliseconds)) {
      result = WAIT_TIMEOUT;
      break;
    }
    // The awaited object cannot wake this wait; short slices keep the latency low.
    std::unique_lock<std::mutex> lk(sentLock);
    sentArrived.wait_for(lk, std::chrono::milliseconds(2), [] { return !sentQueue.empty(); });
  }
  servingWait = false;
  return result;
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

namespace ui_internal {

QFont DialogFont() {
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  font.setPixelSize(12);
  return font;
}

}  // namespace ui_internal

namespace {

// The session's end signals, written by their handler into a pipe that the
// user-interface thread watches.
int sessionEndPipe[2] = {-1, -1};

// How long the program has to end by itself after the signal. Whatever holds its thread
// then (a box that waits for a person, a player that waits for that box), the signal's
// own action ends it.
constexpr unsigned kSessionEndGraceSeconds = 10;

void OnSessionEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!write(sessionEndPipe[1], &byte, 1);
  alarm(kSessionEndGraceSeconds);
  errno = saved;
}

void OnSessionEndOverdue(int) {
  signal(SIGTERM, SIG_DFL);
  raise(SIGTERM);
}

void WatchSessionEndSignals(QCoreApplication* app) {
  if (sessionEndPipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(sessionEndPipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier] {
    char bytes[16];
    while (read(sessionEndPipe[0], bytes, sizeof bytes) > 0) {
    }
    // Heard once; a program that hangs on its way out ends at the next signal.
    notifier->setEnabled(false);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_ENDSESSION, 1, 0);
    PostQuitMessage(0);
  });
}

}  // namespace

void EndSessionOnSignals() {
  if (sessionEndPipe[0] >= 0 || pipe2(sessionEndPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = &OnSessionEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  struct sigaction overdue {};
  overdue.sa_handler = &OnSessionEndOverdue;
  sigemptyset(&overdue.sa_mask);
  sigaction(SIGALRM, &overdue, nullptr);
  // A signal that comes before the application exists waits in the pipe.
  if (QCoreApplication* app = QCoreApplication::instance()) WatchSessionEndSignals(app);
}

namespace {

// Whether the X display that the default platform would use can be opened; why not in
// *why. Qt aborts the process when its platform cannot start, so this is asked first.
// Other platforms (offscreen for tests, or one named in QT_QPA_PLATFORM) are Qt's to judge.
// The probe's connection stays open until the probe ends, after Qt has made its own: an X
// server whose last client leaves resets, and refuses a connection made meanwhile.
class DisplayProbe {
 public:
  DisplayProbe() = default;
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;
  ~DisplayProbe() {
    if (connection_) disconnect_(connection_);
    if (xcb_) dlclose(xcb_);
  }

  bool Reachable(std::string* why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      *why = "DISPLAY is not set";
      return false;
    }
    // libxcb comes with Qt's own platform; asked through dlopen so that nothing here needs
    // its headers.
    xcb_ = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb_) return true;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb_, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(xcb_, "xcb_connection_has_error"));
    disconnect_ = reinterpret_cast<Disconnect>(dlsym(xcb_, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect_) return true;
    connection_ = connect(nullptr, nullptr);
    const bool reachable = connection_ && hasError(connection_) == 0;
    if (!reachable) *why = std::string("the X display \"") + display + "\" cannot be opened";
    return reachable;
  }

 private:
  using Disconnect = void (*)(void*);
  void* xcb_ = nullptr;
  void* connection_ = nullptr;
  Disconnect disconnect_ = nullptr;
};

// Qt's own texts (the buttons of message boxes and file dialogs, their tooltips) in the
// interface's language, which is Japanese whatever the locale.
void LoadQtTranslations(QCoreApplication* app) {
  auto* translator = new QTranslator(app);
  if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app->installTranslator(translator);
  else
    delete translator;
}

}  // namespace

void AfxInitApplication(int argc, char** argv) {
  if (!QCoreApplication::instance()) {
    std::string why;
    DisplayProbe probe;
    if (!probe.Reachable(&why)) {
      const char* program = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
      program = program ? program + 1 : (argc > 0 && argv[0] ? argv[0] : "velmo");
      std::fprintf(stderr, "%s: no display to open the window on (%s); it needs a graphical session.\n",
                   program, why.c_str());
      std::exit(1);
    }
    static int savedArgc;
    static std::vector<char*> savedArgv;
    static char name[] = "velmo";
    savedArgc = argc > 0 ? argc : 1;
    savedArgv.assign(argv, argv + (argc > 0 ? argc : 0));
    if (savedArgv.empty()) savedArgv.push_back(name);
    savedArgv.push_back(nullptr);
    auto* app = new QApplication(savedArgc, savedArgv.data());
    app->setQuitOnLastWindowClosed(false);
    app->setFont(ui_internal::DialogFont());
    LoadQtTranslations(app);
    // A changed display reaches every top-level window, as the system broadcasts it.
    auto broadcast = [] {
      for (CWnd* wnd : ui_internal::TopLevelWindows()) wnd->PostMessage(WM_DISPLAYCHANGE);
    };
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, broadcast);
    if (QScreen* screen = QGuiApplication::primaryScreen())
      QObject::connect(screen, &QScreen::geometryChanged, app, broadcast);
    // The desktop ending the session: the main window hears that the session ends.
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) {
      if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_ENDSESSION, 1, 0);
    });
    WatchSessionEndSignals(app);
    ui_internal::WatchClipboard();
  }
  uiThread = std::this_thread::get_id();
  ui_internal::InstallKeyInput();
  TheDispatcher();
  quitRequested = false;
}

bool IsUiThread() { return std::this_thread::get_id() == uiThread; }

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return 0;
  if (IsUiThread()) {
    CWnd* wnd = ui_internal::LookUp(hwnd);
    return wnd ? wnd->WindowProc(message, wParam, lParam)
               : ui_internal::SendToOtherProcess(hwnd, message, wParam, lParam);
  }
  SentCall call{hwnd, message, wParam, lParam, nullptr};
  return SendAcrossThreads(call);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return false;
  if (IsUiThread() && !ui_internal::LookUp(hwnd)) return false;
  QCoreApplication::postEvent(TheDispatcher(), new PostedMessageEvent(hwnd, message, wParam, lParam));
  return true;
}

BOOL IsWindow(HWND hwnd) { return ui_internal::LookUp(hwnd) != nullptr; }

void PostQuitMessage(int exitCode) {
  quitRequested = true;
  QCoreApplication::postEvent(TheDispatcher(), new QuitEvent(exitCode));
}

uint32_t WaitServingSentMessages(LocalEvent* event, uint32_t milliseconds) {
  if (!event) return WAIT_FAILED;
  return WaitServing([event] { return event->Wait(0) == WAIT_OBJECT_0; }, milliseconds);
}

uint32_t WaitThreadServingSentMessages(ThreadHandle thread, uint32_t milliseconds) {
  if (!thread) return WAIT_FAILED;
  return WaitServing([thread] { return WaitForThread(thread, 0) == WAIT_OBJECT_0; }, milliseconds);
}

bool IsServingSentMessages() { return servingWait; }

void ServeSentMessages(uint32_t milliseconds) {
  if (servingWait) {
    // Someone further up already serves them; this caller only waits its time.
    Sleep(milliseconds);
    return;
  }
  servingWait = true;
  {
    std::unique_lock<std::mutex> lk(sentLock);
    sentArrived.wait_for(lk, std::chrono::milliseconds(milliseconds), [] { return !sentQueue.empty(); });
  }
  ServeQueued();
  servingWait = false;
}

bool IsModalLoopRunning() { return QApplication::activeModalWidget() != nullptr; }

bool PumpMessage() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ServeQueued();
  const bool quit = quitRequested;
  quitRequested = false;
  return !quit;
}

// ---- message boxes ---------------------------------------------------------------------------
void SetMessageBoxHook(MessageBoxHook hook) { messageBoxHook = std::move(hook); }

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  const MessageBoxCall call{owner, text ? text : "", caption ? caption : "", type};
  if (messageBoxHook) return messageBoxHook(call);
  CWnd* ownerWnd = ui_internal::LookUp(owner);
  QMessageBox box(IconOf(type), QString::fromStdString(call.caption), QString::fromStdString(call.text),
                  QMessageBox::NoButton, ownerWnd ? ownerWnd->GetWidget() : nullptr);
  struct Answer {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Answer> answers;
  switch (type & 0xF) {
    case MB_OKCANCEL:
      answers = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNOCANCEL:
      answers = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      answers = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    default:
      answers = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Answer& a : answers) buttons |= a.button;
  box.setStandardButtons(buttons);
  const int chosen = box.exec();
  for (const Answer& a : answers)
    if (chosen == a.button) return a.id;
  return (type & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
}

int AfxMessageBox(const char* text, UINT type) {
  CWinApp* app = AfxGetApp();
  CWnd* main = AfxGetMainWnd();
  return MessageBox(main ? main->GetSafeHwnd() : nullptr, text, app ? app->m_pszAppName.c_str() : "", type);
}

int MessageBoxFromAnyThread(HWND owner, const char* text, const char* caption, UINT type) {
  MessageBoxCall call{owner, text ? text : "", caption ? caption : "", type};
  if (owner && (IsUiThread() ? IsWindow(owner) : true)) {
    const LRESULT r = SendMessage(owner, ui_internal::kMsgShowMessageBox, 0, reinterpret_cast<LPARAM>(&call));
    if (r) return int(r);
  }
  // No owner (or it is gone): the box still appears, without one.
  return int(RunOnUiThread(
      [&call] { return LRESULT(MessageBox(nullptr, call.text.c_str(), call.caption.c_str(), call.type)); }));
}

void SetWindowTextFromAnyThread(HWND hwnd, const char* text) {
  SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

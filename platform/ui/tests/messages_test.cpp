// Messages of the framework: one message function per class with its fallback, command
// routing with state queries, SendMessage across threads, the wait that serves only sent
// messages, deferred destruction, timers, dropped files and the session's end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/tests/helpers/child_wait.h"
#include "platform/ui/ui.h"

namespace {

constexpr UINT kFrameCommand = 100, kAppCommand = 101, kNobody = 102, kChecked = 103;
constexpr UINT WM_PROBE = WM_USER + 1;

struct TestApp : CWinApp {
  TestApp() : CWinApp("UiTest") {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && CommandId(wParam) == kAppCommand) {
      if (!CommandStateQuery(wParam, lParam)) ++appCommands;
      return 1;
    }
    return CWinApp::HandleMessage(message, wParam, lParam);
  }
  int appCommands = 0;
};

TestApp& App() {
  static TestApp app;
  return app;
}

class BaseWindow : public CWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_PROBE) return LRESULT(wParam) + 1000;
    return CWnd::HandleMessage(message, wParam, lParam);
  }
};

class DerivedWindow : public BaseWindow {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_CREATE:
        ++creates;
        return 0;
      case WM_DESTROY:
        ++destroys;
        break;
      case WM_TIMER:
        timers.push_back(UINT(wParam));
        return 0;
      case WM_DROPFILES: {
        auto drop = reinterpret_cast<HDROP>(wParam);
        for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
          char name[8];
          DragQueryFile(drop, i, name, sizeof name);
          dropped.push_back(name);
        }
        break;  // the base finishes the drop
      }
      case WM_USER + 2:
        ++posted;
        return 0;
      default:
        break;
    }
    return BaseWindow::HandleMessage(message, wParam, lParam);
  }
  int creates = 0, destroys = 0, posted = 0;
  std::vector<UINT> timers;
  std::vector<std::string> dropped;
};

class TestFrame : public CFrameWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      CCmdUI* ui = CommandStateQuery(wParam, lParam);
      switch (CommandId(wParam)) {
        case kFrameCommand:
          if (ui)
            ui->Enable(enabled);
          else
            ++frameCommands;
          return 1;
        case kChecked:
          if (ui) ui->SetCheck(1);
          return 1;
        default:
          break;
      }
    }
    return CFrameWnd::HandleMessage(message, wParam, lParam);
  }
  void PostNcDestroy() override { gone = true; }
  int frameCommands = 0;
  bool enabled = true;
  bool gone = false;
};

class MessagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  static void Pump() {
    for (int i = 0; i < 5; ++i) PumpMessage();
  }
};

TEST_F(MessagesTest, AClassHandlesWhatItKnowsAndLeavesTheRestToItsBase) {
  DerivedWindow w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "w", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  EXPECT_EQ(w.creates, 1);
  EXPECT_EQ(w.SendMessage(WM_PROBE, 5), 1005);  // the base class answers
  EXPECT_EQ(w.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>("title")), 1);
  EXPECT_EQ(w.GetWindowText(), "title");
  // WM_CLOSE falls through to the default: the window goes.
  const HWND h = w.GetSafeHwnd();
  w.SendMessage(WM_CLOSE);
  EXPECT_EQ(w.destroys, 1);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SendMessage(h, WM_PROBE, 1), 0);  // a dead handle answers nothing
}

TEST_F(MessagesTest, CommandsAndTheirStatesRouteThroughFrameAndApplication) {
  auto* frame = new TestFrame;
  ASSERT_TRUE(frame->LoadFrame(1, WS_CAPTION | WS_SYSMENU));
  const HWND h = frame->GetSafeHwnd();
  struct {
    UINT id;
    bool handled, enabled, checked;
  } cases[] = {
      {kFrameCommand, true, true, false},
      {kAppCommand, true, true, false},
      {kNobody, false, true, false},
      {kChecked, true, true, true},
  };
  for (const auto& c : cases) {
    CCmdUI ui(c.id);
    EXPECT_EQ(
        SendMessage(h, WM_COMMAND, WPARAM(c.id) | kCommandStateQuery, reinterpret_cast<LPARAM>(&ui)) != 0,
        c.handled)
        << c.id;
    EXPECT_EQ(ui.m_bEnabled, c.enabled) << c.id;
    EXPECT_EQ(ui.m_nCheck != 0, c.checked) << c.id;
  }
  frame->enabled = false;
  CCmdUI ui(kFrameCommand);
  SendMessage(h, WM_COMMAND, WPARAM(kFrameCommand) | kCommandStateQuery, reinterpret_cast<LPARAM>(&ui));
  EXPECT_FALSE(ui.m_bEnabled);
  // A query never runs the command itself.
  EXPECT_EQ(frame->frameCommands, 0);
  EXPECT_EQ(App().appCommands, 0);
  SendMessage(h, WM_COMMAND, MAKEWPARAM(kFrameCommand, 0));
  SendMessage(h, WM_COMMAND, MAKEWPARAM(kAppCommand, 0));
  EXPECT_EQ(frame->frameCommands, 1);
  EXPECT_EQ(App().appCommands, 1);
  frame->DestroyWindow();
  EXPECT_TRUE(frame->gone);
  delete frame;
}

TEST_F(MessagesTest, SendFromAnotherThreadBlocksUntilHandledAndPostQueues) {
  DerivedWindow w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "w", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  const HWND h = w.GetSafeHwnd();
  std::atomic<LRESULT> result{0};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    PostMessage(h, WM_USER + 2);
    result = SendMessage(h, WM_PROBE, 7);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned);  // nobody served it yet
  EXPECT_EQ(w.posted, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!returned && std::chrono::steady_clock::now() < end) PumpMessage();
  worker.join();
  EXPECT_EQ(result, 1007);
  Pump();
  EXPECT_EQ(w.posted, 1);
}

TEST_F(MessagesTest, WaitServesSentMessagesOnlyAndRefusesToNest) {
  DerivedWindow w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "w", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  const HWND h = w.GetSafeHwnd();
  LocalEvent done;
  std::atomic<LRESULT> sent{0};
  uint32_t nested = 0;
  bool destroyedInside = true;
  // The window's WM_CLOSE, sent by the worker, arrives inside the wait: the window must stay.
  std::thread worker([&] {
    PostMessage(h, WM_USER + 2);
    sent = SendMessage(h, WM_PROBE, 1);
    SendMessage(h, WM_CLOSE);
    done.Set();
  });
  EXPECT_EQ(WaitServingSentMessages(&done, 5000), WAIT_OBJECT_0);
  worker.join();
  EXPECT_EQ(sent, 1001);
  EXPECT_EQ(w.posted, 0);  // posted messages wait for the message loop
  destroyedInside = !IsWindow(h);
  EXPECT_FALSE(destroyedInside);
  Pump();
  EXPECT_EQ(w.posted, 1);
  EXPECT_FALSE(IsWindow(h));  // the close was carried out afterwards

  // A wait inside a wait returns at once.
  LocalEvent outer;
  DerivedWindow v;
  ASSERT_TRUE(v.CreateEx(0, nullptr, "v", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  struct Nester : CWnd {
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_PROBE) {
        LocalEvent never;
        *result = WaitServingSentMessages(&never, 1000);
        return 1;
      }
      return CWnd::HandleMessage(message, wParam, lParam);
    }
    uint32_t* result = nullptr;
  } nester;
  nester.result = &nested;
  ASSERT_TRUE(nester.CreateEx(0, nullptr, "n", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  const HWND n = nester.GetSafeHwnd();
  std::thread second([&] {
    SendMessage(n, WM_PROBE);
    outer.Set();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitServingSentMessages(&outer, 5000), WAIT_OBJECT_0);
  second.join();
  EXPECT_EQ(nested, WAIT_FAILED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(MessagesTest, TimersByIdAndDroppedFiles) {
  DerivedWindow w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "w", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  EXPECT_EQ(w.SetTimer(1000, 10), 1000u);
  EXPECT_EQ(w.SetTimer(1001, 15), 1001u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end &&
         !(std::count(w.timers.begin(), w.timers.end(), 1000u) >= 2 &&
           std::count(w.timers.begin(), w.timers.end(), 1001u) >= 2))
    PumpMessage();
  EXPECT_GE(std::count(w.timers.begin(), w.timers.end(), 1001u), 2);
  EXPECT_TRUE(w.KillTimer(1000));
  EXPECT_FALSE(w.KillTimer(1000));
  w.timers.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  Pump();
  EXPECT_EQ(std::count(w.timers.begin(), w.timers.end(), 1000u), 0);
  w.KillTimer(1001);

  // Names longer than the receiver's buffer are cut on a character boundary.
  w.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles({"/a", "/abcdefghij", "/あいう"})));
  EXPECT_EQ(w.dropped, (std::vector<std::string>{"/a", "/abcdef", "/あい"}));
}

TEST_F(MessagesTest, MessageBoxesFromAnyThreadReachTheHook) {
  std::vector<MessageBoxCall> calls;
  SetMessageBoxHook([&](const MessageBoxCall& c) {
    calls.push_back(c);
    return int(IDYES);
  });
  DerivedWindow owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "o", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  const HWND h = owner.GetSafeHwnd();
  std::atomic<int> answer{0};
  LocalEvent done;
  std::thread worker([&] {
    answer = MessageBoxFromAnyThread(h, "text", "caption", MB_YESNO);
    SetWindowTextFromAnyThread(h, "from the worker");
    done.Set();
  });
  EXPECT_EQ(WaitServingSentMessages(&done, 5000), WAIT_OBJECT_0);
  worker.join();
  SetMessageBoxHook(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, h);
  EXPECT_EQ(calls[0].text, "text");
  EXPECT_EQ(calls[0].caption, "caption");
  EXPECT_EQ(answer, int(IDYES));
  EXPECT_EQ(owner.GetWindowText(), "from the worker");
}

// A real box: Qt's own button texts are in the interface's language, as the suite's texts.
TEST_F(MessagesTest, MessageBoxButtonsSpeakTheInterfacesLanguage) {
  QString ok, cancel;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ok = box->button(QMessageBox::Ok)->text();
    cancel = box->button(QMessageBox::Cancel)->text();
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OKCANCEL), int(IDCANCEL));
  EXPECT_EQ(cancel.toStdString(), "キャンセル");
  EXPECT_EQ(ok.remove('&').toStdString(), "OK");
}

// The session's end, as a signal, reaches the main window as WM_ENDSESSION (1) once the
// message loop runs again, and the loop ends after it.
TEST_F(MessagesTest, SessionEndSignalsReachTheMainWindowAndEndTheLoop) {
  struct EndingFrame : CFrameWnd {
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_ENDSESSION) ends.push_back(wParam);
      return CFrameWnd::HandleMessage(message, wParam, lParam);
    }
    std::vector<WPARAM> ends;
  };
  auto* frame = new EndingFrame;
  ASSERT_TRUE(frame->LoadFrame(1, WS_CAPTION | WS_SYSMENU));
  App().m_pMainWnd = frame;
  EndSessionOnSignals();
  kill(getpid(), SIGTERM);
  bool loopEnded = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!loopEnded && std::chrono::steady_clock::now() < end) loopEnded = !PumpMessage();
  EXPECT_TRUE(loopEnded);
  EXPECT_EQ(frame->ends, std::vector<WPARAM>{1});
  App().m_pMainWnd = nullptr;
  frame->DestroyWindow();
  alarm(0);  // the grace a program has to end after the signal; this one goes on testing
}

// A program whose thread is held (by a box waiting for a person, a player waiting for
// that box) never gets back to its loop: the signal still ends it, by its own action,
// once the grace is over.
TEST(SessionEnd, ASignalEndsAProgramWhateverHoldsIt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EndSessionOnSignals();
    for (;;) pause();  // held: the loop that would hear the signal never runs
  }
  // The child sets its handlers before it waits; a signal before that ends it as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGTERM);
  EXPECT_EQ(WaitForChild(child, 60000), 128 + SIGTERM);
}

}  // namespace

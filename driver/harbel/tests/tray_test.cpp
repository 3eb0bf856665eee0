// Harbel's tray role: copies finding each other through the tray window across processes,
// the codes that hide and show the icon, the owner's reference, and the icon's clicks and
// menu driven through the icon's own signal and the real popup.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "driver/harbel/server_host.h"
#include "driver/harbel/tray_controller.h"
#include "driver/mirello/command_block.h"
#include "driver/mirello/share_name_block.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/named_objects.h"
#include "platform/shell/shell.h"

extern char** environ;

namespace {

int configurations = 0;
intptr_t configurationAnswer = 1;
std::vector<ShellCall> shellCalls;
std::vector<std::chrono::steady_clock::time_point> shellTimes;
intptr_t shellAnswer = 42;
std::vector<MessageBoxCall> boxes;
int boxAnswer = IDCANCEL;

class TrayEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchFolder>();
    scratch_->UseAsRuntimeFolder("run");
    static char name[] = "harbel_tray_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    // The copies behave as on a desktop with a notification area unless a test says otherwise.
    setenv("VELMO_SYSTEM_TRAY", "1", 1);
    SetConfigurationHookForTesting([] {
      ++configurations;
      return configurationAnswer;
    });
    SetShellExecuteHook([](const ShellCall& call) {
      shellCalls.push_back(call);
      shellTimes.push_back(std::chrono::steady_clock::now());
      return shellAnswer;
    });
    SetMessageBoxHook([](const MessageBoxCall& call) {
      boxes.push_back(call);
      return boxAnswer;
    });
  }
  void TearDown() override { scratch_.reset(); }

 private:
  std::unique_ptr<ScratchFolder> scratch_;
};
const auto* environment = testing::AddGlobalTestEnvironment(new TrayEnvironment);

class Tray : public testing::Test {
 protected:
  void SetUp() override {
    configurations = 0;
    configurationAnswer = 1;
    shellCalls.clear();
    shellTimes.clear();
    shellAnswer = 42;
    boxes.clear();
    boxAnswer = IDCANCEL;
  }
  void TearDown() override {
    EndTray();
    setenv("VELMO_SYSTEM_TRAY", "1", 1);
  }
};

pid_t Start(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// Serves this process's windows while the other process runs; its exit status, -1 when it
// did not end in time.
int PumpUntilExit(pid_t pid, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void Pump(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool IconShown() { return FindTrayIcon(TrayWindow(), kTrayIconId); }

TEST_F(Tray, FirstCopyShowsTheIconAndOtherProcessesHideAndShowIt) {
  ASSERT_TRUE(StartTray("+"));
  std::string tip;
  ASSERT_TRUE(FindTrayIcon(TrayWindow(), kTrayIconId, &tip));
  EXPECT_EQ(tip, "Mirello");
  EXPECT_FALSE(TrayIsOwner()) << "a logon copy is never an owner";
  EXPECT_EQ(configurations, 0) << "\"+\" opens no configuration";

  // As Tambrin does while it shows an icon of its own, and afterwards.
  EXPECT_EQ(PumpUntilExit(Start({VELMO_TRAY_CODE_SENDER, "48424C55"})), 0);
  EXPECT_FALSE(IconShown());
  EXPECT_EQ(PumpUntilExit(Start({VELMO_TRAY_CODE_SENDER, "48424C54"})), 0);
  EXPECT_TRUE(IconShown());

  // A logon copy without icon asks, is answered, and ends; this copy keeps its icon.
  EXPECT_EQ(PumpUntilExit(Start({VELMO_HARBEL, "."})), 0);
  EXPECT_TRUE(IconShown());
}

TEST_F(Tray, SecondCopyOpensTheConfigurationButShowsNoSecondIcon) {
  const pid_t first = Start({VELMO_HARBEL, "+"});
  ASSERT_GT(first, 0);
  HWND found = nullptr;
  for (int i = 0; i < 1000 && !found; ++i) {
    found = FindWindow(kTrayClassName, kTrayClassName);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(found, nullptr) << "the first copy's tray window";
  EXPECT_FALSE(StartTray(""));
  EXPECT_TRUE(AnotherCopyAnswered());
  EXPECT_EQ(configurations, 1) << "the sheet was shown all the same";
  kill(first, SIGTERM);
  EXPECT_EQ(PumpUntilExit(first), 0) << "the session's end ends the copy through its loop";
}

TEST_F(Tray, AnOwnerCopyGivesItsReferenceBack) {
  configurationAnswer = 0;  // the sheet was cancelled
  EXPECT_FALSE(StartTray(""));
  EXPECT_TRUE(TrayIsOwner()) << "no server existed when it started";
  // Meanwhile the sheet's library started a server, which counts this copy.
  HANDLE mapping = CreateFileMappingA(sizeof(ShareNameBlock), DriverObjectName(kShareNameBlockName).c_str());
  ASSERT_NE(mapping, nullptr);
  auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)));
  block->count = 3;
  block->state = kServerLoaded;
  EndTray();
  EXPECT_EQ(block->count, 2);
  EXPECT_EQ(block->state, kServerLoaded) << "the state is not touched";
  EndTray();
  EXPECT_EQ(block->count, 2) << "once only";
  UnmapViewOfFile(block);
  CloseHandle(mapping);
}

TEST_F(Tray, ClicksOnTheIcon) {
  ASSERT_TRUE(StartTray("+"));
  QSystemTrayIcon* icon = TrayIconObject(TrayWindow(), kTrayIconId);
  ASSERT_NE(icon, nullptr);
  const int wait = QApplication::doubleClickInterval();

  const auto clicked = std::chrono::steady_clock::now();
  icon->activated(QSystemTrayIcon::Trigger);
  Pump(wait + 200);
  ASSERT_EQ(shellCalls.size(), 1u);
  EXPECT_GE(shellTimes[0] - clicked, std::chrono::milliseconds(wait)) << "a single click waits for a second";
  EXPECT_EQ(shellCalls[0].file, "sndvol.exe");
  EXPECT_EQ(shellCalls[0].parameters, "-f 77530623");

  shellCalls.clear();
  icon->activated(QSystemTrayIcon::Trigger);
  icon->activated(QSystemTrayIcon::DoubleClick);
  Pump(2 * wait + 200);
  EXPECT_EQ(configurations, 1) << "a double click opens the configuration";
  EXPECT_TRUE(shellCalls.empty()) << "and no flyout";
  EXPECT_TRUE(IconShown()) << "the sheet was confirmed with the icon on";
}

// Chooses the menu item by triggering its action in the real popup.
void ChooseFromTrayMenu(UINT id, UINT* defaultItem = nullptr) {
  SetPopupMenuHook([id, defaultItem](CMenu& menu) -> UINT {
    if (defaultItem) *defaultItem = menu.GetDefaultItem();
    for (QAction* a : menu.Menu()->actions())
      if (a->data().toUInt() == id) a->trigger();
    return 0;
  });
  TrayIconObject(TrayWindow(), kTrayIconId)->activated(QSystemTrayIcon::Context);
  Pump(100);
  SetPopupMenuHook(nullptr);
}

TEST_F(Tray, MenuOpensTheDesktopsMixerOrSaysWhatIsMissing) {
  ASSERT_TRUE(StartTray("+"));
  UINT defaultItem = 0;
  ChooseFromTrayMenu(ID_TRAY_VOLUME, &defaultItem);
  EXPECT_EQ(defaultItem, ID_TRAY_CONFIGURE);
  ASSERT_EQ(shellCalls.size(), 1u);
  EXPECT_EQ(shellCalls[0].file, "sndvol.exe");
  EXPECT_EQ(shellCalls[0].parameters, "-m 77530622");
  EXPECT_TRUE(boxes.empty());

  shellAnswer = SE_ERR_NOASSOC;  // no mixer installed
  ChooseFromTrayMenu(ID_TRAY_AUDIO);
  ASSERT_EQ(shellCalls.size(), 2u);
  EXPECT_EQ(shellCalls[1].file, "control.exe");
  EXPECT_EQ(shellCalls[1].parameters, "mmsys.cpl");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("pavucontrol"), std::string::npos) << boxes[0].text;
}

TEST_F(Tray, ExitAsksFirstAndTheConfigurationCanEndTheCopy) {
  ASSERT_TRUE(StartTray("+"));
  boxAnswer = IDCANCEL;
  ChooseFromTrayMenu(ID_TRAY_EXIT);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Harbel を終了しますか？");
  EXPECT_TRUE(PumpMessage()) << "cancelled: the copy goes on";
  EXPECT_TRUE(IconShown());

  configurationAnswer = 0;  // a cancelled sheet changes nothing
  ChooseFromTrayMenu(ID_TRAY_CONFIGURE);
  EXPECT_EQ(configurations, 1);
  EXPECT_TRUE(PumpMessage());
  EXPECT_TRUE(IconShown());

  // Confirmed with the icon switched off: the copy ends.
  const std::string ini = BaseFolder(ExecutablePath()) + "/Mirello.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Movement", "TaskbarIcon", "0", ini.c_str()));
  configurationAnswer = 1;
  ChooseFromTrayMenu(ID_TRAY_CONFIGURE);
  std::remove(ini.c_str());
  EXPECT_EQ(configurations, 2);
  EXPECT_FALSE(IconShown());
  EXPECT_FALSE(PumpMessage()) << "the copy quits";
}

TEST_F(Tray, WithoutANotificationAreaTheSheetOpensAndTheCopyEnds) {
  setenv("VELMO_SYSTEM_TRAY", "0", 1);
  // The logon start says why no icon comes and opens the sheet instead.
  EXPECT_FALSE(StartTray("+"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("通知領域"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(configurations, 1);
  EXPECT_FALSE(IconShown());
  EndTray();

  // A start without argument: a confirmed sheet with the icon on leaves no unseen copy.
  boxes.clear();
  EXPECT_FALSE(StartTray(""));
  EXPECT_EQ(configurations, 2);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(IconShown());

  // A copy without icon says nothing and opens nothing.
  EndTray();
  EXPECT_FALSE(StartTray("."));
  EXPECT_EQ(configurations, 2);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

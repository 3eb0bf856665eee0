// The real driver's configuration sheet opened from Harbel's tray icon, in the tray's
// process: a double click opens it, a setting changed through its control reaches the
// server on OK, Cancel changes nothing, and the tray goes on. The tray finds the driver by
// its library name, so the scenario runs in a child of this test whose library path leads
// to the sandboxed driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdlib>

#include "driver/harbel/tray_controller.h"
#include "driver/mirello/command_block.h"
#include "driver/mirello/tests/driver_sandbox.h"
#include "driver/mirello/tests/modal_window.h"
#include "engine/tests/helpers/child_wait.h"
#include "platform/base/base.h"
#include "platform/kernel/processes.h"
#include "platform/shell/shell.h"
#include "programs/common/tests/helpers/app_driving.h"

extern char** environ;

namespace {

constexpr const char* kInside = "VELMO_TRAY_SHEET_INSIDE";
const QString kSheetCaption = QString::fromUtf8("Mirello コンフィグレーション");

// Every wait of the scenario: the server starts with the driver library, and a machine
// loaded by other builds may take long; a wait ends as soon as its condition holds.
constexpr int kSheetWaitMs = 30000;

TEST(HarbelTraySheet, DoubleClickOpensTheDriversSheetAndOkReachesTheServer) {
  DriverSandbox sandbox;
  // No other tray copy of this user answers the child.
  sandbox.folder.UseAsRuntimeFolder("run");
  setenv("LD_LIBRARY_PATH", sandbox.folder.path().c_str(), 1);
  setenv(kInside, "1", 1);
  // The tray behaves as on a desktop with a notification area.
  setenv("VELMO_SYSTEM_TRAY", "1", 1);
  std::string self = ExecutablePath(), filter = "--gtest_filter=TrayProcess.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
  const int status = WaitForChild(child, 300000);
  unsetenv(kInside);
  unsetenv("VELMO_SYSTEM_TRAY");
  unsetenv("LD_LIBRARY_PATH");
  sandbox.StopServer();
  EXPECT_EQ(status, 0) << "the tray process failed, hung (-1) or crashed (128 + signal)";
}

// What the child runs: the tray with its icon, and the driver library the tray loads.
class TrayProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv(kInside)) GTEST_SKIP() << "runs inside the tray process only";
    static char name[] = "harbel_tray";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    SetShellExecuteHook([this](const ShellCall& call) {
      shellCalls.push_back(call.file);
      return intptr_t(42);
    });
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes.push_back(call.text);
      return int(IDOK);
    });
    HMODULE mirello = LoadLibraryA("libMirello.so");
    ASSERT_NE(mirello, nullptr);
    driverCommand =
        reinterpret_cast<int (*)(uint32_t, void*, uint32_t)>(GetProcAddress(mirello, "DriverCommand"));
    ASSERT_NE(driverCommand, nullptr);
  }
  void TearDown() override {
    if (!getenv(kInside)) return;
    EndTray();
    SetShellExecuteHook(nullptr);
    SetMessageBoxHook(nullptr);
  }
  DriverStatusRecord Status() {
    DriverStatusRecord status{};
    EXPECT_TRUE(
        PumpUntil([&] { return driverCommand(kGetStatus, &status, sizeof status) == 1; }, kSheetWaitMs));
    return status;
  }
  // Clicks the reverb box of the sheet when it shows, and ends it with the button.
  std::shared_ptr<bool> ToggleReverbAndPress(const char* button) {
    return WhenModalShows(
        kSheetCaption,
        [button](QWidget* sheet) {
          if (QAbstractButton* reverb = ButtonWithText(sheet, QString::fromUtf8("リバーブ"))) reverb->click();
          if (QAbstractButton* end = ButtonWithText(sheet, QString::fromUtf8(button)))
            end->click();
          else
            sheet->close();
        },
        kSheetWaitMs);
  }
  // Whether the server's reverb setting becomes `reverb`: the sheet's OK hands it on, and
  // the server takes it in its own time.
  bool ReverbBecomes(int reverb) {
    DriverStatusRecord status{};
    return PumpUntil(
        [&] { return driverCommand(kGetStatus, &status, sizeof status) == 1 && status.Reverb == reverb; },
        kSheetWaitMs);
  }

  int (*driverCommand)(uint32_t, void*, uint32_t) = nullptr;
  std::vector<std::string> shellCalls, boxes;
};

TEST_F(TrayProcess, SheetFromTheIcon) {
  const DriverStatusRecord before = Status();
  ASSERT_TRUE(StartTray("+"));
  QSystemTrayIcon* icon = TrayIconObject(TrayWindow(), kTrayIconId);
  ASSERT_NE(icon, nullptr);

  auto shown = ToggleReverbAndPress("OK");
  icon->activated(QSystemTrayIcon::Trigger);
  icon->activated(QSystemTrayIcon::DoubleClick);
  ASSERT_TRUE(PumpUntil([&] { return *shown; }, kSheetWaitMs)) << "the sheet never showed";
  PumpUntil([] { return !QApplication::activeModalWidget(); }, kSheetWaitMs);
  EXPECT_TRUE(ReverbBecomes(before.Reverb ? 0 : 1)) << "OK hands the changed setting to the server";
  EXPECT_TRUE(FindTrayIcon(TrayWindow(), kTrayIconId)) << "confirmed with the icon on";

  // Cancel from the icon's menu: the server keeps what it has.
  shown = ToggleReverbAndPress("キャンセル");
  SetPopupMenuHook([](CMenu& menu) -> UINT {
    for (QAction* a : menu.Menu()->actions())
      if (a->data().toUInt() == ID_TRAY_CONFIGURE) a->trigger();
    return 0;
  });
  icon->activated(QSystemTrayIcon::Context);
  ASSERT_TRUE(PumpUntil([&] { return *shown; }, kSheetWaitMs)) << "the sheet never showed";
  PumpUntil([] { return !QApplication::activeModalWidget(); }, kSheetWaitMs);
  SetPopupMenuHook(nullptr);
  EXPECT_EQ(Status().Reverb, before.Reverb ? 0 : 1);

  // The tray's own menu goes on.
  SetPopupMenuHook([](CMenu& menu) -> UINT {
    for (QAction* a : menu.Menu()->actions())
      if (a->data().toUInt() == ID_TRAY_VOLUME) a->trigger();
    return 0;
  });
  icon->activated(QSystemTrayIcon::Context);
  PumpUntil([&] { return !shellCalls.empty(); }, kSheetWaitMs);
  SetPopupMenuHook(nullptr);
  EXPECT_EQ(shellCalls, std::vector<std::string>{"sndvol.exe"});
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace

// The real driver's configuration sheet opened from Tambrin's menu, in Tambrin's process:
// a setting changed through its control reaches the server on OK and nothing on Cancel,
// and Tambrin's own windows keep working afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "driver/mirello/tests/driver_sandbox.h"
#include "driver/mirello/tests/modal_window.h"
#include "platform/kernel/named_objects.h"
#include "platform/shell/shell.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/tambrin/CMainFrame.h"
#include "programs/tambrin/CTambrinApp.h"
#include "programs/tambrin/resources/tambrin_ids.h"
#include "programs/tambrin/tests/helpers/recording_midi_out.h"

using namespace tambrin;

namespace {

const QString kSheetCaption = QString::fromUtf8("Mirello コンフィグレーション");

// One sandboxed driver and one Tambrin for the suite: the driver library, once loaded,
// stays with the server it found.
class TambrinDriverSheet : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "tambrin_driver_sheet_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    sandbox = new DriverSandbox;
    // Where Tambrin looks for the driver beside its own folder.
    std::filesystem::create_directory_symlink(".", sandbox->folder / "Release64");
    SetMessageBoxHook([](const MessageBoxCall& call) {
      boxes.push_back(call.text);
      return int(IDOK);
    });
    SetShellExecuteHook([](const ShellCall& call) {
      shellCalls.push_back(call.file);
      return intptr_t(42);
    });
    theApp.m_backend = &device;
    theApp.m_moduleFileName = sandbox->folder / "Tambrin";
    started = theApp.InitInstance();
    ready = started &&
            PumpUntil([] { return theApp.driver.Ready() && Frame()->m_status.recordSize != 0; }, 20000);
  }
  static void TearDownTestSuite() {
    if (started) {
      const HWND h = theApp.m_pMainWnd->GetSafeHwnd();
      SendMessage(h, WM_CLOSE);
      PumpUntil([h] { return !IsWindow(h); });
      theApp.ExitInstance();
      theApp.m_pMainWnd = nullptr;
    }
    SetMessageBoxHook(nullptr);
    SetShellExecuteHook(nullptr);
    sandbox->StopServer();
    delete sandbox;
  }
  void SetUp() override {
    ASSERT_TRUE(ready) << "Tambrin did not bind the driver";
    boxes.clear();
    shellCalls.clear();
  }
  static CMainFrame* Frame() { return theApp.MainFrame(); }
  void Choose(UINT id) { ASSERT_TRUE(ChooseMenuItem(Frame()->GetWidget(), id)) << "no menu item " << id; }
  // Opens the sheet from the menu, lets `user` work its controls, ends it with the button.
  void UseSheet(const std::function<void(QWidget*)>& user, const char* button) {
    bool ended = false;
    auto ran = WhenModalShows(kSheetCaption, [&](QWidget* sheet) {
      user(sheet);
      if (QAbstractButton* end = ButtonWithText(sheet, QString::fromUtf8(button))) {
        end->click();
        ended = true;
      } else {
        sheet->close();
      }
    });
    Choose(ID_DRIVER_CONFIGURE);
    EXPECT_TRUE(*ran) << "the sheet never showed";
    EXPECT_TRUE(ended) << "no button " << button;
  }
  static DriverStatusRecord Status() {
    DriverStatusRecord status{};
    EXPECT_EQ(theApp.CallDriver(kGetStatus, &status), 1);
    return status;
  }

  static inline DriverSandbox* sandbox = nullptr;
  static inline RecordingMidiOut device;
  static inline std::vector<std::string> boxes, shellCalls;
  static inline bool started = false, ready = false;
};

// The volume box of the first page: the editable combo offering 10 to 500.
QLineEdit* VolumeEdit(QWidget* sheet) {
  for (QComboBox* combo : sheet->findChildren<QComboBox*>())
    if (combo->isVisible() && combo->isEditable() && combo->findText("500") >= 0 &&
        combo->findText("10") >= 0)
      return combo->lineEdit();
  return nullptr;
}

TEST_F(TambrinDriverSheet, OkAppliesWhatTheControlsChangedAndTambrinGoesOn) {
  const DriverStatusRecord before = Status();
  UseSheet(
      [](QWidget* sheet) {
        QAbstractButton* reverb = ButtonWithText(sheet, QString::fromUtf8("リバーブ"));
        QLineEdit* volume = VolumeEdit(sheet);
        ASSERT_TRUE(reverb && volume);
        reverb->click();
        volume->setFocus();
        volume->selectAll();
        QTest::keyClicks(volume, "80");
        // The program's own keys stay the program's: F1 in the sheet is not Tambrin's help.
        QTest::keyClick(volume, Qt::Key_F1);
      },
      "OK");
  EXPECT_TRUE(shellCalls.empty()) << shellCalls.front();
  // The status record Tambrin read back after the sheet, and the server's now.
  EXPECT_EQ(Frame()->m_status.Reverb, before.Reverb ? 0 : 1);
  const DriverStatusRecord after = Status();
  EXPECT_EQ(after.Reverb, before.Reverb ? 0 : 1);
  EXPECT_EQ(after.Amplification, 80);
  EXPECT_EQ(Frame()->m_wndPanelBar.GetDlgItemText(IDC_VOLUME_TEXT), "080");

  // Tambrin's own dialogs and menus answer as before.
  std::string settingsCaption;
  SetModalDialogHook([&](CDialog& dialog) {
    if (auto* sheet = dynamic_cast<CPropertySheet*>(&dialog))
      if (CPropertyPageZem* page = sheet->GetActivePage()) settingsCaption = page->GetCaption();
    return int(IDCANCEL);
  });
  Choose(ID_SETTINGS);
  SetModalDialogHook(nullptr);
  EXPECT_FALSE(settingsCaption.empty());
  Choose(ID_HELP_FINDER);
  EXPECT_EQ(shellCalls.size(), 1u);
}

TEST_F(TambrinDriverSheet, CancelChangesNothing) {
  const DriverStatusRecord before = Status();
  UseSheet(
      [](QWidget* sheet) {
        if (QAbstractButton* reverb = ButtonWithText(sheet, QString::fromUtf8("リバーブ"))) reverb->click();
      },
      "キャンセル");
  const DriverStatusRecord after = Status();
  EXPECT_EQ(after.Reverb, before.Reverb);
  EXPECT_EQ(after.Amplification, before.Amplification);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The server dies under Tambrin: the panel's status calls wait for a new one off the
// interface thread, which goes on answering at once, and Tambrin reads the status again
// once the new server is there. Last in the suite: the others need the first server.
TEST_F(TambrinDriverSheet, AServerLostLeavesTheInterfaceAnsweringWhileItReconnects) {
  const uint32_t host = sandbox->ServerProcess();
  ASSERT_NE(host, 0u);
  HANDLE p = OpenProcess(host);
  ASSERT_NE(p, nullptr);
  // The next host comes only after a while: the one the library would start is not
  // there, and a host of the test's own starts two seconds on.
  const std::string harbel = sandbox->folder / "Harbel", away = sandbox->folder / "Harbel.away";
  std::filesystem::rename(harbel, away);
  ASSERT_EQ(kill(pid_t(host), SIGKILL), 0);
  ASSERT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  CloseHandle(p);
  DriverSandbox::Child next;
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::filesystem::rename(away, harbel);
    next = DriverSandbox::Start({harbel, "*"});
  });
  // A message posted to the frame is handled within moments while the timer's status
  // calls run into the lost server and its replacement.
  const HWND frame = Frame()->GetSafeHwnd();
  int64_t longest = 0;
  uint32_t rounds = 0;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
       std::chrono::steady_clock::now() < end; ++rounds) {
    const auto posted = std::chrono::steady_clock::now();
    ASSERT_TRUE(PostMessage(frame, WM_USER + 0x7F00, 0, 0));
    PumpMessage();
    longest = std::max<int64_t>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - posted)
                                             .count());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  starter.join();
  EXPECT_LT(longest, 500) << "the interface thread waited for the server";
  EXPECT_GT(rounds, 20u);
  DriverStatusRecord status{};
  EXPECT_TRUE(PumpUntil([&] { return theApp.CallDriver(kGetStatus, &status) == 1; }, 90000))
      << "no status from a new server";
  EXPECT_EQ(status.recordSize, 164);
  EXPECT_NE(sandbox->ServerProcess(), host);
}

}  // namespace

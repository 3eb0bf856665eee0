// The configuration sheet against a real server: the pages driven through their controls
// change the server's configuration, install the driver, register the logon start, and
// what they set is still there after the server was restarted. A configuration the server
// cannot read shows its text and changes nothing outside the server.
#include "driver/mirello/config_sheet.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QSlider>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "driver/mirello/driver_install.h"
#include "driver/mirello/request_client.h"
#include "driver/mirello/tests/driver_sandbox.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/multimedia/multimedia.h"
#include "platform/shell/shell.h"
#include "programs/common/tests/helpers/page_controls.h"

// Handed to posix_spawn, so a server starts with whatever the test has put into its own
// environment with setenv up to that moment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace driver_sheet_ids;

// Each test gets a sandbox folder, a server process started there and a client connected to it.
// Message boxes and the modal sheet never wait for a user: hooks answer them, and the texts shown
// gather in boxes for the test to compare.
class ConfigSheet : public testing::Test {
 protected:
  // Runs once, before the first test creates a sheet. The name and the argument array are static
  // because the call receives only pointers to them, and they must outlive this function.
  static void SetUpTestSuite() {
    static char name[] = "config_sheet_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  void SetUp() override {
    // Has to come before StartServer: the server copies the environment when it is spawned and
    // would not see a later change.
    setenv("XDG_DATA_HOME", (sandbox.folder / "data").c_str(), 1);
    for (const char* file : {VELMO_TOVET, VELMO_SABREL})
      fs::copy_file(file, sandbox.folder / fs::path(file).filename().string());
    // Only the sheet installs the driver here.
    RegistryStore().Update(
        [](RegistryTree& t) { return t.DeleteValue(RegistryRoot::LocalMachine, kDrivers32Key, "midi1"); });
    // This hook holds the fixture's address, so TearDown must take it out before the fixture is
    // destroyed. A test may put its own hook in its place.
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes.push_back(call.text);
      return int(IDOK);
    });
    StartServer();
  }
  void TearDown() override {
    SetModalDialogHook(nullptr);
    SetMessageBoxHook(nullptr);
    StopServer();
  }
  // Spawns the server, then tries up to 300 times, 100 ms apart, until it answers a configuration
  // request. Success also refreshes current, after a restart too. A fatal failure leaves only this
  // function; when SetUp is the caller, gtest then skips the test body.
  void StartServer() {
    std::string harbel = sandbox.folder / "Harbel", star = "*";
    char* argv[] = {harbel.data(), star.data(), nullptr};
    ASSERT_EQ(posix_spawn(&server, argv[0], nullptr, nullptr, argv, environ), 0);
    // A client that found no server stays without one: a new one for every look.
    for (int i = 0; i < 300; ++i) {
      client = std::make_unique<RequestClient>(
          [](RequestClient& c, uint32_t*) { return c.OpenServerObjects(); }, &timeGetTime);
      if (Config(&current)) return;
      Sleep(100);
    }
    FAIL() << "no server";
  }
  // Waits until the process has ended, so a following StartServer cannot reach the old server.
  // Setting server back to -1 makes a second call harmless, as when a test has stopped it before
  // TearDown. The check for a positive number matters: kill with -1 would signal every process the
  // user may signal.
  void StopServer() {
    client.reset();
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    server = -1;
  }
  // Copies the record out before giving the block back, since another request may then overwrite
  // the reply. A reply shorter than the record leaves *r as it was and counts as failure.
  bool Config(DriverConfigRecord* r) {
    if (!client->AcquireCommandBlock(1000)) return false;
    if (client->PostSyncRequest(kGetConfig, 0, 5000) != RequestResult::kDone) return false;
    const bool whole = client->ReplyLength() >= sizeof *r;
    if (whole) std::memcpy(r, client->block()->reply.data, sizeof *r);
    client->ReleaseCommandBlock();
    return whole;
  }
  // A short message on port 0 of this client, asynchronous as the MIDI device sends it.
  bool Short(uint32_t message) {
    if (!client->AcquireCommandBlock(1000)) return false;
    const ShortMessageRequest m{0, message};
    client->WritePayload(&m, sizeof m);
    return client->PostAsyncRequest(kShortMessage, sizeof m) == RequestResult::kDone;
  }
  // True means that the server answered the request; the result inside the reply is not looked at.
  bool PortControl(uint32_t message, uint64_t argument) {
    if (!client->AcquireCommandBlock(1000)) return false;
    const PortControlRequest r{message, uint32_t(getpid()), argument, 0};
    client->WritePayload(&r, sizeof r);
    if (client->PostSyncRequest(kPortControl, sizeof r, 5000) != RequestResult::kDone) return false;
    client->ReleaseCommandBlock();
    return true;
  }
  // Gives -1 when the server could not be asked, and 0 when the reply is too short, because the
  // record starts out zeroed. A caller waiting for a sound treats both as not yet.
  int32_t SoundingVoices() {
    DriverStatusRecord r{};
    if (!client->AcquireCommandBlock(1000)) return -1;
    if (client->PostSyncRequest(kGetStatus, 0, 5000) != RequestResult::kDone) return -1;
    if (client->ReplyLength() >= sizeof r) std::memcpy(&r, client->block()->reply.data, sizeof r);
    client->ReleaseCommandBlock();
    return r.voices;
  }
  // Runs the driver's configuration call with user standing in for the person at the sheet: the
  // hook receives the dialog, lets user work its controls and then returns ending as the button
  // that closed it. Any dialog that is not a property sheet is cancelled. The hook refers to this
  // call's parameters, so it is removed before returning.
  intptr_t Configure(const std::function<void(CPropertySheet&)>& user, int ending = IDOK) {
    SetModalDialogHook([&](CDialog& dialog) {
      auto* sheet = dynamic_cast<CPropertySheet*>(&dialog);
      if (!sheet) return int(IDCANCEL);
      user(*sheet);
      return ending;
    });
    const std::string ini = sandbox.folder / "Mirello.ini", harbel = sandbox.folder / "Harbel",
                      folder = sandbox.folder.path();
    // The context carries bare pointers into the strings above, which must stay alive until the
    // call is over.
    const ConfigureContext context{client.get(), ini.c_str(), harbel.c_str(), folder.c_str()};
    const intptr_t answer = MirelloConfigureDriver(&context);
    SetModalDialogHook(nullptr);
    return answer;
  }

  // Declared first and so destroyed last, after the client that was connected to its server.
  DriverSandbox sandbox;
  pid_t server = -1;
  std::unique_ptr<RequestClient> client;
  // The configuration as the latest StartServer read it.
  DriverConfigRecord current{};
  std::vector<std::string> boxes;
};

TEST_F(ConfigSheet, PagesChangeTheServerInstallTheDriverAndSurviveARestart) {
  ASSERT_EQ(current.installed, 0);
  // One step of the slider is 10 ms, as its value counts tens of milliseconds: 7 stands for 70 ms
  // and is shown as " 70ms", padded to three places.
  const int wantedBufferTime = current.BufferTime + 10;
  const intptr_t answer = Configure([&](CPropertySheet& sheet) {
    CPropertyPageZem* general = sheet.GetActivePage();
    EXPECT_TRUE(Checked(general, IDC_OUTPUT_START));
    EXPECT_TRUE(Checked(general, IDC_DRIVER_REMOVE));
    // The output already stands at start, so it goes to stop first; only then is the second click
    // a change.
    Click(general, IDC_OUTPUT_STOP);
    Click(general, IDC_OUTPUT_START);  // starting the output registers the driver
    EXPECT_TRUE(Checked(general, IDC_DRIVER_REGISTER));
    Type(general, IDC_VOLUME, "900");
    CPropertyPageZem* output = ShowPage(sheet, 1);
    Choose(output, IDC_RATE, "22050");
    Type(output, IDC_FRAGMENTS, "8");
    Click(output, IDC_MONO);
    auto* slider = static_cast<QSlider*>(output->GetDlgItem(IDC_BUFFER_TIME)->GetWidget());
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const std::string shown =
        output->GetDlgItem(IDC_BUFFER_TIME_TEXT)->GetWidget()->property("text").toString().toStdString();
    char want[16];
    std::snprintf(want, sizeof want, "%3dms", slider->value() * 10);
    EXPECT_EQ(shown, want);
    CPropertyPageZem* synthesis = ShowPage(sheet, 2);
    Choose(synthesis, IDC_VOICES, "64");
    CPropertyPageZem* environment = ShowPage(sheet, 3);
    Click(environment, IDC_TASKBAR_ICON);  // on by default: now off
  });
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes[0]);  // only the notice of the restart
  EXPECT_TRUE(IsDriverInstalled());
  const std::string entry = ReadWholeFile(AutostartPath("Harbel Desktop Task"));
  EXPECT_NE(entry.find(" ."), std::string::npos) << entry;

  // The first pass checks the running server that the sheet changed, the second a new process that
  // can know only what was stored. The restart at the end of the second pass leaves a connected
  // client for the removal below.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run ? "after the restart" : "applied");
    DriverConfigRecord r{};
    ASSERT_TRUE(Config(&r));
    EXPECT_EQ(r.installed, 1);
    EXPECT_EQ(r.WaveOutput, 1);
    // 900 was typed into the volume field; the value that arrives is held to 500.
    EXPECT_EQ(r.Amplification, 500);
    EXPECT_EQ(r.PlayRate, 22050);
    EXPECT_EQ(r.FragmentNumber, 8);
    EXPECT_EQ(r.Stereo, 0);
    EXPECT_EQ(r.Voices, 64);
    EXPECT_EQ(r.BufferTime, wantedBufferTime);
    StopServer();
    StartServer();
  }

  // Removing again through the sheet takes the driver and the logon start away.
  EXPECT_EQ(Configure([&](CPropertySheet& sheet) {
              CPropertyPageZem* general = sheet.GetActivePage();
              // The coupling also works in reverse: choosing removal switches the output to stop.
              Click(general, IDC_DRIVER_REMOVE);
              EXPECT_TRUE(Checked(general, IDC_OUTPUT_STOP));
            }),
            1);
  EXPECT_FALSE(IsDriverInstalled());
  EXPECT_FALSE(fs::exists(AutostartPath("Harbel Desktop Task")));
}

TEST_F(ConfigSheet, AConfigurationTheServerCannotReadShowsItsTextAndChangesNothingElse) {
  const std::string ini = sandbox.folder / "Mirello.ini";
  const intptr_t answer = Configure([&](CPropertySheet& sheet) {
    Type(sheet.GetActivePage(), IDC_CFG_FILE, (sandbox.folder / "absent.cfg").c_str());
    // Asks for the installation as well, so that the checks below show it was held back by the
    // failed configuration and not merely never requested.
    Click(sheet.GetActivePage(), IDC_DRIVER_REGISTER);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"コンフィグファイルを読み込むことが出来ません"});
  EXPECT_FALSE(IsDriverInstalled());
  EXPECT_FALSE(fs::exists(AutostartPath("Harbel Desktop Task")));
  char mapper[64];
  GetPrivateProfileStringA("Mapper", "MidiPname", "<none>", mapper, sizeof mapper, ini.c_str());
  EXPECT_STREQ(mapper, "Sonvel MIDI Out") << "saved before the first installation";
  RegistryTree t;
  ASSERT_TRUE(RegistryStore().Read(&t));
  const RegistryValue* v = t.GetValue(RegistryRoot::CurrentUser, kMidiMapKey, "RelativeIndex");
  EXPECT_EQ(v, nullptr) << "the mapper is not touched";
}

TEST_F(ConfigSheet, TheHelpButtonOpensTheDriversHelpPageOrSaysWhereItLies) {
  const fs::path help = sandbox.folder.MakeFolder("helpmirello");
  sandbox.folder.Write("helpmirello/index.htm", "<html></html>");
  std::vector<ShellCall> calls;
  // ShellExecute reports success with values above 32. The hook reads this variable at each call,
  // so changing it between the two clicks makes the second one fail.
  intptr_t shellAnswer = 33;
  SetShellExecuteHook([&](const ShellCall& call) {
    calls.push_back(call);
    return shellAnswer;
  });
  const intptr_t answer = Configure(
      [&](CPropertySheet& sheet) {
        Click(&sheet, ID_SHEET_HELP);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].file, (help / "index.htm").string());
        EXPECT_EQ(calls[0].directory, help.string());
        EXPECT_TRUE(boxes.empty());
        shellAnswer = SE_ERR_NOASSOC;
        Click(&sheet, ID_SHEET_HELP);
        EXPECT_EQ(boxes, std::vector<std::string>{
                             "ヘルプファイルの表示に失敗しました。helpmirello ディレクトリにある index.htm "
                             "ファイルをブラウザで表示してください。"});
      },
      IDCANCEL);
  // TearDown does not clear this hook, and it refers to local variables of this test.
  SetShellExecuteHook(nullptr);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(calls.size(), 2u);
}

// With a second device to measure, the output and what other clients play through it
// go on meanwhile: a held note still sounds when the measurement is over.
TEST_F(ConfigSheet, MeasuringAnotherDeviceLeavesTheOutputPlaying) {
  // The server sees the changed device count only if it is started after the setenv.
  StopServer();
  setenv("VELMO_NULL_WAVE", "2", 1);
  StartServer();
  ASSERT_TRUE(PortControl(3, 0));
  // The status byte is the lowest: 0x13C0 is a program change (0xC0) to 0x13 = 19, and 0x7F3C90 is
  // a note on (0x90) for key 0x3C = 60 with velocity 0x7F = 127.
  ASSERT_TRUE(Short(0x13C0));    // church organ: it sounds for as long as the key is held
  ASSERT_TRUE(Short(0x7F3C90));  // note 60 on
  int32_t voices = 0;
  // Short messages are posted without waiting for their effect, so the voice count is polled.
  for (uint32_t start = GetTickCount(); voices <= 0 && GetTickCount() - start < 20000; Sleep(20))
    voices = SoundingVoices();
  ASSERT_GT(voices, 0) << "the note never sounded";
  std::vector<std::string> questions;
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    (call.type & MB_YESNO ? questions : boxes).push_back(call.text);
    return int(IDNO);
  });
  Configure(
      [&](CPropertySheet& sheet) {
        CPropertyPageZem* output = ShowPage(sheet, 1);
        Choose(output, IDC_DEVICE, "Velmo null output 2");
        Click(output, IDC_MEASURE);
      },
      IDCANCEL);
  // Later tests in this process start their servers with this environment.
  setenv("VELMO_NULL_WAVE", "1", 1);
  EXPECT_EQ(questions.size(), 1u) << (boxes.empty() ? "" : boxes[0]);
  // The text is evaluated only if the check fails, and then there is at least one box.
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  // Must be asked before the note off below, which would end the voice by itself.
  EXPECT_GT(SoundingVoices(), 0) << "the measurement stopped the output";
  Short(0x3C80);
  PortControl(4, 0);
}

TEST_F(ConfigSheet, MeasuringOffersTheFragmentsTheDeviceKeepsUpWithAndYesTakesThem) {
  std::vector<MessageBoxCall> questions;
  // Stays at -1 if a fatal check leaves the lambda early, as that does not end the test itself.
  std::pair<int, int> taken{-1, -1};  // fragments and milliseconds the question offered
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    if (!(call.type & MB_YESNO)) boxes.push_back(call.text);
    questions.push_back(call);
    return int(IDYES);
  });
  const intptr_t answer = Configure([&](CPropertySheet& sheet) {
    CPropertyPageZem* output = ShowPage(sheet, 1);
    Type(output, IDC_FRAGMENTS, "9");
    auto* slider = static_cast<QSlider*>(output->GetDlgItem(IDC_BUFFER_TIME)->GetWidget());
    // 9 fragments of 70 ms lie well away from the expected least, so it shows when Yes replaces
    // them.
    slider->setValue(7);
    Click(output, IDC_MEASURE);
    ASSERT_EQ(questions.size(), 1u);
    // The null device keeps up with the least there is, 2 fragments of 10 ms, on an idle
    // machine; a loaded one may need more, so the figures are read from the question and
    // Yes must take exactly those.
    std::smatch m;
    const std::regex figures("^バッファ数   (\\d+)\nバッファサイズ (\\d+)ms　　残率 (\\d+)%\\((\\d+)\\)\n");
    // The match refers into questions[0].text, so no further question may be added while m is in
    // use.
    ASSERT_TRUE(std::regex_search(questions[0].text, m, figures)) << questions[0].text;
    // The spare fragments as a share first, their count in brackets.
    const int count = std::stoi(m[1]), ms = std::stoi(m[2]), percent = std::stoi(m[3]),
              spare = std::stoi(m[4]);
    EXPECT_EQ(m.suffix().str(),
              "  "
              "を参考に設定を行なってください\n　少し大きめの値を設定すると再生が安定します\nこれらの値を設定"
              "しますか？");
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 16);
    EXPECT_EQ(ms % 10, 0);
    EXPECT_GE(ms, 10);
    EXPECT_GE(spare, 0);
    EXPECT_LT(spare, count);
    // Whole-number division: 3 spare of 8 fragments gives 300 / 8 = 37 percent.
    EXPECT_EQ(percent, spare * 100 / count) << questions[0].text;
    EXPECT_EQ(Combo(output, IDC_FRAGMENTS)->currentText().toStdString(), std::to_string(count));
    // The slider ends at 100 ms: a measured 30 ms sets it to 3, while 120 ms sets it to 10 and is
    // taken as 100.
    EXPECT_EQ(slider->value(), std::min(ms, 100) / 10);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%3dms", std::min(ms, 100));
    EXPECT_EQ(
        output->GetDlgItem(IDC_BUFFER_TIME_TEXT)->GetWidget()->property("text").toString().toStdString(),
        shown);
    taken = {count, std::min(ms, 100)};
  });
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(boxes.size() <= 1u) << boxes[0];  // at most the notice of a restart
  DriverConfigRecord r{};
  ASSERT_TRUE(Config(&r));
  EXPECT_EQ(r.FragmentNumber, taken.first);
  EXPECT_EQ(r.BufferTime, taken.second);
}

}  // namespace

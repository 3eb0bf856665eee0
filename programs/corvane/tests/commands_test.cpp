// The command document in the running player: the settings sheet driven through its pages'
// controls and its OK button, the MIDI channel dialog, the effect and play-mode switches,
// the play-list files, and the current-tone and file-information windows.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/synth_engine.h"
#include "engine/output/play_mode.h"
#include "engine/play/realtime.h"
#include "programs/common/CDialogMidiChannel.h"
#include "programs/common/CDialogSoundTest.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/settings_pages.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;
using namespace settings_ids;

namespace {

// The player thread's pointer is set only while a song plays, and it is read atomically because
// the test looks at it from outside that thread.
bool Playing() { return Engine.PlayerThread.load() != nullptr; }

// Binary mode keeps the bytes as they are, which the comparisons with \r\n below rely on. A
// missing file reads as empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// No voice sounds and no song is loaded: what an earlier test played leaves no trace.
void QuietEngine() {
  // Engine is global and outlives each harness, so voices, noted channels and song text are reset
  // by hand before a listing or a picture is compared.
  for (VoiceState& v : Engine.State.VoiceTable) v.Status = 0;
  Engine.State.HighestVoice = Engine.State.NoVoice();
  NotedChannelMask = 0;
  SongText[0] = 0;
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before Start. A test that needs another value, such as PlayAuto at 1, overwrites it
    // before it starts the player.
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "Repeat", "0");
    harness.SetIni("Movement", "Random", "0");
    harness.SetIni("Movement", "TaskbarIcon", "0");
  }
  // Hooks capture locals of the test by reference. Clearing here also covers a test left early by
  // a failed ASSERT, whose hook would otherwise point at dead variables.
  void TearDown() override { SetModalDialogHook(nullptr); }
  // Opens the settings sheet; the user's actions run in it.
  void Settings(const std::function<void(CPropertySheet&)>& user) {
    // The hook stands in for the user while the sheet is open. The cast to a reference throws if
    // some other dialog opened, which fails the test instead of driving the wrong window.
    SetModalDialogHook([&](CDialog& dialog) {
      user(dynamic_cast<CPropertySheet&>(dialog));
      // Counts only if the actions left the sheet open: after a click on OK the result is IDOK all
      // the same.
      return int(IDCANCEL);
    });
    // Returns after the sheet has closed, so the actions may use the caller's locals.
    harness.Command(ID_SETTINGS);
    SetModalDialogHook(nullptr);
  }
  CorvaneHarness harness;
};

TEST(SettingsValues, VolumeTextsAndListedValues) {
  // Text that is not wholly a number falls back to 100, "1x" included, while an empty text counts
  // as 0. Numbers above 500 are cut to 500, even those too long for an int.
  struct {
    const char* text;
    int volume;
  } volumes[] = {{"abc", 100}, {"700", 500}, {"", 0}, {"75", 75}, {"1x", 100}, {"99999999999", 500}};
  for (const auto& v : volumes) EXPECT_EQ(ParseVolumePercent(v.text), v.volume) << v.text;
  // The last argument is the value in force and comes back for anything unusable. An out-of-range
  // 5000 is not cut to 1000, and 0 is refused even where the lower bound is 0.
  EXPECT_EQ(ParseListedValue("", 100, 1000, 777), 777);
  EXPECT_EQ(ParseListedValue("0", 0, 1000, 777), 777);
  EXPECT_EQ(ParseListedValue("5000", 100, 1000, 777), 777);
  EXPECT_EQ(ParseListedValue("200", 100, 1000, 777), 200);
}

// Each row: a stored value loaded into a page's control, what the control shows, and what
// the page holds after OK.
TEST_F(CommandsTest, DataExchangeRulesOfThePages) {
  ASSERT_TRUE(harness.Start());
  struct Case {
    int page;
    UINT id;
    // One of the three member pointers is set in each row; it names both the page object and the
    // member under test.
    std::string CDialogGeneral::*general;
    std::string CDialogMidiConfiguration::*synthesis;
    std::string CDialogOutput::*output;
    // A list item is selected when it begins with the stored text, which is why "5" in the volume
    // row ends up as "50". A stored voice count that matches no item leaves the box empty, and
    // after OK the member is empty too.
    const char* stored;
    int selected;  // the list item selected, -1 none
    const char* shown;
    const char* kept;
  } cases[] = {
      {0, IDC_VOLUME, &CDialogGeneral::m_volume, nullptr, nullptr, "75", -1, "75", "75"},
      {0, IDC_VOLUME, &CDialogGeneral::m_volume, nullptr, nullptr, "5", 2, "50", "50"},
      {1, IDC_RATE, nullptr, nullptr, &CDialogOutput::m_rate, "44100", 6, "44100", "44100"},
      {1, IDC_BUFFERS, nullptr, nullptr, &CDialogOutput::m_buffers, "4", 2, "4", "4"},
      {2, IDC_VOICES, nullptr, &CDialogMidiConfiguration::m_voices, nullptr, "100", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // New pages for each row, so nothing is left over from the row before. They are declared ahead
    // of the sheet, which holds pointers to them, and so are destroyed after it.
    CDialogGeneral general;
    CDialogOutput output;
    CDialogMidiConfiguration synthesis;
    CPropertySheet sheet("設定");
    sheet.AddPage(&general);
    sheet.AddPage(&output);
    sheet.AddPage(&synthesis);
    if (c.general) general.*c.general = c.stored;
    if (c.output) output.*c.output = c.stored;
    if (c.synthesis) synthesis.*c.synthesis = c.stored;
    SetModalDialogHook([&](CDialog&) {
      // The page is brought to the front before its controls are looked up.
      CPropertyPageZem* page = ShowPage(sheet, c.page);
      EXPECT_EQ(Combo(page, c.id)->currentIndex(), c.selected);
      EXPECT_EQ(Combo(page, c.id)->currentText().toStdString(), c.shown);
      // OK copies the controls into the page members; they are compared once DoModal has returned.
      Click(&sheet, IDOK);
      return int(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    const std::string kept = c.general  ? general.*c.general
                             : c.output ? output.*c.output
                                        : synthesis.*c.synthesis;
    EXPECT_EQ(kept, c.kept);
  }
  // Radio groups: the index of the button that is on, in dialog order.
  CDialogOutput output;
  // Index 2 of the width group is the 24-bit button and 1 the 16-bit one; in the channel group 0
  // is mono and 1 stereo. The clicks below thus turn 2 and 0 into 1 and 1.
  output.m_width = 2;
  output.m_channels = 0;
  CPropertySheet sheet("設定");
  sheet.AddPage(&output);
  SetModalDialogHook([&](CDialog&) {
    EXPECT_TRUE(static_cast<CButton*>(output.GetDlgItem(IDC_24BIT))->GetCheck());
    EXPECT_TRUE(static_cast<CButton*>(output.GetDlgItem(IDC_MONO))->GetCheck());
    Click(&output, IDC_16BIT);
    Click(&output, IDC_STEREO);
    Click(&sheet, IDOK);
    return int(IDCANCEL);
  });
  sheet.DoModal();
  EXPECT_EQ(output.m_width, 1);
  EXPECT_EQ(output.m_channels, 1);
}

TEST_F(CommandsTest, VolumeArrowsCountFromTheTypedText) {
  ASSERT_TRUE(harness.Start());
  // The arrow first reads the text by the volume rules, then steps by one within 0 to 500: "abc"
  // is 100, so up shows 101; "600" is 500, where up has no room left.
  struct {
    const char* typed;
    bool up;
    const char* shown;
  } cases[] = {{"600", true, "500"}, {"abc", true, "101"}, {"0", false, "0"}, {"50", false, "49"}};
  for (const auto& c : cases) {
    // No button of the sheet is clicked, so it closes as cancelled and the typed text does not
    // reach the engine or the next row.
    Settings([&](CPropertySheet& sheet) {
      CPropertyPageZem* page = sheet.GetActivePage();
      Type(page, IDC_VOLUME, c.typed);
      // The spin control is made of two Qt buttons, told apart by their object names.
      auto* arrow =
          page->GetDlgItem(IDC_VOLUME_SPIN)->GetWidget()->findChild<QAbstractButton*>(c.up ? "up" : "down");
      // ASSERT leaves only this lambda; the hook then still closes the sheet.
      ASSERT_NE(arrow, nullptr);
      QTest::mouseClick(arrow, Qt::LeftButton);
      EXPECT_EQ(Combo(page, IDC_VOLUME)->currentText().toStdString(), c.shown) << c.typed;
    });
  }
}

TEST_F(CommandsTest, SettingsOkAppliesThePagesAndWritesTheEngineKeys) {
  ASSERT_TRUE(harness.Start());
  Engine.State.Voices = 100;  // a count the voice list does not offer
  Settings([&](CPropertySheet& sheet) {
    CPropertyPageZem* general = sheet.GetActivePage();
    Click(general, IDC_REVERB);  // on by default: now off
    // Not a number, so the amplification checked below is 100.
    Type(general, IDC_VOLUME, "abc");
    // Pages count from 0: general, output, synthesis, environment.
    CPropertyPageZem* output = ShowPage(sheet, 1);
    Choose(output, IDC_RATE, "22050");
    Choose(output, IDC_BUFFERS, "8");
    Click(output, IDC_8BIT);
    Click(output, IDC_MONO);
    CPropertyPageZem* synthesis = ShowPage(sheet, 2);
    Choose(synthesis, IDC_CTRL_RATE, "500");
    Click(synthesis, IDC_FAST_DECAY);
    CPropertyPageZem* environment = ShowPage(sheet, 3);
    // SetUp turned PlayAuto off, so one click turns it on.
    Click(environment, IDC_PLAY_AUTO);
    Click(&sheet, IDOK);
  });
  EXPECT_EQ(Engine.Params.PlayRate, 22050);
  EXPECT_EQ(Engine.Params.FragmentNumber, 8);
  // 8-bit and mono together must leave these three bits clear.
  EXPECT_EQ(Engine.Params.Encoding & 7, 0);
  EXPECT_EQ(Engine.CtrlPsec, 500);
  EXPECT_EQ(Engine.State.Voices, 100) << "an unlisted count is kept, never stored as 0";
  EXPECT_EQ(Engine.Params.Reverb, 0);
  EXPECT_EQ(Engine.FastDecay, 0);
  EXPECT_EQ(Engine.State.Amplification, 100);
  EXPECT_EQ(theApp.PlayAuto, 1);
  // The same choices must also have reached the ini file, with mono and 8-bit written as 0.
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{{"PlayRate", "22050"},
                                                                                   {"FragmentNumber", "8"},
                                                                                   {"Stereo", "0"},
                                                                                   {"16bit", "0"},
                                                                                   {"CtrlPsec", "500"},
                                                                                   {"Voices", "100"},
                                                                                   {"FastDecay", "0"},
                                                                                   {"Amplification", "100"}})
    EXPECT_EQ(harness.Ini("Sonvel", key), value) << key;

  // Cancel changes nothing.
  Settings([&](CPropertySheet& sheet) {
    // The new rate is chosen in the control and then dropped, so the engine still has 22050 from
    // the first round.
    Choose(ShowPage(sheet, 1), IDC_RATE, "96000");
    Click(&sheet, IDCANCEL);
  });
  EXPECT_EQ(Engine.Params.PlayRate, 22050);
}

TEST_F(CommandsTest, OutputKindSwitchesTheFileControls) {
  ASSERT_TRUE(harness.Start());
  Settings([&](CPropertySheet& sheet) {
    CPropertyPageZem* output = ShowPage(sheet, 1);
    // The player starts with the audio device as output, for which a file name has no use.
    EXPECT_FALSE(output->GetDlgItem(IDC_OUTPUT_FILE)->IsWindowEnabled());
    Choose(output, IDC_OUTPUT_KIND, "RIFF WAVE ファイル");
    // The controls follow the choice at once, before OK is clicked.
    EXPECT_TRUE(output->GetDlgItem(IDC_OUTPUT_FILE)->IsWindowEnabled());
    EXPECT_TRUE(output->GetDlgItem(IDC_OUTPUT_BROWSE)->IsWindowEnabled());
    // The mode's file name may be null, which the page shows as an empty field.
    EXPECT_EQ(output->GetDlgItemText(IDC_OUTPUT_FILE),
              OutputModeTable[1]->fileName ? OutputModeTable[1]->fileName : "");
    Choose(output, IDC_OUTPUT_KIND, "オーディオデバイス");
    EXPECT_FALSE(output->GetDlgItem(IDC_OUTPUT_FILE)->IsWindowEnabled());
    Click(&sheet, IDCANCEL);
  });
}

TEST_F(CommandsTest, SettingsWhilePlayingResumeOnlyWithPlayAuto) {
  for (const bool playAuto : {true, false}) {
    SCOPED_TRACE(playAuto);
    // A player of its own for each pass, since PlayAuto is set in the ini file before the start.
    // The fixture's harness is not started here.
    CorvaneHarness run;
    run.SetIni("Movement", "PlayAuto", playAuto ? "1" : "0");
    run.SetIni("Movement", "TaskbarIcon", "0");
    ASSERT_TRUE(run.Start({run.WriteSong("long.mid", 60)}));
    // With PlayAuto the song given at the start plays by itself; without it the Play command is
    // needed.
    if (!playAuto) run.Command(ID_PLAY);
    // Three seconds in, a resumed song can be told from one that began again.
    ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds.load() >= 3; }));
    SetModalDialogHook([&](CDialog& dialog) {
      // OK with nothing changed is enough to stop the song, so what follows depends on PlayAuto
      // alone.
      Click(&dialog, IDOK);
      return int(IDCANCEL);
    });
    run.Command(ID_SETTINGS);
    SetModalDialogHook(nullptr);
    EXPECT_EQ(Playing(), playAuto);
    if (playAuto) {
      // One second of slack below the 3 reached before.
      EXPECT_GE(Engine.PositionSeconds.load(), 2) << "the song goes on near where it stopped";
    }
    run.Command(ID_STOP);
    // Both passes share the global Engine, so the first player is shut down before the next one
    // starts.
    run.Finish();
  }
}

TEST_F(CommandsTest, ChannelDialogDefaultsAndRestartAfterMuting) {
  harness.SetIni("Movement", "PlayAuto", "1");
  ASSERT_TRUE(harness.Start({harness.WriteSong("long.mid", 60)}));
  // Opens the channel dialog, lets the user act and accepts it with OK.
  auto channels = [&](const std::function<void(CDialog&)>& user) {
    SetModalDialogHook([&](CDialog& dialog) {
      user(dialog);
      Click(&dialog, IDOK);
      return int(IDCANCEL);
    });
    harness.Command(ID_MIDI_CHANNEL);
    SetModalDialogHook(nullptr);
  };
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds.load() >= 3; }));
  // Only drum channels change: the song resumes where it stopped.
  channels([](CDialog& d) { Click(&d, CDialogMidiChannel::DrumId(3)); });
  EXPECT_TRUE(Playing());
  EXPECT_GE(Engine.PositionSeconds.load(), 2);
  // Identifiers and mask bits count channels from 0, so this is the fourth channel. It was off,
  // and one click turned it on.
  EXPECT_EQ((DrumChannelMask >> 3) & 1, 1u);
  // A drum choice of the user's own clears the flag that says the defaults are in force.
  EXPECT_EQ(DefaultDrumsFlag, ChannelMask(0));
  // Muting a channel restarts the song from its beginning.
  channels([](CDialog& d) { Click(&d, CDialogMidiChannel::MuteId(5)); });
  EXPECT_TRUE(Playing());
  // The song had passed 3 seconds, so a position of 1 or less can only come from a restart.
  EXPECT_LE(Engine.PositionSeconds.load(), 1);
  // The 1 is widened to the mask type before the shift, so the expression also holds for high
  // channels.
  EXPECT_EQ(MutedChannelMask, ChannelMask(1) << 5);
  // Lets the song run on, so that the next restart shows in the position as well.
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds.load() >= 2; }));
  // Defaults: no muting, channel 10 of every port; the song restarts since a channel was muted.
  channels([](CDialog& d) { Click(&d, CDialogMidiChannel::IDC_DEFAULTS); });
  EXPECT_EQ(MutedChannelMask, ChannelMask(0));
  // 0x0200 is bit 9, channel 10 counted from 1. Repeated for four groups of 16 it sets bits 9, 25,
  // 41 and 57.
  EXPECT_EQ(DrumChannelMask, ChannelMask(0x0200020002000200ull));
  EXPECT_EQ(DefaultDrumMask, DrumChannelMask);
  EXPECT_EQ(DefaultDrumsFlag, ChannelMask(1));
  EXPECT_LE(Engine.PositionSeconds.load(), 1);
  harness.Command(ID_STOP);
}

TEST_F(CommandsTest, SwitchesAndCommandStates) {
  ASSERT_TRUE(harness.Start());
  // Each command is paired with a function that reads the state it switches, as the states lie in
  // different objects and some are atomic.
  struct {
    UINT id;
    std::function<int()> value;
  } switches[] = {{ID_REVERB, [] { return Engine.Params.Reverb; }},
                  {ID_CHORUS, [] { return Engine.Params.Chorus; }},
                  {ID_DRUM_POWER, [] { return Engine.Params.DrumPower; }},
                  {ID_REPEAT, [] { return Engine.Repeat; }},
                  {ID_RANDOM, [] { return Engine.Random.load(); }},
                  {ID_INTRO, [&] { return harness.Frame()->Intoro; }}};
  // The start value is read rather than assumed, because the switches are on or off by settings
  // and by earlier tests. One command must invert it, and the check mark must agree both before
  // and after.
  for (const auto& s : switches) {
    const int before = s.value();
    EXPECT_EQ(harness.Query(s.id).checked, before != 0) << s.id;
    harness.Command(s.id);
    EXPECT_EQ(s.value(), before ? 0 : 1) << s.id;
    EXPECT_EQ(harness.Query(s.id).checked, before == 0) << s.id;
  }
  EXPECT_FALSE(harness.Query(ID_SAVE_PLAYLIST).enabled) << "nothing to save";
  // The information commands are disabled while their window shows.
  EXPECT_TRUE(harness.Query(ID_FILE_INFORMATION).enabled);
  harness.Command(ID_FILE_INFORMATION);
  EXPECT_FALSE(harness.Query(ID_FILE_INFORMATION).enabled);
  // OK closes the window, which makes the command available again.
  Click(&harness.Frame()->m_doc.m_dlgFileInformation, IDOK);
  EXPECT_TRUE(harness.Query(ID_FILE_INFORMATION).enabled);
}

// Every item of the command document as the user reaches it: through the real menu bar.
TEST_F(CommandsTest, DocumentItemsOfTheMenuBarRunTheirCommandsWithChecksAndStates) {
  harness.SetIni("Sonvel", "AdvancedMenu", "1");
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  struct {
    const char* popup;
    UINT id;
    std::function<int()> value;
  } switches[] = {{"設定", ID_REVERB, [] { return Engine.Params.Reverb; }},
                  {"設定", ID_CHORUS, [] { return Engine.Params.Chorus; }},
                  {"設定", ID_DRUM_POWER, [] { return Engine.Params.DrumPower; }},
                  {"設定", ID_REPEAT, [] { return Engine.Repeat; }},
                  {"設定", ID_RANDOM, [] { return Engine.Random.load(); }},
                  {"設定", ID_INTRO, [&] { return f.Intoro; }}};
  for (const auto& s : switches) {
    SCOPED_TRACE(s.id);
    QMenu* menu = nullptr;
    // Also hands back the popup that holds the item, which is needed to open it below.
    QAction* item = MenuBarItem(f, s.popup, s.id, &menu);
    ASSERT_TRUE(item);
    const int before = s.value();
    // Checks and enabled states are brought up to date when the popup opens, so it is opened
    // before they are read, and once more after the switch has changed.
    OpenAndClose(menu);
    EXPECT_EQ(item->isChecked(), before != 0);
    item->trigger();
    EXPECT_EQ(s.value(), before ? 0 : 1);
    OpenAndClose(menu);
    EXPECT_EQ(item->isChecked(), before == 0) << "the check follows the switch";
  }

  // The dialogs: each item opens its own.
  struct {
    const char* popup;
    UINT id;
    // Tells the dialog by its class, so a wrong window opened by the item does not count.
    std::function<bool(CDialog&)> isIt;
  } dialogs[] = {
      {"設定", ID_SETTINGS, [](CDialog& d) { return dynamic_cast<CPropertySheet*>(&d) != nullptr; }},
      {"設定", ID_MIDI_CHANNEL, [](CDialog& d) { return dynamic_cast<CDialogMidiChannel*>(&d) != nullptr; }},
      {"表示", ID_SOUND_TEST, [](CDialog& d) { return dynamic_cast<CDialogSoundTest*>(&d) != nullptr; }},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.id);
    QAction* item = MenuBarItem(f, d.popup, d.id);
    ASSERT_TRUE(item);
    // Must end at exactly 1: it stays 0 when nothing opens or when the dialog is of another class.
    int opened = 0;
    SetModalDialogHook([&](CDialog& dialog) {
      opened += d.isIt(dialog);
      return int(IDCANCEL);
    });
    item->trigger();
    SetModalDialogHook(nullptr);
    // If a message box came up in place of the dialog, its text becomes the failure message.
    EXPECT_EQ(opened, 1) << (harness.boxes.empty() ? "" : harness.boxes.back().text);
  }

  // The two information windows: shown by their item, which stays disabled while they show.
  for (UINT id : {ID_CURRENT_TONE, ID_FILE_INFORMATION}) {
    SCOPED_TRACE(id);
    QMenu* view = nullptr;
    QAction* item = MenuBarItem(f, "表示", id, &view);
    ASSERT_TRUE(item);
    OpenAndClose(view);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    // The two windows have different classes, so both are cast to CDialog to give the conditional
    // one type.
    CDialog& window = id == ID_CURRENT_TONE ? static_cast<CDialog&>(f.m_doc.m_dlgCurrentTone)
                                            : static_cast<CDialog&>(f.m_doc.m_dlgFileInformation);
    EXPECT_TRUE(window.IsWindowVisible());
    OpenAndClose(view);
    EXPECT_FALSE(item->isEnabled());
    Click(&window, IDOK);
    OpenAndClose(view);
    EXPECT_TRUE(item->isEnabled());
  }

  // The play-list files: the suite's file dialog, for opening and for saving; saving is
  // offered only with entries to save.
  std::vector<FileDialogCall> calls;
  // Returning false is the user cancelling the file dialog. Opening and saving are thus checked up
  // to the dialog, and no file is touched.
  harness.fileDialog = [&](FileDialogCall& call) {
    EXPECT_NE(dynamic_cast<CExFileDialog*>(call.dialog), nullptr);
    calls.push_back(call);
    return false;
  };
  QMenu* file = nullptr;
  QAction* open = MenuBarItem(f, "ファイル", ID_OPEN_PLAYLIST, &file);
  QAction* save = MenuBarItem(f, "ファイル", ID_SAVE_PLAYLIST);
  ASSERT_TRUE(open && save);
  OpenAndClose(file);
  // The player was started without songs, so the list is empty.
  EXPECT_FALSE(save->isEnabled());
  open->trigger();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].open);
  // Puts an entry straight into the engine's list. The file need not exist, since it is neither
  // played nor read.
  Engine.PlayList.Reset(1);
  Engine.PlayList.list.SetAt(0, "song.mid");
  // The save item was disabled when last refreshed, so the menu has to open again before it can be
  // triggered.
  OpenAndClose(file);
  ASSERT_TRUE(save->isEnabled());
  save->trigger();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].open);
  EXPECT_EQ(calls[1].fileName, "*.txt");
  // The list belongs to the global Engine; later tests expect to find it empty.
  Engine.PlayList.Clear();
}

// The browse buttons of the pages open the suite's file dialog and folder chooser, starting
// from the page's value, and put the choice into the page.
TEST_F(CommandsTest, BrowseButtonsOfThePagesUseTheSuitesDialogs) {
  ASSERT_TRUE(harness.Start());
  const std::string cfg = harness.folder().Write("other.cfg", "");
  const std::string folder = harness.folder().MakeFolder("patches");
  std::vector<FileDialogCall> calls;
  harness.fileDialog = [&](FileDialogCall& call) {
    calls.push_back(call);
    // Folder chooser and file dialog arrive through the same handler and are told apart by class.
    if (auto* chooser = dynamic_cast<CDirectoryDialog*>(call.dialog)) {
      EXPECT_EQ(chooser->m_path, Engine.InstrumentFolder);
      call.chosen = {folder};
    } else {
      EXPECT_NE(dynamic_cast<CExFileDialog*>(call.dialog), nullptr);
      // The default extension shows which button asked: the configuration file gets other.cfg, the
      // output file out.wav.
      call.chosen = {call.defaultExtension == "*.cfg" ? cfg : harness.folder() / "out.wav"};
    }
    // True means that the user accepted what is in chosen.
    return true;
  };
  // Gives the chooser a known folder to start from, which the handler compares. It must be set
  // before the sheet opens.
  std::snprintf(Engine.InstrumentFolder, sizeof Engine.InstrumentFolder, "%s",
                harness.folder().path().c_str());
  Settings([&](CPropertySheet& sheet) {
    CPropertyPageZem* general = sheet.GetActivePage();
    // Read before the click, which replaces the text with the chosen file.
    const std::string before = general->GetDlgItemText(IDC_CFG_FILE);
    Click(general, IDC_CFG_BROWSE);
    // Stops here if no dialog came up; calls[0] would not exist.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fileName, before) << "starts from the configuration file";
    EXPECT_NE(calls[0].flags & OFN_FILEMUSTEXIST, 0u);
    EXPECT_NE(calls[0].flags & OFN_ENABLESIZING, 0u);
    EXPECT_EQ(general->GetDlgItemText(IDC_CFG_FILE), cfg);
    Click(general, IDC_INSTRUMENT_BROWSE);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(general->GetDlgItemText(IDC_INSTRUMENT_FOLDER), folder);

    CPropertyPageZem* output = ShowPage(sheet, 1);
    Choose(output, IDC_OUTPUT_KIND, "RIFF WAVE ファイル");
    Click(output, IDC_OUTPUT_BROWSE);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].defaultExtension, "*.wav");
    EXPECT_EQ(calls[2].flags & OFN_FILEMUSTEXIST, 0u) << "the output file need not exist";
    EXPECT_EQ(output->GetDlgItemText(IDC_OUTPUT_FILE), harness.folder() / "out.wav");
    // Cancelled, so the choices stay in the page and do not reach the engine.
    Click(&sheet, IDCANCEL);
  });
}

TEST_F(CommandsTest, PlayListFilesOpenAndSave) {
  const std::string a = harness.WriteSong("a.mid", 1), b = harness.WriteSong("b.mid", 1);
  ASSERT_TRUE(harness.Start({a}));
  // Well-formed as text, but neither name leads to a file, so the list has no usable entry.
  const std::string useless = harness.folder().Write("useless.txt", "missing1.mid\nmissing2.mid\n");
  const std::string good = harness.folder().Write("good.txt", a + "\n" + b + "\n");
  std::string chosen;
  std::vector<FileDialogCall> calls;
  // Captures chosen by reference: each step below sets the file first and then runs the command.
  harness.fileDialog = [&](FileDialogCall& call) {
    calls.push_back(call);
    call.chosen = {chosen};
    return true;
  };

  chosen = useless;
  harness.Command(ID_OPEN_PLAYLIST);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_EQ(harness.boxes[0].text, "有効な MIDI ﾌｧｲﾙ を含む演奏 ﾘｽﾄ ではありません");
  EXPECT_EQ(Engine.PlayList.list.count, 1) << "the list stays";
  // The filter is a row of labels and patterns separated by bars and closed by two of them.
  EXPECT_EQ(calls[0].filter, "演奏ﾘｽﾄ ﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*||");

  chosen = good;
  harness.Command(ID_OPEN_PLAYLIST);
  // Two entries, not three: opening a list replaces the one song given at the start.
  ASSERT_EQ(Engine.PlayList.list.count, 2);
  // The bar's row count has to follow the engine's list.
  EXPECT_EQ(harness.Frame()->m_wndPlayListBar.ItemCount(), 2);

  // Saving writes the header and the entries, through a file that replaces the old one.
  const std::string saved = harness.folder() / "saved.txt";
  chosen = saved;
  harness.Command(ID_SAVE_PLAYLIST);
  EXPECT_EQ(ReadFile(saved), "#\r\n# Corvane 演奏リスト\r\n#\r\n\r\n" + a + "\r\n" + b + "\r\n");
  EXPECT_FALSE(calls.back().open);

  // A file that is not a play list is replaced only when the user agrees.
  const std::string song = harness.folder() / "a.mid";
  const std::string songBytes = ReadFile(song);
  chosen = song;
  harness.boxes.clear();
  // Takes over from the harness's own hook to answer No, and still records the box.
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    harness.boxes.push_back(call);
    return int(IDNO);
  });
  harness.Command(ID_SAVE_PLAYLIST);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_NE(harness.boxes[0].text.find(song), std::string::npos);
  // After No the song has to be the same byte for byte.
  EXPECT_EQ(ReadFile(song), songBytes);

  // A list that cannot be written is reported with its name.
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    harness.boxes.push_back(call);
    return int(IDOK);
  });
  harness.boxes.clear();
  // The folder does not exist, so no file can be created in it.
  chosen = harness.folder() / "no such folder/list.txt";
  harness.Command(ID_SAVE_PLAYLIST);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_NE(harness.boxes[0].text.find(chosen), std::string::npos);
}

// The list is written to a temporary file renamed over the name, yet it ends with the
// permissions a write in place would leave: those of a new file of the user, or those of
// the list it replaces.
TEST_F(CommandsTest, SavedPlayListGetsTheModeOfANewFileOrKeepsTheOldOne) {
  const std::string song = harness.WriteSong("a.mid", 1);
  ASSERT_TRUE(harness.Start({song}));
  const std::string list = harness.folder() / "list.txt";
  harness.fileDialog = [&](FileDialogCall& call) {
    call.chosen = {list};
    return true;
  };
  for (const SavedModeCase& c : kSavedModeCases) {
    // The file to be replaced begins with the play list header, so it counts as a play list and is
    // overwritten without a question. That is why no box may have appeared at the end.
    EXPECT_EQ(ModeAfterSave(c, list, "#\n# Corvane 演奏リスト\n#\n\n",
                            [&] {
                              harness.Command(ID_SAVE_PLAYLIST);
                              // Confirms that the save really took place; an untouched file would
                              // keep its mode and could pass for a correct one.
                              return ReadFile(list).find(song) != std::string::npos;
                            }),
              int(c.after))
        << c.what;
  }
  EXPECT_TRUE(harness.boxes.empty());
}

// A disk that fills up during the save: the write comes up short. The file size limit makes
// it so even for root, whom no permission stops.
TEST_F(CommandsTest, ShortWriteOfAPlayListKeepsTheOldListAndLeavesNoTemporaryFile) {
  const std::string a = harness.WriteSong("a.mid", 1);
  ASSERT_TRUE(harness.Start({a}));
  // The header marks it as a play list, so the save goes ahead without asking and reaches the
  // write.
  const std::string old = harness.folder().Write("old.txt", "#\n# Corvane 演奏リスト\n#\n\nkept.mid\n");
  harness.fileDialog = [&](FileDialogCall& call) {
    call.chosen = {old};
    return true;
  };
  // The header with its \r\n line ends takes 35 bytes in UTF-8, so the write already breaks off
  // inside it. The player must then report the list's name and leave the old file alone.
  WithFileSizeLimit(16, [&] { harness.Command(ID_SAVE_PLAYLIST); });  // less than the header

  ASSERT_EQ(harness.boxes.size(), 1u) << "the failed save is reported";
  EXPECT_NE(harness.boxes[0].text.find(old), std::string::npos);
  EXPECT_EQ(ReadFile(old), "#\n# Corvane 演奏リスト\n#\n\nkept.mid\n");
  // Looks for leftovers by their prefix: rfind with position 0 can match only at the start of the
  // name.
  for (const auto& entry : std::filesystem::directory_iterator(harness.folder().path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".playlist-", 0), std::string::npos) << entry.path();
}

TEST_F(CommandsTest, CurrentToneListingsAndAutomaticUpdate) {
  ASSERT_TRUE(harness.Start());
  // Without this, voices or notes of an earlier test could show up in the listing.
  QuietEngine();
  CDialogCurrentTone& tone = harness.Frame()->m_doc.m_dlgCurrentTone;
  harness.Command(ID_CURRENT_TONE);
  ASSERT_TRUE(tone.IsWindowVisible());
  EXPECT_FALSE(harness.Query(ID_CURRENT_TONE).enabled);
  // The listing must start with this text. Channels without notes have their number and nothing
  // after it.
  EXPECT_EQ(tone.Text().rfind("Ch:I.Bnk-Prg 音色名\r\n 1:\r\n 2:\r\n", 0), 0u) << tone.Text().substr(0, 80);

  // A channel with notes and an unset pan.
  NotedChannelMask = 1;
  Engine.State.Channels[0].Bank = Engine.State.Channels[0].Program = 0;
  // -1 stands for a pan that was never set and is listed as "?", not as a number.
  Engine.State.Channels[0].Pan = -1;
  Engine.State.Channels[0].Volume = 90;
  Engine.State.Channels[0].Expression = 127;
  Choose(&tone, CDialogCurrentTone::IDC_LIST_KIND, "チャネル情報");
  // Read from the left, the numbers are bank 0, program 0, volume 90 and expression 127, with the
  // unset pan last.
  EXPECT_NE(tone.Text().find("\r\n 1:t.  0-  0  90 127   ?   "), std::string::npos) << tone.Text();
  EXPECT_NE(tone.Text().find("Rvb-M("), std::string::npos);
  NotedChannelMask = 0;

  // Automatic update: the caption says so; closing and opening again ends it.
  Click(&tone, CDialogCurrentTone::IDC_UPDATE_AUTO);
  EXPECT_EQ(tone.GetWindowText(), "現在の音色 - 自動更新");
  EXPECT_TRUE(tone.AutoUpdate());
  Click(&tone, IDOK);
  // OK destroys the window, not just hides it. The next command creates it anew, which is why
  // automatic update is off again.
  EXPECT_FALSE(tone.GetSafeHwnd());
  harness.Command(ID_CURRENT_TONE);
  EXPECT_EQ(tone.GetWindowText(), "現在の音色");
  EXPECT_FALSE(tone.AutoUpdate());

  // It cannot be made smaller than it opened, nor taller than three more edit heights.
  QWidget* w = tone.GetWidget();
  const QSize opened = w->size();
  // Measured before the resize, as the limits and the later comparison start from the heights at
  // opening.
  const int edit = tone.GetDlgItem(CDialogCurrentTone::IDC_TEXT)->GetWidget()->height();
  EXPECT_EQ(w->minimumSize(), opened);
  // If it opened 300 pixels high with a listing of 200, it could grow to 900.
  EXPECT_EQ(w->maximumHeight(), opened.height() + 3 * edit);
  w->resize(opened.width() + 40, opened.height() + 30);
  // Lets the pending layout run before the heights are compared.
  CorvaneHarness::PumpFor(20);
  // The whole gain in height goes to the listing; the other controls keep theirs.
  EXPECT_EQ(tone.GetDlgItem(CDialogCurrentTone::IDC_TEXT)->GetWidget()->height(), edit + 30)
      << "the listing stretches";
}

TEST_F(CommandsTest, FileInformationShowsShiftJisMetaTextsDecoded) {
  // A GS song whose texts are in Shift-JIS: "テスト曲" as title, "作曲者" as a text event.
  const std::string title = "\x83\x65\x83\x58\x83\x67\x8B\xC8";
  const std::string text = "\x8D\xEC\x8B\xC8\x8E\xD2";
  std::string bytes = SongBytes(2, title);
  // One more text meta event before the title's: right after the track header.
  const std::string meta = std::string("\x00\xFF\x01", 3) + char(text.size()) + text;
  // Skips the four letters and the four length bytes, so track is the place of the first event.
  const size_t track = bytes.find("MTrk") + 8;
  // The inserted event is a zero delta time, FF 01, a length byte and the text. Its first byte is
  // a null, so it was built with an explicit length. The text is 6 bytes long, and one length byte
  // serves up to 127.
  bytes.insert(track, meta);
  // The track has grown, and a reader going by the old length would cut it short. Counting to the
  // end of the file works because this track is the last chunk.
  const uint32_t length = uint32_t(bytes.size() - track);
  // Written with the highest byte first into the four bytes ahead of the events: 300, or 0x012C,
  // becomes 00 00 01 2C.
  for (int i = 0; i < 4; ++i) bytes[track - 4 + size_t(i)] = char((length >> (24 - 8 * i)) & 0xFF);
  harness.SetIni("Movement", "PlayAuto", "1");
  ASSERT_TRUE(harness.Start({harness.folder().Write("gs.mid", bytes)}));
  // The texts are there once the player has read the song, which happens some time after the
  // start.
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return SongText[0] != 0; }));
  harness.Command(ID_FILE_INFORMATION);
  CDialogFileInformation& info = harness.Frame()->m_doc.m_dlgFileInformation;
  // Compared as UTF-8: finding the words proves that the bytes were decoded rather than passed
  // through.
  const std::string shown = info.GetDlgItemText(CDialogFileInformation::IDC_TEXT);
  EXPECT_NE(shown.find("テスト曲"), std::string::npos) << shown;
  EXPECT_NE(shown.find("作曲者"), std::string::npos) << shown;
  harness.Command(ID_STOP);
}

TEST_F(CommandsTest, PicturesOfThePagesAndDialogs) {
  ASSERT_TRUE(harness.Start());
  QuietEngine();
  // In page order, because the loop uses its index both for the page and for the picture.
  const char* const pages[] = {"corvane_settings_general", "corvane_settings_output",
                               "corvane_settings_synthesis", "corvane_settings_environment"};
  // A newly opened sheet for each picture, so no focus or state carries over from the page before.
  for (int i = 0; i < 4; ++i)
    Settings([&](CPropertySheet& sheet) {
      ShowPage(sheet, i);
      // Lets outstanding paint and layout events finish before the window is grabbed.
      CorvaneHarness::PumpFor(30);
      ExpectMatchesReference(sheet.GetWidget()->grab().toImage(), pages[i], "corvane_commands_test");
      Click(&sheet, IDCANCEL);
    });
  SetModalDialogHook([](CDialog& dialog) {
    // The masks are global and may still hold another test's choice; the defaults give the picture
    // a fixed content. The dialog is then cancelled, so they are not applied.
    Click(&dialog, CDialogMidiChannel::IDC_DEFAULTS);
    CorvaneHarness::PumpFor(30);
    ExpectMatchesReference(dialog.GetWidget()->grab().toImage(), "corvane_midi_channel",
                           "corvane_commands_test");
    return int(IDCANCEL);
  });
  harness.Command(ID_MIDI_CHANNEL);
  SetModalDialogHook(nullptr);
  // Neither window is modal, so both can be open while their pictures are taken.
  harness.Command(ID_CURRENT_TONE);
  harness.Command(ID_FILE_INFORMATION);
  CorvaneHarness::PumpFor(50);
  ExpectMatchesReference(harness.Frame()->m_doc.m_dlgCurrentTone.GetWidget()->grab().toImage(),
                         "corvane_current_tone", "corvane_commands_test");
  ExpectMatchesReference(harness.Frame()->m_doc.m_dlgFileInformation.GetWidget()->grab().toImage(),
                         "corvane_file_information", "corvane_commands_test");
}

// Escape where the focus is: the dialog is cancelled, as its Cancel button would.
TEST_F(CommandsTest, EscapeCancelsTheDialogs) {
  harness.SetIni("Sonvel", "AdvancedMenu", "1");
  ASSERT_TRUE(harness.Start());
  QuietEngine();
  auto escape = [](CDialog& d) {
    QWidget* focus = QApplication::focusWidget();
    // The focus may be nowhere or in another window, for instance when the dialog was not
    // activated. The key then goes to the dialog itself.
    if (!focus || focus->window() != d.GetWidget()->window()) focus = d.GetWidget();
    QTest::keyClick(focus, Qt::Key_Escape);
  };
  // The channel dialog: a ticked box is not kept.
  const ChannelMask muted = MutedChannelMask;
  SetModalDialogHook([&](CDialog& d) {
    // Shown first, so that a control in it can take the focus as it would for the user.
    d.ShowWindow(SW_SHOW);
    Click(&d, CDialogMidiChannel::MuteId(5));
    escape(d);
    return int(IDOK);  // what the dialog would do had it stayed open
  });
  harness.Command(ID_MIDI_CHANNEL);
  // Had Escape not closed the dialog, the IDOK from the hook would have accepted it and the ticked
  // box would show up in the mask.
  EXPECT_EQ(MutedChannelMask, muted);
  // The sound test: the real-time mode ends with it.
  bool renderingAfterEscape = true;
  SetModalDialogHook([&](CDialog& d) {
    d.ShowWindow(SW_SHOW);
    escape(d);
    // Read inside the hook, right after the key, to prove that Escape itself ended the mode and
    // not something done once the command returned.
    renderingAfterEscape = IsRealtimeRendering();
    return int(IDOK);
  });
  harness.Command(ID_SOUND_TEST);
  SetModalDialogHook(nullptr);
  // It started as true, so the check also fails if the dialog never opened.
  EXPECT_FALSE(renderingAfterEscape);
  // The file information window, which is not modal.
  harness.Command(ID_FILE_INFORMATION);
  CDialog& info = harness.Frame()->m_doc.m_dlgFileInformation;
  ASSERT_TRUE(info.IsWindowVisible());
  escape(info);
  CorvaneHarness::PumpFor(50);
  // Passes whether the window was destroyed or merely hidden.
  EXPECT_FALSE(info.GetSafeHwnd() && info.IsWindowVisible());
}

}  // namespace

// Quillon's dialogs, driven through their real controls with the modal dialog hook.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>

#include "engine/output/play_mode.h"
#include "engine/play/realtime.h"
#include "programs/quillon/tests/quillon_harness.h"

namespace {

using namespace quillon;

// Each test gets a freshly started harness. Engine and dialog state lives in globals, however, so
// tests that change it often put it back themselves.
class Dialogs : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
  // program that did not start.
  void SetUp() override { ASSERT_TRUE(harness.Start()); }
  // Runs the command; the hook sees the dialog, and its answer closes it.
  void Run(UINT command, const std::function<int(CDialog&)>& hook) {
    // The hook is in place for this one command only. Results must be copied out inside it, since
    // the dialog reference is not meant for use after the command returns.
    SetModalDialogHook(hook);
    harness.Command(command);
    SetModalDialogHook(nullptr);
  }
  static void Click(CDialog& d, UINT id) { d.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  QuillonHarness harness;
};

// Each case ticks boxes, confirms, and compares the global masks. The default flag is expected
// only for channel 10 alone: adding channel 16 or clearing every box gives 0.
TEST_F(Dialogs, ChannelDialogSetsMutedAndDrumChannels) {
  struct Case {
    std::vector<int> drums;  // channels 1-16 ticked as drum
    ChannelMask mask;
    int defaultDrums;
  } cases[] = {
      {{10}, ChannelBit(9), 1}, {{10, 16}, ChannelMask(ChannelBit(9) | ChannelBit(15)), 0}, {{}, 0, 0}};
  for (const Case& c : cases) {
    Run(ID_CHANNELS, [&](CDialog& d) {
      // Every box is written, ticked or not, because the dialog opens with the state that the
      // previous case left. Index 2 is muted, which is channel 3 and bit 2 of the mask.
      for (int ch = 0; ch < 16; ++ch) {
        d.CheckDlgButton(IDC_DRUM_FIRST + ch, 0);
        d.CheckDlgButton(IDC_MUTE_FIRST + ch, ch == 2);
      }
      // Channel numbers start at 1 and control ids and mask bits at 0: channel 10 is
      // IDC_DRUM_FIRST + 9 and ChannelBit(9).
      for (int ch : c.drums) d.CheckDlgButton(IDC_DRUM_FIRST + ch - 1, 1);
      return int(IDOK);
    });
    EXPECT_EQ(DrumChannelMask, c.mask);
    EXPECT_EQ(DefaultDrumMask, c.mask);
    EXPECT_EQ(int(DefaultDrumsFlag), c.defaultDrums);
    EXPECT_EQ(MutedChannelMask, ChannelBit(2));
  }
  // Cancel changes nothing, and the boxes start from the masks.
  bool shownTicked = false;
  Run(ID_CHANNELS, [&](CDialog& d) {
    // The last case left bit 2 muted and no drum channels, so channel 3 must show as muted and
    // channel 10 as not a drum.
    shownTicked = d.IsDlgButtonChecked(IDC_MUTE_FIRST + 2) && !d.IsDlgButtonChecked(IDC_DRUM_FIRST + 9);
    d.CheckDlgButton(IDC_MUTE_FIRST + 5, 1);
    return int(IDCANCEL);
  });
  EXPECT_TRUE(shownTicked);
  EXPECT_EQ(MutedChannelMask, ChannelBit(2));
}

TEST_F(Dialogs, VersionAndFileInformationShowTheirTexts) {
  std::string full, part;
  Run(ID_ABOUT, [&](CDialog& d) {
    full = d.GetDlgItemText(IDC_VERSION_FULL);
    part = d.GetDlgItemText(IDC_VERSION_SHORT);
    return int(IDOK);
  });
  EXPECT_EQ(full, "Sonvel Version 3.1 (011)");
  EXPECT_EQ(part, "Version 3.1 (011)");
  std::snprintf(SongText, sizeof SongText, "%s", "Title\r\nComposer");
  std::string text;
  Run(ID_FILE_INFO, [&](CDialog& d) {
    text = d.GetDlgItemText(IDC_FILE_TEXT);
    return int(IDOK);
  });
  // Carriage returns are dropped so that the comparison does not depend on which line ending the
  // text control hands back.
  std::erase(text, '\r');
  EXPECT_EQ(text, "Title\nComposer");
  // A Japanese song's texts are Shift-JIS: shown as characters, not as their bytes.
  std::snprintf(SongText, sizeof SongText, "%s", "\x83\x65\x83\x58\x83\x67");
  Run(ID_FILE_INFO, [&](CDialog& d) {
    text = d.GetDlgItemText(IDC_FILE_TEXT);
    return int(IDOK);
  });
  // The six bytes form three double-byte characters, so showing them unconverted would not match.
  EXPECT_EQ(text, "テスト");
  // SongText is global; emptying it keeps this title out of later tests.
  SongText[0] = 0;
}

// Two voices are marked as sounding by hand: a melodic one on channel 1 and one on channel 10,
// which the drum mask makes a drum channel. The melodic line must show bank and program, the drum
// line a single number.
TEST_F(Dialogs, CurrentTonesListsChannelsWithVoices) {
  Engine.State.VoiceTable[0].Status = 1;
  Engine.State.VoiceTable[0].Channel = 0;
  Engine.State.Channels[0].Bank = 8;
  Engine.State.Channels[0].Program = 25;
  Engine.State.VoiceTable[1].Status = 1;
  Engine.State.VoiceTable[1].Channel = 9;
  Engine.State.Channels[9].Bank = 0;
  DrumChannelMask = ChannelBit(9);
  const std::string text = CurrentTonesText();
  // The voices are freed as soon as the text is taken, so the engine does not go on with voices
  // that were never really started.
  Engine.State.VoiceTable[0].Status = Engine.State.VoiceTable[1].Status = 0;
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with the heading.
  EXPECT_EQ(text.rfind("Ch:I.Bnk-Prg 音色名\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\n 1:t.  8- 25 "), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n10:d.      0 "), std::string::npos) << text;
  // Channels without a sounding voice keep their line, with nothing after the number.
  EXPECT_NE(text.find("\r\n 2:\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n16:\r\n"), std::string::npos) << text;
}

TEST_F(Dialogs, OpenAllFillsTheNameBoxWithTheMatchingFiles) {
  const ScratchFolder& f = harness.folder();
  for (const char* name : {"b.mid", "a.mid", "C.MID"}) WriteSong(f, name, 1);
  f.Write("notes.txt", "x");
  const std::string filter = "MIDI ファイル (*.mid)|*.mid|すべてのファイル (*.*)|*.*||";
  // C.MID shows that the pattern ignores case, while the order puts capitals before small letters.
  // Each name is quoted and followed by a space.
  EXPECT_EQ(OpenAllNames("MIDI ファイル (*.mid)", filter, f.path(), 16536), "\"C.MID\" \"a.mid\" \"b.mid\" ");
  // Every file with the other type; only what fits the buffer.
  EXPECT_EQ(OpenAllNames("すべてのファイル (*.*)", filter, f.path(), 40).find("notes.txt"),
            std::string::npos);
  const std::string all = OpenAllNames("すべてのファイル (*.*)", filter, f.path(), 16536);
  EXPECT_NE(all.find("\"notes.txt\" "), std::string::npos) << all;
  EXPECT_NE(all.find("\"Quillon.cfg\" "), std::string::npos) << all;
  // The first entry uses 8 of the 12 characters. A second would need 16, and it is left out whole
  // instead of being cut.
  EXPECT_EQ(OpenAllNames("", filter, f.path(), 12), "\"C.MID\" ");

  // One element is already a full path. With more, the first is the folder and the others are
  // names to be joined to it.
  EXPECT_EQ(SplitOpenResult({"/x/a.mid"}), std::vector<std::string>{"/x/a.mid"});
  EXPECT_EQ(SplitOpenResult({"/x", "a.mid", "b.mid"}), (std::vector<std::string>{"/x/a.mid", "/x/b.mid"}));
}

TEST_F(Dialogs, OpenReplacesThePlayList) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 1), b = WriteSong(harness.folder(), "b.mid", 1);
  // This callback answers in place of a real file dialog: it fills in the chosen paths, and true
  // means confirmed.
  harness.fileDialog = [&](FileDialogCall& call) {
    EXPECT_TRUE(call.flags & OFN_ALLOWMULTISELECT);
    call.chosen = {a, b};
    return true;
  };
  harness.Command(ID_OPEN);
  // Fatal on a wrong count, because the next line reads the second item.
  ASSERT_EQ(Engine.PlayList.list.count, 2);
  EXPECT_STREQ(Engine.PlayList.list.items[1], b.c_str());
}

std::vector<std::string> PlayListPaths() {
  std::vector<std::string> paths;
  for (int i = 0; i < Engine.PlayList.list.count; ++i) paths.push_back(Engine.PlayList.list.items[i]);
  return paths;
}

TEST_F(Dialogs, OpenAllButtonOpensEveryFileOfTheTypeInTheFolder) {
  const ScratchFolder& f = harness.folder();
  std::vector<std::string> songs;
  for (const char* name : {"b.mid", "a.mid", "C.MID"}) songs.push_back(WriteSong(f, name, 1));
  f.Write("notes.txt", "x");
  // The real dialog is needed here, since the test looks for the extra button inside it and clicks
  // it.
  harness.UseRealFileDialogs();
  bool shownWithButton = false;
  Run(ID_OPEN, [&](CDialog& common) {
    QWidget* w = common.GetWidget();
    auto* files = w->findChild<QFileDialog*>();
    QAbstractButton* openAll = nullptr;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (b->text() == "全て開く") openAll = b;
    shownWithButton = files && openAll;
    // Without the button the dialog is cancelled, so the command still returns and the assertion
    // below can report the failure.
    if (!shownWithButton) return int(IDCANCEL);
    // The folder must be set before the click, because the button opens the files of the folder
    // being shown.
    files->setDirectory(QString::fromStdString(f.path()));
    openAll->click();
    // Neither IDOK nor IDCANCEL: the click itself has to bring about the opening.
    return 0;
  });
  ASSERT_TRUE(shownWithButton);
  // Both lists are sorted, so only the set of files counts and not their order. Equality also
  // proves that notes.txt was left out.
  std::sort(songs.begin(), songs.end());
  std::vector<std::string> opened = PlayListPaths();
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, songs);
}

// The first answer overflows the name buffer, so the dialog must come back once without the hook
// and template flags, and the second answer must be used. A cancel, in contrast, must end the
// command after a single call.
TEST_F(Dialogs, OpenFailingWithAnErrorIsShownAgainWithoutItsButton) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 1);
  std::vector<DWORD> flags;
  harness.fileDialog = [&](FileDialogCall& call) {
    flags.push_back(call.flags);
    if (flags.size() == 1)
      call.chosen.assign(2000, a);  // far more than the name buffer holds
    else
      call.chosen = {a};
    return true;
  };
  harness.Command(ID_OPEN);
  constexpr DWORD kExtras = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
  // Fatal, because both entries are read below.
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0] & kExtras, kExtras);
  EXPECT_EQ(flags[1] & kExtras, 0u);
  EXPECT_TRUE(flags[1] & OFN_ALLOWMULTISELECT);
  EXPECT_EQ(PlayListPaths(), std::vector<std::string>{a});
  // A plain cancel is not shown again.
  flags.clear();
  harness.fileDialog = [&](FileDialogCall& call) {
    flags.push_back(call.flags);
    return false;
  };
  harness.Command(ID_OPEN);
  EXPECT_EQ(flags.size(), 1u);
  // The cancelled dialog must leave the earlier list in place.
  EXPECT_EQ(PlayListPaths(), std::vector<std::string>{a});
}

// Keys is handed over as a plain function and can capture nothing, so the test steers it through
// globals.
bool qDown = false, eDown = false;
bool Keys(UINT key) { return (key == 'Q' && qDown) || (key == 'E' && eDown); }

TEST_F(Dialogs, PcKeyboardPlaysChordsAndReleasesSingleNotes) {
  ClearRealtimeQueue();
  SetKeyStateReader(&Keys);
  // Reads the queue without consuming it, so events from successive polls add up. The index wraps
  // at kRealtimeBlockEvents, because the block is used as a ring.
  auto queued = [] {
    std::vector<std::pair<int, int>> events;  // type, note
    for (int i = 0; i < RealtimeEvents.first.count; ++i) {
      const PlayEvent& e =
          RealtimeEvents.first.events[(RealtimeEvents.first.readIndex + i) % kRealtimeBlockEvents];
      events.push_back({int(e.type), int(e.data1)});
    }
    return events;
  };
  qDown = eDown = true;
  // Each call is one poll of the keyboard. Q and E held together give notes 57 and 60, and the 5
  // must arrive as the channel's program.
  PlayKeyboard(0, 0, 5, 0);
  EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{NoteOn, 57}, {NoteOn, 60}}));
  EXPECT_EQ(Engine.State.Channels[0].Program, 5);
  // With Q up and E still held, the next poll may add only the release of 57. Two earlier events
  // and this one make 3; a fourth would mean that E was struck again.
  qDown = false;
  PlayKeyboard(0, 0, 5, 0);
  EXPECT_EQ(queued().back(), (std::pair<int, int>{NoteOff, 57}));
  EXPECT_EQ(queued().size(), 3u) << "E stays down";
  // E is released before the key reader is removed, so the test does not end with a note held.
  eDown = false;
  PlayKeyboard(0, 0, 5, 0);
  SetKeyStateReader(nullptr);
  ClearRealtimeQueue();
}

TEST_F(Dialogs, SoundTestDoesNotOpenWithoutItsDevice) {
  // A play mode whose Open fails, standing for a device that cannot be used.
  class Refusing : public CPlayMode {
   public:
    Refusing() : CPlayMode("refusing", nullptr) {}
    int Open(const PlayParams*) override { return -1; }
    void Close() override {}
    void Write(const int32_t*, int) override {}
  } refusing;
  CPlayMode* saved = CurrentPlayMode;
  CurrentPlayMode = &refusing;
  bool shown = false;
  Run(ID_SOUND_TEST, [&](CDialog&) {
    shown = true;
    return int(IDOK);
  });
  // The mode is a local object, so the global pointer must be restored before the test ends. The
  // checks come afterwards and cannot prevent that.
  CurrentPlayMode = saved;
  EXPECT_FALSE(shown);
  EXPECT_FALSE(IsRealtimeRendering());
}

// Realtime rendering is sampled inside the hook, while the dialog is open, and again after it has
// closed.
TEST_F(Dialogs, SoundTestStartsAndStopsTheRealtimeMode) {
  bool rendering = false;
  std::string bank;
  Run(ID_SOUND_TEST, [&](CDialog& d) {
    rendering = IsRealtimeRendering();
    bank = d.GetDlgItemText(IDC_TONE_BANK);
    return int(IDOK);
  });
  EXPECT_TRUE(rendering);
  EXPECT_EQ(bank, "0");
  EXPECT_FALSE(IsRealtimeRendering());
}

// The PC keys play while the focus is in a combo box's field, where the field takes them:
// a key going down sets the chosen tone on channel 1 and sounds it.
TEST_F(Dialogs, SoundTestPlaysThePcKeysWhereverTheFocusIs) {
  // Starts at -1, so a hook that never ran can be told from a key that had no effect, which would
  // leave 0.
  int program = -1;
  Run(ID_SOUND_TEST, [&](CDialog& d) {
    d.SetDlgItemText(IDC_TONE, "5");
    // Cleared first, so that a 5 read later can only come from the key press.
    Engine.State.Channels[0].Program = 0;
    auto* tone = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_TONE)->GetWidget());
    tone->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    // Sent to the inner edit field, the widget that would normally swallow the letter.
    QApplication::sendEvent(tone->lineEdit(), &press);
    // Long enough for about three polls, so a slightly late timer does not fail the test.
    QuillonHarness::PumpFor(150);  // the 50 ms poll
    program = Engine.State.Channels[0].Program;
    // The release is also given time to be polled, so the note ends before the dialog closes.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, "q");
    QApplication::sendEvent(tone->lineEdit(), &release);
    QuillonHarness::PumpFor(100);
    return int(IDOK);
  });
  EXPECT_EQ(program, 5) << "Q went unheard";
}

TEST_F(Dialogs, PicturesOfTheDialogs) {
  struct {
    UINT command;
    const char* name;
  } dialogs[] = {{ID_ABOUT, "quillon_version"},
                 {ID_CHANNELS, "quillon_channels"},
                 {ID_TONES, "quillon_tones"},
                 {ID_FILE_INFO, "quillon_file_info"},
                 {ID_SOUND_TEST, "quillon_sound_test"}};
  // The dialogs display these globals, so they are set to fixed values before any picture is
  // compared.
  SongText[0] = 0;
  MutedChannelMask = 0;
  DrumChannelMask = ChannelBit(9);
  for (const auto& d : dialogs) {
    Run(d.command, [&](CDialog& dialog) {
      // Gives the dialog time to lay out and paint before it is grabbed.
      QuillonHarness::PumpFor(30);
      ExpectMatchesReference(dialog.GetWidget()->grab().toImage(), d.name);
      return int(IDOK);
    });
  }
}

}  // namespace

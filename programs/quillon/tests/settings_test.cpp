// Quillon's settings sheet, driven through the pages' real controls.
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>

#include "engine/output/play_mode.h"
#include "programs/quillon/tests/quillon_harness.h"

namespace {

using namespace quillon;

// The program is started for each test. TearDown runs before the harness member is destroyed, so
// the program shuts down with the first output mode selected again, whatever a test chose.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.Start()); }
  void TearDown() override { CurrentPlayMode = OutputModeTable[0]; }
  // Opens the sheet, lets the test fill the pages, and confirms it.
  void Confirm(const std::function<void(HWND sheet)>& fill) {
    // The hook answers the dialog in place of a user. The command is sent, not posted, so the
    // sheet has closed when it returns. The hook holds references to this call's arguments and
    // must be removed before the function ends.
    SetModalDialogHook([&](CDialog& d) {
      fill(d.GetSafeHwnd());
      return int(IDOK);
    });
    harness.Command(ID_SETTINGS);
    SetModalDialogHook(nullptr);
  }
  // Null when no page has the title, so a renamed page shows up as a missing control in Type.
  static HWND Page(HWND sheet, const char* title) {
    for (int i = 0; i < PropSheetPageCount(sheet); ++i)
      if (PropSheetPageTitle(sheet, i) == title) return PropSheetPage(sheet, i);
    return nullptr;
  }
  // Types into the control as the user does.
  static void Type(HWND page, UINT id, const std::string& text) {
    CWnd* w = GetDlgItemWindow(page, id);
    ASSERT_TRUE(w) << id;
    w->SetFocus();
    w->SetWindowText(text);
  }
  QuillonHarness harness;
};

TEST_F(Settings, SheetHasItsFourPagesInOrder) {
  std::vector<std::string> titles;
  // The titles are collected inside the callback, because the sheet's handle is good only while
  // the dialog is up.
  Confirm([&](HWND sheet) {
    for (int i = 0; i < PropSheetPageCount(sheet); ++i) titles.push_back(PropSheetPageTitle(sheet, i));
    EXPECT_EQ(CWnd::FromHandle(sheet)->GetWindowText(), "設定");
  });
  EXPECT_EQ(titles, (std::vector<std::string>{"一般", "出力", "MIDI 合成", "環境"}));
}

TEST_F(Settings, ValuesAreKeptWithinTheirLimits) {
  // The stored value is read through a function after the sheet is confirmed, since a plain value
  // would be taken when the table is built.
  struct Case {
    const char* page;
    UINT id;
    const char* typed;
    int (*stored)();
    int expected;
  } cases[] = {
      {"出力", IDC_RATE, "96000", [] { return Engine.Params.PlayRate; }, 44100},
      {"出力", IDC_RATE, "5000", [] { return Engine.Params.PlayRate; }, 8000},
      {"出力", IDC_RATE, "22050", [] { return Engine.Params.PlayRate; }, 22050},
      {"出力", IDC_FRAGMENTS, "1", [] { return Engine.Params.FragmentNumber; }, 2},
      {"出力", IDC_FRAGMENTS, "40", [] { return Engine.Params.FragmentNumber; }, 16},
      {"MIDI 合成", IDC_VOICES, "300", [] { return Engine.State.Voices; }, 128},
      {"MIDI 合成", IDC_VOICES, "0", [] { return Engine.State.Voices; }, 1},
      {"MIDI 合成", IDC_CTRL_PSEC, "50", [] { return Engine.CtrlPsec; }, 100},
      {"MIDI 合成", IDC_CTRL_PSEC, "5000", [] { return Engine.CtrlPsec; }, 1000},
      {"一般", IDC_SHEET_VOLUME, "0", [] { return Engine.State.Amplification; }, 1},
      {"一般", IDC_SHEET_VOLUME, "900", [] { return Engine.State.Amplification; }, 500},
  };
  // All cases run on one started program, so each confirmation keeps what earlier ones stored. The
  // last rate typed, 22050, is therefore the one expected in the ini afterwards.
  for (const Case& c : cases) {
    Confirm([&](HWND sheet) { Type(Page(sheet, c.page), c.id, c.typed); });
    EXPECT_EQ(c.stored(), c.expected) << c.page << " " << c.id << " " << c.typed;
  }
  EXPECT_EQ(harness.Ini("Quillon", "PlayRate"), "22050") << "each page saves the engine settings";
}

TEST_F(Settings, SwitchesAndRadioButtons) {
  Confirm([&](HWND sheet) {
    // CheckDlgButton changes only the button it names, so both buttons of each radio pair are set
    // by hand.
    CWnd* output = CWnd::FromHandle(Page(sheet, "出力"));
    output->CheckDlgButton(IDC_STEREO, 0);
    output->CheckDlgButton(IDC_MONO, 1);
    output->CheckDlgButton(IDC_16BIT, 0);
    output->CheckDlgButton(IDC_8BIT, 1);
    CWnd* synth = CWnd::FromHandle(Page(sheet, "MIDI 合成"));
    synth->CheckDlgButton(IDC_FAST_DECAY, 0);
    synth->CheckDlgButton(IDC_PRE_RESAMPLE, 0);
    CWnd* env = CWnd::FromHandle(Page(sheet, "環境"));
    env->CheckDlgButton(IDC_SAVE_MOVEMENT, 0);
    CWnd::FromHandle(Page(sheet, "一般"))->CheckDlgButton(IDC_FREE_INST, 0);
  });
  EXPECT_EQ(Engine.Params.Encoding, 0) << "mono, 8 bit";
  EXPECT_EQ(Engine.FastDecay, 0);
  EXPECT_EQ(Engine.PreResample, 0);
  // Not touched above: confirming must leave the other switches as they were.
  EXPECT_EQ(Engine.PromptPanning, 1);
  EXPECT_EQ(Engine.FreeInst, 0);
  EXPECT_EQ(Ui.saveMovement, 0);
}

TEST_F(Settings, TheRawFileModeWritesTheNamedFile) {
  const std::string raw = harness.folder() / "out.raw";
  Confirm([&](HWND sheet) {
    HWND output = Page(sheet, "出力");
    auto* modes = static_cast<CComboBox*>(GetDlgItemWindow(output, IDC_OUT_MODE));
    ASSERT_GE(modes->GetCount(), 3);
    EXPECT_FALSE(GetDlgItemWindow(output, IDC_OUT_FILE)->IsWindowEnabled()) << "no file for the device";
    // Selecting from code sends no CBN_SELCHANGE, so the test sends it itself. The page enables
    // the file field in answer to that message.
    modes->SetCurSel(2);
    ::SendMessage(output, WM_COMMAND, MAKEWPARAM(IDC_OUT_MODE, CBN_SELCHANGE), LPARAM(modes->GetSafeHwnd()));
    EXPECT_TRUE(GetDlgItemWindow(output, IDC_OUT_FILE)->IsWindowEnabled());
    Type(output, IDC_OUT_FILE, raw);
  });
  // The position in the list is also the index in the mode table.
  ASSERT_EQ(CurrentPlayMode, OutputModeTable[2]);
  EXPECT_STREQ(CurrentPlayMode->fileName, raw.c_str());
  const std::string song = WriteSong(harness.folder(), "a.mid", 1);
  Engine.PlayList.Reset(1);
  Engine.PlayList.list.SetAt(0, song.c_str());
  Engine.PlayList.current = 0;
  harness.Command(ID_PLAY);
  // Waits until the song has ended by itself, so the file size is read after the writing.
  ASSERT_TRUE(QuillonHarness::PumpUntil([] { return !Engine.Command(1); }, 20000));
  EXPECT_GT(std::filesystem::file_size(raw), 44100u) << "a second of sound";
}

TEST_F(Settings, AnUnreadableConfigurationIsReportedAndTheRestApplied) {
  Confirm([&](HWND sheet) {
    HWND general = Page(sheet, "一般");
    // This file is never created. The fields filled next, on this page and on another, show that
    // the failure does not hold up the rest.
    Type(general, IDC_CFG_FILE, harness.folder() / "missing.cfg");
    Type(general, IDC_SHEET_VOLUME, "150");
    Type(Page(sheet, "MIDI 合成"), IDC_VOICES, "64");
  });
  // After the reader's own message about the file.
  ASSERT_FALSE(harness.boxes.empty());
  EXPECT_EQ(harness.boxes.back().text, "Quillon コンフィグレーションファイルの読み込みに失敗しました");
  EXPECT_EQ(Engine.State.Amplification, 150);
  EXPECT_EQ(Engine.State.Voices, 64);
}

// OK stops the player to apply the pages; with nothing changed the song goes on where it was.
TEST_F(Settings, ConfirmingTheSheetLetsThePlayingSongGoOn) {
  // SetUp has already started the program without files, so it is ended and started again with a
  // song.
  harness.Finish();
  const std::string song = WriteSong(harness.folder(), "long.mid", 60);
  ASSERT_TRUE(harness.Start({song}));
  // Four seconds in, a restart from the beginning could not get back here within the 2 seconds
  // allowed below.
  ASSERT_TRUE(QuillonHarness::PumpUntil([] { return Engine.PositionSeconds >= 4; }, 20000));
  const int before = Engine.PositionSeconds;
  Confirm([](HWND) {});
  EXPECT_TRUE(Engine.Command(1)) << "the song was stopped for good";
  // Played again from the start it would need seconds to get there; a seek takes moments.
  EXPECT_TRUE(QuillonHarness::PumpUntil([&] { return Engine.PositionSeconds >= before; }, 2000))
      << "restarted from " << Engine.PositionSeconds << " s instead of " << before << " s";
  EXPECT_EQ(Engine.PlayList.current, 0);
}

TEST_F(Settings, PictureOfTheSheet) {
  // Sets its own hook instead of using Confirm, because this sheet is to be cancelled and nothing
  // applied.
  SetModalDialogHook([&](CDialog& d) {
    for (int i = 0; i < 4; ++i) {
      // Each page is brought to the front and given time to paint. The picture names count from 1,
      // so page 0 is compared with quillon_settings_1.
      PropSheetSetCurSel(d.GetSafeHwnd(), i);
      QuillonHarness::PumpFor(30);
      ExpectMatchesReference(d.GetWidget()->grab().toImage(), "quillon_settings_" + std::to_string(i + 1));
    }
    return int(IDCANCEL);
  });
  harness.Command(ID_SETTINGS);
  SetModalDialogHook(nullptr);
}

}  // namespace

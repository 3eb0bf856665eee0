// The loop position, envelope, tremolo and vibrato corrections through their real controls:
// what each choice writes and shows, the loop kept inside the data, the searches and their
// cancel, the release display, and the protocol: Cancel leaves the image byte for byte with
// no snapshot, OK keeps the change and Undo brings back the bytes from before.
#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <cfenv>
#include <map>
#include <random>

#include "programs/common/tests/helpers/page_controls.h"
#include "programs/kestrim/CLoopPositionDialog.h"
#include "programs/kestrim/correction_commands.h"
#include "programs/kestrim/envelope_modulation_dialogs.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using S = PatchSampleHeader;
using L = CLoopPositionDialog;
using T = CTremoloDialog;
using V = CVibratoDialog;
using E = CEnvelopeDialog;

using Runner = bool (*)(PatchDocument&, int, DialogPlacement*, CWnd*, const std::function<void()>&);

// Starts the application object once for the suite and gives each test the same code page and
// rounding mode. The tests drive the modal dialogs through a hook that Run installs, so no test
// waits for a real user.
class CorrectionDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "kestrim_correction_dialogs_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    // The rounding mode is state of the thread, so it also holds for the arithmetic the dialogs do
    // on this thread during the test.
    std::fesetround(FE_TOWARDZERO);
  }
  // The hook made by Run refers to Run's own arguments, which are gone after it returns, so it
  // must not stay installed for a later dialog.
  void TearDown() override { SetModalDialogHook(nullptr); }

  // Runs the correction: the user acts, then the answer's button is clicked.
  bool Run(Runner run, TestDocument& d, int answer, const std::function<void(CDialog&)>& user = {}) {
    // The hook acts while the dialog is open and ends it through the real button. The IDCANCEL
    // returned counts only if the click did not end the dialog, so an OK button that did nothing
    // would show up as a cancelled run.
    SetModalDialogHook([&](CDialog& dialog) {
      if (user) user(dialog);
      Click(&dialog, UINT(answer));
      return int(IDCANCEL);
    });
    DialogPlacement placement;
    return run(d, 0, &placement, nullptr, {});
  }
};

// One looped 16-bit sample of `values` values with the loop between the two byte positions.
std::vector<uint8_t> LoopedPatch(const std::vector<int16_t>& values, uint32_t start, uint32_t end,
                                 uint8_t modes = 0x05) {
  // The tremolo and vibrato bytes set here are the ones the label tests expect to find at opening:
  // 0x13 shows as 500ms, 0x26 as 1000ms and 0xFF as 0.750977. Changing them means changing those
  // expectations too. The loop positions count bytes, so 1000 values give 2000 bytes of data.
  TestPatch p;
  TestPatchSample s = Sample16(values, modes);
  s.loopStart = start;
  s.loopEnd = end;
  s.tremoloSweep = 0x13;
  s.tremoloRate = 0x26;
  s.tremoloDepth = 0xFF;
  s.vibratoDepth = 0x80;
  // Bit 0x40 is added whatever the caller passes, so the default 0x05 is stored as 0x45.
  s.modes = modes | 0x40;
  p.samples = {s};
  return PatchBytes(p);
}

void ClickArrow(CDialog& dialog, UINT spin, const char* arrow, int times = 1) {
  // The arrows are found by object name among the spin control's child buttons. A failed assertion
  // leaves only this helper, so the calling test goes on and fails again at its own checks.
  auto* button = dialog.GetDlgItem(spin)->GetWidget()->findChild<QToolButton*>(arrow);
  ASSERT_NE(button, nullptr) << arrow;
  for (int i = 0; i < times; ++i) button->click();
}

// Each case picks one byte in a list, reads the label beside it before the dialog closes, and then
// checks after OK that the same byte is in the sample record. Rates and sweeps show as times,
// depths as ratios.
TEST_F(CorrectionDialogsTest, ModulationLabelsFollowTheChosenBytes) {
  struct Case {
    bool tremolo;
    UINT list;
    const char* chosen;
    UINT label;
    const char* shown;
  } cases[] = {
      {true, T::IDC_RATE, "26", T::IDC_SWEEP_LABEL + 1, "1000ms"},
      {true, T::IDC_RATE, "00", T::IDC_SWEEP_LABEL + 1, "0ms"},
      {true, T::IDC_SWEEP, "13", T::IDC_SWEEP_LABEL, "500ms"},
      {true, T::IDC_DEPTH, "FF", T::IDC_SWEEP_LABEL + 2, "0.750977"},
      {false, V::IDC_DEPTH, "80", V::IDC_SWEEP_LABEL + 2, "1.122462"},
      {false, V::IDC_DEPTH, "00", V::IDC_SWEEP_LABEL + 2, "1.000000"},
      {false, V::IDC_RATE, "4C", V::IDC_SWEEP_LABEL + 1, "500ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    TestDocument d;
    d.Use(LoopedPatch(TestTone(1000, 1000), 100, 900));
    std::string shown, opened;
    ASSERT_TRUE(Run(c.tremolo ? RunTremoloCorrection : RunVibratoCorrection, d, IDOK, [&](CDialog& dialog) {
      opened = dialog.GetDlgItemText(c.label);
      Choose(&dialog, c.list, c.chosen);
      shown = dialog.GetDlgItemText(c.label);
    }));
    EXPECT_EQ(shown, c.shown);
    const uint32_t first = c.tremolo ? S::tremoloSweep.offset : S::vibratoSweep.offset;
    const UINT firstList = c.tremolo ? UINT(T::IDC_SWEEP) : UINT(V::IDC_SWEEP);
    // The list ids run in the same order as the record's bytes, so a list one id past the sweep
    // list stands for the byte after the sweep byte. Renumbering the controls would break this
    // mapping.
    const uint32_t offset = first + (c.list - firstList);
    // The list texts are hexadecimal, so choosing "26" must store 38.
    EXPECT_EQ(d.Record(0)[offset], std::stoi(c.chosen, nullptr, 16));
  }
  // The labels at opening come from the record.
  TestDocument d;
  d.Use(LoopedPatch(TestTone(1000, 1000), 100, 900));
  std::vector<std::string> labels;
  // Cancel is enough here, because only the labels shown before any choice are wanted.
  Run(RunTremoloCorrection, d, IDCANCEL, [&](CDialog& dialog) {
    for (UINT id = T::IDC_SWEEP_LABEL; id < T::IDC_SWEEP_LABEL + 3; ++id)
      labels.push_back(dialog.GetDlgItemText(id));
  });
  EXPECT_EQ(labels, (std::vector<std::string>{"500ms", "1000ms", "0.750977"}));
}

// The same document serves both halves of a case. The cancelled run must bring back the starting
// bytes, so the second run makes its change from the same state and has to end with exactly the
// bytes seen during the first.
TEST_F(CorrectionDialogsTest, CancelRestoresEveryByteAndOkUndoes) {
  struct Case {
    const char* name;
    Runner run;
    std::function<void(CDialog&)> change;
  } cases[] = {
      {"loop", RunLoopCorrection, [](CDialog& dlg) { Type(&dlg, L::IDC_LOOP_START, "1001"); }},
      {"loop fraction", RunLoopCorrection, [](CDialog& dlg) { Choose(&dlg, L::IDC_END_FRACTION, "9"); }},
      {"envelope", RunEnvelopeCorrection, [](CDialog& dlg) { Choose(&dlg, E::IDC_OFFSET + 4, "7F"); }},
      {"tremolo", RunTremoloCorrection, [](CDialog& dlg) { Choose(&dlg, T::IDC_DEPTH, "01"); }},
      {"vibrato", RunVibratoCorrection, [](CDialog& dlg) { Choose(&dlg, V::IDC_SWEEP, "E0"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument d;
    const std::vector<uint8_t> bytes = LoopedPatch(TestTone(1000, 1000), 100, 900);
    d.Use(bytes);
    std::vector<uint8_t> during;
    EXPECT_FALSE(Run(c.run, d, IDCANCEL, [&](CDialog& dialog) {
      c.change(dialog);
      // The bytes are copied while the dialog is still open, after the change and before Cancel
      // puts them back.
      during = d.Bytes();
    }));
    EXPECT_NE(during, bytes) << "the dialog writes every change at once";
    EXPECT_EQ(d.Bytes(), bytes);
    EXPECT_FALSE(d.HasUndo());
    EXPECT_FALSE(d.Modified());

    EXPECT_TRUE(Run(c.run, d, IDOK, c.change));
    EXPECT_EQ(d.Bytes(), during);
    EXPECT_TRUE(d.Modified());
    EXPECT_NE(d.header.Text().find("設定後"), std::string::npos);
    ASSERT_TRUE(d.HasUndo());
    // One Undo has to cover the whole visit to the dialog, however many bytes the change wrote.
    d.Undo();
    EXPECT_EQ(d.Bytes(), bytes);
  }
}

TEST_F(CorrectionDialogsTest, EnterCancelsEveryDialog) {
  for (Runner run : {RunLoopCorrection, RunEnvelopeCorrection, RunTremoloCorrection, RunVibratoCorrection}) {
    TestDocument d;
    const std::vector<uint8_t> bytes = LoopedPatch(TestTone(1000, 1000), 100, 900);
    d.Use(bytes);
    // Run is not used here because it would click a button itself, and the key has to be what ends
    // the dialog.
    SetModalDialogHook([](CDialog& dialog) {
      QWidget* w = dialog.GetWidget();
      w->activateWindow();
      // The key goes to the control that has the focus, as a real one would, and to the dialog
      // itself if none has it.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Return);
      return int(IDOK);  // what would follow had Enter not ended it
    });
    DialogPlacement placement;
    EXPECT_FALSE(run(d, 0, &placement, nullptr, {}));
    EXPECT_EQ(d.Bytes(), bytes);
  }
}

// The data is 2000 values of two bytes, 4000 bytes, and the loop starts out as 1000 to 3000. A
// 16-bit position must be even, so typing 1001 gives 1000 plus half a value, which is fraction 8
// of 16. An end past the data stops at 3998, the last value, with fraction 15. One spin click
// moves a point by one value: three clicks up take the start from 1000 to 994.
TEST_F(CorrectionDialogsTest, LoopPointsStayInsideTheDataAndInOrder) {
  struct Case {
    const char* name;
    std::function<void(CDialog&)> user;
    uint32_t loopStart, loopEnd;
    int startFraction, endFraction;
  } cases[] = {
      {"16-bit start between values", [](CDialog& d) { Type(&d, L::IDC_LOOP_START, "1001"); }, 1000, 3000, 8,
       0},
      // The digits on the way ("", "9", ...) lie before the start and pull it down with them.
      {"end beyond the data", [](CDialog& d) { Type(&d, L::IDC_LOOP_END, "99999"); }, 0, 3998, 0, 15},
      {"start beyond the end", [](CDialog& d) { Type(&d, L::IDC_LOOP_START, "3500"); }, 3500, 3500, 0, 0},
      {"start below 0", [](CDialog& d) { Type(&d, L::IDC_LOOP_START, "-7"); }, 0, 3000, 0, 0},
      {"start fraction", [](CDialog& d) { Choose(&d, L::IDC_START_FRACTION, "12"); }, 1000, 3000, 12, 0},
      {"start spin", [](CDialog& d) { ClickArrow(d, L::IDC_START_SPIN, "up", 3); }, 994, 3000, 0, 0},
      {"end spin", [](CDialog& d) { ClickArrow(d, L::IDC_END_SPIN, "down", 2); }, 1000, 3004, 0, 0},
      {"moved right to the end", [](CDialog& d) { ClickArrow(d, L::IDC_MOVE, "right", 600); }, 1998, 3998, 0,
       0},
      {"moved left to the start", [](CDialog& d) { ClickArrow(d, L::IDC_MOVE, "left", 600); }, 0, 2000, 0, 0},
      {"the selection", [](CDialog& d) { Click(&d, L::IDC_FROM_SELECTION); }, 200, 600, 0, 0},
      {"reset after searches",
       [](CDialog& d) {
         // The typed end and the searches may leave the loop anywhere; Reset must still return to
         // the positions the dialog opened with, 1000 and 3000, and clear both fractions.
         Type(&d, L::IDC_LOOP_END, "2500.5");
         Click(&d, L::IDC_SEARCH_START);
         Click(&d, L::IDC_SEARCH_BEFORE);
         Click(&d, L::IDC_SEARCH_REFINE);
         Click(&d, L::IDC_RESET);
       },
       1000, 3000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument d;
    // The tone has a period of 97 values, so the loop of 1000 values does not hold a whole number
    // of periods.
    d.Use(LoopedPatch(TestTone(2000, 8000, 97), 1000, 3000));
    // The selection counts values and the loop counts bytes, so 100 to 300 becomes 200 to 600 in
    // the selection case.
    d.view.selection = {0, 100, 300, 100};
    ASSERT_TRUE(Run(RunLoopCorrection, d, IDOK, c.user));
    const uint8_t* r = d.Record(0);
    EXPECT_EQ(S::loopStart.Get(r), c.loopStart);
    EXPECT_EQ(S::loopEnd.Get(r), c.loopEnd);
    // One byte holds both fractions, the start's in the low four bits and the end's in the high
    // four; an end fraction of 15 with a start fraction of 0 is 0xF0.
    EXPECT_EQ(S::loopFractions.Get(r) & 15, c.startFraction);
    EXPECT_EQ(S::loopFractions.Get(r) >> 4, c.endFraction);
  }
}

// The sizes shown are in bytes: 2000 values make 4000, the loop from 200 to 2200 makes 2000, and a
// period of 100 values makes 200, so the loop holds 2000 / 200 = 10 periods. With whole periods
// the two ends meet exactly and the junction figure is 0.
TEST_F(CorrectionDialogsTest, TheLoopDialogShowsItsFiguresAndSearchesOnlyForwardLoops) {
  TestDocument d;
  // A loop of exactly ten periods of 100 values at the root (44100 Hz / 441 Hz = 100 values).
  std::vector<uint8_t> bytes = LoopedPatch(TestTone(2000, 8000, 100), 200, 2200);
  // The root frequency is stored in thousandths of a hertz, so 441 Hz is written as 441000. The
  // first sample's record is reached here directly behind the patch header.
  S::rootFrequency.Set(bytes.data() + kPatchHeaderBytes, 441000);
  d.Use(bytes);
  std::map<UINT, std::string> texts;
  bool enabled = false;
  Run(RunLoopCorrection, d, IDCANCEL, [&](CDialog& dialog) {
    for (UINT id :
         {L::IDC_DATA_SIZE, L::IDC_LOOP_SIZE, L::IDC_PITCH_PERIOD, L::IDC_LOOP_RATIO, L::IDC_JUNCTION})
      texts[id] = dialog.GetDlgItemText(id);
    enabled = dialog.GetDlgItem(L::IDC_SEARCH_START)->IsWindowEnabled();
  });
  EXPECT_EQ(texts[L::IDC_DATA_SIZE], "4000");
  EXPECT_EQ(texts[L::IDC_LOOP_SIZE], "2000.0000");
  EXPECT_EQ(texts[L::IDC_PITCH_PERIOD], "200.0000");
  EXPECT_EQ(texts[L::IDC_LOOP_RATIO], "10.0000");
  EXPECT_EQ(texts[L::IDC_JUNCTION], "0.0000");
  EXPECT_TRUE(enabled);
  // The searches were enabled with 0x05. 0x0D adds bit 0x08 to that, 0x09 has 0x08 in place of
  // 0x04, and 0x01 has neither; each must leave the three search buttons disabled.
  for (const uint8_t modes : {uint8_t(0x0D), uint8_t(0x09), uint8_t(0x01)}) {
    SCOPED_TRACE(int(modes));
    TestDocument b;
    b.Use(LoopedPatch(TestTone(2000, 8000), 200, 2200, modes));
    Run(RunLoopCorrection, b, IDCANCEL, [&](CDialog& dialog) {
      for (UINT id : {L::IDC_SEARCH_BEFORE, L::IDC_SEARCH_START, L::IDC_SEARCH_REFINE})
        EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
    });
  }
}

TEST_F(CorrectionDialogsTest, ABigSixteenBitLoopSurvivesAnUnchangedOk) {
  TestDocument d;
  // 0x98000 values take 0x130000 bytes, so this loop lies inside the data although both positions
  // need more than 20 bits. An OK without any change must write them back unaltered.
  const std::vector<uint8_t> bytes = LoopedPatch(std::vector<int16_t>(0x98000, 100), 0x100000, 0x110000);
  d.Use(bytes);
  ASSERT_TRUE(Run(RunLoopCorrection, d, IDOK));
  EXPECT_EQ(d.Bytes(), bytes);
}

TEST_F(CorrectionDialogsTest, EscapeStopsALongSearchAndKeepsTheLoop) {
  // Noise, so that no pair of points is perfect and the search has to try them all.
  std::mt19937 random(7);
  // The seed is fixed, so every run searches the same noise; the values lie between -10000 and
  // 10000.
  std::vector<int16_t> noise(60000);
  for (int16_t& x : noise) x = int16_t(int(random() % 20001) - 10000);
  TestDocument d;
  const std::vector<uint8_t> bytes = LoopedPatch(noise, 200, 300);
  d.Use(bytes);
  bool stillOpen = false;
  ASSERT_TRUE(Run(RunLoopCorrection, d, IDOK, [&](CDialog& dialog) {
    auto& loop = static_cast<CLoopPositionDialog&>(dialog);
    // The timer has to be set before the click, because the click does not return until the search
    // is over. The key press is therefore delivered from inside the search, which must let events
    // through for this to work.
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(loop.Searching());
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog.GetWidget();
      QTest::keyClick(target, Qt::Key_Escape);
    });
    Click(&dialog, L::IDC_SEARCH_START);
    // This runs after the search has ended but before Run clicks OK, so it tells a stopped search
    // from a closed dialog.
    stillOpen = IsWindow(dialog.GetSafeHwnd()) && !loop.Searching();
  }));
  EXPECT_TRUE(stillOpen) << "Escape ends the search, not the dialog";
  EXPECT_EQ(d.Bytes(), bytes);
}

// The third release radio is checked at opening and the view's release start is 2. Clicking the
// first must set it to 0 and redraw at once, and closing by either button must put back 2 and hide
// the envelope again.
TEST_F(CorrectionDialogsTest, TheReleaseDisplayFollowsTheRadiosAndReturnsToTwo) {
  for (const int answer : {int(IDOK), int(IDCANCEL)}) {
    TestDocument d;
    d.Use(LoopedPatch(TestTone(1000, 1000), 100, 900));
    int during = -1, refreshes = 0;
    bool envelopeShown = false;
    Run(RunEnvelopeCorrection, d, answer, [&](CDialog& dialog) {
      envelopeShown = d.view.envelope;
      EXPECT_TRUE(Checked(&dialog, E::IDC_RELEASE_0 + 2));
      refreshes = d.view.refreshes;
      Click(&dialog, E::IDC_RELEASE_0);
      during = d.view.releaseStart;
      EXPECT_GT(d.view.refreshes, refreshes);
    });
    EXPECT_EQ(during, 0);
    EXPECT_EQ(d.view.releaseStart, 2);
    EXPECT_TRUE(envelopeShown) << "the envelope is shown for the time of the dialog";
    EXPECT_FALSE(d.view.envelope);
  }
}

}  // namespace

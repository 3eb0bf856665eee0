// The switching and base frequency corrections through their real controls on the null
// sound device: the boundary's two frequencies in the records and in the loaded instrument,
// the boundary kept inside the note names, the root clamped and its pitch factor recomputed,
// the loop-ratio spin, the whole-file mode that only plays, and a new root heard at its pitch
// on the next note.
#include "programs/kestrim/frequency_dialogs.h"

#include <QToolButton>
#include <cfenv>
#include <cmath>
#include <map>
#include <mutex>

#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"
#include "engine/output/CWin95Mode.h"
#include "engine/play/realtime.h"
#include "engine/synth/pitch_tables.h"
#include "engine/synth/voices.h"
#include "platform/multimedia/multimedia.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/common/tests/helpers/ui_hooks.h"
#include "programs/kestrim/correction_commands.h"
#include "programs/kestrim/temporary_patch.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using S = PatchSampleHeader;
using SW = CSwitchFrequencyDialog;
using BF = CBaseFrequencyDialog;

class FrequencyDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "kestrim_frequency_dialogs_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    std::fesetround(FE_TOWARDZERO);
    ASSERT_TRUE(Engine.Params.AllocMixBuffers());
    InitSineTables();
    if (!Engine.PlayerEvent) Engine.PlayerEvent = new LocalEvent(false, false);
  }
  void SetUp() override { SetActiveCodePageForTesting(CodePage::Utf8); }
  void TearDown() override { SetModalDialogHook(nullptr); }

  // Three looped samples of ten periods of 100 values at 441 Hz, the middle one's low
  // frequency given.
  void Use(uint32_t lowFrequency) {
    TestPatch p;
    for (int i = 0; i < 3; ++i) {
      TestPatchSample s = Sample16(TestTone(2000, 8000, 100), 0x05);
      s.loopStart = 200;
      s.loopEnd = 2200;
      s.rootFrequency = 441000;
      s.lowFrequency = i == 1 ? lowFrequency : 8176;
      p.samples.push_back(s);
    }
    d_.Use(PatchBytes(p));
    std::string reason;
    ASSERT_TRUE(patch_.Create(d_.Image().bytes, d_.Image().size, &reason)) << reason;
  }
  bool Switch(const std::function<void(CDialog&)>& user, int answer = IDOK) {
    SetModalDialogHook([&](CDialog& dialog) {
      EXPECT_TRUE(IsRealtimeRendering());
      user(dialog);
      Click(&dialog, UINT(answer));
      return int(IDCANCEL);
    });
    return RunSwitchFrequencyCorrection(d_, 1, patch_.Path(), nullptr);
  }
  bool Base(int sample, const std::function<void(CDialog&)>& user, int answer = IDOK) {
    SetModalDialogHook([&](CDialog& dialog) {
      user(dialog);
      Click(&dialog, UINT(answer));
      return int(IDCANCEL);
    });
    return RunBaseFrequencyCorrection(d_, sample, patch_.Path(), "", nullptr);
  }
  static InstrumentSample* Loaded(int i) {
    LoadedInstrument* inst = EntryInstrument(Engine.State.ToneBanks.bank0[0]);
    return IsLoadedInstrument(inst) && i < inst->sampleCount ? inst->samples + i : nullptr;
  }
  static std::string Text(CDialog& d, UINT id) { return Combo(&d, id)->currentText().toStdString(); }
  static void Arrow(CDialog& d, UINT spin, const char* name, int times = 1) {
    auto* b = d.GetDlgItem(spin)->GetWidget()->findChild<QToolButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    for (int i = 0; i < times; ++i) b->click();
  }

  UiHookAnswers hooks_;
  TestDocument d_;
  TemporaryPatch patch_;
};

TEST_F(FrequencyDialogsTest, TheBoundaryWritesBothSamplesAndTheLoadedInstrument) {
  Use(261626);
  std::string low, high;
  uint32_t loadedLow = 0, loadedHigh = 0;
  ASSERT_TRUE(Switch([&](CDialog& dialog) {
    low = Text(dialog, SW::IDC_LOW_NOTE);
    high = Text(dialog, SW::IDC_HIGH_NOTE);
    Choose(&dialog, SW::IDC_LOW_NOTE, "C4");
    ASSERT_NE(Loaded(1), nullptr) << "the instrument is loaded when the dialog opens";
    loadedLow = Loaded(1)->lowFrequency;
    loadedHigh = Loaded(0)->highFrequency;
  }));
  EXPECT_EQ(low, "C4");
  EXPECT_EQ(high, "B3");
  EXPECT_EQ(S::lowFrequency.Get(d_.Record(1)), 261626u * 98 / 100);
  EXPECT_EQ(S::highFrequency.Get(d_.Record(0)), 246942u * 102 / 100);
  EXPECT_EQ(loadedLow, 261626u * 98 / 100);
  EXPECT_EQ(loadedHigh, 246942u * 102 / 100);
  EXPECT_FALSE(IsRealtimeRendering());
  d_.Undo();
  EXPECT_EQ(S::lowFrequency.Get(d_.Record(1)), 261626u);
}

TEST_F(FrequencyDialogsTest, TheBoundaryStaysWithinTheNoteNames) {
  struct Case {
    int32_t lowFrequency;
    const char* arrow;
    const char *low, *high;
  } cases[] = {
      {NoteFrequency[5], "left", "C#-1", "C-1"},  // B 5, ten steps down
      {NoteFrequency[122], "right", "G9", "F#9"},
      {1, nullptr, "C#-1", "C-1"},  // a note far below the lists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    Use(uint32_t(c.lowFrequency));
    std::string low, high;
    Switch([&](CDialog& dialog) {
      if (c.arrow) Arrow(dialog, SW::IDC_SPIN, c.arrow, 10);
      low = Text(dialog, SW::IDC_LOW_NOTE);
      high = Text(dialog, SW::IDC_HIGH_NOTE);
    });
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}

TEST_F(FrequencyDialogsTest, TheRootIsClampedAndReachesTheLoadedInstrument) {
  Use(8176);
  std::string shown;
  double step = 0;
  ASSERT_TRUE(Base(1, [&](CDialog& dialog) {
    Type(&dialog, BF::IDC_ROOT, "30000");
    shown = dialog.GetDlgItemText(BF::IDC_ROOT);
    ASSERT_NE(Loaded(1), nullptr);
    step = Loaded(1)->step;
  }));
  EXPECT_EQ(shown, "20000");
  EXPECT_EQ(S::rootFrequency.Get(d_.Record(1)), 20000000u);
  EXPECT_DOUBLE_EQ(step, 44100.0 * 4096 / (20000000.0 * Engine.Params.MixRate));
}

TEST_F(FrequencyDialogsTest, TheLoopSpinStepsToWholePeriods) {
  for (const auto& [arrow, ratio] : {std::pair{"up", "11.0000"}, std::pair{"down", "9.0000"}}) {
    SCOPED_TRACE(arrow);
    Use(8176);
    std::string opened, shown;
    Base(1, [&](CDialog& dialog) {
      opened = dialog.GetDlgItemText(BF::IDC_LOOP_RATIO);
      Arrow(dialog, BF::IDC_LOOP_SPIN, arrow);
      shown = dialog.GetDlgItemText(BF::IDC_LOOP_RATIO);
    });
    EXPECT_EQ(opened, "10.0000");
    EXPECT_EQ(shown, ratio);
  }
}

// The forced sample follows the check box only while the main keyboard is the active one.
TEST_F(FrequencyDialogsTest, TheComparisonKeyboardPlaysEverySample) {
  Use(8176);
  int atOpening = -2, afterClick = -2, afterToggles = -2, backOnMain = -2;
  Base(
      1,
      [&](CDialog& dialog) {
        auto& base = static_cast<CBaseFrequencyDialog&>(dialog);
        atOpening = ForcedSampleIndex;
        QTest::mouseClick(base.m_compareKeyboard.GetWidget(), Qt::LeftButton, {}, QPoint(5, 30));
        afterClick = ForcedSampleIndex;
        Click(&dialog, kestrim::IDC_ONLY_CURRENT_DATA);
        Click(&dialog, kestrim::IDC_ONLY_CURRENT_DATA);
        afterToggles = ForcedSampleIndex;
        QTest::mouseClick(base.m_keyboard.GetWidget(), Qt::LeftButton, {}, QPoint(5, 30));
        backOnMain = ForcedSampleIndex;
        EXPECT_TRUE(base.m_keyboard.polling);
        EXPECT_FALSE(base.m_compareKeyboard.polling);
      },
      IDCANCEL);
  EXPECT_EQ(atOpening, 1);
  EXPECT_EQ(afterClick, -1);
  EXPECT_EQ(afterToggles, -1);
  EXPECT_EQ(backOnMain, 1);
  EXPECT_EQ(ForcedSampleIndex, -1) << "closing ends it";
}

TEST_F(FrequencyDialogsTest, TheWholeFileOnlyPlaysAndCompares) {
  Use(8176);
  const std::vector<uint8_t> bytes = d_.Bytes();
  std::map<UINT, bool> enabled;
  EXPECT_FALSE(Base(
      -1,
      [&](CDialog& dialog) {
        for (UINT id : {UINT(BF::IDC_ROOT), UINT(BF::IDC_ROOT_SPIN), UINT(BF::IDC_ROOT_NOTE),
                        UINT(BF::IDC_LOOP_SPIN), UINT(kestrim::IDC_ONLY_CURRENT_DATA), UINT(BF::IDC_RESET),
                        UINT(IDOK), UINT(BF::IDC_COMPARE), UINT(BF::IDC_OCTAVE), UINT(IDCANCEL)})
          enabled[id] = dialog.GetDlgItem(id)->IsWindowEnabled();
      },
      IDCANCEL));
  for (const auto& [id, on] : enabled)
    EXPECT_EQ(on, id == BF::IDC_COMPARE || id == BF::IDC_OCTAVE || id == IDCANCEL) << id;
  EXPECT_EQ(d_.Bytes(), bytes);
  EXPECT_FALSE(d_.HasUndo());
}

// The null device's output, with the left channel of every write kept.
class RecordingMode : public CPlayMode {
 public:
  RecordingMode() : CPlayMode("recording", nullptr) {}
  int Open(const PlayParams* p) override { return Win95Mode.Open(p); }
  void Close() override { Win95Mode.Close(); }
  void Write(const int32_t* mix, int frames) override {
    {
      std::lock_guard<std::mutex> lk(lock);
      const int step = 1 << Engine.Params.ChannelShift;
      for (int i = 0; i < frames; ++i) left.push_back(mix[i * step]);
    }
    Win95Mode.Write(mix, frames);
  }
  void Reset() override { Win95Mode.Reset(); }
  // The frequency of what sounded from value `from` on, from its rising zero crossings.
  double FrequencySince(size_t from) {
    std::lock_guard<std::mutex> lk(lock);
    int32_t peak = 0;
    for (size_t i = from; i < left.size(); ++i) peak = std::max(peak, std::abs(left[i]));
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < left.size(); ++i)
      if (left[i - 1] < 0 && left[i] >= 0 && std::abs(left[i]) < peak) {
        if (!count++) first = i;
        last = i;
      }
    return count > 1 ? double(count - 1) * Engine.Params.MixRate / double(last - first) : 0;
  }
  std::mutex lock;
  std::vector<int32_t> left;
};

// The next note after a new root sounds at the new pitch: the sample is a 441 Hz tone at a
// root of 441 Hz; with the root at 882 Hz the note of the root (A5, 880 Hz) plays the data at
// 880 / 882 of its speed, about 440 Hz, where the old root would have given 880 Hz.
TEST_F(FrequencyDialogsTest, ANewRootSoundsOnTheNextNote) {
  TestPatch p;
  TestPatchSample s;
  std::vector<int16_t> tone(2000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * double(i) / 100)));
  s.Values16(tone);
  s.modes = 0x05;  // looped over whole periods, no envelope
  s.loopStart = 200;
  s.loopEnd = 3800;
  s.rootFrequency = 441000;
  p.samples = {s};
  d_.Use(PatchBytes(p));
  std::string reason;
  ASSERT_TRUE(patch_.Create(d_.Image().bytes, d_.Image().size, &reason)) << reason;
  RecordingMode recorder;
  CPlayMode* saved = CurrentPlayMode;
  CurrentPlayMode = &recorder;
  double heard = 0;
  Base(0, [&](CDialog& dialog) {
    Type(&dialog, BF::IDC_ROOT, "882");
    size_t from = 0;
    {
      std::lock_guard<std::mutex> lk(recorder.lock);
      from = recorder.left.size();
    }
    Click(&dialog, BF::IDC_COMPARE);  // the edited patch, then the (empty) comparison patch
    heard = recorder.FrequencySince(from);
  });
  CurrentPlayMode = saved;
  EXPECT_NEAR(heard, 440.0, 440.0 * 0.02);
}

}  // namespace

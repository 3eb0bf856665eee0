// The play dialogs in the running editor over a looped 440 Hz sine made with the document's
// own functions: F6 in the tree plays it from the dialog's keyboard, the tone preview
// captures what was played, the spectrum tab shows its peak where it belongs, and every way
// out leaves no temporary patch, the modified flag and the engine's drum channels as they
// were. The keys held at opening, F6 and F7 inside the dialog, the preview's octave range
// and the remembered position are driven as the user does.
#include "programs/kestrim/play_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/core/synth_engine.h"
#include "engine/play/realtime.h"
#include "engine/synth/voices.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/kestrim/CSpectrumMode.h"
#include "programs/kestrim/CTreeListView.h"
#include "programs/kestrim/temporary_patch.h"
#include "programs/kestrim/tests/helpers/held_null_device.h"
#include "programs/kestrim/tests/helpers/kestrim_harness.h"

namespace {

using S = PatchSampleHeader;
constexpr int kA4 = 69;
constexpr uint32_t kSineRate = 44000;    // 100 values a period: exactly 440 Hz
constexpr uint32_t kSineValues = 44001;  // 440 periods and the loop's end value

// This process's temporary patches.
std::vector<std::string> TemporaryPatches() {
  std::vector<std::string> out;
  const std::string prefix = "kestrim-play-" + std::to_string(getpid()) + "-";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(TemporaryPatchFolder(), ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
  return out;
}

void Mouse(QWidget* target, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}

// The point near the lower end of the key of the note, where only that key lies.
QPoint KeyPoint(const CPianoKeyboard& k, int note) {
  CRect r;
  EXPECT_TRUE(k.GetKeyRect(note - k.LowestNote(), &r)) << note;
  return QPoint((r.left + r.right) / 2, r.bottom - 3);
}

bool VoiceSounds(int channel, int note) {
  for (const VoiceState& v : Engine.State.VoiceTable)
    if (v.Status != VoiceFree && v.Channel == channel && v.Note == note) return true;
  return false;
}

int LargestBin(int channel) {
  int best = 1;
  for (int k = 1; k < SpectrumMode.Size() / 2; ++k)
    if (SpectrumMode.Peak(2 * k + channel) > SpectrumMode.Peak(2 * best + channel)) best = k;
  return best;
}

class PlayDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(oldCwd_, sizeof oldCwd_));
    ASSERT_EQ(chdir(h_.folder().path().c_str()), 0);
    CMainFrame::TreeViewClass = RUNTIME_CLASS(CTreeListView);
    ASSERT_TRUE(h_.Start());
    tree_ = dynamic_cast<CTreeListView*>(h_.Frame()->m_wndSplitter.GetPane(0, 0));
    ASSERT_NE(tree_, nullptr);
    InstallSine();
    drumMask_ = DrumChannelMask;
    mode_ = CurrentPlayMode;
  }
  void TearDown() override {
    SetModalDialogHook(nullptr);
    SetKeyStateForTesting(VK_CONTROL, false);
    h_.Doc()->MarkModified(false);  // no save question on the way out
    h_.Finish();
    ASSERT_EQ(chdir(oldCwd_), 0);
  }

  // One looped sample of 440 Hz, whole range, through the document's own new-patch and
  // new-sample functions; selected, so the tree's play command is enabled.
  void InstallSine() {
    CKestrimDoc* doc = h_.Doc();
    uint8_t* image = doc->NewPatchImage();
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(doc->InstallImage(image, 239));
    std::free(image);
    uint8_t* sample = NewSample(2 * kSineValues, "sine", kSineRate, 2);
    ASSERT_NE(sample, nullptr);
    auto* values = reinterpret_cast<int16_t*>(sample + S::kSize);
    for (uint32_t i = 0; i < kSineValues; ++i)
      values[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * i / 100.0)));
    S::rootFrequency.Set(sample, 440000);
    S::loopStart.Set(sample, 0);
    S::loopEnd.Set(sample, 2 * (kSineValues - 1));
    S::modes.Set(sample, uint8_t(S::modes.Get(sample) | PatchSampleModes::Looped));
    ASSERT_TRUE(doc->AppendSample(sample, false));
    std::free(sample);
    doc->MarkModified(false);
    h_.SelectSample(0);
    ASSERT_EQ(doc->Image().CheckSample(0), PatchSampleFault::None);
  }

  QWidget* TreeWidget() { return tree_->GetTreeCtrl().GetWidget(); }
  void TreeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    tree_->SetFocus();
    QTest::keyClick(TreeWidget(), key, modifiers);
  }
  static CPlayKeyboardDialog& Keyboard(CDialog& d) {
    auto* k = dynamic_cast<CPlayKeyboardDialog*>(&d);
    EXPECT_NE(k, nullptr);
    return *k;
  }
  // F6 in the tree with the hook as the user in the dialog; whether the dialog ran.
  bool PlayFromTree(const std::function<void(CPlayKeyboardDialog&)>& user,
                    Qt::KeyboardModifiers modifiers = {}) {
    bool ran = false;
    SetModalDialogHook([&](CDialog& d) {
      ran = true;
      EXPECT_FALSE(TemporaryPatches().empty()) << "the dialog plays a temporary patch";
      user(Keyboard(d));
      return int(IDOK);
    });
    TreeKey(Qt::Key_F6, modifiers);
    SetModalDialogHook(nullptr);
    return ran;
  }
  void ExpectLeftAsBefore(bool modified) {
    EXPECT_TRUE(TemporaryPatches().empty());
    EXPECT_EQ(h_.Doc()->IsModified() != 0, modified);
    EXPECT_EQ(DrumChannelMask, drumMask_);
    EXPECT_EQ(int(ForcedSampleIndex), -1);
    EXPECT_FALSE(IsRealtimeRendering());
    EXPECT_EQ(Engine.State.ToneBanks.bank0[0].patchName, nullptr);
    EXPECT_EQ(Engine.State.DrumSets.bank0[0].patchName, nullptr);
  }

  KestrimHarness h_;
  CTreeListView* tree_ = nullptr;
  ChannelMask drumMask_ = 0;
  CPlayMode* mode_ = nullptr;
  char oldCwd_[4096] = {};
};

TEST_F(PlayDialogsTest, TheTonePreviewCapturesA440HzWavePlayedOnTheDialogsKeyboard) {
  TreeKey(Qt::Key_F7);
  ASSERT_TRUE(h_.Doc()->PreviewOn());
  uint32_t bytes = 0;
  int16_t* captured = reinterpret_cast<int16_t*>(h_.Doc()->PreviewCaptureData(&bytes));
  ASSERT_NE(captured, nullptr);
  const uint32_t half = bytes / 4;
  constexpr uint32_t kWanted = 13230;  // 0.3 s
  ASSERT_TRUE(PlayFromTree([&](CPlayKeyboardDialog& d) {
    EXPECT_EQ(d.m_keyboard.LowestNote(), 12);
    EXPECT_EQ(d.m_keyboard.KeyCount(), 97);
    QWidget* keys = d.m_keyboard.GetWidget();
    Mouse(keys, QEvent::MouseButtonPress, KeyPoint(d.m_keyboard, kA4));
    EXPECT_EQ(d.m_keyboard.mouseNote, kA4);
    EXPECT_TRUE(KestrimHarness::PumpUntil(
        [&] { return std::atomic_ref<int16_t>(captured[kWanted]).load(std::memory_order_relaxed) != 0; },
        10000));
    Mouse(keys, QEvent::MouseButtonRelease, KeyPoint(d.m_keyboard, kA4));
  }));
  ExpectLeftAsBefore(false);

  // What the view shows: the take in the preview sample itself.
  const uint8_t* data = h_.Doc()->PreviewImage().SampleData(uint32_t(h_.Doc()->PreviewSample()));
  ASSERT_NE(data, nullptr);
  std::vector<int16_t> take(2 * size_t(half));
  std::memcpy(take.data(), data, take.size() * 2);
  captured = take.data();

  // The period from the first to the last rising zero crossing of the take's steady part.
  uint32_t first = 0;
  while (first < half && captured[first] == 0) ++first;
  ASSERT_LT(first + kWanted, half);
  double firstCrossing = -1, lastCrossing = -1;
  int crossings = 0;
  for (uint32_t i = first + 2205; i + 1 < first + kWanted; ++i) {
    if (captured[i] < 0 && captured[i + 1] >= 0) {
      const double at = i + double(-captured[i]) / (captured[i + 1] - captured[i]);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  ASSERT_GT(crossings, 10);
  const double frequency = (crossings - 1) * 44100.0 / (lastCrossing - firstCrossing);
  EXPECT_NEAR(frequency, 440.0, 4.4);
  // The right half holds the right channel of the same take.
  EXPECT_NE(captured[half + first + 1000], 0);
  EXPECT_TRUE(h_.boxes.empty());
  TreeKey(Qt::Key_F7);
  EXPECT_FALSE(h_.Doc()->PreviewOn());
  EXPECT_EQ(CurrentPlayMode, mode_);
}

TEST_F(PlayDialogsTest, TheSpectrumTabShowsThePeakOfA4AtItsBin) {
  h_.Doc()->MarkModified(true);  // a modified patch stays modified
  QTabBar* lower = h_.Frame()->m_wndLowerTabs.TabBar();
  ASSERT_EQ(lower->tabText(1), QString::fromUtf8("周波数分布"));
  QTest::mouseClick(lower, Qt::LeftButton, {}, lower->tabRect(1).center());
  ASSERT_TRUE(h_.View()->ShowsSpectrum());
  int left = -1, right = -1, size = 0;
  ASSERT_TRUE(PlayFromTree([&](CPlayKeyboardDialog& d) {
    QWidget* keys = d.m_keyboard.GetWidget();
    Mouse(keys, QEvent::MouseButtonPress, KeyPoint(d.m_keyboard, kA4));
    const int expected = int(std::lround(440.0 * 4096 / 44100));
    EXPECT_TRUE(KestrimHarness::PumpUntil(
        [&] {
          if (!SpectrumMode.HasPeaks() || SpectrumMode.Peak(2 * expected) == 0) return false;
          left = LargestBin(0);
          right = LargestBin(1);
          return std::abs(left - expected) <= 1 && std::abs(right - expected) <= 1;
        },
        10000));
    size = SpectrumMode.Size();
    Mouse(keys, QEvent::MouseButtonRelease, KeyPoint(d.m_keyboard, kA4));
  }));
  EXPECT_EQ(size, 4096);
  EXPECT_NEAR(left, 440.0 * 4096 / 44100, 1.0);
  EXPECT_NEAR(right, 440.0 * 4096 / 44100, 1.0);
  EXPECT_FALSE(SpectrumMode.HasPeaks()) << "the dialog's close freed the analyser";
  ExpectLeftAsBefore(true);
  EXPECT_TRUE(h_.boxes.empty());
  QTest::mouseClick(lower, Qt::LeftButton, {}, lower->tabRect(0).center());
  EXPECT_FALSE(h_.View()->ShowsSpectrum());
  EXPECT_EQ(CurrentPlayMode, mode_);
}

TEST_F(PlayDialogsTest, ADeviceThatFailsToOpenGivesOneBoxAndLeavesNoFile) {
  HeldNullDevice held;
  // Through the device's own mode, the capture (F7) and the analyser (F9): each fails the same.
  for (Qt::Key setup : {Qt::Key_unknown, Qt::Key_F7, Qt::Key_F9}) {
    SCOPED_TRACE(int(setup));
    h_.boxes.clear();
    if (setup != Qt::Key_unknown) TreeKey(setup);
    EXPECT_FALSE(PlayFromTree([](CPlayKeyboardDialog&) {}));
    ASSERT_EQ(h_.boxes.size(), 1u);
    EXPECT_EQ(h_.boxes[0].text, "オーディオデバイスの初期化に失敗しました。発音は使用できません。\n");
    EXPECT_EQ(h_.boxes[0].owner, h_.FrameHandle());
    ExpectLeftAsBefore(false);
    EXPECT_FALSE(SpectrumMode.HasPeaks());
    if (setup != Qt::Key_unknown) TreeKey(setup);
    EXPECT_EQ(CurrentPlayMode, mode_);
  }
}

// A runtime folder that others may write into is refused: the temporary patch cannot be
// made, one box says so and no dialog opens.
TEST_F(PlayDialogsTest, ATemporaryPatchThatCannotBeMadeGivesOneBoxAndNoDialog) {
  const char* old = getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  const std::string shared = h_.folder().MakeFolder("shared");
  ASSERT_EQ(mkdir((shared + "/velmo").c_str(), 0777), 0);
  chmod((shared + "/velmo").c_str(), 0777);
  setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  const bool ran = PlayFromTree([](CPlayKeyboardDialog&) {});
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(ran);
  ASSERT_EQ(h_.boxes.size(), 1u);
  EXPECT_EQ(h_.boxes[0].text.rfind("テンポラリファイルの作成に失敗しました。発音は使用できません。\n", 0),
            0u);
  ExpectLeftAsBefore(false);
}

TEST_F(PlayDialogsTest, CtrlAtOpeningOversamplesThisDialogOnlyAndThePlaceIsKept) {
  std::string caption;
  int shift = 0;
  QTest::keyPress(TreeWidget(), Qt::Key_Control, Qt::ControlModifier);
  ASSERT_TRUE(PlayFromTree(
      [&](CPlayKeyboardDialog& d) {
        caption = d.GetWindowText();
        shift = Engine.Params.OverSampleShift;
        CRect r;
        d.GetWindowRect(&r);
        d.MoveWindow(CRect(140, 90, 140 + r.Width(), 90 + r.Height()));
      },
      Qt::ControlModifier));
  QTest::keyRelease(TreeWidget(), Qt::Key_Control);
  EXPECT_EQ(caption, "発音 - オーバーサンプリング");
  EXPECT_GT(shift, 0);
  EXPECT_FALSE(h_.Doc()->oversampling) << "the document's switch is its own";
  EXPECT_FALSE(h_.Doc()->fineInterpolation);

  // Opened again without Ctrl: plain caption, at the place where it was closed.
  CRect again;
  ASSERT_TRUE(PlayFromTree([&](CPlayKeyboardDialog& d) {
    caption = d.GetWindowText();
    d.GetWindowRect(&again);
  }));
  EXPECT_EQ(caption, "発音");
  EXPECT_EQ(again.left, 140);
  EXPECT_EQ(again.top, 90);
  ExpectLeftAsBefore(false);
}

TEST_F(PlayDialogsTest, F7WithAKeyHeldMakesTheNextNoteADrumAndF6TheCurrentSampleOnly) {
  bool toneFirst = false, drumNext = false, kindShown = false;
  int forced = -2, forcedOff = -2;
  ASSERT_TRUE(PlayFromTree([&](CPlayKeyboardDialog& d) {
    QWidget* keys = d.m_keyboard.GetWidget();
    Mouse(keys, QEvent::MouseButtonPress, KeyPoint(d.m_keyboard, kA4));
    toneFirst = KestrimHarness::PumpUntil([] { return VoiceSounds(0, kA4); }, 10000);
    // Keys reach the dialog as the user types them: into its window, which is the active one.
    d.ShowWindow(SW_SHOW);
    d.SetForegroundWindow();
    EXPECT_TRUE(KestrimHarness::PumpUntil([&] { return QApplication::activeWindow() == d.GetWidget(); }));
    QTest::keyClick(keys, Qt::Key_F7);
    kindShown = Combo(&d, kestrim::IDC_PLAY_KIND)->currentText() == QString::fromUtf8("ドラム音");
    EXPECT_TRUE(DrumChannelMask & 1);
    // Dragging on to the next key plays the next note: on the drum channel, drum note 0.
    Mouse(keys, QEvent::MouseMove, KeyPoint(d.m_keyboard, kA4 + 2));
    drumNext = KestrimHarness::PumpUntil([] { return VoiceSounds(0, 0); }, 10000);
    Mouse(keys, QEvent::MouseButtonRelease, KeyPoint(d.m_keyboard, kA4 + 2));
    QTest::keyClick(keys, Qt::Key_F7);
    EXPECT_FALSE(DrumChannelMask & 1);
    QTest::keyClick(keys, Qt::Key_F6);
    forced = ForcedSampleIndex;
    EXPECT_TRUE(Checked(&d, kestrim::IDC_ONLY_CURRENT_DATA));
    QTest::keyClick(keys, Qt::Key_F6);
    forcedOff = ForcedSampleIndex;
  }));
  EXPECT_TRUE(toneFirst);
  EXPECT_TRUE(kindShown);
  EXPECT_TRUE(drumNext);
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(forcedOff, -1);
  ExpectLeftAsBefore(false);
}

TEST_F(PlayDialogsTest, ThePreviewsOctaveRangeFollowsTheRootOfTheCurrentSample) {
  const struct {
    uint32_t root;
    int item, lowest;
  } cases[] = {{261626, 2, 48},   // middle C: C3-C4-C5, no transpose
               {0, 0, 24},        // no note at all: the lowest range
               {46249, 0, 24},    // F#1 (note 30)
               {2637020, 4, 72},  // E7 (note 100)
               {440000, 2, 48}};
  CKestrimDoc* doc = h_.Doc();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    S::rootFrequency.Set(doc->Image().SampleHeader(0), c.root);
    int item = -1, lowest = -1, transpose = -1, forced = -2, unchecked = -2;
    bool checked = false;
    SetModalDialogHook([&](CDialog& d) {
      auto& p = dynamic_cast<CPreviewPlayDialog&>(d);
      item = Combo(&d, kestrim::IDC_PREVIEW_OCTAVE)->currentIndex();
      lowest = p.m_keyboard.LowestNote();
      transpose = p.m_keyboard.transpose;
      checked = Checked(&d, kestrim::IDC_ONLY_CURRENT_DATA);
      forced = ForcedSampleIndex;
      Click(&d, kestrim::IDC_ONLY_CURRENT_DATA);
      unchecked = ForcedSampleIndex;
      Choose(&d, kestrim::IDC_PREVIEW_OCTAVE, "C5-C6-C7");
      EXPECT_EQ(p.m_keyboard.LowestNote(), 72);
      return int(IDOK);
    });
    doc->RunPreviewDialog();
    ASSERT_NE(doc->CurrentImage().SampleHeader(0), nullptr);
    EXPECT_EQ(doc->CurrentSample(), 0);
    EXPECT_EQ(item, c.item);
    EXPECT_EQ(lowest, c.lowest);
    EXPECT_EQ(transpose, c.item * 12 - 24);
    EXPECT_TRUE(checked);
    EXPECT_EQ(forced, 0);
    EXPECT_EQ(unchecked, -1);
  }
  ExpectLeftAsBefore(false);
  EXPECT_TRUE(h_.boxes.empty());
}

// With no play dialog open the spectrum view shows only its axis, the grid with the decade
// labels beside the 90, 900 and 9000 Hz lines, and the 220, 440 and 880 Hz lines.
TEST_F(PlayDialogsTest, TheSpectrumsAxisAndGridAt44100KeepTheirPicture) {
  ASSERT_EQ(h_.Doc()->playbackRate, 44100);
  QTabBar* lower = h_.Frame()->m_wndLowerTabs.TabBar();
  QTest::mouseClick(lower, Qt::LeftButton, {}, lower->tabRect(1).center());
  ASSERT_TRUE(h_.View()->ShowsSpectrum());
  KestrimHarness::PumpFor(50);
  ExpectMatchesReference(h_.View()->GetWidget()->grab().toImage(), "spectrum_axes_44100",
                         "kestrim_play_dialogs_test");
  QTest::mouseClick(lower, Qt::LeftButton, {}, lower->tabRect(0).center());
}

}  // namespace

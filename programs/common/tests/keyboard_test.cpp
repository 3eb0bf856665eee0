// The piano keyboard and the sound test against the real engine: geometry, the PC keys as the
// framework's key-state table sees them, what reaches the real-time queue, and sound on the
// null wave device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/output/CWin95Mode.h"
#include "engine/output/play_mode.h"
#include "engine/play/realtime.h"
#include "engine/tests/helpers/patch_writer.h"
#include "engine/tests/helpers/scratch_files.h"
#include "programs/common/CDialogSoundTest.h"
#include "programs/common/resources/shared_dialogs.h"
#include "programs/common/tests/helpers/reference_picture.h"

namespace {

using namespace std::chrono_literals;

// Runs the event loop for about ms milliseconds. The condition is tested last, so Pump(0) still
// processes the pending events once.
void Pump(int ms = 0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (std::chrono::steady_clock::now() < end);
}

// Pumps in steps of 5 ms until the predicate holds, and gives false once the time is up. The
// predicate is tested before the clock, so one that already holds succeeds without pumping.
template <class Pred>
bool PumpUntil(Pred pred, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump(5);
  }
  return true;
}

// Delivers the event synchronously, so the target's handlers have run when this returns. A release
// carries no text.
void Key(QWidget* target, QEvent::Type type, int key, const QString& text) {
  QKeyEvent e(type, key, Qt::NoModifier, type == QEvent::KeyPress ? text : QString());
  QApplication::sendEvent(target, &e);
}

void Mouse(QWidget* target, QEvent::Type type, QPoint at) {
  // Qt reports the buttons held after the event: none on a release, the left one on a press or
  // while dragging. The button that caused the event is given separately and is none for a move.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}

QPoint Centre(const CRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// An output mode whose writes wait until the test lets them go (so the queue keeps what the
// keyboard sends), or that forwards to the wave-out mode on the null device and keeps the
// loudest value of every write.
class TestMode : public CPlayMode {
 public:
  explicit TestMode(bool forward) : CPlayMode("test", nullptr), forward_(forward) {}
  // Without forwarding, the 0 lets the real-time mode start with no device behind it.
  int Open(const PlayParams* p) override { return forward_ ? Win95Mode.Open(p) : 0; }
  void Close() override {
    if (forward_) Win95Mode.Close();
  }
  void Write(const int32_t* mix, int frames) override {
    int32_t peak = 0;
    // The shift turns frames into single values: with a ChannelShift of 1, 512 frames are 1024
    // values.
    for (int i = 0; i < frames << Engine.Params.ChannelShift; ++i) peak = std::max(peak, std::abs(mix[i]));
    {
      std::unique_lock<std::mutex> lk(lock_);
      // Recorded before the wait, so Writes() already counts a write that is still parked.
      peaks_.push_back(peak);
      // The wait gives up the lock while parked, so the test's thread can still call Writes,
      // PeakSince and Free.
      if (!forward_) released_.wait(lk, [&] { return free_; });
    }
    // Forwarded outside the lock, so a write that blocks on the device does not hold up the test's
    // queries.
    if (forward_) Win95Mode.Write(mix, frames);
  }
  void Reset() override {
    if (forward_) Win95Mode.Reset();
  }
  // Lasts for the rest of the object's life: free_ is not cleared again, so later writes pass
  // without waiting.
  void Free() {
    std::lock_guard<std::mutex> lk(lock_);
    free_ = true;
    released_.notify_all();
  }
  // The loudest value written from write number `from` on.
  int32_t PeakSince(size_t from) {
    // The lock is needed because Write appends from the render thread. A start beyond the last
    // write gives 0.
    std::lock_guard<std::mutex> lk(lock_);
    int32_t peak = 0;
    for (size_t i = from; i < peaks_.size(); ++i) peak = std::max(peak, peaks_[i]);
    return peak;
  }
  size_t Writes() {
    std::lock_guard<std::mutex> lk(lock_);
    return peaks_.size();
  }

 private:
  bool forward_;
  std::mutex lock_;
  std::condition_variable released_;
  bool free_ = false;
  std::vector<int32_t> peaks_;
};

// Copies the pending events in play order and leaves them in the queue. Each block is a ring, so
// the index wraps: with readIndex at the last slot, the second event is in slot 0. The queue's
// lock is held for the whole walk because the render thread may be taking events.
std::vector<PlayEvent> Queued() {
  std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
  std::vector<PlayEvent> events;
  for (const RealtimeBlock* b = &RealtimeEvents.first; b; b = b->next)
    for (int i = 0; i < b->count; ++i) events.push_back(b->events[(b->readIndex + i) % kRealtimeBlockEvents]);
  return events;
}

// Gives each test an engine whose configuration is rebuilt around a single generated patch, used
// both as a tone and as a drum. The engine, the key tables and the real-time queue are global, so
// SetUp and TearDown reset them to keep the tests independent of their order.
class Keyboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static storage keeps the strings alive after this function returns, as a Qt application goes
    // on using argv.
    static char name[] = "keyboard_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  void SetUp() override {
    // The engine outlives the single test, so it is initialised only while it has no mix block.
    if (!Engine.Params.MixBlock) {
      ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
    }
    Engine.FreeConfiguration();
    ClearSearchDirectories();
    AddSearchDirectories(folder_.path().c_str());
    TestPatchSample s;
    std::vector<int16_t> tone(8000);
    // A square wave that changes sign every 50 samples: samples 0 to 49 are -12000, 50 to 99 are
    // 12000, and so on. It is loud throughout, so a sounding note shows up clearly as a peak.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i / 50) % 2 ? 12000 : -12000);
    s.Values16(tone);
    TestPatch patch;
    patch.samples = {s};
    ASSERT_TRUE(patch.Write(folder_ / "tone.pat"));
    // Tone 0 of bank 0 and note 38 of drum set 0 share the one patch.
    Name(Engine.State.ToneBanks.bank0[0]);
    Name(Engine.State.DrumSets.bank0[38]);
    // Kept for TearDown, because the tests point CurrentPlayMode at objects on their own stack.
    saved_ = CurrentPlayMode;
    // The current and the previous key states are cleared together; a key left down in just one of
    // them would look like an edge at the next poll.
    ClearKeyboardState();
    std::fill(std::begin(PcKeyPreviousStates), std::end(PcKeyPreviousStates), BYTE(0));
  }
  void TearDown() override {
    SetModalDialogHook(nullptr);
    // Rendering is stopped before the play mode is put back, the queue emptied and the
    // configuration freed, since it uses all three. This also runs after a fatal assertion has
    // ended the test early.
    StopRealtime();
    CurrentPlayMode = saved_;
    ClearRealtimeQueue();
    Engine.FreeConfiguration();
    ClearSearchDirectories();
  }
  static void Name(BankEntry& e) {
    // Nine bytes: the eight characters of tone.pat and the terminating zero.
    e.patchName = static_cast<char*>(MemAlloc(9));
    std::strcpy(e.patchName, "tone.pat");
    e.note = e.amp = e.pan = e.loopMode = e.envelopeMode = e.tailMode = -1;
  }

  ScratchFolder folder_;
  CPlayMode* saved_ = nullptr;
};

TEST_F(Keyboard, KeyAtAPointAndPointOfAKeyAgreeForEveryKeyAtEachWidth) {
  struct Case {
    int whiteKeys, lowest;
  } cases[] = {{15, 48}, {16, 47}, {22, 42}, {57, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whiteKeys);
    CWnd host;
    // With 15 white keys the width is 260, which is 17 pixels a key and 5 left over, so the key
    // edges have to be rounded. The two conversions must round alike.
    const int W = c.whiteKeys * 17 + 5, H = 73;  // widths that do not divide evenly
    ASSERT_TRUE(host.CreateEx(0, nullptr, nullptr, WS_POPUP, CRect(0, 0, W, H), nullptr, 0));
    CPianoKeyboard k;
    k.whiteKeys = c.whiteKeys;
    ASSERT_TRUE(k.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, W, H), &host, 0));
    EXPECT_EQ(k.LowestNote(), c.lowest);
    // Transposing moves the notes but not the keys: the loop below still expects key indices from
    // 0 up, because NoteFromPoint gives an index and not a note number.
    k.transpose = -24;
    EXPECT_EQ(k.LowestNote(), c.lowest - 24);
    for (int key = 0; key < k.KeyCount(); ++key) {
      CRect r;
      ASSERT_TRUE(k.GetKeyRect(key, &r)) << key;
      // A black key is recognised by its rectangle ending above the keyboard's lower edge.
      const bool black = r.bottom < H;
      // A white key is hit below the black ones.
      const CPoint p =
          black ? CPoint((r.left + r.right) / 2, r.bottom / 2) : CPoint((r.left + r.right) / 2, H - 3);
      EXPECT_EQ(k.NoteFromPoint(p), key) << "key " << key;
    }
    CRect r;
    EXPECT_FALSE(k.GetKeyRect(-1, &r));
    EXPECT_FALSE(k.GetKeyRect(k.KeyCount(), &r));
    // Column W is the first one to the right of the keyboard, just as row -1 is the first one
    // above it.
    EXPECT_EQ(k.NoteFromPoint(CPoint(W, 5)), -1);
    EXPECT_EQ(k.NoteFromPoint(CPoint(5, -1)), -1);
    k.DestroyWindow();
    host.DestroyWindow();
  }
}

// Runs the sound test with the hook driving it; the mode the engine writes to is given.
template <class Body>
void RunSoundTest(TestMode& mode, Body body) {
  // Set before DoModal, because opening the dialog starts the real-time mode on the current play
  // mode.
  CurrentPlayMode = &mode;
  CDialogSoundTest dialog;
  SetModalDialogHook([&](CDialog&) {
    body(dialog);
    // Releases a render thread parked in Write before the dialog closes and ends the real-time
    // mode. A fatal assertion in the body returns from the body only, so this line is still
    // reached.
    mode.Free();
    return int(IDOK);
  });
  dialog.DoModal();
  SetModalDialogHook(nullptr);
  EXPECT_FALSE(IsRealtimeRendering()) << "closing stops the real-time mode";
}

TEST_F(Keyboard, PcKeysAndTheMouseQueueTheirEdgesAndFocusLossReleasesEverything) {
  // Parked, so that the events stay in the queue for Queued() to read at the end.
  TestMode parked(false);
  RunSoundTest(parked, [&](CDialogSoundTest& d) {
    ASSERT_EQ(d.m_realtimeStarted, 1);
    ASSERT_TRUE(PumpUntil([] { return !IsRealtimeLoading(); }));
    CPianoKeyboard& k = d.m_keyboard;
    QWidget* w = k.GetWidget();
    // Program 200 typed into "Tone" is program 127.
    auto* tone = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_TONE)->GetWidget());
    tone->setFocus();
    tone->lineEdit()->selectAll();
    for (const char* ch : {"2", "0", "0"}) {
      // The character code of a digit is also its Qt key code, so ch[0] serves as the key.
      Key(tone->lineEdit(), QEvent::KeyPress, ch[0], ch);
      Key(tone->lineEdit(), QEvent::KeyRelease, ch[0], ch);
    }
    EXPECT_EQ(k.program, 127);
    // The limit applies to the program used, not to the text, which stays as typed.
    EXPECT_EQ(tone->currentText(), "200");
    // 'q' typed into the field plays note 57 at the next poll; the field does not get it.
    Key(tone->lineEdit(), QEvent::KeyPress, Qt::Key_Q, "q");
    EXPECT_EQ(tone->currentText(), "200q") << "a table key still reaches the field once";
    // Pressed and released between two polls, so this key adds no note to the expected list.
    Key(tone->lineEdit(), QEvent::KeyPress, Qt::Key_3, "3");
    Key(tone->lineEdit(), QEvent::KeyRelease, Qt::Key_3, "3");
    EXPECT_EQ(tone->currentText(), "200q3");
    // Drops whatever was queued so far. The q is still held, so its press is the first edge the
    // next poll finds.
    ClearRealtimeQueue();
    k.PollPcKeyboard();
    // 'K' and '1' both play note 56: each starts and stops it on its own edge, and the first
    // release clears the mark although the other key still holds the note.
    Key(w, QEvent::KeyPress, Qt::Key_K, "k");
    k.PollPcKeyboard();
    Key(w, QEvent::KeyPress, Qt::Key_1, "1");
    k.PollPcKeyboard();
    k.PollPcKeyboard();  // held: nothing more
    Key(w, QEvent::KeyRelease, Qt::Key_K, "");
    k.PollPcKeyboard();
    // The marks are indexed by key, hence the lowest note is taken off note 56.
    EXPECT_FALSE(k.IsKeyShownPressed(56 - k.LowestNote()));
    // The mouse on the top C: index 24, note 72.
    CRect top;
    ASSERT_TRUE(k.GetKeyRect(24, &top));
    Mouse(w, QEvent::MouseButtonPress, QPoint((top.left + top.right) / 2, top.bottom - 3));
    EXPECT_EQ(k.mouseNote, 72);
    EXPECT_TRUE(k.IsKeyShownPressed(24));
    // The window loses the keyboard: every note still sounding ends.
    QEvent deactivate(QEvent::WindowDeactivate);
    // Sent by hand, to the dialog and then to the keyboard, so the test does not depend on a
    // window manager moving the focus.
    QApplication::sendEvent(d.GetWidget(), &deactivate);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(w, &out);
    k.PollPcKeyboard();
    EXPECT_EQ(k.mouseNote, -1);
    EXPECT_EQ(k.pressed.count(), 0u);

    struct Seen {
      uint8_t type, key;
    };
    // In order: q starts 57, K and 1 each start 56, K's release ends 56, and the mouse starts 72.
    // Losing the focus then ends 72 for the mouse, 56 for the 1 still held and 57 for the q still
    // held.
    const std::vector<Seen> expected = {{NoteOn, 57}, {NoteOn, 56},  {NoteOn, 56},  {NoteOff, 56},
                                        {NoteOn, 72}, {NoteOff, 72}, {NoteOff, 56}, {NoteOff, 57}};
    const std::vector<PlayEvent> events = Queued();
    std::string seen;
    for (const PlayEvent& e : events) seen += std::to_string(e.type) + ":" + std::to_string(e.data1) + " ";
    ASSERT_EQ(events.size(), expected.size()) << seen;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].type, expected[i].type) << i;
      EXPECT_EQ(events[i].data1, expected[i].key) << i;
      EXPECT_EQ(events[i].channel, 0) << i;
      EXPECT_EQ(events[i].data2, events[i].type == NoteOn ? 127 : 0) << i;
    }
    EXPECT_EQ(Engine.State.Channels[0].Program, 127);
  });
}

TEST_F(Keyboard, DrumChannelPlaysItsFixedNoteWhileTheKeyUnderTheMouseIsShown) {
  TestMode parked(false);
  RunSoundTest(parked, [&](CDialogSoundTest& d) {
    ASSERT_TRUE(PumpUntil([] { return !IsRealtimeLoading(); }));
    CPianoKeyboard& k = d.m_keyboard;
    // On channel 9 the program selects the drum note, so 38 is queued whichever key is pressed,
    // while the channel's own program stays at the drum set.
    k.channel = 9;
    k.bank = 0;
    k.program = 38;
    ClearRealtimeQueue();
    CRect r;
    ASSERT_TRUE(k.GetKeyRect(3, &r));
    Mouse(k.GetWidget(), QEvent::MouseButtonPress, Centre(r));
    EXPECT_TRUE(k.IsKeyShownPressed(3));
    // Dragging to another key ends the drum note and starts it again.
    ASSERT_TRUE(k.GetKeyRect(10, &r));
    Mouse(k.GetWidget(), QEvent::MouseMove, Centre(r));
    Mouse(k.GetWidget(), QEvent::MouseButtonRelease, Centre(r));
    const std::vector<PlayEvent> events = Queued();
    // On for the press, off and on again for the drag to key 10, off for the release.
    ASSERT_EQ(events.size(), 4u);
    for (const PlayEvent& e : events) {
      EXPECT_EQ(e.data1, 38);
      EXPECT_EQ(e.channel, 9);
    }
    EXPECT_EQ(Engine.State.Channels[9].Bank, 0);
    EXPECT_EQ(Engine.State.Channels[9].Program, 0) << "drum set 0";
  });
}

// One note for a second through the test note, on a tone channel and on a drum channel;
// the key is shown only while it sounds. With nothing rendering the second passes alike.
TEST_F(Keyboard, OneNoteSoundsForASecondThroughTheTestNote) {
  CPianoKeyboard idle;
  idle.channel = 3;
  idle.bank = 0;
  idle.program = 7;
  const auto t0 = std::chrono::steady_clock::now();
  // This keyboard has no window and nothing renders: the call still blocks for its second and sets
  // the channel's program, but queues no note.
  idle.PlayOneNote(60);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(Engine.State.Channels[3].Program, 7);
  TestMode parked(false);
  RunSoundTest(parked, [&](CDialogSoundTest& d) {
    ASSERT_TRUE(PumpUntil([] { return !IsRealtimeLoading(); }));
    // Parked in its first write, the render thread takes nothing off the queue.
    ASSERT_TRUE(PumpUntil([&] { return parked.Writes() > 0; }));
    CPianoKeyboard& k = d.m_keyboard;
    struct Case {
      int channel, bank, program, note;
      int key, channelBank, channelProgram;
    } cases[] = {{2, 0, 5, 60, 60, 0, 5}, {9, 0, 38, 62, 38, 0, 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.channel);
      k.channel = c.channel;
      k.bank = c.bank;
      k.program = c.program;
      ClearRealtimeQueue();
      k.PlayOneNote(c.note);
      const std::vector<PlayEvent> events = Queued();
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].type, PlayEventType::NoteOn);
      EXPECT_EQ(events[0].data2, 127);
      EXPECT_EQ(events[1].type, PlayEventType::NoteOff);
      for (const PlayEvent& e : events) {
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.data1, c.key);
      }
      EXPECT_EQ(Engine.State.Channels[c.channel].Bank, c.channelBank);
      EXPECT_EQ(Engine.State.Channels[c.channel].Program, c.channelProgram);
      // The mark belongs to the key of the note asked for, 62 in the drum case, and not to the
      // queued note 38. PlayOneNote has returned, so it must be gone.
      EXPECT_FALSE(k.IsKeyShownPressed(c.note - k.LowestNote()));
    }
  });
}

TEST_F(Keyboard, HeldKeySoundsOnTheWaveDeviceAndThePictureShowsIt) {
  TestMode capture(true);
  capture.Free();
  RunSoundTest(capture, [&](CDialogSoundTest& d) {
    ASSERT_TRUE(PumpUntil([] { return !IsRealtimeLoading(); }));
    CPianoKeyboard& k = d.m_keyboard;
    // Several writes have to be recorded first, or the check for silence below would pass on an
    // empty list.
    ASSERT_TRUE(PumpUntil([&] { return capture.Writes() > 2; }));
    // Marks the first write after the silent ones, so the peak awaited below can only come from
    // the key.
    const size_t before = capture.Writes();
    EXPECT_EQ(capture.PeakSince(0), 0) << "silent before a key";
    CRect r;
    ASSERT_TRUE(k.GetKeyRect(12, &r));
    // Three pixels above the lower edge lies below the black keys, so the white key itself is hit.
    Mouse(k.GetWidget(), QEvent::MouseButtonPress, QPoint((r.left + r.right) / 2, r.bottom - 3));
    ASSERT_TRUE(PumpUntil([&] { return capture.PeakSince(before) > 0; })) << "the key sounds";
    // The dialog is shown and given time to paint while the key is still down, so the picture
    // includes the pressed key. The release follows only after the comparison.
    d.ShowWindow(SW_SHOW);
    Pump(50);
    EXPECT_TRUE(MatchesReference(d.GetWidget()->grab().toImage(),
                                 "programs/common/tests/references/sound_test.png", 8,
                                 "common_keyboard_test"));
    Mouse(k.GetWidget(), QEvent::MouseButtonRelease, QPoint((r.left + r.right) / 2, r.bottom - 3));
  });
}

TEST_F(Keyboard, SoundTestCancelsWhenTheDeviceWillNotOpen) {
  // Its Open fails with -1, the one answer this test is about; the other overrides are there
  // because the class needs them.
  struct Refusing : CPlayMode {
    Refusing() : CPlayMode("refusing", nullptr) {}
    int Open(const PlayParams*) override { return -1; }
    void Close() override {}
    void Write(const int32_t*, int) override {}
  } refusing;
  CurrentPlayMode = &refusing;
  CDialogSoundTest dialog;
  // No hook drives the dialog here: DoModal has to come back by itself with a cancel when the
  // device is refused.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_realtimeStarted, 0);
  EXPECT_FALSE(IsRealtimeRendering());
}

TEST(SoundTestText, NumbersAreLimited) {
  struct Case {
    const char* text;
    // Leading digits count and the result is limited to 0 to 127: 12x gives 12, text without
    // digits gives 0, -5 gives 0, and 99999999999, too large for 32 bits, still gives 127.
    int value;
  } cases[] = {{"0", 0}, {"200", 127}, {"abc", 0}, {"", 0}, {"12x", 12}, {"99999999999", 127}, {"-5", 0}};
  for (const Case& c : cases) EXPECT_EQ(CDialogSoundTest::ValueOf(c.text), c.value) << c.text;
}

}  // namespace

// The real-time mode driven step by step: an output mode that parks the render thread in
// each Write until the test lets it go, and a clock that only moves when the test says.
#include "engine/play/realtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/mapped_file.h"
#include "engine/instruments/instrument.h"
#include "engine/output/play_mode.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/patch_writer.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {

using namespace std::chrono_literals;

std::atomic<uint32_t> fakeNow{1000};
uint32_t FakeClock() { return fakeNow.load(); }

// Parks the render thread in every Write until Step lets that write return.
class StepMode : public CPlayMode {
 public:
  StepMode() : CPlayMode("step", nullptr) {}
  int Open(const PlayParams*) override {
    std::lock_guard<std::mutex> lk(lock_);
    ++opens_;
    return 0;
  }
  void Close() override {
    std::lock_guard<std::mutex> lk(lock_);
    ++closes_;
  }
  void Write(const int32_t* mix, int frames) override {
    int32_t peak = 0;
    for (int i = 0; i < frames << Engine.Params.ChannelShift; ++i) peak = std::max(peak, std::abs(mix[i]));
    std::unique_lock<std::mutex> lk(lock_);
    peaks_.push_back(peak);
    const int mine = ++writes_;
    changed_.notify_all();
    changed_.wait(lk, [&] { return free_ || released_ >= mine; });
    if (free_) {
      lk.unlock();
      std::this_thread::sleep_for(1ms);
    }
  }
  void Step() {
    std::lock_guard<std::mutex> lk(lock_);
    ++released_;
    changed_.notify_all();
  }
  // Back to parking, counting writes from the start.
  void Rewind() {
    std::lock_guard<std::mutex> lk(lock_);
    writes_ = released_ = 0;
    free_ = false;
    peaks_.clear();
  }
  void RunFreely() {
    std::lock_guard<std::mutex> lk(lock_);
    free_ = true;
    changed_.notify_all();
  }
  // True once the render thread sits in write number n.
  bool ParkedIn(int n) {
    std::unique_lock<std::mutex> lk(lock_);
    return changed_.wait_for(lk, 10s, [&] { return writes_ >= n; }) && writes_ == n;
  }
  // The loudest mix value of write number n (from 1).
  int32_t Peak(int n) {
    std::lock_guard<std::mutex> lk(lock_);
    return n >= 1 && n <= int(peaks_.size()) ? peaks_[size_t(n - 1)] : -1;
  }
  int Closes() {
    std::lock_guard<std::mutex> lk(lock_);
    return closes_;
  }
  int Writes() {
    std::lock_guard<std::mutex> lk(lock_);
    return writes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int32_t> peaks_;
  int writes_ = 0, released_ = 0, opens_ = 0, closes_ = 0;
  bool free_ = false;
};

// Holds the loader thread inside the first box whose text names `marker`, as a modal
// message box would, until Release. Boxes may come from the loader and the render
// thread at once, so the texts are kept here under a lock.
class HoldingCapture : public MessageCapture {
 public:
  explicit HoldingCapture(const char* marker) : marker_(marker) {}
  void ShowBox(void*, const char*, const char* text) override {
    std::unique_lock<std::mutex> lk(lock_);
    seen_.push_back(text);
    if (used_ || !std::strstr(text, marker_)) return;
    used_ = holding_ = true;
    changed_.notify_all();
    changed_.wait(lk, [&] { return !holding_; });
  }
  bool Holding() {
    std::unique_lock<std::mutex> lk(lock_);
    return changed_.wait_for(lk, 10s, [&] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lk(lock_);
    holding_ = false;
    changed_.notify_all();
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lk(lock_);
    return seen_;
  }

 private:
  const char* marker_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  bool used_ = false, holding_ = false;
};

char* HeapCopy(const char* text) {
  char* p = static_cast<char*>(MemAlloc(std::strlen(text) + 1));
  std::strcpy(p, text);
  return p;
}

BankEntry& Mark(BankSet& set, int k, const char* name) {
  BankEntry& e = set.bank0[k];
  e.patchName = HeapCopy(name);
  e.note = e.amp = e.pan = e.loopMode = e.envelopeMode = e.tailMode = -1;
  e.instrument = INSTRUMENT_TO_LOAD;
  return e;
}

template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class Realtime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Engine.Params.MixBlock) {
      ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
    }
    Engine.FreeConfiguration();
    ClearSearchDirectories();
    AddSearchDirectories(folder_.path().c_str());
    TestPatchSample s;
    s.Values16(TestTone(2000, 8000));
    TestPatch patch;
    patch.samples = {s};
    ASSERT_TRUE(patch.Write(folder_ / "a.pat"));
    ASSERT_TRUE(patch.Write(folder_ / "b.pat"));
    fakeNow = 1000;
    SetClockForTesting(FakeClock);
    savedMode_ = CurrentPlayMode;
    CurrentPlayMode = &mode_;
  }
  void TearDown() override {
    mode_.RunFreely();
    StopRealtime();
    CurrentPlayMode = savedMode_;
    SetClockForTesting(nullptr);
    ClearRealtimeQueue();
    Engine.FreeConfiguration();
    ClearSearchDirectories();
  }

  static int Queued() {
    std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
    return RealtimeEvents.total;
  }
  static PlayEvent Oldest() {
    std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
    const RealtimeBlock& b = RealtimeEvents.first;
    return b.events[b.readIndex];
  }

  ScratchFolder folder_;
  StepMode mode_;
  CPlayMode* savedMode_ = nullptr;
  BankSet& tones_ = Engine.State.ToneBanks;
  BankSet& drums_ = Engine.State.DrumSets;
};

TEST_F(Realtime, BurstTakesOneMoreBlockThatIsGivenBackWhenEmptied) {
  ASSERT_EQ(StartRealtime(), 0);
  ASSERT_TRUE(mode_.ParkedIn(1));
  // After the first fragment the render clock stands at 1100: the burst is due then.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(QueueRealtimeEvent(&Engine, {1100, Expression, 0, 100, 0}), 1);
  {
    std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
    RealtimeQueue& q = RealtimeEvents;
    EXPECT_EQ(q.total, 200);
    EXPECT_EQ(q.first.count, 128);
    ASSERT_NE(q.first.next, nullptr);
    EXPECT_EQ(q.first.next->count, 72);
    EXPECT_EQ(q.first.next->next, nullptr);
    EXPECT_EQ(q.tail, q.first.next);
  }
  mode_.Step();
  ASSERT_TRUE(mode_.ParkedIn(2));
  {
    std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
    RealtimeQueue& q = RealtimeEvents;
    EXPECT_EQ(q.total, 0);
    EXPECT_EQ(q.first.count, 0);
    EXPECT_EQ(q.first.next, nullptr);
    EXPECT_EQ(q.tail, &q.first);
  }
  // The static block takes the next event again.
  QueueRealtimeEvent(&Engine, {5000, Expression, 0, 90, 0});
  std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
  EXPECT_EQ(RealtimeEvents.first.count, 1);
  EXPECT_EQ(RealtimeEvents.tail, &RealtimeEvents.first);
}

// Event A is due at the render clock; B follows 300 ms later while the real clock has
// run 800 ms ahead. The gap makes the fragment boundary read the clock again, so B is
// due one fragment later instead of three.
// A file output does not block as a device does; the stream into it still keeps to the
// clock. The engine's clock stands still here, so each fragment waits its own length.
TEST_F(Realtime, AFileOutputIsWrittenAtRealTimePace) {
  mode_.fileName = "sound_test.wav";
  mode_.RunFreely();
  ASSERT_EQ(StartRealtime(), 0);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(400ms);
  const int writes = mode_.Writes();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  StopRealtime();
  const int fragmentMs = 1000 / std::max(Engine.Params.FragmentsPerSecond, 1);
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, int(elapsed.count()) / fragmentMs + 3) << "fragments of " << fragmentMs << " ms";
  mode_.fileName = nullptr;
}

TEST_F(Realtime, LongGapReadsTheClockAgainAtTheNextFragment) {
  struct Case {
    const char* name;
    uint32_t start;
  };
  for (const Case& c : {Case{"plain", 1000}, Case{"across the clock's wrap", 0xFFFFFF00u}}) {
    SCOPED_TRACE(c.name);
    fakeNow = c.start;
    ASSERT_EQ(StartRealtime(), 0);
    ASSERT_TRUE(mode_.ParkedIn(1));
    QueueRealtimeEvent(&Engine, {c.start + 100, Expression, 0, 100, 0});
    QueueRealtimeEvent(&Engine, {c.start + 400, Expression, 0, 90, 0});
    fakeNow = c.start + 900;
    mode_.Step();
    ASSERT_TRUE(mode_.ParkedIn(2));
    EXPECT_EQ(Queued(), 1) << "A played, B not yet due";
    EXPECT_EQ(Oldest().data1, 90);
    mode_.Step();
    ASSERT_TRUE(mode_.ParkedIn(3));
    EXPECT_EQ(Queued(), 0) << "B played after the resync";
    mode_.RunFreely();
    StopRealtime();
    mode_.Rewind();
  }
}

TEST_F(Realtime, ResyncWhileRenderingIsCarriedOutByTheRenderThread) {
  ASSERT_EQ(StartRealtime(), 0);
  ASSERT_TRUE(mode_.ParkedIn(1));
  EXPECT_EQ(Engine.SampleTime, uint32_t(Engine.Params.FragmentSamples));
  QueueRealtimeEvent(&Engine, {9000, Expression, 0, 100, 0});
  ResyncRealtime();
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(Engine.SampleTime, uint32_t(Engine.Params.FragmentSamples)) << "not reset behind its back";
  mode_.Step();
  ASSERT_TRUE(mode_.ParkedIn(2));
  EXPECT_EQ(Engine.SampleTime, uint32_t(Engine.Params.FragmentSamples)) << "reset to 0, then one fragment";
}

// A change handed over while a mixing pass runs waits for the pass to end and is then made
// by the render thread; with nothing rendering it is made at once by the caller.
TEST_F(Realtime, AChangeBetweenMixingPassesWaitsForThePassToEnd) {
  ASSERT_EQ(StartRealtime(), 0);
  ASSERT_TRUE(mode_.ParkedIn(1));  // the render thread is inside a pass
  std::atomic<bool> applied{false};
  std::thread::id madeOn, producerId;
  std::thread producer([&] {
    producerId = std::this_thread::get_id();
    ApplyBetweenMixingPasses([&] {
      madeOn = std::this_thread::get_id();
      applied = true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(applied) << "made during a mixing pass";
  mode_.Step();
  producer.join();
  EXPECT_TRUE(applied);
  EXPECT_NE(madeOn, producerId);
  EXPECT_NE(madeOn, std::this_thread::get_id());
  mode_.RunFreely();
  StopRealtime();
  madeOn = {};
  ApplyBetweenMixingPasses([&] { madeOn = std::this_thread::get_id(); });
  EXPECT_EQ(madeOn, std::this_thread::get_id());
}

TEST_F(Realtime, NoteForAnInstrumentStillLoadingWaitsAndIsStampedWhenLoaded) {
  HoldingCapture messages("missing.pat");
  Mark(tones_, 0, "missing.pat");  // the loader comes here first and is held
  BankEntry& kick = Mark(drums_, 36, "a.pat");
  ASSERT_EQ(StartRealtime(), 0);
  ASSERT_TRUE(messages.Holding());
  ASSERT_TRUE(mode_.ParkedIn(1));

  std::atomic<bool> queued{false};
  std::thread producer([&] {
    QueueRealtimeEvent(&Engine, {1234, NoteOn, 9, 36, 100});
    queued = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(queued) << "the note waits for its drum";
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(EntryInstrument(kick), INSTRUMENT_TO_LOAD);

  fakeNow = 5000;
  messages.Release();
  producer.join();
  EXPECT_TRUE(IsLoadedInstrument(EntryInstrument(kick))) << ::testing::PrintToString(messages.Seen());
  ASSERT_EQ(Queued(), 1);
  EXPECT_EQ(Oldest().time, 5000u) << "stamped when it could sound";
  EXPECT_EQ(Oldest().type, NoteOn);
  EXPECT_EQ(RealtimeEvents.resync, 1);

  // The render clock (1100) is far behind the stamp: the next fragment resyncs and the
  // note sounds in the one after it.
  mode_.Step();
  ASSERT_TRUE(mode_.ParkedIn(2));
  mode_.Step();
  ASSERT_TRUE(mode_.ParkedIn(3));
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(mode_.Peak(2), 0);
  EXPECT_GT(mode_.Peak(3), 0) << "the drum sounds";
}

TEST_F(Realtime, StopDuringLoadingAbortsTheLoaderAndReleasesEverything) {
  HoldingCapture messages("missing.pat");
  BankEntry& first = Mark(tones_, 0, "a.pat");
  Mark(tones_, 1, "missing.pat");
  BankEntry& never = Mark(tones_, 2, "missing2.pat");
  BankEntry& drum = Mark(drums_, 36, "b.pat");
  mode_.RunFreely();
  ASSERT_EQ(StartRealtime(), 0);
  ASSERT_TRUE(messages.Holding());
  EXPECT_TRUE(IsLoadedInstrument(EntryInstrument(first)));
  EXPECT_TRUE(IsRealtimeLoading());

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    StopRealtime();
    stopped = true;
  });
  ASSERT_TRUE(Eventually([] { return InstrumentLoadAbort.load() == 1; }));
  EXPECT_FALSE(stopped) << "the loader is still inside its entry";
  messages.Release();
  stopper.join();

  EXPECT_EQ(InstrumentLoadAbort.load(), 0);
  EXPECT_FALSE(IsRealtimeLoading());
  EXPECT_FALSE(IsRealtimeRendering());
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
  EXPECT_EQ(mode_.Closes(), 1);
  for (BankEntry* e : {&first, &tones_.bank0[1], &never, &drum}) EXPECT_EQ(e->instrument, nullptr);
  for (const std::string& text : messages.Seen())
    EXPECT_EQ(text.find("missing2"), std::string::npos) << "the loader went on after the stop: " << text;
}

TEST_F(Realtime, StartFailsWhileAnEngineThreadRunsOrTheModeWillNotOpen) {
  struct Refusing : CPlayMode {
    Refusing() : CPlayMode("no", nullptr) {}
    int Open(const PlayParams*) override { return -7; }
    void Close() override {}
    void Write(const int32_t*, int) override {}
  } refusing;
  CurrentPlayMode = &refusing;
  EXPECT_EQ(StartRealtime(), -7);
  EXPECT_FALSE(IsRealtimeRendering());
  EXPECT_FALSE(IsRealtimeLoading());
  CurrentPlayMode = &mode_;
  mode_.RunFreely();
  ASSERT_EQ(StartRealtime(), 0);
  EXPECT_EQ(StartRealtime(), -1) << "a second render thread";
  StopRealtime();
  // Queued while nothing renders: kept until the next start empties the queue.
  QueueRealtimeEvent(&Engine, {0, Expression, 0, 100, 0});
  EXPECT_EQ(Queued(), 1);
  EXPECT_EQ(Oldest().time, fakeNow.load()) << "time 0 means now";
  EXPECT_EQ(QueueRealtimeEvent(&Engine, {0, EndOfSong, 0, 0, 0}), 0);
  EXPECT_EQ(Queued(), 1);
}

}  // namespace

// What the control's methods do to the player: the settings they take only while idle and
// only from their lists, the volume's limits, Play's rules, and a Play that replaces the
// list through the path that refreshes the play-list bar.
#include <gtest/gtest.h>

#include "engine/core/synth_engine.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/CVelmoXCtrl.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;

namespace {

class ControlMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "Random", "0");
    cls = CVelmoXCtrl::ClassObject();
  }
  int32_t Call(const std::string& name, std::vector<AutomationValue> args = {}) {
    for (const AutomationMethod& m : cls.methods)
      if (m.name == name) return m.handler(args);
    ADD_FAILURE() << "no method " << name;
    return -1;
  }
  CorvaneHarness harness;
  AutomationClass cls;
};

TEST_F(ControlMethods, TheMethodsInTheirOrder) {
  std::vector<std::string> names;
  for (const AutomationMethod& m : cls.methods) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Rewind",          "Play",          "Pause",     "Stop",          "Forward",
                       "SetReverb",       "SetChorus",     "SetVolume", "SetPlayRate",   "SetStereo",
                       "Set16Bit",        "SetVoices",     "GetLength", "GetPosition",   "GetOutputLevel",
                       "GetChannelLevel", "GetVoiceCount", "IsPlaying", "IsDrumChannel", "About"}));
}

TEST_F(ControlMethods, SettingsChangeOnlyWhileIdleAndOnlyToTheirValues) {
  const std::string song = harness.WriteSong("a.mid", 20);
  ASSERT_TRUE(harness.Start({song, harness.WriteSong("b.mid", 1), harness.WriteSong("c.mid", 1)}));
  const int rate = Engine.Params.PlayRate, voices = Engine.State.Voices;
  Call("SetPlayRate", {int32_t(32000)});
  Call("SetVoices", {int32_t(100)});
  EXPECT_EQ(Engine.Params.PlayRate, rate);
  EXPECT_EQ(Engine.State.Voices, voices);
  const struct { int32_t given, volume; } volumes[] = {{600, 500}, {-3, 0}, {250, 250}};
  for (const auto& v : volumes) {
    Call("SetVolume", {v.given});
    EXPECT_EQ(Engine.State.Amplification, v.volume) << v.given;
  }
  Call("SetPlayRate", {int32_t(22050)});
  Call("SetVoices", {int32_t(128)});
  Call("Set16Bit", {int32_t(0)});
  EXPECT_EQ(Engine.Params.PlayRate, 22050);
  EXPECT_EQ(Engine.State.Voices, 128);
  EXPECT_EQ(Engine.Params.Encoding & 6, 0);
  Call("Set16Bit", {int32_t(7)});
  EXPECT_EQ(Engine.Params.Encoding & 6, 2);

  // Play with a name: a list of one, and the bar forgets the three rows it had.
  EXPECT_EQ(harness.Frame()->m_wndPlayListBar.ItemCount(), 3);
  Call("Play", {song});
  EXPECT_EQ(Call("IsPlaying"), 1);
  EXPECT_EQ(Engine.PlayList.list.count, 1);
  EXPECT_EQ(harness.Frame()->m_wndPlayListBar.ItemCount(), 1);
  EXPECT_EQ(Call("GetLength"), Engine.SongSeconds);

  // While playing: the rate stays, a second Play changes nothing.
  Call("SetPlayRate", {int32_t(44100)});
  EXPECT_EQ(Engine.Params.PlayRate, 22050);
  Call("Play", {harness.WriteSong("d.mid", 1)});
  EXPECT_STREQ(Engine.PlayList.list.items[0], song.c_str());
  EXPECT_GE(Call("GetVoiceCount"), 0);
  Call("Stop");
  EXPECT_EQ(Call("IsPlaying"), 0);
  EXPECT_EQ(Call("GetOutputLevel", {int32_t(1)}), 0) << "no level while idle";
}

TEST_F(ControlMethods, PlayWithoutANameNeedsAList) {
  ASSERT_TRUE(harness.Start());
  Call("Play", {std::string()});
  EXPECT_EQ(Call("IsPlaying"), 0);
  // A pause asked for while idle holds the playback the control starts.
  const std::string song = harness.WriteSong("a.mid", 20);
  Call("Pause");
  Call("Play", {song});
  EXPECT_EQ(Call("IsPlaying"), 1);
  EXPECT_EQ(PauseFlag, 1);
  Call("Stop");
}

// A call from the bus never waits on a person: a song that cannot be read is the call's
// error, with no box, and About shows its box and returns at once.
TEST_F(ControlMethods, CallsNeverWaitOnAPerson) {
  ASSERT_TRUE(harness.Start());
  const std::string missing = harness.folder() / "missing.mid";
  for (const std::string& name : {missing, harness.folder() / (std::string(5000, 'x') + ".mid")}) {
    SCOPED_TRACE(name.substr(0, 40));
    bool refused = false;
    try {
      Call("Play", {name});
      ADD_FAILURE() << "answered without an error";
    } catch (const AutomationError& e) {
      refused = true;
      EXPECT_EQ(e.name, "Corvane.Error.CannotRead");
      // The engine's own message; for the long name it is cut at the message limit.
      EXPECT_EQ(e.message.rfind(name.substr(0, 200), 0), 0u) << e.message;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(Call("IsPlaying"), 0);
  }
  EXPECT_TRUE(harness.boxes.empty());

  Call("About");
  CDialog* about = theApp.AboutBox();
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->IsWindowVisible());
  EXPECT_FALSE(IsModalLoopRunning());
  Call("About");
  EXPECT_EQ(theApp.AboutBox(), about) << "one box at a time";
  Click(about, IDOK);
  EXPECT_FALSE(about->GetSafeHwnd()) << "OK closes it";
}

}  // namespace

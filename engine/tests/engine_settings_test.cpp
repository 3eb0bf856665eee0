// The engine's ini keys: the first start writes every key in order, values are read
// back, kept in range, and nothing is stored while a file output mode is current.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/corpus/wave_analysis.h"
#include "engine/instruments/instrument.h"
#include "engine/instruments/patch_format.h"
#include "engine/midi/midi_file_info.h"
#include "engine/output/play_mode.h"
#include "engine/tests/helpers/capture_mode.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/patch_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kLegacy = velmo::Build::kLegacy;
constexpr int kDefaultRate = kLegacy ? 44100 : 48000;

// Drops a trailing carriage return, so the comparison holds for either line ending. A file that
// cannot be opened gives an empty list.
std::vector<std::string> IniLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Stands in for a mode that writes to a file. It is never played through; the tests only need it
// to be current while settings are saved.
class FileOutputMode : public CPlayMode {
 public:
  FileOutputMode() : CPlayMode("test file", "out.wav") {}
  int Open(const PlayParams*) override { return 0; }
  void Close() override {}
  void Write(const int32_t*, int) override {}
};

class EngineSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("velmo_settings_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ini_ = dir_ / "test.ini";
    // Engine is global and outlives the test, so what LoadSettings changes here is copied first
    // and put back in TearDown.
    savedParams_ = Engine.Params;
    savedVoices_ = Engine.State.Voices;
    savedCtrlPsec_ = Engine.CtrlPsec;
    std::snprintf(Engine.IniPath, sizeof Engine.IniPath, "%s", ini_.c_str());
    Engine.InstrumentFolder[0] = 0;
  }
  void TearDown() override {
    Engine.FreeConfiguration();
    // The mix buffers have to go before the saved parameters are copied back. The copy overwrites
    // the block pointers, and the block allocated during the test could then no longer be freed.
    Engine.Params.FreeMixBuffers();
    Engine.Params = savedParams_;
    Engine.State.Voices = savedVoices_;
    Engine.CtrlPsec = savedCtrlPsec_;
    Engine.IniPath[0] = 0;
    // Modes in these tests live on the stack, so the global pointer must not outlast the test that
    // set it.
    CurrentPlayMode = nullptr;
    fs::remove_all(dir_);
  }
  void WriteIni(const std::string& text) { std::ofstream(ini_) << text; }
  std::string Section() const { return std::string("[") + velmo::Build::kName + "]"; }

  fs::path dir_, ini_;
  MessageCapture messages;

 private:
  PlayParams savedParams_;
  int savedVoices_ = 0, savedCtrlPsec_ = 0;
};

TEST_F(EngineSettings, FirstStartWritesEveryKeyInOrder) {
  EXPECT_EQ(Engine.LoadSettings(), 0);   // no configuration file anywhere here
  ASSERT_FALSE(messages.texts.empty());  // after the open error of the missing file
  EXPECT_EQ(messages.texts.back(),
            std::string(velmo::Build::kName) + " コンフィグレーションファイルの読み込みに失敗しました");
  // The whole list is compared, so an extra key, a missing key or a changed order fails as well as
  // a wrong value.
  const std::vector<std::string> expected = {
      Section(),
      kLegacy ? "CfgFileName=Quillon.cfg" : "CfgFileName=Sonvel.cfg",
      kLegacy ? "PlayRate=44100" : "PlayRate=48000",
      kLegacy ? "OverSample=0" : "OverSample=1",
      "FragmentNumber=4",
      "Stereo=1",
      "16bit=1",
      kLegacy ? "Voices=128" : "Voices=256",
      "Amplification=100",
      "CtrlPsec=1000",
      "FastDecay=1",
      "PromptPanning=1",
      "FreeInst=1",
      "AntiAliasing=1",
      "PreResample=1",
      kLegacy ? "QualitySample=0" : "QualitySample=1",
  };
  EXPECT_EQ(IniLines(ini_), expected);
}

TEST_F(EngineSettings, ValuesAreReadBackAndKeptInRange) {
  struct Case {
    const char* keys;
    // Rows that leave out the last number expect the default amplification of 100.
    int voices, ctrlPsec, fragments, playRate, encoding, amplification = 100;
  };
  // Encoding is twice the width plus one for stereo: 16bit=2 with Stereo=0 gives 4, the default
  // 16-bit stereo gives 3, 16-bit mono 2, and 16bit=0 in stereo 1. Voices is kept from 1 to
  // kVoiceTable, which is also what a row without the key expects. 4294967295 has the bits of -1
  // in a 32-bit int and ends at 0, not at the upper limit.
  const Case cases[] = {
      {"Voices=100\n16bit=2\nStereo=0\n", 100, 1000, 4, kDefaultRate, 4},
      // Amplification stays within 0-500; a width outside 0-2 takes 16-bit.
      {"Amplification=65536\n", kVoiceTable, 1000, 4, kDefaultRate, 3, 500},
      {"Amplification=4294967295\n", kVoiceTable, 1000, 4, kDefaultRate, 3, 0},
      {"Amplification=250\n16bit=3\n", kVoiceTable, 1000, 4, kDefaultRate, 3, 250},
      {"16bit=7\nStereo=0\n", kVoiceTable, 1000, 4, kDefaultRate, 2},
      {"16bit=0\n", kVoiceTable, 1000, 4, kDefaultRate, 1},
      {"Voices=0\n", 1, 1000, 4, kDefaultRate, 3},
      {"Voices=-7\n", 1, 1000, 4, kDefaultRate, 3},
      {"Voices=100000\n", kVoiceTable, 1000, 4, kDefaultRate, 3},
      // Values that would divide by zero further on take their defaults.
      {"PlayRate=0\nCtrlPsec=0\nFragmentNumber=0\n", kVoiceTable, 1000, 4, kDefaultRate, 3},
      {"PlayRate=22050\nCtrlPsec=500\nFragmentNumber=8\n", kVoiceTable, 500, 8, 22050, 3},
  };
  for (const Case& c : cases) {
    // The file is written anew for each row, so a key from the row before cannot carry over. It
    // names a configuration that does not exist; the values must be taken from the ini file all
    // the same.
    WriteIni(Section() + "\nCfgFileName=none.cfg\n" + c.keys);
    Engine.LoadSettings();
    EXPECT_EQ(Engine.State.Voices, c.voices) << c.keys;
    EXPECT_EQ(Engine.CtrlPsec, c.ctrlPsec) << c.keys;
    EXPECT_EQ(Engine.Params.FragmentNumber, c.fragments) << c.keys;
    EXPECT_EQ(Engine.Params.PlayRate, c.playRate) << c.keys;
    EXPECT_EQ(Engine.Params.Encoding, c.encoding) << c.keys;
    EXPECT_EQ(Engine.State.Amplification, c.amplification) << c.keys;
  }
  const std::vector<std::string> shown = messages.Texts();
  // The list also holds other messages, such as those about the absent configuration, so only the
  // ones naming the key are counted. They come from the rows with 16bit=3 and 16bit=7.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const std::string& t) { return t.find(": 16bit=") != std::string::npos; }),
            2)
      << "one message for each width outside 0-2";
  // 24-bit output is written back as 2.
  WriteIni(Section() + "\nCfgFileName=none.cfg\n16bit=2\n");
  Engine.LoadSettings();
  EXPECT_EQ(Engine.SaveSettings(), 1);
  std::vector<std::string> lines = IniLines(ini_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "16bit=2"), lines.end());
}

// A save that cannot be written says so, with the file and the cause.
TEST_F(EngineSettings, FailedSaveIsTold) {
  WriteIni(Section() + "\nCfgFileName=none.cfg\n");
  Engine.LoadSettings();
  fs::remove(ini_);
  // A folder of that name makes opening the file fail whatever rights the test runs with, which a
  // read-only file would not do for a privileged user.
  fs::create_directory(ini_);  // a folder where the file should be
  // Loading has already reported the absent configuration; without this the count below would
  // include it.
  messages.texts.clear();
  // The result is 1 although nothing could be written. It tells that saving was not refused, and
  // the failure shows only in the message.
  EXPECT_EQ(Engine.SaveSettings(), 1);
  Engine.SaveMovementSettings();
  const std::vector<std::string> shown = messages.Texts();
  // One message for each of the two saves.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], ini_.string() + " 設定の保存に失敗しました : 5");
}

TEST_F(EngineSettings, NothingIsSavedWhileAFileOutputModeIsCurrent) {
  FileOutputMode wave;
  CurrentPlayMode = &wave;
  // Zero means that the save was refused, unlike the failed write above, which returns 1.
  EXPECT_EQ(Engine.SaveSettings(), 0);
  EXPECT_FALSE(fs::exists(ini_));
  Engine.LoadSettings();  // not even the first start's write
  EXPECT_FALSE(fs::exists(ini_));
  CurrentPlayMode = nullptr;
  EXPECT_EQ(Engine.SaveSettings(), 1);
  EXPECT_TRUE(fs::exists(ini_));
}

TEST_F(EngineSettings, DrumPowerIsWrittenOnlyWithTheAdvancedMenu) {
  WriteIni("[Movement]\nDrumPower=1\nReverb=0\n");
  Engine.LoadMovementSettings();
  EXPECT_EQ(Engine.Params.DrumPower, 1);
  EXPECT_EQ(Engine.Params.Reverb, 0);
  // Chorus is not in the file, so this is its default, which differs between the builds.
  EXPECT_EQ(Engine.Params.Chorus, kLegacy ? 0 : 1);
  Engine.Params.DrumPower = 0;
  Engine.SaveMovementSettings();
  Engine.LoadMovementSettings();
  // The save left the key alone, so loading brings back the 1 from the file in place of the 0 in
  // memory.
  EXPECT_EQ(Engine.Params.DrumPower, 1);  // not written back
  // The switch goes straight into the file and LoadSettings is not called again, so it has to take
  // effect from the file itself.
  WritePrivateProfileStringA(velmo::Build::kName, "AdvancedMenu", "1", Engine.IniPath);
  Engine.Params.DrumPower = 0;
  Engine.SaveMovementSettings();
  Engine.LoadMovementSettings();
  EXPECT_EQ(Engine.Params.DrumPower, 0);
}

TEST_F(EngineSettings, TheDefaultInstrumentPlaysAtTheMixRateTheSettingsSelect) {
  TestPatchSample s;
  s.Values16(TestTone(2000, 8000));
  TestPatch patch;
  patch.samples = {s};
  ASSERT_TRUE(patch.Write((dir_ / "piano.pat").string()));
  std::ofstream(dir_ / "test.cfg") << "dir " << dir_.string() << "\ndefault piano.pat\n";
  WriteIni(Section() + "\nCfgFileName=" + (dir_ / "test.cfg").string() + "\nPlayRate=44100\nOverSample=1\n");
  // This is the OverSample line. Keys added by a save would come after it, so an unchanged last
  // line shows that none were.
  const std::string before = IniLines(ini_).back();

  EXPECT_EQ(Engine.LoadSettings(), 1) << messages.All();
  EXPECT_TRUE(messages.texts.empty()) << messages.All();
  ASSERT_NE(Engine.State.DefaultInstrument, nullptr);
  const int mixRate = 176400;  // 44100 oversampled four times in every build
  EXPECT_EQ(Engine.Params.MixRate, mixRate);
  // The root is 261626, middle C in thousandths of a hertz. Multiplied by it, the step is 4096 *
  // 44100 / 176400 = 1024, a quarter of a sample for each mixed frame, as fits a mix rate four
  // times the recording's.
  EXPECT_DOUBLE_EQ(Engine.State.DefaultInstrument->samples[0].step, 44100.0 * 4096 / (261626.0 * mixRate));
  EXPECT_EQ(IniLines(ini_).back(), before);  // an existing file is not rewritten
}

// A rate chosen after start-up (by the settings sheet, the automation, the driver's
// configuration or the render mode's peer, all through SynthEngine::SetRate) reaches
// every instrument: each channel plays at the pitch of a render started at that rate,
// the channel without a program change (the default instrument) as well as one with a
// program, whether the song's instruments are let go after each song or kept.
TEST_F(EngineSettings, ARateChosenAfterStartUpReachesEveryInstrument) {
  // A looped tone of 100 values a period recorded at 44.1 kHz: 441 Hz, played at 440.
  TestPatchSample tone;
  tone.Values16(TestTone(8000, 12000, 100));
  tone.rootFrequency = 441000;
  tone.modes |= PatchSampleModes::Looped | PatchSampleModes::Envelope;
  // Loop points are byte offsets, hence the factor 2 for 16-bit values. The loop spans 4000
  // values, 40 whole periods of 100, so it joins without a jump in phase.
  tone.loopStart = 2 * 2000;
  tone.loopEnd = 2 * 6000;
  const uint8_t rates[6] = {40, 40, 40, 30, 30, 30};
  std::copy(rates, rates + 6, tone.envelopeRate);
  TestPatch patch;
  patch.samples = {tone};
  ASSERT_TRUE(patch.Write((dir_ / "tone.pat").string()));
  // The default instrument and program 1 use the same patch, so both channels must sound at the
  // same pitch.
  std::ofstream(dir_ / "test.cfg") << "dir " << dir_.string() << "\ndefault tone.pat\nbank 0\n1 tone.pat\n";
  const std::string song = (dir_ / "song.mid").string();
  ASSERT_TRUE(smf::DefaultAndProgramSong(1).WriteFile(song));

  // Starts the engine from a new ini file. Reverb and chorus are off so that the measured sound is
  // the instruments' own tone.
  auto start = [&](int rate, int overSample, int freeInst) {
    WriteIni(Section() + "\nCfgFileName=" + (dir_ / "test.cfg").string() +
             "\nPlayRate=" + std::to_string(rate) + "\nOverSample=" + std::to_string(overSample) +
             "\nQualitySample=0\nFreeInst=" + std::to_string(freeInst) +
             "\n[Movement]\nReverb=0\nChorus=0\n");
    EXPECT_EQ(Engine.Init(nullptr, nullptr, ini_.c_str()), 1);
    Engine.LoadMovementSettings();
  };
  auto render = [&] {
    PcmCollectMode mode;
    CurrentPlayMode = &mode;
    EXPECT_EQ(Engine.PrepareToPlay(), 1);
    EXPECT_EQ(Engine.PlayFile(song.c_str(), kReadForPlay), ResultSongEnded);
    // The mode is a local that is about to be returned, so the engine must let go of it first.
    CurrentPlayMode = nullptr;
    return mode;
  };
  // Cents from 440 Hz of one side over the held part.
  auto cents = [&](const std::vector<int16_t>& side) {
    const double rate = Engine.Params.PlayRate;
    double strength = 0;
    // The window is given in seconds and scaled by the rate, so the same part of the song is
    // measured at each rate.
    const double f = MeanFrequency(side, size_t(0.3 * rate), size_t(1.1 * rate), rate, 440, &strength);
    EXPECT_GT(strength, 100) << "the tone is heard";
    // An octave has 1200 cents. The recorded 441 Hz would be 3.9 cents sharp, outside the
    // tolerance of 2 used below, so the tuning to 440 is checked too.
    return 1200 * std::log2(f / 440);
  };

  struct Case {
    int fromRate, fromOverSample, toRate, toOverSample, freeInst;
  };
  const Case cases[] = {
      {48000, 1, 44100, 0, 1},
      {48000, 1, 22050, 0, 0},
      {22050, 0, 48000, 1, 1},
      {22050, 0, 48000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromRate) + (c.fromOverSample ? " oversampled" : "") + " to " +
                 std::to_string(c.toRate) + (c.toOverSample ? " oversampled" : "") + ", FreeInst " +
                 std::to_string(c.freeInst));
    start(c.fromRate, c.fromOverSample, c.freeInst);
    // This first render loads the instruments at the old rate, and its sound is not used. Without
    // it the rate change would meet no loaded program and prove little.
    render();
    // An instrument that kept the step of a 192000 mix rate would sound more than two octaves flat
    // at 44100.
    Engine.SetRate(c.toRate, c.toOverSample, 0);
    const PcmCollectMode changed = render();
    Engine.Free();
    start(c.toRate, c.toOverSample, c.freeInst);
    const PcmCollectMode fresh = render();
    // cents reads the engine's current PlayRate, so both renders are measured while the engine
    // stands at the target rate.
    const double freshLeft = cents(fresh.left), freshRight = cents(fresh.right);
    EXPECT_NEAR(freshLeft, 0, 2);
    EXPECT_NEAR(freshRight, 0, 2);
    EXPECT_NEAR(cents(changed.left), freshLeft, 1) << "the default instrument";
    EXPECT_NEAR(cents(changed.right), freshRight, 1) << "program 1";
    Engine.Free();
  }
  EXPECT_TRUE(messages.texts.empty()) << messages.All();
}

}  // namespace

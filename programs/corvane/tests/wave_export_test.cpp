// WAVE export through the real command, file dialog hook and progress window: the proposed
// name, the bar that reaches its end, the same audio as "Corvane -c" writes, a cancel at half
// way, a song that plays on afterwards, and the targets it refuses or asks about.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/synth_engine.h"
#include "engine/output/play_mode.h"
#include "programs/corvane/CSaveWaveFileDialog.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

extern char** environ;

using namespace corvane;
using Outcome = CSaveWaveFileDialog::Outcome;

namespace {

bool Playing() { return Engine.PlayerThread.load() != nullptr; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The files of the folder whose names start with a dot: what an export leaves behind.
std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename());
  return out;
}

// The progress window while it is open: its bar and its cancel button.
QWidget* ProgressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QString::fromUtf8("WAVE ﾌｧｲﾙ出力中")) return w;
  return nullptr;
}

class WaveExport : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SetIni("Movement", "PlayAuto", "1");
    harness.SetIni("Movement", "Random", "0");
    harness.SetIni("Movement", "Repeat", "0");
  }
  // The command, with the file dialog answering `target` (empty: cancelled).
  Outcome Export(const std::string& target) {
    harness.fileDialog = [this, target](FileDialogCall& call) {
      dialogs.push_back(call);
      if (target.empty()) return false;
      call.chosen = {target};
      return true;
    };
    harness.Command(ID_SAVE_AS_WAVE);
    return Outcome(theApp.m_lastWaveExport);
  }
  // Watches the progress window while the export runs; `onTick` may act on it.
  void Watch(const std::function<void(QProgressBar*)>& onTick) {
    watcher = std::make_unique<QTimer>();
    QObject::connect(watcher.get(), &QTimer::timeout, watcher.get(), [this, onTick] {
      QWidget* w = ProgressWindow();
      if (!w) return;
      auto* bar = w->findChild<QProgressBar*>();
      if (!bar) return;
      seenMaximum = std::max(seenMaximum, bar->maximum());
      seenValue = std::max(seenValue, bar->value());
      mainWindowDisabled = mainWindowDisabled || !harness.Frame()->IsWindowEnabled();
      if (onTick) onTick(bar);
    });
    watcher->start(5);
  }
  int RenderChannel(const std::vector<std::string>& args) const {
    // A copy of the program beside the harness's ini and configuration, so both read them.
    const std::string program = harness.folder() / "Corvane";
    std::filesystem::copy_file(VELMO_CORVANE, program, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  CorvaneHarness harness;
  std::vector<FileDialogCall> dialogs;
  std::unique_ptr<QTimer> watcher;
  int seenMaximum = 0, seenValue = 0;
  bool mainWindowDisabled = false;
};

TEST(WaveName, TheSongsNameWithWav) {
  const struct {
    const char* song;
    const char* wave;
  } cases[] = {
      {"/music/song.mid", "song.wav"},     {"song.mid", "song.wav"},
      {"/music/noext", "noext.wav"},       {"/music.d/noext", "noext.wav"},
      {"/a/two.dots.mid", "two.dots.wav"}, {"C:\\old\\win.MID", "win.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(CSaveWaveFileDialog::WaveNameFor(c.song), c.wave) << c.song;
}

TEST_F(WaveExport, TheBarReachesItsEndAndTheFileHoldsWhatTheRenderModeWrites) {
  const std::string song = harness.WriteSong("song.mid", 3);
  ASSERT_TRUE(harness.Start({song}));
  // Playing with PlayAuto: the export stops the song, then it goes on where it stopped.
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds >= 1; }));
  const std::string out = harness.folder() / "out.wav";
  Watch({});
  EXPECT_EQ(Export(out), Outcome::Written);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].fileName, "song.wav");
  EXPECT_EQ(dialogs[0].defaultExtension, "*.wav");
  EXPECT_FALSE(dialogs[0].open);
  EXPECT_EQ(dialogs[0].filter, "WAVE ﾌｧｲﾙ (*.wav)|*.wav|すべてのﾌｧｲﾙ (*.*)|*.*||");
  EXPECT_GE(seenMaximum, 3) << "the bar's range is the song's length";
  EXPECT_GT(seenValue, 0) << "the bar moves while it renders";
  EXPECT_EQ(theApp.m_lastWaveProgress, std::make_pair(seenMaximum, seenMaximum)) << "the bar reaches its end";
  EXPECT_TRUE(mainWindowDisabled);
  EXPECT_TRUE(harness.Frame()->IsWindowEnabled());
  EXPECT_TRUE(Playing());
  EXPECT_EQ(CurrentPlayMode->fileName, nullptr) << "the device mode is back";
  EXPECT_GE(Engine.PositionSeconds, 1) << "resumed where it stopped";
  EXPECT_TRUE(HiddenFiles(harness.folder().path()).empty());
  harness.Command(ID_STOP);

  ASSERT_EQ(RenderChannel({"-c", song, harness.folder() / "c.wav"}), 0);
  const std::string exported = ReadAll(out), rendered = ReadAll(harness.folder() / "c.wav");
  ASSERT_GT(exported.size(), 44u + 3 * 48000u);
  EXPECT_TRUE(exported == rendered) << "the same song and settings give the same bytes";
}

TEST_F(WaveExport, CancelAtHalfWayLeavesNoFileAndTheDeviceModeBack) {
  const std::string song = harness.WriteSong("long.mid", 40);
  harness.SetIni("Movement", "PlayAuto", "0");
  ASSERT_TRUE(harness.Start({song}));
  const std::string out = harness.folder() / "out.wav";
  int cancelledAt = -1;
  Watch([&](QProgressBar* bar) {
    if (cancelledAt >= 0 || bar->maximum() < 40 || bar->value() < bar->maximum() / 2) return;
    cancelledAt = bar->value();
    for (QPushButton* b : ProgressWindow()->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8("ｷｬﾝｾﾙ")) b->click();
  });
  EXPECT_EQ(Export(out), Outcome::Cancelled);
  EXPECT_GE(cancelledAt, 20);
  EXPECT_FALSE(Exists(out));
  EXPECT_TRUE(HiddenFiles(harness.folder().path()).empty());
  EXPECT_FALSE(Playing());
  EXPECT_EQ(CurrentPlayMode->fileName, nullptr);
  // A following Play goes to the device again.
  harness.Command(ID_PLAY);
  EXPECT_TRUE(Playing());
  EXPECT_EQ(CurrentPlayMode->fileName, nullptr);
  harness.Command(ID_STOP);
}

TEST_F(WaveExport, TargetsItRefusesOrAsksAbout) {
  harness.SetIni("Movement", "PlayAuto", "0");
  const std::string song = harness.WriteSong("song.mid", 1);
  const std::string songBytes = ReadAll(song);
  const std::string broken = harness.folder().Write("broken.mid", "MThd\0\0\0\6garbage");
  std::filesystem::create_symlink(song, harness.folder() / "link.wav");
  struct Case {
    const char* what;
    std::string entry;     // the song exported
    std::string target;    // the file chosen
    const char* existing;  // what the target held before, null for nothing
    int answer;            // to the question whether to replace it
    Outcome outcome;
    bool written;  // the target holds a WAVE file afterwards
  };
  const Case cases[] = {
      {"the song itself", song, song, nullptr, IDYES, Outcome::Refused, false},
      {"a link to the song", song, harness.folder() / "link.wav", nullptr, IDYES, Outcome::Refused, false},
      {"another file, kept", song, harness.folder() / "a.wav", "old", IDNO, Outcome::Refused, false},
      {"another file, replaced", song, harness.folder() / "b.wav", "old", IDYES, Outcome::Written, true},
      {"a new file", song, harness.folder() / "c.wav", nullptr, IDYES, Outcome::Written, true},
      {"an unreadable song over a file", broken, harness.folder() / "d.wav", "old", IDYES, Outcome::Failed,
       false},
      {"an unreadable song, new file", broken, harness.folder() / "e.wav", nullptr, IDYES, Outcome::Failed,
       false},
      {"a folder that is not there", song, harness.folder() / "none/f.wav", nullptr, IDYES, Outcome::Failed,
       false},
  };
  ASSERT_TRUE(harness.Start({song}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.existing) harness.folder().Write(std::filesystem::path(c.target).filename(), c.existing);
    Engine.PlayList.list.SetAt(0, c.entry.c_str());
    std::vector<MessageBoxCall> boxes;
    SetMessageBoxHook([&](const MessageBoxCall& call) {
      boxes.push_back(call);
      return (call.type & 0xF) == MB_YESNO ? c.answer : int(IDOK);
    });
    EXPECT_EQ(Export(c.target), c.outcome);
    const std::string now = ReadAll(c.target);
    if (c.written) {
      EXPECT_EQ(now.substr(0, 4), "RIFF");
      EXPECT_GT(now.size(), 44u) << "more than a header";
    } else if (c.existing) {
      EXPECT_EQ(now, c.existing) << "what was there stays";
    } else if (c.target != song && c.target.find("link") == std::string::npos) {
      EXPECT_FALSE(Exists(c.target)) << "no header-only file";
    }
    EXPECT_EQ(ReadAll(song), songBytes) << "the song is never touched";
    if (c.outcome == Outcome::Refused || c.outcome == Outcome::Failed || c.existing) {
      EXPECT_FALSE(boxes.empty()) << "the user hears of it";
    }
    EXPECT_TRUE(HiddenFiles(harness.folder().path()).empty());
  }
  SetMessageBoxHook(nullptr);
}

// The WAVE file is rendered into a temporary file renamed over the name, yet it ends with
// the permissions a write in place would leave: those of a new file of the user, or those
// of the file it replaces.
TEST_F(WaveExport, WrittenFileGetsTheModeOfANewFileOrKeepsTheOldOne) {
  harness.SetIni("Movement", "PlayAuto", "0");
  ASSERT_TRUE(harness.Start({harness.WriteSong("song.mid", 1)}));
  SetMessageBoxHook([](const MessageBoxCall& call) { return (call.type & 0xF) == MB_YESNO ? IDYES : IDOK; });
  const std::string target = harness.folder() / "out.wav";
  for (const SavedModeCase& c : kSavedModeCases)
    EXPECT_EQ(ModeAfterSave(c, target, "old", [&] { return Export(target) == Outcome::Written; }),
              int(c.after))
        << c.what;
  SetMessageBoxHook(nullptr);
}

TEST_F(WaveExport, ACancelledFileDialogDoesNothing) {
  harness.SetIni("Movement", "PlayAuto", "0");
  ASSERT_TRUE(harness.Start({harness.WriteSong("song.mid", 1)}));
  EXPECT_EQ(Export(""), Outcome::None);
  EXPECT_EQ(CurrentPlayMode->fileName, nullptr);
  // Disabled while the list is empty.
  Engine.PlayList.Clear();
  EXPECT_FALSE(harness.Query(ID_SAVE_AS_WAVE).enabled);
}

}  // namespace

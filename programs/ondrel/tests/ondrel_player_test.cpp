// Ondrel's player, play range, WAVE rendering and MIDI file list driven as a user drives
// them: the frame's real menu bar, the file dialogs answered by their hook, the play-time
// dialog typed into, the list's items clicked and dragged; then what the list, the engine
// and the WAVE files on disk show. Songs of the openmsx package with the freepats set where
// the whole chain is compared with the player's own windowless render.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cmath>
#include <filesystem>

#include "engine/core/synth_engine.h"
#include "engine/corpus/wave_analysis.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"
#include "programs/common/engine_window_sink.h"
#include "programs/common/resources/shared_dialogs.h"
#include "programs/common/resources/shell_ids.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/common/tests/helpers/ui_hooks.h"
#include "programs/ondrel/CDialogPlayTime.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CSaveWaveFileDialog.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/CTreeListView.h"
#include "programs/ondrel/resources/ondrel_resources.h"

// POSIX leaves the declaration of environ to the program. ReferenceRender hands it to posix_spawn,
// so the child runs with this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The application object as the program makes it; the test opens its ini file itself.
class TestApp : public COndrelApp {
 public:
  using CShellApp::OpenIniFile;
} theApp;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A folder that is missing or unreadable gives an empty list, because the error goes into ec
// instead of being thrown. The names are sorted since a directory is read in no fixed order, which
// lets the tests compare against a fixed list.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

using smf::OneNoteSong;

// Pearson correlation over the length both share. For {1, 2, 3} and {2, 4, 6} the means are 2 and
// 4, sab is 4, saa 2 and sbb 8, so the result is 4 / sqrt(16) = 1. A difference in overall level
// alone therefore doesn't lower it.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  // A correlation needs two points at least; shorter input counts as no likeness, so a test that
  // expects 0.8 fails on an empty render.
  if (n < 2) return 0;
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= double(n), mb /= double(n);
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  // A series without any variation has a zero sum of squares. It gives 0 here instead of a
  // division by zero.
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// The part of a render between two output frames.
WaveData Cut(const WaveData& wave, size_t first, size_t last) {
  // The copy brings the rate and channel count along; only its samples are replaced below.
  WaveData part = wave;
  // Only the end is clamped to the render's length. The caller must keep first at or below the
  // clamped end, or the two iterators would be the wrong way round.
  last = std::min(last, wave.Frames());
  // Samples are interleaved, so a frame starts at its index times the channel count: frames 2 to 5
  // of a stereo render are samples 4 up to, not including, 10.
  part.samples.assign(wave.samples.begin() + ptrdiff_t(first * size_t(wave.channels)),
                      wave.samples.begin() + ptrdiff_t(last * size_t(wave.channels)));
  return part;
}

// Reads a WAVE file for use inside an expression. A failed read marks the test as failed but
// doesn't end it, since ASSERT needs a function returning void; the caller then goes on with
// whatever was read.
WaveData Wave(const std::string& path) {
  WaveData wave;
  std::string error;
  EXPECT_TRUE(ReadWave(path, &wave, &error)) << path << ": " << error;
  return wave;
}

std::string OpenMsx(const char* name) { return std::string(VELMO_OPENMSX_DIR) + "/" + name + ".mid"; }

// Builds the program's frame, document and two views around the global application and engine
// objects for each test. The helpers act through the menu, the mouse and the dialogs; the tests
// then look at the tree, the engine's globals and the files in the scratch folder. Since those
// globals outlive a test, SetUp sets what a test relies on and TearDown puts it back.
class OndrelPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The argument strings are static because Qt's application object needs them for as long as it
    // lives, well after this function has returned.
    static char name[] = "ondrel_player_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterOndrelDialogs();
  }
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    folder.Write("Sonvel.cfg", ReadWholeFile(std::string(VELMO_SOURCE_DIR) + "/examples/Sonvel.cfg"));
    theApp.m_moduleFileName = folder / "Ondrel";
    theApp.OpenIniFile();
    theApp.LoadPlayerSettings();
    // These come after LoadPlayerSettings, so whatever was loaded can't decide how a test plays:
    // no automatic play, no WAVE output, no repeat and no random order.
    theApp.PlayAuto = 0;
    theApp.WaveFileOutput = 0;
    theApp.Repeat = theApp.Random = 0;
    ASSERT_TRUE(frame.LoadFrame(128, WS_CAPTION | WS_THICKFRAME));
    frame.MoveWindow(CRect(0, 0, 700, 500));
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    // Both views are made from one context and so share the document. Only the runtime class and
    // the pane id change between the two calls.
    context.m_pNewViewClass = RUNTIME_CLASS(CTreeListView);
    files = dynamic_cast<CTreeListView*>(frame.CreateView(&context, AFX_IDW_PANE_FIRST));
    context.m_pNewViewClass = RUNTIME_CLASS(CFileListView);
    tones = dynamic_cast<CFileListView*>(frame.CreateView(&context, AFX_IDW_PANE_FIRST + 1));
    // A failed cast leaves a null pointer, and both views are used right after this.
    ASSERT_TRUE(files && tones);
    files->MoveWindow(CRect(0, 0, 300, 400));
    tones->MoveWindow(CRect(300, 0, 700, 400));
    frame.SetActiveView(files);
    frame.InitialUpdateFrame(&doc, true);
    theApp.m_pMainWnd = &frame;
    theApp.m_playerDoc = &doc;
    // The sink is in place before the engine starts, so it is already there for messages sent
    // during Init.
    SetMessageSink(&sink);
    ASSERT_TRUE(Engine.Init(frame.GetSafeHwnd(), folder.path().c_str(), theApp.m_iniPath.c_str()));
    theApp.EngineReady = 1;
    Engine.StartSecond = 0;
    Engine.EndSecond = 0;
    // The condition is never true, so this simply runs the event loop for 20 ms and lets the
    // pending window messages be handled before the test begins.
    PumpUntil([] { return false; }, 20);
  }
  void TearDown() override {
    // Playing is stopped first, while the engine, the frame and the document are all still there.
    // The engine is freed only after the frame is gone, and the sink is taken away last of the
    // three.
    theApp.OnStop();
    SetModalDialogHook(nullptr);
    theApp.EngineReady = 0;
    frame.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    theApp.m_playerDoc = nullptr;
    Engine.StartSecond = 0;
    Engine.EndSecond = 0;
    Engine.Free();
    SetMessageSink(nullptr);
    // The play mode and the pause flag are globals; left as a test had them, they would carry over
    // into the next one.
    CurrentPlayMode = OutputModeTable[0];
    PauseFlag = 0;
  }

  void Command(UINT id) { ChooseCommand(frame.GetWidget()->window(), frame.GetSafeHwnd(), id); }
  CommandState Query(UINT id) { return QueryCommand(frame.GetSafeHwnd(), id); }
  CTreeCtrl& Tree() { return files->GetTreeCtrl(); }
  HTREEITEM Root() { return Tree().GetRootItem(); }
  // Files are the root's children, in list order. Index 0 is the first child and index 2 is two
  // siblings further; an index past the end gives null, which Click turns into a failure.
  HTREEITEM FileItem(int index) {
    HTREEITEM item = Tree().GetChildItem(Root());
    for (int i = 0; item && i < index; ++i) item = Tree().GetNextSiblingItem(item);
    return item;
  }
  QTreeWidget* TreeWidget() { return static_cast<QTreeWidget*>(Tree().GetWidget()); }
  QPoint Centre(HTREEITEM item) {
    CRect r;
    // The last argument asks for the rectangle of the item's text instead of its whole row, so the
    // point lies on the label itself.
    Tree().GetItemRect(item, &r, true);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // A click on the item, as the user selects it.
  void Click(HTREEITEM item) {
    // This leaves only the helper, not the test that called it. The test is marked as failed and
    // goes on without the click.
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, {}, Centre(item));
    // A short run of the event loop lets what the click set off finish before the test looks at
    // the result.
    PumpUntil([] { return false; }, 10);
  }
  // The files given to the add-files dialog's hook, added through the menu.
  void AddFiles(const std::vector<std::string>& paths) {
    // The hook answers in place of the file dialog. It is removed again after the command, so a
    // later dialog isn't given these paths by accident.
    hooks.fileDialog = [paths](FileDialogCall& call) {
      call.chosen = paths;
      return true;
    };
    Command(COndrelDoc::ID_ADD_FILES);
    hooks.fileDialog = nullptr;
  }
  bool WaitIdle(int milliseconds) {
    // The wait keeps the event loop running, so messages to the window are still handled while the
    // player thread works. It returns true at once when no thread is running, and false when the
    // time runs out.
    return PumpUntil([] { return Engine.PlayerThread.load() == nullptr; }, milliseconds);
  }
  // The play-time dialog opened from the menu, its two totals typed and OK clicked.
  void SetPlayTime(const char* start, const char* end) {
    // The hook must be set before the command, because the dialog is modal: the command returns
    // only once it has closed. Both totals are seconds, and an end of 0 stands for the song's end.
    SetModalDialogHook([start, end](CDialog& d) {
      EXPECT_EQ(d.TemplateId(), CDialogPlayTime::IDD);
      Type(&d, CDialogPlayTime::IDC_START_TOTAL, start);
      Type(&d, CDialogPlayTime::IDC_END_TOTAL, end);
      ::Click(&d, IDOK);
      return IDCANCEL;  // counts only when the OK was refused
    });
    Command(COndrelDoc::ID_PLAY_TIME);
    SetModalDialogHook(nullptr);
  }
  // The player's own windowless render of a song at the same settings.
  std::string ReferenceRender(const std::string& song, const std::string& name) {
    // The program is copied next to the Sonvel.cfg that SetUp wrote into the scratch folder. Later
    // calls in the same test find the copy and use it again.
    const std::string program = folder / "Corvane";
    if (!Exists(program)) fs::copy_file(VELMO_CORVANE, program);
    const std::string out = folder / ("reference/" + name + ".wav");
    fs::create_directories(folder / "reference");
    std::vector<std::string> words = {program, "-c", song, out};
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so that vector must be complete before this
    // loop and must not change until the child is started.
    for (std::string& w : words) argv.push_back(w.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    // Waiting for the child means the WAVE file is finished when its path is returned.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << song;
    return out;
  }
  std::string WaveFolder() const { return theApp.WaveDirectory; }

  // Members are destroyed in reverse order, so the scratch folder, declared first, outlasts the
  // frame and the document.
  ScratchFolder folder;
  UiHookAnswers hooks;
  EngineWindowSink sink;
  class Frame : public CFrameWnd {
   public:
    // CFrameWnd deletes itself at this point. This frame is a member of the fixture, so that must
    // not happen.
    void PostNcDestroy() override {}
  } frame;
  COndrelDoc doc;
  // Both views are created by the frame in SetUp; the fixture only points at them and doesn't
  // delete them.
  CTreeListView* files = nullptr;
  CFileListView* tones = nullptr;
};

// One song stands for the whole openmsx set. Where it or the freepats are missing, the tests that
// need them are skipped instead of failing.
bool HaveCorpus() { return Exists(OpenMsx("coconut_run2")) && Exists("/usr/share/midi/freepats"); }

// ---- the batch --------------------------------------------------------------------------------
TEST_F(OndrelPlayerTest, TheBatchRendersEachSongToItsOwnWaveFileAsThePlayerRendersIt) {
  if (!HaveCorpus()) GTEST_SKIP() << "needs the openmsx songs and freepats";
  const std::vector<std::string> songs = {OpenMsx("coconut_run2"), OpenMsx("train_filled_with_cash"),
                                          OpenMsx("tttheme2")};
  // The folder does not exist yet: the batch makes it.
  theApp.WaveDirectory = folder / "out/Wave";
  AddFiles(songs);
  ASSERT_EQ(files->FilePaths(), songs);
  EXPECT_EQ(Tree().GetSelectedItem(), FileItem(2)) << "adding selects the last";
  EXPECT_EQ(std::make_pair(files->m_counterPosition, files->m_counterCount), std::make_pair(3, 3));
  // Adding left the last song selected. The batch runs on from the selected song, so the first has
  // to be selected for all three to be rendered.
  Click(FileItem(0));
  EXPECT_EQ(files->m_counterPosition, 1);

  EXPECT_FALSE(Query(COndrelApp::ID_WAVE_OUTPUT).checked);
  Command(COndrelApp::ID_WAVE_OUTPUT);
  EXPECT_TRUE(Query(COndrelApp::ID_WAVE_OUTPUT).checked);
  // Nobody chose next-play here: switching WAVE output on is expected to check it as well, which
  // is what takes the batch from one song to the next.
  EXPECT_TRUE(Query(COndrelApp::ID_NEXT_PLAY).checked);
  Command(shell::ID_PLAY);
  ASSERT_TRUE(WaitIdle(300000)) << "the loop ends after the third song";
  EXPECT_EQ(Tree().GetSelectedItem(), FileItem(2));

  EXPECT_EQ(Names(WaveFolder()),
            (std::vector<std::string>{"coconut_run2.wav", "train_filled_with_cash.wav", "tttheme2.wav"}))
      << "one file a song, named after it, and no temporary file left";
  for (const std::string& song : songs) {
    const std::string name = fs::path(song).stem();
    const WaveData ours = Wave(theApp.WaveOutputPath(song));
    const WaveData reference = Wave(ReferenceRender(song, name));
    EXPECT_GT(ours.Frames(), size_t(ours.rate) * 30) << name << ": a song of minutes";
    // The lengths must agree to the frame, while the sound is compared through loudness contours,
    // which need only rise and fall alike.
    EXPECT_EQ(ours.Frames(), reference.Frames()) << name;
    std::printf("%s: %zu frames at %d Hz\n", name.c_str(), ours.Frames(), ours.rate);
    EXPECT_GE(Correlation(LoudnessContour(ours), LoudnessContour(reference)), 0.8) << name;
  }
  // The text after << is evaluated only when the check fails, so boxes[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(hooks.boxes.empty()) << hooks.boxes[0].text;
}

// The play-time dialog's range for every song rendered, through the real dialog.
TEST_F(OndrelPlayerTest, APlayTimeOfThirtyToSixtySecondsRendersThoseThirtySeconds) {
  if (!HaveCorpus()) GTEST_SKIP() << "needs the openmsx songs and freepats";
  const std::string song = OpenMsx("coconut_run2");
  theApp.WaveDirectory = folder / "Wave";
  AddFiles({song});
  Command(COndrelApp::ID_WAVE_OUTPUT);
  Command(shell::ID_PLAY);
  ASSERT_TRUE(WaitIdle(120000));
  // The whole song is read into memory now, because the second render goes to the same path and
  // replaces this file.
  const WaveData full = Wave(theApp.WaveOutputPath(song));

  SetPlayTime("30", "60");
  EXPECT_EQ(Engine.StartSecond, 30);
  EXPECT_EQ(Engine.EndSecond, 60);
  Click(FileItem(0));
  Command(shell::ID_PLAY);
  ASSERT_TRUE(WaitIdle(120000));
  const WaveData part = Wave(theApp.WaveOutputPath(song));
  const long rate = part.rate;
  // Thirty seconds within one mixing chunk (4800 mix frames, 1200 output frames at 48 kHz).
  const long chunk = rate / 40;
  // At 48 kHz this is 1,440,000 frames, give or take 1200.
  EXPECT_NEAR(long(part.Frames()), 30 * rate, chunk);
  // The same half minute is taken out of the full render, at 48 kHz frames 1,440,000 to 2,880,000.
  // The right length alone would not show that the range began at the right place.
  const WaveData same = Cut(full, size_t(30 * rate), size_t(60 * rate));
  EXPECT_GE(Correlation(LoudnessContour(part), LoudnessContour(same)), 0.8);
}

// ---- the play range and resuming --------------------------------------------------------------
TEST_F(OndrelPlayerTest, AChangedRangeGoesOnWhereTheSongWasOrAtTheRangesStart) {
  const std::string a = folder.Write("a.mid", OneNoteSong(120));
  const std::string b = folder.Write("b.mid", OneNoteSong(120));
  theApp.PlayAuto = 1;
  AddFiles({a, b});
  Click(FileItem(0));
  // Each case starts with the song at second 45. A start of 30 lies before that, so it reads on
  // from 45; a start of 60 lies after it, so it jumps to 60; an end of 40 has already passed, so
  // it begins again at 0. The two seconds above each lowest value leave room for playing on before
  // the position is read.
  const struct {
    const char* start;
    const char* end;
    int lowest, highest;  // where the song reads once it plays again
    const char* what;
  } cases[] = {
      {"30", "0", 45, 47, "a start before the position goes on from it"},
      {"60", "0", 60, 62, "a start after the position plays from the start"},
      {"0", "40", 0, 2, "an end before the position plays from the song's start"},
  };
  for (const auto& c : cases) {
    // The case before left its own range behind. Without this reset the song would not start out
    // from the full range.
    SetPlayTime("0", "0");
    Command(shell::ID_PLAY);
    // The seek is posted only once the song's events are loaded, so that there is something to
    // seek in.
    ASSERT_TRUE(PumpUntil([] { return Engine.Events.load() != nullptr; })) << c.what;
    PostPlayCommand(CmdSeekTo, 45);
    // The new range may be set only after the seek has shown in the position; otherwise the cases
    // would be judged from near 0 instead of 45.
    ASSERT_TRUE(PumpUntil([] { return Engine.PositionSeconds >= 45; })) << c.what;
    SetPlayTime(c.start, c.end);
    // Checked without a wait: the song must be playing again by the time the dialog's command
    // returns.
    ASSERT_TRUE(theApp.Playing()) << c.what;
    EXPECT_GE(Engine.PositionSeconds, c.lowest) << c.what;
    EXPECT_LE(Engine.PositionSeconds, c.highest) << c.what;
    theApp.OnStop();
  }
  // Another file selected while playing starts at the range's start, not at 0.
  SetPlayTime("30", "0");
  Command(shell::ID_PLAY);
  ASSERT_TRUE(PumpUntil([] { return Engine.Events.load() != nullptr; }));
  // The second file is clicked while the first still plays. Its position must be 30 or more from
  // the first look, so starting at 0 and catching up later would fail.
  Click(FileItem(1));
  ASSERT_TRUE(theApp.Playing());
  EXPECT_EQ(Tree().GetSelectedItem(), FileItem(1));
  EXPECT_GE(Engine.PositionSeconds, 30);
}

TEST_F(OndrelPlayerTest, ARangeThatEndsBeforeItStartsIsRefused) {
  // 5 and 10 differ both from the typed values and from 0, so a range that was taken over or
  // cleared would show.
  Engine.StartSecond = 5;
  Engine.EndSecond = 10;
  // OK is refused here and the dialog stays open, so it is the IDCANCEL returned by the hook that
  // closes it.
  SetPlayTime("60", "30");
  ASSERT_EQ(hooks.boxes.size(), 1u);
  EXPECT_EQ(hooks.boxes[0].text, "終了時間は開始時間より後にしてください");
  EXPECT_EQ(Engine.StartSecond, 5) << "the range stays as it was";
  EXPECT_EQ(Engine.EndSecond, 10);
  SetPlayTime("60", "0");
  EXPECT_EQ(Engine.StartSecond, 60) << "an end of 0 plays to the song's end";
  EXPECT_EQ(Engine.EndSecond, 0);
}

TEST_F(OndrelPlayerTest, ThePlayTimeDialogKeepsItsSixNumbersConsistent) {
  // The checks run inside the open dialog, since its fields have to agree after each entry and not
  // only once OK is clicked.
  SetModalDialogHook([](CDialog& d) {
    auto text = [&d](UINT id) { return d.GetDlgItemText(id); };
    Type(&d, CDialogPlayTime::IDC_START_SECOND, "75");
    EXPECT_EQ(text(CDialogPlayTime::IDC_START_SECOND), "59") << "a second above 59 becomes 59 at once";
    EXPECT_EQ(text(CDialogPlayTime::IDC_START_TOTAL), "59");
    Type(&d, CDialogPlayTime::IDC_START_MINUTE, "2");
    // 2 minutes and the 59 seconds from before make 2 * 60 + 59 = 179.
    EXPECT_EQ(text(CDialogPlayTime::IDC_START_TOTAL), "179");
    Type(&d, CDialogPlayTime::IDC_END_TOTAL, "3725");
    // Typing a total works the other way: 3725 seconds split into 62 * 60 + 5.
    EXPECT_EQ(text(CDialogPlayTime::IDC_END_MINUTE), "62");
    EXPECT_EQ(text(CDialogPlayTime::IDC_END_SECOND), "5");
    Type(&d, CDialogPlayTime::IDC_END_TOTAL, "9999");
    // The largest total is 99 minutes and 59 seconds, 99 * 60 + 59 = 5999, and a higher number is
    // cut to it.
    EXPECT_EQ(text(CDialogPlayTime::IDC_END_TOTAL), "5999");
    EXPECT_EQ(text(CDialogPlayTime::IDC_END_MINUTE), "99");
    // The spin's arrow moves its edit, and the totals follow.
    auto* spin = static_cast<CSpinButtonCtrl*>(d.GetDlgItem(CDialogPlayTime::IDC_START_MINUTE_SPIN));
    spin->Click(true);
    EXPECT_EQ(text(CDialogPlayTime::IDC_START_MINUTE), "3");
    // The minute went from 2 to 3 and the seconds stayed at 59, so the total is 3 * 60 + 59 = 239.
    EXPECT_EQ(text(CDialogPlayTime::IDC_START_TOTAL), "239");
    ::Click(&d, IDOK);
    return IDCANCEL;
  });
  Command(COndrelDoc::ID_PLAY_TIME);
  EXPECT_EQ(Engine.StartSecond, 239);
  EXPECT_EQ(Engine.EndSecond, 5999);
}

// ---- rendering never destroys a file ------------------------------------------------------------
TEST_F(OndrelPlayerTest, ARenderReplacesAFileOnlyWithAWholeSong) {
  theApp.WaveDirectory = folder / "Wave";
  const std::string a = folder.Write("songs/a.mid", OneNoteSong(3));
  // Both songs are called a.mid but lie in different folders, so within one batch they would share
  // the name a.wav.
  const std::string dup = folder.Write("other/a.mid", OneNoteSong(2));
  const std::string broken = folder.Write("songs/broken.mid", "MThd not a song");
  const std::string good = "earlier render";
  // An earlier render is put in place under the broken song's name, so the test can see whether a
  // failed song costs the user a file.
  folder.Write("Wave/broken.wav", good);
  AddFiles({a, dup, broken});
  Click(FileItem(0));
  Command(COndrelApp::ID_WAVE_OUTPUT);
  Command(shell::ID_PLAY);
  ASSERT_TRUE(WaitIdle(60000));
  EXPECT_TRUE(Exists(theApp.WaveOutputPath(a)));
  EXPECT_EQ(ReadWholeFile(folder / "Wave/broken.wav"), good) << "an unreadable song leaves the file";
  EXPECT_EQ(Names(WaveFolder()), (std::vector<std::string>{"a.wav", "broken.wav"}))
      << "no temporary file left";
  // The second a.mid was skipped with a message naming both songs.
  bool named = false;
  // All boxes are searched, because the broken song may bring a message of its own and the order
  // isn't what is tested.
  for (const auto& box : hooks.boxes)
    named = named || (box.text.find(dup) != std::string::npos && box.text.find(a) != std::string::npos);
  EXPECT_TRUE(named);

  // Stopped part way, the earlier file stays as it was.
  const std::string whole = ReadWholeFile(theApp.WaveOutputPath(a));
  // The same path now holds a song of 600 seconds, long enough for the stop to come in the middle
  // of its render.
  const std::string longer = folder.Write("songs/a.mid", OneNoteSong(600));
  ASSERT_EQ(longer, a);
  Click(FileItem(0));
  Command(shell::ID_PLAY);
  // Two seconds in, the render is surely under way, so the stop meets a partly written song and
  // not one that has yet to begin.
  ASSERT_TRUE(PumpUntil([] { return Engine.PositionSeconds >= 2; }, 20000));
  Command(shell::ID_STOP);
  EXPECT_FALSE(theApp.Playing());
  // Compared byte for byte: the three-second render must survive the stopped longer one.
  EXPECT_EQ(ReadWholeFile(theApp.WaveOutputPath(a)), whole);
  EXPECT_EQ(Names(WaveFolder()), (std::vector<std::string>{"a.wav", "broken.wav"}));

  // A song whose WAVE name is the song itself is never written over.
  theApp.WaveDirectory = folder / "songs";
  // The steps down to the hard link make songs/self and songs/self.wav two names of one file. The
  // names differ, so comparing paths would not reveal it; writing the WAVE into self.wav would
  // destroy the song.
  const std::string self = folder.Write("songs/self.wav", OneNoteSong(1));
  const std::string selfSong = folder / "songs/self";
  fs::copy_file(self, selfSong);
  fs::remove(self);
  fs::create_hard_link(selfSong, self);
  const std::string before = ReadWholeFile(selfSong);
  // The list is emptied so that only this song is played. WAVE output is still on from the command
  // above.
  files->Reset();
  AddFiles({selfSong});
  Command(shell::ID_PLAY);
  ASSERT_TRUE(WaitIdle(20000));
  EXPECT_EQ(ReadWholeFile(selfSong), before);
}

TEST_F(OndrelPlayerTest, AWaveFolderThatCannotBeMadeIsNamed) {
  // A plain file stands where the path needs a folder, so creating file/Wave fails whatever rights
  // the test runs with.
  folder.Write("file", "x");
  theApp.WaveDirectory = folder / "file/Wave";
  AddFiles({folder.Write("a.mid", OneNoteSong(1))});
  Command(COndrelApp::ID_WAVE_OUTPUT);
  Command(shell::ID_PLAY);
  ASSERT_TRUE(WaitIdle(20000));
  // The box must exist before back() is used on the next line.
  ASSERT_FALSE(hooks.boxes.empty());
  EXPECT_NE(hooks.boxes.back().text.find(theApp.WaveDirectory), std::string::npos) << hooks.boxes.back().text;
}

// ---- the save-as-WAVE dialog --------------------------------------------------------------------
// The real save dialog: its trackbars in the order of the template (start, end, position).
std::vector<QSlider*> Trackbars(CDialog& host) {
  std::vector<QSlider*> bars;
  for (QSlider* s : host.GetWidget()->findChildren<QSlider*>()) bars.push_back(s);
  // findChildren tells nothing about the layout, so the sliders are ordered by their height in the
  // window, from the top down.
  std::sort(bars.begin(), bars.end(), [](QSlider* a, QSlider* b) {
    return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
  });
  return bars;
}

// Moves the trackbar with the arrow keys, as the user does.
void MoveTrackbar(QSlider* bar, int target) {
  // The count ends the loop if the slider stops before the target, for example at its maximum;
  // without it the test would hang.
  for (int guard = 0; bar->sliderPosition() < target && guard < 10000; ++guard)
    QTest::keyClick(bar, Qt::Key_Right);
  for (int guard = 0; bar->sliderPosition() > target && guard < 10000; ++guard)
    QTest::keyClick(bar, Qt::Key_Left);
}

QWidget* ProgressWindow() {
  // The progress window isn't known to the test by pointer, so it is found among the visible
  // top-level windows by its title. Null means it isn't open, which is the normal case between
  // renders.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QString::fromUtf8("WAVE ﾌｧｲﾙ出力中")) return w;
  return nullptr;
}

TEST_F(OndrelPlayerTest, TheWaveDialogRendersItsOwnRangeAndNeverLosesAFile) {
  const std::string song = folder.Write("song.mid", OneNoteSong(20));
  AddFiles({song});
  Click(FileItem(0));
  // A play-time start of 5 is set first, to show that the save dialog begins with its own range of
  // 0 and 0 and gives the 5 back afterwards.
  SetPlayTime("5", "0");
  UiHookAnswers::UseRealFileDialogs();
  const std::string out = folder / "out";
  fs::create_directories(out);
  // The dialog opens in the current folder.
  ASSERT_EQ(chdir(out.c_str()), 0);
  // The dialog with the trackbars moved to (start, end), the name typed, and Save clicked.
  int length = 20;
  // Returns the file name the dialog proposed. A start or end of -1 leaves that trackbar alone.
  // The expected length is captured by reference, so the later change to 900 reaches these checks.
  auto save = [this, out, &length](const std::string& name, int start, int end) {
    std::string proposed;
    SetModalDialogHook([&proposed, &length, name, start, end](CDialog& host) {
      // The proposal has to be read before the new name is typed over it.
      proposed = host.GetDlgItemText(1148);
      std::vector<QSlider*> bars = Trackbars(host);
      EXPECT_EQ(bars.size(), 3u);
      // The bars are indexed below, so a dialog with another number of them is left here after the
      // failure is noted.
      if (bars.size() != 3) return 0;
      EXPECT_EQ(bars[1]->maximum(), length) << "the song's length";
      EXPECT_EQ(bars[1]->sliderPosition(), length);
      EXPECT_EQ(Engine.StartSecond, 0) << "the dialog's range starts at 0 and 0";
      if (start >= 0) MoveTrackbar(bars[0], start);
      if (end >= 0) MoveTrackbar(bars[1], end);
      Type(&host, 1148, name.c_str());
      ::Click(&host, IDOK);
      return 0;
    });
    Command(COndrelDoc::ID_SAVE_WAVE);
    SetModalDialogHook(nullptr);
    return proposed;
  };
  EXPECT_EQ(save("full.wav", -1, -1), "song.wav");
  EXPECT_EQ(doc.m_lastWaveExport.outcome, WaveExportOutcome::Written);
  const WaveData full = Wave(out + "/full.wav");
  const long rate = full.rate, chunk = rate / 40;
  // Rendered to its end, the file is longer than the 20 seconds of the song, as the last voices
  // fade out after it.
  EXPECT_GT(long(full.Frames()), 20 * rate) << "to the end, with the voices' ring";
  EXPECT_EQ(Engine.StartSecond, 5) << "the play-time range comes back";

  save("cut.wav", -1, 19);
  // An end set before the song's own cuts the sound there: 19 * rate frames within one chunk,
  // without the fading voices.
  EXPECT_NEAR(long(Wave(out + "/cut.wav").Frames()), 19 * rate, chunk) << "one second less ends there";
  save("middle.wav", 4, 10);
  // From 4 to 10 is 6 seconds, 288,000 frames at 48 kHz.
  EXPECT_NEAR(long(Wave(out + "/middle.wav").Frames()), 6 * rate, chunk);

  // A start after the end is refused with a box, and nothing is written.
  const size_t told = hooks.boxes.size();
  save("backwards.wav", 15, 10);
  EXPECT_EQ(doc.m_lastWaveExport.outcome, WaveExportOutcome::Refused);
  ASSERT_EQ(hooks.boxes.size(), told + 1);
  EXPECT_EQ(hooks.boxes.back().text, "終了時間は開始時間より後にしてください");
  EXPECT_FALSE(Exists(out + "/backwards.wav"));

  // Onto an existing file it asks; a render cancelled in the progress window leaves the
  // file as it was and no other.
  const std::string kept = ReadWholeFile(out + "/full.wav");
  // The song file becomes 900 seconds long, which leaves time to cancel while it renders.
  folder.Write("song.mid", OneNoteSong(900));
  length = 900;
  // Clicking the selected item again would not change the selection. Going to the root and back
  // does, and the dialog must then show the new length.
  Click(Root());
  Click(FileItem(0));
  std::vector<std::string> asked;
  // The question about the existing file is answered with yes, so that the render really starts on
  // top of full.wav.
  SetMessageBoxHook([&asked](const MessageBoxCall& call) {
    asked.push_back(call.text);
    return IDYES;
  });
  QTimer watcher;
  bool cancelled = false;
  // save returns only when the render is over, so the cancel button has to be clicked from a timer
  // that fires while the progress window runs.
  QObject::connect(&watcher, &QTimer::timeout, &watcher, [&cancelled] {
    QWidget* w = ProgressWindow();
    auto* bar = w ? w->findChild<QProgressBar*>() : nullptr;
    // Nothing is done until the bar shows 5, so the render is cut off with work already done. The
    // flag keeps a later tick from clicking a second time.
    if (cancelled || !bar || bar->value() < 5) return;
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8("ｷｬﾝｾﾙ")) b->click(), cancelled = true;
  });
  watcher.start(5);
  save("full.wav", -1, -1);
  watcher.stop();
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("full.wav"), std::string::npos);
  EXPECT_EQ(doc.m_lastWaveExport.outcome, WaveExportOutcome::Cancelled);
  EXPECT_EQ(ReadWholeFile(out + "/full.wav"), kept);
  // Neither the refused nor the cancelled render may leave another file, finished or temporary.
  EXPECT_EQ(Names(out), (std::vector<std::string>{"cut.wav", "full.wav", "middle.wav"}));
  EXPECT_EQ(Engine.StartSecond, 5);
  // The current folder belongs to the whole process and lies inside the scratch folder here, so it
  // is left before that folder goes away.
  ASSERT_EQ(chdir("/tmp"), 0);
}

// ---- the file list ------------------------------------------------------------------------------
TEST_F(OndrelPlayerTest, APlayListIsSavedWithItsHeaderAndOpenedAgain) {
  const std::vector<std::string> songs = {folder.Write("x/one.mid", OneNoteSong(1)),
                                          folder.Write("x/two.mid", OneNoteSong(1)),
                                          folder.Write("x/three.mid", OneNoteSong(1))};
  AddFiles(songs);
  const std::string list = folder / "list.txt";
  // The hook stays set for both commands, so saving and opening use the same file.
  hooks.fileDialog = [list](FileDialogCall& call) {
    call.chosen = {list};
    return true;
  };
  Command(COndrelDoc::ID_SAVE_PLAYLIST);
  // The file is compared whole: three header lines, an empty line, then one full path a line, each
  // ended with CR LF.
  EXPECT_EQ(ReadWholeFile(list), "#\r\n# Ondrel 演奏リスト\r\n#\r\n\r\n" + songs[0] + "\r\n" + songs[1] + "\r\n" +
                               songs[2] + "\r\n");
  // The list is emptied first; otherwise the check below would pass even if opening did nothing.
  files->Reset();
  Command(COndrelDoc::ID_OPEN_PLAYLIST);
  EXPECT_EQ(files->FilePaths(), songs);
  EXPECT_EQ(Tree().GetSelectedItem(), FileItem(2));

  // A list without entries leaves the list as it was.
  const std::string empty = folder.Write("empty.txt", "# nothing\n");
  hooks.fileDialog = [empty](FileDialogCall& call) {
    call.chosen = {empty};
    return true;
  };
  Command(COndrelDoc::ID_OPEN_PLAYLIST);
  EXPECT_EQ(files->FilePaths(), songs);
  ASSERT_FALSE(hooks.boxes.empty());
  EXPECT_EQ(hooks.boxes.back().text, "有効な MIDI ﾌｧｲﾙ を含む演奏 ﾘｽﾄ ではありません");

  // A name with a line break is refused, and a list that cannot be written is told.
  files->AddFile(folder / "x/bad\nname.mid", false);
  hooks.fileDialog = [list](FileDialogCall& call) {
    call.chosen = {list};
    return true;
  };
  const size_t told = hooks.boxes.size();
  Command(COndrelDoc::ID_SAVE_PLAYLIST);
  EXPECT_EQ(hooks.boxes.size(), told + 1);
  // The refused save must not have begun to write: the earlier list is still there with its last
  // song.
  EXPECT_NE(ReadWholeFile(list).find(songs[2]), std::string::npos) << "the saved list stays";
  EXPECT_EQ(ReadWholeFile(list).find("bad"), std::string::npos);
  const std::string unwritable = folder / "missing/list.txt";
  hooks.fileDialog = [unwritable](FileDialogCall& call) {
    call.chosen = {unwritable};
    return true;
  };
  // The bad name is the fourth item. It is removed so that the next save can fail only because its
  // folder is missing.
  Tree().DeleteItem(FileItem(3));
  Command(COndrelDoc::ID_SAVE_PLAYLIST);
  EXPECT_EQ(hooks.boxes.size(), told + 2);
}

TEST_F(OndrelPlayerTest, DraggingOntoTheRootMovesAFileToTheFront) {
  const std::vector<std::string> songs = {folder.Write("one.mid", OneNoteSong(1)),
                                          folder.Write("two.mid", OneNoteSong(1)),
                                          folder.Write("three.mid", OneNoteSong(1))};
  AddFiles(songs);
  // The order lists places before the drag: {2, 0, 1} turns one, two, three into three, one, two.
  // The drags build on each other, so the last case, {1, 2, 0}, brings the files back to one, two,
  // three.
  struct Drag {
    int from;
    int onto;                // -1 the root
    std::vector<int> order;  // the new order, as places in the order before
  } drags[] = {
      {2, -1, {2, 0, 1}},  // onto the root: to the front
      {0, 0, {0, 1, 2}},   // onto itself: nothing
      {0, 2, {1, 2, 0}},   // onto another file: after it
  };
  for (const Drag& d : drags) {
    // Read anew for each drag, since the order counts from the list as the drag before left it.
    std::vector<std::string> before = files->FilePaths();
    HTREEITEM from = FileItem(d.from);
    HTREEITEM onto = d.onto < 0 ? Root() : FileItem(d.onto);
    QWidget* viewport = TreeWidget()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, Centre(from));
    // The pointer travels in six steps with the event loop run after each, so the list sees a real
    // drag and not a jump. The sixth step lands on the target itself.
    for (int step = 1; step <= 6; ++step) {
      const QPoint a = Centre(from), b = Centre(onto);
      QTest::mouseMove(viewport, a + (b - a) * step / 6);
      PumpUntil([] { return false; }, 5);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, Centre(onto));
    PumpUntil([] { return false; }, 10);
    std::vector<std::string> now;
    for (int i : d.order) now.push_back(before[size_t(i)]);
    EXPECT_EQ(files->FilePaths(), now) << d.from << " onto " << d.onto;
  }
}

TEST_F(OndrelPlayerTest, TheCounterShowsThePlaceOfTheSelectedFile) {
  AddFiles({folder.Write("one.mid", OneNoteSong(1)), folder.Write("two.mid", OneNoteSong(1))});
  EXPECT_EQ(std::make_pair(files->m_counterPosition, files->m_counterCount), std::make_pair(2, 2));
  Click(FileItem(0));
  EXPECT_EQ(files->m_counterPosition, 1);
  // The root is the one item that isn't a file, so it serves to show both the counter at 0 and the
  // tone list empty.
  Click(Root());
  EXPECT_EQ(files->m_counterPosition, 0) << "the root counts as no file";
  EXPECT_EQ(tones->GetListCtrl().GetItemCount(), 0) << "no snapshot, no rows";
  Click(FileItem(1));
  EXPECT_GT(tones->GetListCtrl().GetItemCount(), 0) << "the song's instruments";
  Tree().SelectItem(FileItem(1));
  Command(CTreeListView::ID_DELETE_FILE);
  EXPECT_EQ(files->FileCount(), 1);
  EXPECT_EQ(files->m_counterCount, 1);
}

TEST_F(OndrelPlayerTest, OpenAllAddsTheFoldersMidiFilesSorted) {
  const std::string songs = folder / "many";
  // A.MID checks that the ending is matched in either case. notes.txt holds a valid song too, so
  // only its name can keep it out.
  for (const char* name : {"b.mid", "A.MID", "c.mid", "notes.txt"})
    folder.Write(std::string("many/") + name, OneNoteSong(1));
  // Several chosen files are appended in the order the dialog gives them, the last selected.
  AddFiles({songs + "/c.mid", songs + "/A.MID"});
  EXPECT_EQ(files->FilePaths(), (std::vector<std::string>{songs + "/c.mid", songs + "/A.MID"}));
  EXPECT_EQ(Tree().GetSelectedItem(), FileItem(1));
  // The dialog opens in the current folder.
  ASSERT_EQ(chdir(songs.c_str()), 0);
  UiHookAnswers::UseRealFileDialogs();
  bool seen = false;
  SetModalDialogHook([&seen](CDialog& d) {
    // The studio's own extension: one button and no play-list pane.
    QAbstractButton* openAll = nullptr;
    for (QAbstractButton* button : d.GetWidget()->findChildren<QAbstractButton*>())
      if (button->text() == QString::fromUtf8("全て開く")) openAll = button;
    EXPECT_NE(openAll, nullptr);
    if (!openAll) return int(IDCANCEL);
    // The button's parent is the pane added to the file dialog, so the counts below leave out the
    // dialog's own buttons and views.
    QWidget* extension = openAll->parentWidget();
    EXPECT_EQ(extension->findChildren<QAbstractButton*>().size(), 1);
    EXPECT_TRUE(extension->findChildren<QAbstractItemView*>().isEmpty());
    seen = true;
    for (QAbstractButton* button : d.GetWidget()->findChildren<QAbstractButton*>())
      if (button->text() == QString::fromUtf8("全て開く")) button->click();
    return 0;
  });
  Command(COndrelDoc::ID_ADD_FILES);
  SetModalDialogHook(nullptr);
  ASSERT_EQ(chdir("/tmp"), 0);
  EXPECT_TRUE(seen);
  // The folder's songs come after the two already there, sorted, and a file that is listed already
  // is added again: two and three make five.
  EXPECT_EQ(files->FilePaths(),
            (std::vector<std::string>{songs + "/c.mid", songs + "/A.MID", songs + "/A.MID", songs + "/b.mid",
                                      songs + "/c.mid"}));
  // Five entries put the last one at index 4.
  EXPECT_EQ(Tree().GetSelectedItem(), FileItem(4)) << "only the last is selected";
}

TEST_F(OndrelPlayerTest, RandomOrderPicksEverySongOncePerRound) {
  std::vector<std::string> songs;
  for (const char* name : {"a.mid", "b.mid", "c.mid", "d.mid", "e.mid"})
    songs.push_back(folder.Write(name, OneNoteSong(1)));
  AddFiles(songs);
  Command(COndrelDoc::ID_RANDOM);
  EXPECT_EQ(theApp.Random, 1);
  EXPECT_TRUE(Query(COndrelDoc::ID_RANDOM).checked);
  // The walk's own picks, each selecting its song in the list as the player thread has them.
  files->InitShuffle();
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> picked;
    for (size_t i = 0; i < songs.size(); ++i) {
      // Passing true takes the next pick and selects it; false only reads the selection, which
      // must be that same song.
      picked.push_back(files->GetSelectedPath(true));
      EXPECT_EQ(files->GetSelectedPath(false), picked.back()) << "the pick is selected";
    }
    // The order within a round is random, so both sides are compared sorted; songs is in order by
    // its names already. Equal lists mean that no song was left out or picked twice.
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, songs) << "round " << round;
  }
  files->FreeShuffle();
  // The same command switches random order off again, as the next line checks.
  Command(COndrelDoc::ID_RANDOM);
  EXPECT_EQ(theApp.Random, 0);
}

}  // namespace

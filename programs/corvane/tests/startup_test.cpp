// Start-up and exit of the player: the command line, the current directory, and what the
// exit leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/synth_engine.h"
#include "platform/kernel/process_priority.h"
#include "platform/shell/shell.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;

namespace {

TEST(StartupCommandLine, RenderModeOnlyForAnExactFirstSwitch) {
  struct {
    std::vector<std::string> args;
    bool render;
  } cases[] = {
      {{"-c", "song.mid"}, true},
      {{"/C", "song.mid"}, true},
      {{"-c"}, true},
      {{"-cx", "song.mid"}, false},
      {{"--c"}, false},
      {{"c"}, false},
      {{"song.mid", "-c"}, false},
      {{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CCorvaneApp::IsRenderChannelSwitch(c.args), c.render) << (c.args.empty() ? "" : c.args[0]);
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { harness.SetIni("Movement", "PlayAuto", "0"); }
  std::vector<std::string> Recent() const {
    std::vector<std::string> r;
    if (theApp.m_pRecentFileList)
      for (int i = 0; i < theApp.m_pRecentFileList->GetSize(); ++i)
        r.push_back((*theApp.m_pRecentFileList)[i]);
    return r;
  }
  CorvaneHarness harness;
};

TEST_F(StartupTest, FileArgumentsFillThePlayListAndTheRecentFiles) {
  const std::string a = harness.WriteSong("a.mid", 1), b = harness.WriteSong("b.mid", 1);
  ASSERT_TRUE(harness.Start({"-unknown", a, "/Embedding", b}));
  const StringList& list = Engine.PlayList.list;
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.items[0], a.c_str());
  EXPECT_STREQ(list.items[1], b.c_str());
  // The switches' slots stay empty beyond the entries.
  EXPECT_EQ(list.items[2], nullptr);
  EXPECT_EQ(list.items[3], nullptr);
  EXPECT_EQ(Recent(), (std::vector<std::string>{b, a}));
  // The title was refreshed for the first entry.
  EXPECT_EQ(harness.Frame()->GetWindowText(), "a.mid - Corvane");
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
}

// A play list on the command line stands for its songs, as when it is opened in the window;
// a file that lists no song stays as it is, for the player to say what it is.
TEST_F(StartupTest, PlayListArgumentsStandForTheirSongs) {
  const std::string a = harness.WriteSong("a.mid", 1), b = harness.WriteSong("b.mid", 1);
  const std::string c = harness.WriteSong("c.mid", 1);
  harness.folder().Write("list.txt", "# songs\na.mid\nmissing.mid\nb.mid\n");
  const std::string junk = harness.folder().Write("junk.txt", "no song here\n");
  ASSERT_TRUE(harness.Start({harness.folder() / "list.txt", c, junk}));
  const StringList& list = Engine.PlayList.list;
  ASSERT_EQ(list.count, 4);
  EXPECT_STREQ(list.items[0], a.c_str());
  EXPECT_STREQ(list.items[1], b.c_str());
  EXPECT_STREQ(list.items[2], c.c_str());
  EXPECT_STREQ(list.items[3], junk.c_str());
}

TEST_F(StartupTest, PlayAutoStartsTheFirstEntry) {
  harness.SetIni("Movement", "PlayAuto", "1");
  const std::string a = harness.WriteSong("a.mid", 3), b = harness.WriteSong("b.mid", 3);
  ASSERT_TRUE(harness.Start({a, b}));
  EXPECT_NE(Engine.PlayerThread.load(), nullptr);
  EXPECT_EQ(Engine.PlayList.current, 0);
}

TEST_F(StartupTest, RegistrationSwitchesEndTheStartOnlyAsLastArgument) {
  for (const char* sw : {"-RegServer", "/unregserver"}) {
    EXPECT_FALSE(harness.Start({sw})) << sw;
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  }
  // Followed by a file it neither registers nor plays, but the file is listed.
  harness.SetIni("Movement", "PlayAuto", "1");
  const std::string a = harness.WriteSong("a.mid", 2);
  ASSERT_TRUE(harness.Start({"-RegServer", a}));
  EXPECT_EQ(Engine.PlayList.list.count, 1);
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
}

TEST_F(StartupTest, WithoutArgumentsNothingPlaysAndTheListIsEmpty) {
  harness.SetIni("Movement", "PlayAuto", "1");
  ASSERT_TRUE(harness.Start());
  EXPECT_EQ(Engine.PlayList.list.count, 0);
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
  EXPECT_EQ(harness.Frame()->GetWindowText(), "無題");
  EXPECT_EQ(theApp.m_engineReady, 1);
}

TEST_F(StartupTest, FileDirectoryBecomesTheCurrentDirectoryWhenItExists) {
  const std::string songs = harness.folder().MakeFolder("songs");
  harness.SetIni("Movement", "FileDirectory", songs.c_str());
  ASSERT_TRUE(harness.Start());
  EXPECT_EQ(CurrentDirectory(), songs);
  harness.Finish();

  const std::string before = CurrentDirectory();
  harness.SetIni("Movement", "FileDirectory", (harness.folder() / "gone").c_str());
  ASSERT_TRUE(harness.Start());
  EXPECT_EQ(CurrentDirectory(), before);
}

// Opening files from another folder makes it the last folder: kept in the ini file and
// where the next dialogs start.
TEST_F(StartupTest, TheFolderOfOpenedFilesIsTheLastFolder) {
  const std::string song = harness.folder().Write("elsewhere/a.mid", SongBytes(5, "Elsewhere"));
  const std::string elsewhere = harness.folder() / "elsewhere";
  ASSERT_TRUE(harness.Start());
  harness.fileDialog = [&](FileDialogCall& call) {
    call.chosen = {song};
    return true;
  };
  harness.Command(ID_FILE_OPEN);
  ASSERT_EQ(Engine.PlayList.list.count, 1);
  EXPECT_EQ(CurrentDirectory(), elsewhere);
  harness.Command(ID_STOP);
  harness.Finish();
  EXPECT_EQ(harness.Ini("Movement", "FileDirectory"), elsewhere);
}

TEST_F(StartupTest, RelativeFileArgumentsAreTakenFromTheFolderOfTheStart) {
  // The same name under the program folder holds another song, which must not be played.
  harness.folder().Write("sub/rel.mid", SongBytes(5, "Program folder song"));
  const std::string start = harness.folder().MakeFolder("start");
  harness.folder().Write("start/sub/rel.mid", SongBytes(3, "Started song"));
  const std::string songs = harness.folder().MakeFolder("songs");
  harness.SetIni("Movement", "FileDirectory", songs.c_str());
  harness.SetIni("Movement", "PlayAuto", "1");
  ASSERT_EQ(chdir(start.c_str()), 0);
  const std::string full = CurrentDirectory() + "/sub/rel.mid";

  ASSERT_TRUE(harness.Start({"sub/rel.mid", "./sub/../sub/rel.mid"}));
  const StringList& list = Engine.PlayList.list;
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.items[0], full.c_str());
  EXPECT_STREQ(list.items[1], full.c_str());
  EXPECT_EQ(Recent(), std::vector<std::string>{full});
  // Afterwards the current folder is FileDirectory, as without relative names.
  EXPECT_EQ(CurrentDirectory(), songs);
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return std::string(SongTitle) == "Started song"; }))
      << SongTitle;
  EXPECT_EQ(Engine.SongSeconds.load(), 3);
}

TEST_F(StartupTest, ExitStopsThePlayerFreesTheEngineAndWritesTheRecentFiles) {
  const std::string a = harness.WriteSong("a.mid", 20);
  const uint32_t priorityBefore = GetPriorityClass();
  ASSERT_TRUE(harness.Start({a}));
  harness.Command(ID_PLAY);
  ASSERT_NE(Engine.PlayerThread.load(), nullptr);
  // The end of the session calls the exit at once, with the frame still there.
  SendMessage(harness.FrameHandle(), WM_ENDSESSION, 1, 0);
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
  EXPECT_EQ(Engine.Params.MixBlock, nullptr);
  EXPECT_EQ(theApp.m_engineReady, 0);
  EXPECT_EQ(GetPriorityClass(), priorityBefore);
  EXPECT_EQ(harness.Ini("Recent File List", "File1"), a);
  EXPECT_EQ(harness.Ini("Recent File List", "File2"), "<missing>");
  harness.Finish();
  EXPECT_EQ(harness.Ini("Recent File List", "File1"), a);
}

TEST_F(StartupTest, HelpOpensThePageInTheProgramFolderOrSaysWhy) {
  ASSERT_TRUE(harness.Start());
  harness.Command(ID_HELP_FINDER);
  ASSERT_EQ(harness.shellCalls.size(), 1u);
  EXPECT_EQ(harness.shellCalls[0].verb, "open");
  EXPECT_EQ(harness.shellCalls[0].file, harness.folder() / "helpcorvane/index.htm");
  EXPECT_EQ(harness.shellCalls[0].directory, harness.folder() / "helpcorvane");
  EXPECT_TRUE(harness.boxes.empty());
  harness.shellResult = SE_ERR_FNF;
  harness.Command(ID_HELP_FINDER);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_EQ(harness.boxes[0].text,
            "ヘルプファイルの表示に失敗しました。helpcorvane ディレクトリにある index.htm "
            "ファイルをブラウザで表示してください。");
  EXPECT_EQ(harness.boxes[0].caption, "Corvane");
}

// Through the real shell: a desktop opener that finds no browser fails at once, and F1
// then says where the page is, as it does when there is no opener at all.
TEST_F(StartupTest, HelpSaysWhereThePageIsWhenTheDesktopCannotShowIt) {
  ASSERT_TRUE(harness.Start());
  SetShellExecuteHook(nullptr);
  const std::filesystem::path bin = harness.folder() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(harness.folder() / "helpcorvane");
  std::ofstream(harness.folder() / "helpcorvane/index.htm") << "<html></html>";
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  struct Case {
    int exitCode;
    bool box;
  } cases[] = {{0, false}, {3, true}};
  for (const Case& c : cases) {
    {
      std::ofstream opener(bin / "xdg-open");
      opener << "#!/bin/sh\necho \"$1\" > \"" << (bin / "opened").string() << "\"\nexit " << c.exitCode
             << "\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    harness.boxes.clear();
    harness.Command(ID_HELP_FINDER);
    std::ifstream opened(bin / "opened");
    std::string page;
    std::getline(opened, page);
    EXPECT_EQ(page, harness.folder() / "helpcorvane/index.htm") << "exit " << c.exitCode;
    ASSERT_EQ(harness.boxes.size(), c.box ? 1u : 0u) << "exit " << c.exitCode;
    if (c.box) {
      EXPECT_NE(harness.boxes[0].text.find("helpcorvane ディレクトリにある index.htm"), std::string::npos);
    }
  }
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace

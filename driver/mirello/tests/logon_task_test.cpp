// The logon task as an autostart entry: its argument follows the icon setting, the entry
// is valid for the desktop also for a program path with blanks and quotes, installing
// again leaves one entry, and removing the driver leaves none.
#include "driver/mirello/logon_task.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/shell/shell.h"

namespace {

class LogonTask : public testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", scratch_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  std::string Entry() const { return ReadWholeFile(AutostartPath(kLogonTaskName)); }
  int EntryFiles() const {
    int n = 0;
    if (DIR* d = opendir((scratch_.path() + "/autostart").c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }
  void ExpectValid() const {
    if (std::string(VELMO_DESKTOP_FILE_VALIDATE).empty()) GTEST_SKIP() << "desktop-file-validate missing";
    const std::string command =
        std::string(VELMO_DESKTOP_FILE_VALIDATE) + " '" + AutostartPath(kLogonTaskName) + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
    EXPECT_EQ(p ? pclose(p) : -1, 0) << out << Entry();
  }
  ScratchFolder scratch_;
};

TEST_F(LogonTask, TheArgumentFollowsTheIconSettingAndTheEntryValidates) {
  struct Case {
    std::string program;
    char argument;
    std::string exec;
  };
  const Case cases[] = {
      {"/opt/velmo/bin/Harbel", '+', "Exec=/opt/velmo/bin/Harbel +\n"},
      {"/opt/velmo/bin/Harbel", '.', "Exec=/opt/velmo/bin/Harbel .\n"},
      {"/home/a b/\"q\"$x%/Harbel", '+', "Exec=\"/home/a b/\\\\\"q\\\\\"\\\\$x%%/Harbel\" +\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ASSERT_EQ(RegisterLogonTasks(true, c.program, c.argument), 0);
    const std::string entry = Entry();
    EXPECT_NE(entry.find("Name=Harbel Desktop Task\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(c.exec), std::string::npos) << entry;
    ExpectValid();
    EXPECT_EQ(EntryFiles(), 1) << "registering again replaces the entry";
  }
}

TEST_F(LogonTask, RemovingTheDriverDeletesTheTaskAndRegistersNone) {
  ASSERT_EQ(RegisterLogonTasks(true, "/opt/velmo/bin/Harbel", '+'), 0);
  EXPECT_EQ(RegisterLogonTasks(false, "/opt/velmo/bin/Harbel", '+'), 0);
  EXPECT_EQ(EntryFiles(), 0);
  EXPECT_EQ(RegisterLogonTasks(false, "/opt/velmo/bin/Harbel", '+'), 0) << "nothing to remove is no failure";
}

TEST_F(LogonTask, AnEntryThatCannotBeWrittenIsAFailure) {
  // The autostart folder is a file: nothing can be made in it.
  scratch_.Write("autostart", "not a folder");
  EXPECT_LT(RegisterLogonTasks(true, "/opt/velmo/bin/Harbel", '+'), 0);
}

}  // namespace

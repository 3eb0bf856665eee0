/*
 * Tests starting detached programs, loading libraries with an entry function, and the named lock
 * between processes. The start is judged from outside, by reading /proc for the program's parent,
 * session and open descriptors. The library tests use a helper library that counts attaches and
 * calls back on detach, so the entry calls can be seen from here. The lock test kills a forked
 * holder to show that its lock is freed.
 */
#include "platform/kernel/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

namespace {

// Fields 4 (parent) and 6 (session) of /proc/<pid>/stat.
bool ParentAndSession(uint32_t pid, long* parent, long* session) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The program name stands in parentheses and may itself hold spaces or ')', so the fields are
  // counted from the last ')'. For "9 (a) b) S 1 9 9" the rest is "S 1 9 9", which gives parent 1
  // and session 9.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 2));
  char state;
  long group;
  return bool(rest >> state >> *parent >> group >> *session);
}

std::string DescriptorTarget(uint32_t pid, int fd) {
  char target[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  // readlink adds no NUL; the zeroed buffer and the byte held back supply it.
  return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

bool HasDescriptorAbove2(uint32_t pid) {
  for (int fd = 3; fd < 64; ++fd)
    if (access(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), F_OK) == 0)
      return true;
  return false;
}

TEST(DetachedStart, ProgramRunsInItsOwnSessionWithoutOurDescriptorsAndIsNotOurChild) {
  // A descriptor without close-on-exec must still not reach the program.
  const int leaky = open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are looked at separately, so the leaky one must lie above them to be
  // noticed by HasDescriptorAbove2.
  ASSERT_GE(leaky, 3);
  uint32_t pid = 0;
  ASSERT_TRUE(StartDetachedProcess({"/bin/sleep", "30"}, &pid));
  close(leaky);
  HANDLE process = OpenProcess(pid);
  ASSERT_NE(process, nullptr);
  long parent = 0, session = 0;
  ASSERT_TRUE(ParentAndSession(pid, &parent, &session));
  EXPECT_NE(parent, long(getpid()));
  // A session id equal to the pid means that the program leads its own session.
  EXPECT_EQ(session, long(pid));
  // The program may open files of its own while it starts (sleep reads its locale): a
  // descriptor of ours would stay, one of its own goes away.
  bool clean = false;
  // Polls up to 200 times, 10 ms apart, so about two seconds in all.
  for (int i = 0; i < 200 && !(clean = !HasDescriptorAbove2(pid)); ++i) usleep(10000);
  EXPECT_TRUE(clean) << "a descriptor of ours reached the program";
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(DescriptorTarget(pid, fd), "/dev/null") << fd;
  EXPECT_EQ(waitpid(pid_t(pid), nullptr, WNOHANG), -1) << "not a child to reap";

  kill(pid_t(pid), SIGKILL);
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "its end is seen through the pidfd";
  CloseHandle(process);
}

TEST(DetachedStart, MissingProgramFails) {
  uint32_t pid = 123;
  EXPECT_FALSE(StartDetachedProcess({"/nonexistent/program", "*"}, &pid));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(StartDetachedProcess({}, &pid));
}

int detaches = 0;
void CountDetach() { ++detaches; }

TEST(Libraries, EntryRunsOnFirstLoadAndLastFreeOnly) {
  HMODULE first = LoadLibraryA(VELMO_ENTRY_LIBRARY);
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryA(VELMO_ENTRY_LIBRARY);
  EXPECT_EQ(second, first);
  auto attachCount = reinterpret_cast<int (*)()>(GetProcAddress(first, "EntryAttachCount"));
  auto setNotice = reinterpret_cast<void (*)(void (*)())>(GetProcAddress(first, "SetDetachNotice"));
  ASSERT_TRUE(attachCount && setNotice);
  // Still 1 after two loads, as the second only returned the same handle.
  EXPECT_EQ(attachCount(), 1);
  EXPECT_EQ(ModulePathOf(reinterpret_cast<void*>(attachCount)), VELMO_ENTRY_LIBRARY);
  EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  detaches = 0;
  setNotice(&CountDetach);
  EXPECT_TRUE(FreeLibrary(second));
  // The first free only gives back one of two loads, so no detach may be seen yet.
  EXPECT_EQ(detaches, 0);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(detaches, 1);
  EXPECT_FALSE(FreeLibrary(first)) << "already freed";
}

TEST(Libraries, RefusedAttachOrMissingFileLoadsNothing) {
  // The helper library's entry function returns 0 on attach while this variable is set.
  setenv("VELMO_TEST_REFUSE_ATTACH", "1", 1);
  EXPECT_EQ(LoadLibraryA(VELMO_ENTRY_LIBRARY), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  unsetenv("VELMO_TEST_REFUSE_ATTACH");
  EXPECT_EQ(LoadLibraryA("/nonexistent/libnothing.so"), nullptr);
  // After the refusal a load starts afresh and attaches.
  HMODULE m = LoadLibraryA(VELMO_ENTRY_LIBRARY);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(NamedLockTest, ExcludesOthersAndIsFreedWhenItsHolderIsKilled) {
  const std::string name = "locktest-" + std::to_string(getpid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    NamedLock lock(name.c_str());
    char c = lock.Lock(1000) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // Keeps the child alive with the lock held until the parent kills it.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  NamedLock mine(name.c_str());
  EXPECT_FALSE(mine.Lock(100)) << "held by the child";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(mine.Lock(1000)) << "a killed holder leaves it free";
  // A second lock object under the same name in this process, to show that the holder is the
  // object and not the process.
  NamedLock other(name.c_str());
  EXPECT_FALSE(other.Lock(0)) << "two holders in one process exclude each other too";
  mine.Unlock();
  EXPECT_TRUE(other.Lock(0));
  close(ready[0]);
  close(ready[1]);
  // The lock's file is still there after unlocking, so the test removes it.
  unlink((NamedObjectPath(name.c_str()) + "%lock").c_str());
}

}  // namespace

/*
 * Exercises named events, semaphores, file mappings and process handles through their public
 * calls, and checks the files that back the named ones. Tests that concern one process use several
 * handles or threads on the same object, while the others fork a child or spawn the 32-bit peer
 * program. Forked children report through a pipe or an exit code, because a gtest failure recorded
 * in a child would not reach the parent. The order of closing matters throughout, since an object
 * lives as long as some handle or view holds it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/base.h"
#include "platform/kernel/kernel.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so 79.9 ms counts as 79. The timed tests therefore accept one
// millisecond less than the timeout they asked for.
long ElapsedMs(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Names private to this test process, so parallel runs never meet.
std::string Name(const char* what) { return "nobjtest-" + std::to_string(getpid()) + "-" + what; }

// False for any stat failure, not just for a missing file.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(NamedObjects, SecondCreateFindsTheFirstAndTheLastCloseRemovesIt) {
  const std::string name = Name("exists");
  HANDLE first = CreateEventA(false, false, name.c_str());
  ASSERT_NE(first, nullptr);
  // Creating and finding both return a handle, so the last error is what tells them apart: 0 for a
  // new object, ERROR_ALREADY_EXISTS for one that was there.
  EXPECT_EQ(GetLastError(), 0u);
  struct stat st;
  ASSERT_EQ(stat(NamedObjectPath(name.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The initial state of the second call is ignored: it is the same object.
  HANDLE second = CreateEventA(true, true, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  // The signal is set through one handle and taken through the other. The wait on first consumes
  // it, so the wait on second must time out.
  ASSERT_TRUE(SetEvent(second));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "still auto-reset as created";

  // Another kind under the same name is refused.
  EXPECT_EQ(CreateSemaphoreA(0, 1, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenFileMappingA(name.c_str()), nullptr);

  // This third handle outlives the two that came from creating, so the file must survive their
  // closing and go only with this one.
  HANDLE opened = OpenEventA(name.c_str());
  ASSERT_NE(opened, nullptr);
  CloseHandle(first);
  CloseHandle(second);
  EXPECT_TRUE(FileExists(NamedObjectPath(name.c_str())));
  CloseHandle(opened);
  EXPECT_FALSE(FileExists(NamedObjectPath(name.c_str())));
  EXPECT_EQ(OpenEventA(name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(NamedObjects, OpeningWhatNobodyCreatedFails) {
  const std::string name = Name("missing");
  // Clears the last error, so the code checked next cannot be left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(OpenEventA(name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenSemaphoreA(name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenFileMappingA(name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FileExists(NamedObjectPath(name.c_str())));
  EXPECT_EQ(OpenEventA(nullptr), nullptr);
  EXPECT_EQ(OpenEventA(""), nullptr);
}

TEST(NamedObjects, NamesStayInsideTheUsersFolder) {
  // The folder expected while XDG_RUNTIME_DIR does not name another one; it is keyed by the
  // effective user id.
  const std::string prefix = "/dev/shm/velmo-" + std::to_string(geteuid()) + "/";
  // Each of these names must become a single path component: the path starts with the folder, and
  // no further '/' follows it.
  for (const char* name : {"../../etc/passwd", "a/b", "a%2Fb", "Local\\x\\y", "名前"}) {
    const std::string path = NamedObjectPath(name);
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << name;
    EXPECT_EQ(path.find('/', prefix.size()), std::string::npos) << name;
  }
  // If '/' were written as %2F and '%' left alone, these two names would share one file.
  EXPECT_NE(NamedObjectPath("a/b"), NamedObjectPath("a%2Fb"));
  EXPECT_EQ(NamedObjectPath("Global\\x"), NamedObjectPath("x"));
  // An empty path marks a name that can have no file: nothing left after the prefix, the parent
  // folder's own name, or 300 bytes where Linux allows 255 in a file name.
  EXPECT_EQ(NamedObjectPath("Global\\"), "");
  EXPECT_EQ(NamedObjectPath(".."), "");
  EXPECT_EQ(NamedObjectPath(std::string(300, 'n').c_str()), "");

  HANDLE e = CreateEventA(false, false, ("Global\\" + Name("prefix")).c_str());
  ASSERT_NE(e, nullptr);
  HANDLE same = OpenEventA(Name("prefix").c_str());
  EXPECT_NE(same, nullptr);
  CloseHandle(same);
  CloseHandle(e);
}

// The folder follows XDG_RUNTIME_DIR, and one that is not the user's private folder is
// refused for every object, with the path still there to be told.
TEST(NamedObjects, FolderIsPrivateAndCheckedBeforeUse) {
  char runtime[] = "/tmp/velmo-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  // The variable is set for the whole process, so it has to be unset again before other tests that
  // expect the default folder.
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  const std::string folder = std::string(runtime) + "/velmo";
  const std::string name = Name("folder");
  EXPECT_EQ(NamedObjectPath(name.c_str()), folder + "/" + name);
  HANDLE e = CreateEventA(false, false, name.c_str());
  ASSERT_NE(e, nullptr);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(NamedObjectPath(name.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CloseHandle(e);

  // Run after each change to the folder. It tries an event and a mapping, so that neither kind of
  // object can skip the folder check.
  const auto refused = [&](const char* why) {
    EXPECT_EQ(CreateEventA(false, false, name.c_str()), nullptr) << why;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << why;
    EXPECT_EQ(CreateFileMappingA(64, name.c_str()), nullptr) << why;
  };
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  refused("a folder others can read");
  // rmdir succeeds only on an empty folder, so this also shows that the closed event and the
  // refused calls left no file in it.
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  ASSERT_EQ(symlink("/tmp", folder.c_str()), 0);
  refused("a link in place of the folder");
  unlink(folder.c_str());
  // Changing the owner of the folder takes root, so an ordinary user's run leaves this case out.
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    refused("another user's folder");
    rmdir(folder.c_str());
  }
  unsetenv("XDG_RUNTIME_DIR");
  rmdir(folder.c_str());
  rmdir(runtime);
}

// Runs the same steps for both kinds of event: three threads wait, one SetEvent follows, and the
// number of threads released tells the kinds apart.
TEST(NamedObjects, AutoResetReleasesOneWaiterAndManualResetAll) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    HANDLE e = CreateEventA(manual, false, Name(manual ? "manual" : "auto").c_str());
    ASSERT_NE(e, nullptr);
    std::atomic<int> released{0};
    std::atomic<int> waiting{0};
    std::thread waiters[3];
    for (auto& t : waiters)
      t = std::thread([&] {
        ++waiting;
        // With the auto-reset event two of the three threads run into the 600 ms limit, so
        // released ends at 1; with the manual one all three return in time and it ends at 3.
        if (WaitForSingleObject(e, 600) == WAIT_OBJECT_0) ++released;
      });
    while (waiting < 3) std::this_thread::yield();
    // The counter only shows that the threads are about to wait. The pause gives them time to
    // block, so that SetEvent meets real waiters.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(e);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), manual ? 3 : 1);
    // A manual event stays signalled until reset; an auto one was taken.
    EXPECT_EQ(WaitForSingleObject(e, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    // Signalled with nobody waiting, the event keeps the signal for the next wait.
    SetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    CloseHandle(e);
  }
}

TEST(NamedObjects, WaitsEndAtTheirTimeOrWhenSignalled) {
  HANDLE a = CreateEventA(false, false, Name("wait-a").c_str());
  HANDLE s = CreateSemaphoreA(0, 2, Name("wait-s").c_str());
  ASSERT_TRUE(a && s);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(a, 80), WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 79);
  HANDLE both[2] = {a, s};
  start = Clock::now();
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 60), WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 59);

  // The second object, signalled by another thread while the wait runs.
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ReleaseSemaphore(s, 1, nullptr);
  });
  // The result is WAIT_OBJECT_0 plus the index in the array, so the semaphore at index 1 gives
  // WAIT_OBJECT_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 5000), WAIT_OBJECT_0 + 1);
  signaller.join();
  // Both signalled: the first in order wins, the other keeps its signal.
  SetEvent(a);
  ReleaseSemaphore(s, 1, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 0), WAIT_OBJECT_0 + 1);

  // Waiting for all objects together, which the third argument asks for, is refused as a bad
  // parameter even though both handles are valid.
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE m = CreateFileMappingA(16, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED) << "a mapping is not waitable";
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  CloseHandle(m);
  CloseHandle(a);
  CloseHandle(s);
}

TEST(NamedObjects, SemaphoreCountsUpToItsMaximum) {
  HANDLE s = CreateSemaphoreA(1, 3, Name("sem").c_str());
  ASSERT_NE(s, nullptr);
  int32_t previous = -1;
  // The count starts at 1 of 3. Releasing 2 reports the earlier count 1 and fills it to 3, so one
  // more release must fail.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  // Exactly three waits succeed, which shows that the refused release added nothing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0) << i;
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  // An initial count above the maximum is refused.
  EXPECT_EQ(CreateSemaphoreA(2, 1, Name("sem-bad").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(s);
}

TEST(NamedObjects, MappingIsSharedZeroedAndKeptAliveByItsViews) {
  const std::string name = Name("map");
  // 10000 is not a multiple of the page size, so the size check below tells the requested size
  // from one rounded up to whole pages.
  HANDLE m = CreateFileMappingA(10000, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetMappingSize(m), 10000u);
  auto* a = static_cast<uint8_t*>(MapViewOfFile(m, 0));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(a[i], 0) << i;
  // Marks the last byte, which is read back later through a second view to prove that both show
  // the same memory.
  a[9999] = 0x5A;

  HANDLE again = CreateFileMappingA(64, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetMappingSize(again), 10000u) << "an existing mapping keeps its size";
  // One byte more than the mapping holds is refused, not cut down to fit.
  EXPECT_EQ(MapViewOfFile(again, 10001), nullptr);
  CloseHandle(again);

  // Closes the last handle, so from here until the reopening only the view a holds the object.
  CloseHandle(m);
  HANDLE reopened = OpenFileMappingA(name.c_str());
  ASSERT_NE(reopened, nullptr) << "the view still holds the mapping";
  auto* b = static_cast<uint8_t*>(MapViewOfFile(reopened, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[9999], 0x5A);
  EXPECT_TRUE(UnmapViewOfFile(a));
  // A second unmapping of the same address must report failure.
  EXPECT_FALSE(UnmapViewOfFile(a));
  EXPECT_TRUE(UnmapViewOfFile(b));
  CloseHandle(reopened);
  // Both views and all handles are gone by now, so the name no longer leads anywhere.
  EXPECT_EQ(OpenFileMappingA(name.c_str()), nullptr);
  EXPECT_EQ(CreateFileMappingA(0, Name("map-empty").c_str()), nullptr);
}

// Another process of the user may shorten the file under a view at any moment: the view
// then reads zeroes and says so, and the process does not die of SIGBUS.
TEST(NamedObjects, MappingCutShortUnderAViewIsReportedNotFatal) {
  // The cuts leave nothing, one page, or a page and a bit. The byte tested, at offset 12287 of the
  // view, lies in a page beyond each of these ends.
  for (off_t cut : {off_t(0), off_t(4096), off_t(4096 + 100)}) {
    const std::string name = Name("cut");
    HANDLE m = CreateFileMappingA(3 * 4096, name.c_str());
    ASSERT_NE(m, nullptr);
    // volatile makes each access below a real one; otherwise the compiler could answer the later
    // read with the 7 it had just stored.
    auto* view = static_cast<volatile uint8_t*>(MapViewOfFile(m, 0));
    ASSERT_NE(view, nullptr);
    view[3 * 4096 - 1] = 7;
    EXPECT_FALSE(MappingLost(const_cast<uint8_t*>(view)));
    ASSERT_EQ(truncate(NamedObjectPath(name.c_str()).c_str(), cut), 0);
    EXPECT_EQ(view[3 * 4096 - 1], 0) << cut;
    EXPECT_TRUE(MappingLost(const_cast<uint8_t*>(view))) << cut;
    view[0] = 1;  // writes land in the private pages
    EXPECT_TRUE(UnmapViewOfFile(const_cast<uint8_t*>(view)));
    CloseHandle(m);
  }
  EXPECT_FALSE(MappingLost(nullptr));
}

// The same while a process is still opening the object and checking its header: a cut
// at that moment fails the open (or leaves it whole), never the process.
TEST(NamedObjects, ObjectCutShortWhileItIsOpenedFailsTheOpenNotTheProcess) {
  for (const bool mapping : {true, false}) {
    const std::string name = Name(mapping ? "cutopen-m" : "cutopen-e");
    HANDLE held = mapping ? CreateFileMappingA(4096, name.c_str()) : CreateEventA(false, false, name.c_str());
    ASSERT_NE(held, nullptr);
    const std::string path = NamedObjectPath(name.c_str());
    // The length the cutter grows the file back to: 8192 bytes for the 4096-byte mapping, 4096 for
    // the event.
    const off_t whole = mapping ? 2 * 4096 : 4096;
    std::atomic<bool> done{false};
    // A file grown after a cut to 0 reads as zeroes, so an open can meet an empty file or one of
    // full length with a blank header.
    std::thread cutter([&] {
      while (!done.load()) {
        if (truncate(path.c_str(), 0) != 0) break;
        std::this_thread::yield();
        if (truncate(path.c_str(), whole) != 0) break;
      }
    });
    int opened = 0, refused = 0;
    const Clock::time_point since = Clock::now();
    // Opens race the cutter for 400 ms. Either outcome is accepted for each open, and a handle
    // that was obtained is closed at once.
    while (ElapsedMs(since) < 400) {
      HANDLE h = mapping ? OpenFileMappingA(name.c_str()) : OpenEventA(name.c_str());
      if (h) {
        ++opened;
        CloseHandle(h);
      } else {
        ++refused;
      }
    }
    done = true;
    cutter.join();
    // Holds after a single turn of the loop; the real check is that the process got this far.
    EXPECT_GT(opened + refused, 0);
    CloseHandle(held);
  }
}

// A holder killed with SIGKILL leaves its file behind; the next process must neither
// find the dead object nor inherit its state.
TEST(NamedObjects, KilledHolderLeavesNothingBehind) {
  const std::string event = Name("killed-event");
  const std::string mapping = Name("killed-map");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child makes its event signalled and fills its mapping with 0xEE, so that any state carried
  // over to the later objects would show.
  if (child == 0) {
    HANDLE e = CreateEventA(true, true, event.c_str());
    HANDLE m = CreateFileMappingA(4096, mapping.c_str());
    auto* p = m ? static_cast<uint8_t*>(MapViewOfFile(m, 0)) : nullptr;
    if (p) std::memset(p, 0xEE, 4096);
    // The byte is 1 only when both objects are ready; the parent blocks on reading it before it
    // looks for them.
    const char ok = e && p ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    // Keeps the handles open until SIGKILL, which lets no cleanup code run in the child.
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  close(ready[0]);
  close(ready[1]);
  HANDLE seen = OpenEventA(event.c_str());
  ASSERT_NE(seen, nullptr) << "alive while the child holds it";
  // Closed before the kill, so that the child is the event's only holder when it dies.
  CloseHandle(seen);
  kill(child, SIGKILL);
  // Once the child is reaped it has surely ended, and the kernel has released what it held.
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(FileExists(NamedObjectPath(event.c_str())));

  // The file is still there but the open must fail, so a file alone does not count as a living
  // object.
  EXPECT_EQ(OpenEventA(event.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE e = CreateEventA(true, false, event.c_str());
  ASSERT_NE(e, nullptr);
  // Last error 0 means that the call counted as a new creation despite the leftover file.
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "fresh, not the dead one's signalled state";
  HANDLE m = CreateFileMappingA(4096, mapping.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  auto* p = static_cast<uint8_t*>(MapViewOfFile(m, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[4095], 0);
  UnmapViewOfFile(p);
  CloseHandle(m);
  CloseHandle(e);
}

TEST(NamedObjects, ProcessHandleWaitsForTheEndAndReadsTheExitCode) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Keeps the child alive long enough for the STILL_ACTIVE and zero-timeout checks in the
    // parent.
    usleep(100 * 1000);
    _exit(7);
  }
  HANDLE p = OpenProcess(uint32_t(child));
  ASSERT_NE(p, nullptr);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(p, 0), WAIT_TIMEOUT);
  // Waiting on the handle does not reap the child, so its exit code 7 can still be read
  // afterwards.
  EXPECT_EQ(WaitForSingleObject(p, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, 7u);
  waitpid(child, nullptr, 0);
  // After reaping, the test asks only that the process reads as ended, no longer that the code is
  // 7.
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_NE(code, STILL_ACTIVE) << "reaped: still ended";
  CloseHandle(p);
  EXPECT_EQ(OpenProcess(uint32_t(child)), nullptr) << "gone after reaping";
  EXPECT_EQ(OpenProcess(0), nullptr);
}

TEST(NamedObjects, ThirtyTwoAndSixtyFourBitProcessesSignalEachOther) {
  const std::string suffix = "-" + std::to_string(getpid()) + "-bits";
  const int rounds = 200;
  HANDLE mapping = CreateFileMappingA(4096, ("map" + suffix).c_str());
  HANDLE ping = CreateEventA(false, false, ("ping" + suffix).c_str());
  // With a maximum of 1, each pong must be taken before the peer sends the next, or its release
  // fails and it exits with 105 or 107.
  HANDLE pong = CreateSemaphoreA(0, 1, ("pong" + suffix).c_str());
  ASSERT_TRUE(mapping && ping && pong);
  auto* words = static_cast<volatile uint32_t*>(MapViewOfFile(mapping, 0));
  ASSERT_NE(words, nullptr);

  const std::string roundText = std::to_string(rounds);
  char* argv[] = {const_cast<char*>(VELMO_PEER32), const_cast<char*>(suffix.c_str()),
                  const_cast<char*>(roundText.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VELMO_PEER32, nullptr, nullptr, argv, environ), 0);
  HANDLE peer = OpenProcess(uint32_t(pid));
  ASSERT_NE(peer, nullptr);

  // The peer's process handle is in the list so that a peer that dies ends the wait at once with
  // index 1, instead of letting it run for 10 seconds.
  HANDLE readyOrGone[2] = {pong, peer};
  ASSERT_EQ(WaitForMultipleObjects(2, readyOrGone, false, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(words[0], 4u) << "the peer is a 32-bit program";
  // The peer creates this event before its first pong, so it must exist by now.
  HANDLE done = OpenEventA(("done" + suffix).c_str());
  ASSERT_NE(done, nullptr) << "made by the 32-bit side";
  for (int i = 1; i <= rounds; ++i) {
    // The number is stored before the ping and the answer read after the pong, so the two sides
    // never touch the words at once. In round 3 the peer reads 3 and stores 6.
    words[1] = uint32_t(i);
    ASSERT_TRUE(SetEvent(ping));
    ASSERT_EQ(WaitForMultipleObjects(2, readyOrGone, false, 10000), WAIT_OBJECT_0) << i;
    ASSERT_EQ(words[2], uint32_t(2 * i)) << i;
  }
  // Lets the peer finish; it waits 5 seconds for this event and exits with 108 if it does not
  // come.
  SetEvent(done);
  EXPECT_EQ(WaitForSingleObject(peer, 10000), WAIT_OBJECT_0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed in the peer";
  CloseHandle(peer);
  CloseHandle(done);
  UnmapViewOfFile(const_cast<uint32_t*>(words));
  CloseHandle(pong);
  CloseHandle(ping);
  CloseHandle(mapping);
}

TEST(NamedObjects, AnotherUserCannotReachThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const std::string name = Name("private");
  HANDLE e = CreateEventA(false, false, name.c_str());
  HANDLE m = CreateFileMappingA(64, (name + "-map").c_str());
  ASSERT_TRUE(e && m);
  const std::string eventPath = NamedObjectPath(name.c_str());
  const std::string mappingPath = NamedObjectPath((name + "-map").c_str());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group ids go first, because without root's user id the process could no longer change
    // them. Setting the real, effective and saved ids leaves no way back to root. The exit codes
    // from 10 to 15 tell the parent which check failed.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    if (OpenEventA(name.c_str())) _exit(11);
    if (OpenFileMappingA((name + "-map").c_str())) _exit(12);
    // Not by its file either.
    if (open(eventPath.c_str(), O_RDWR) >= 0 || errno != EACCES) _exit(13);
    if (open(mappingPath.c_str(), O_RDONLY) >= 0 || errno != EACCES) _exit(14);
    // The same name is a different object in the other user's namespace.
    HANDLE own = CreateEventA(false, false, name.c_str());
    // Finding the first user's event would give ERROR_ALREADY_EXISTS, so a plain success proves a
    // separate object.
    if (!own || GetLastError() == ERROR_ALREADY_EXISTS) _exit(15);
    CloseHandle(own);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "check that failed in the other user's process";
  CloseHandle(m);
  CloseHandle(e);
}

}  // namespace

// The temporary patch: private, in the user's runtime folder, named with the process id,
// gone however its owner ends, and the leftovers of ended processes removed.
#include "programs/kestrim/temporary_patch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

// A runtime folder of the test's own, so nothing depends on the machine's.
class RuntimeFolder : public testing::Environment {
 public:
  // Global environments are set up before the first test runs, so XDG_RUNTIME_DIR already points
  // here when a test asks for the patch folder.
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so this must be a writable array and not a pointer
    // to a literal.
    char folder[] = "/tmp/kestrim-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    path_ = folder;
    setenv("XDG_RUNTIME_DIR", folder, 1);
  }
  void TearDown() override { std::system(("rm -rf '" + path_ + "'").c_str()); }

 private:
  std::string path_;
};
// Registration happens during static initialisation, before the tests start; the framework takes
// ownership of the object and deletes it.
const auto* const runtimeFolder = testing::AddGlobalTestEnvironment(new RuntimeFolder);

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(TemporaryPatch, IsPrivateNamedWithThePidAndGoneOnEveryWayOut) {
  const uint8_t bytes[] = {'G', 'F', '1', 'P', 0, 1, 2, 3};
  std::string path;
  {
    TemporaryPatch patch;
    std::string failure;
    ASSERT_TRUE(patch.Create(bytes, sizeof bytes, &failure)) << failure;
    path = patch.Path();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(path.rfind(TemporaryPatchFolder() + "/", 0), 0u);
    EXPECT_NE(path.find("-" + std::to_string(getpid()) + "-"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The length is passed because the fifth byte is zero, where a plain C string would end.
    EXPECT_EQ(Contents(path), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  }
  EXPECT_FALSE(Exists(path));  // closed normally

  try {
    TemporaryPatch patch;
    std::string failure;
    ASSERT_TRUE(patch.Create(bytes, sizeof bytes, &failure));
    path = patch.Path();
    throw std::runtime_error("dialog failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(Exists(path));  // left by an exception
}

TEST(TemporaryPatch, LeftoversOfEndedProcessesAreRemovedOthersKept) {
  const pid_t child = fork();
  // _exit ends the child at once, without running exit handlers or the remaining tests a second
  // time.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Reaping matters: until it is waited for, an ended child stays a zombie and its process id
  // still counts as existing.
  waitpid(child, nullptr, 0);
  const std::string dead = TemporaryPatchFolder() + "/kestrim-play-" + std::to_string(child) + "-abcdef";
  std::ofstream(dead) << "x";
  TemporaryPatch mine;
  std::string failure;
  const uint8_t byte = 0;
  ASSERT_TRUE(mine.Create(&byte, 1, &failure));
  // Creating a patch does not clear leftovers itself, so the removal checked below comes from the
  // explicit call.
  ASSERT_TRUE(Exists(dead));
  RemoveStaleTemporaryPatches();
  EXPECT_FALSE(Exists(dead));
  EXPECT_TRUE(Exists(mine.Path()));
}

}  // namespace

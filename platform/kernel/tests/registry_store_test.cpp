// The registry store: keys and typed values as the system's registry keeps them, the roots
// and the 32-bit view, a file that survives any bytes in names and values, damaged files
// refused, and writers in several processes that never lose each other's keys.
#include "platform/kernel/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ScratchStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/registry_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    folder_ = root_ + "/velmo/registry";
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  std::string StoreFile() const { return folder_ + "/store"; }
  std::string root_, folder_;
};

TEST_F(ScratchStore, KeysAndValuesFollowTheSystemsRules) {
  RegistryTree t;
  t.SetValue(RegistryRoot::ClassesRoot, "CLSID\\{ABC}\\LocalServer32", "", RegistryValue::String("/bin/x"));
  t.SetValue(RegistryRoot::CurrentUser, "Software/Velmo", "Count", RegistryValue::Number(7));

  // Case is ignored and kept; '/' and '\' both separate; the classes root is the machine's.
  ASSERT_NE(t.GetValue(RegistryRoot::ClassesRoot, "clsid\\{abc}\\localserver32", ""), nullptr);
  EXPECT_EQ(
      t.GetValue(RegistryRoot::LocalMachine, "Software\\Classes\\CLSID\\{ABC}\\LocalServer32", "")->text,
      "/bin/x");
  EXPECT_EQ(t.SubKeys(RegistryRoot::ClassesRoot, "CLSID"), std::vector<std::string>{"{ABC}"});
  EXPECT_EQ(t.GetValue(RegistryRoot::CurrentUser, "software\\velmo\\", "COUNT")->number, 7u);
  EXPECT_EQ(t.GetValue(RegistryRoot::LocalMachine, "Software\\Velmo", "Count"), nullptr) << "roots are apart";

  // A key with subkeys is not deleted alone; the tree goes with everything below it.
  EXPECT_FALSE(t.DeleteKey(RegistryRoot::ClassesRoot, "CLSID\\{ABC}"));
  EXPECT_TRUE(t.DeleteKey(RegistryRoot::ClassesRoot, "CLSID\\{ABC}\\LocalServer32"));
  EXPECT_TRUE(t.DeleteKey(RegistryRoot::ClassesRoot, "CLSID\\{ABC}"));
  EXPECT_TRUE(t.KeyExists(RegistryRoot::ClassesRoot, "CLSID"));
  t.SetValue(RegistryRoot::ClassesRoot, "A\\B\\C", "v", RegistryValue::Number(1));
  t.CreateKey(RegistryRoot::ClassesRoot, "AB");
  EXPECT_TRUE(t.DeleteTree(RegistryRoot::ClassesRoot, "A"));
  EXPECT_FALSE(t.KeyExists(RegistryRoot::ClassesRoot, "A\\B"));
  EXPECT_TRUE(t.KeyExists(RegistryRoot::ClassesRoot, "AB")) << "a sibling that shares the prefix stays";
  EXPECT_FALSE(t.DeleteTree(RegistryRoot::ClassesRoot, "A"));
}

TEST_F(ScratchStore, TheThirtyTwoBitViewLiesUnderWow6432Node) {
  RegistryTree t;
  const char* drivers = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
  t.SetValue(RegistryRoot::LocalMachine, drivers, "midi1", RegistryValue::String("Pellum.dll"),
             RegistryView::Bits32);
  EXPECT_EQ(t.GetValue(RegistryRoot::LocalMachine, drivers, "midi1"), nullptr);
  EXPECT_NE(t.GetValue(RegistryRoot::LocalMachine,
                       "Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "midi1"),
            nullptr);
  EXPECT_NE(t.GetValue(RegistryRoot::LocalMachine, drivers, "midi1", RegistryView::Bits32), nullptr);
}

TEST_F(ScratchStore, EveryTypeAndAnyByteSurviveTheFile) {
  RegistryStore store(folder_);
  const std::string odd = std::string("tab\tline\nper%cent\r\x01\x7f end", 22);
  const RegistryValue values[] = {
      RegistryValue::String(odd),         RegistryValue::String(""),
      RegistryValue::Number(0xFFFFFFFFu), RegistryValue::MultiString({"a", "", odd}),
      RegistryValue::MultiString({}),     RegistryValue::Binary({0, 0xFF, 0x25, 0x0A}),
  };
  ASSERT_TRUE(store.Update([&](RegistryTree& t) {
    for (size_t i = 0; i < std::size(values); ++i)
      t.SetValue(RegistryRoot::CurrentUser, "K\\" + odd, odd + std::to_string(i), values[i]);
    return true;
  }));
  RegistryTree back;
  ASSERT_TRUE(store.Read(&back));
  for (size_t i = 0; i < std::size(values); ++i) {
    const RegistryValue* v = back.GetValue(RegistryRoot::CurrentUser, "K\\" + odd, odd + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, values[i]) << i;
  }
  struct stat st {};
  ASSERT_EQ(stat(StoreFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ScratchStore, ADamagedStoreIsRefusedAndNeverOverwritten) {
  RegistryStore store(folder_);
  ASSERT_TRUE(store.Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::CurrentUser, "Software\\Keep", "name", RegistryValue::String("value"));
    t.SetValue(RegistryRoot::CurrentUser, "Software\\Keep", "n", RegistryValue::Number(5));
    return true;
  }));
  std::stringstream whole;
  whole << std::ifstream(StoreFile()).rdbuf();
  const std::string good = whole.str();

  // Lines between a right header and trailer.
  auto Whole = [](const std::string& lines) { return "VelmoRegistry 1\n" + lines + "End\n"; };
  const std::string damaged[] = {
      good.substr(0, good.size() / 2),                          // cut in a line
      good.substr(0, good.rfind("End")),                        // cut at a line end
      "",                                                       // no header
      "VelmoRegistry 2\nEnd\n",                                 // another format
      Whole("V\tname\t1\tx\n"),                                 // a value before any key
      Whole("K\tHKEY_USERS\\x\n"),                              // an unknown root
      Whole("K\tHKEY_CURRENT_USER\\\\x\n"),                     // an empty key name
      Whole("K\tHKEY_CURRENT_USER\\x\nV\tn\t4\t4294967296\n"),  // a number too large
      Whole("K\tHKEY_CURRENT_USER\\x\nV\tn\t3\tABC\n"),         // half a byte
      Whole("K\tHKEY_CURRENT_USER\\x\nV\tn\t9\t1\n"),           // an unknown type
      Whole("K\tHKEY_CURRENT_USER\\x\nV\tn%4\t1\tv\n"),         // a broken escape
      Whole("K\tHKEY_CURRENT_USER\\x\nV\tn\t1\tv\textra\n"),    // a field too many
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << text;
    RegistryTree t;
    EXPECT_FALSE(store.Read(&t));
    EXPECT_TRUE(t.SubKeys(RegistryRoot::CurrentUser, "").empty());
    bool ran = false;
    EXPECT_FALSE(store.Update([&](RegistryTree&) { return ran = true; }));
    EXPECT_FALSE(ran);
    std::stringstream now;
    now << std::ifstream(StoreFile(), std::ios::binary).rdbuf();
    EXPECT_EQ(now.str(), text);
  }
}

// Something other than a file in the store's place (a FIFO, whose open would wait for a
// writer for ever) is refused at once, as is a lock that is not a file.
TEST_F(ScratchStore, AStoreOrLockThatIsNotAFileIsRefusedWithoutWaiting) {
  RegistryStore store(folder_);
  ASSERT_EQ(std::system(("mkdir -p '" + folder_ + "'").c_str()), 0);
  ASSERT_EQ(mkfifo(StoreFile().c_str(), 0600), 0);
  RegistryTree t;
  EXPECT_FALSE(store.Read(&t));
  EXPECT_FALSE(store.Update([](RegistryTree&) { return true; }));
  unlink(StoreFile().c_str());
  unlink((folder_ + "/.lock").c_str());
  ASSERT_EQ(mkfifo((folder_ + "/.lock").c_str(), 0600), 0);
  EXPECT_FALSE(store.Update([](RegistryTree&) { return true; }));
}

// A key of many parts costs its own length, not that of every key above it: the store
// written back is no larger than the one read, and the keys above still exist.
TEST_F(ScratchStore, AKeyOfManyPartsIsKeptOnce) {
  std::string path = "HKEY_CURRENT_USER";
  for (int i = 0; i < 4000; ++i) path += "\\k" + std::to_string(i % 10);
  const std::string text = "VelmoRegistry 1\nK\t" + path + "\nV\tv\t4\t1\nEnd\n";
  RegistryTree t;
  ASSERT_TRUE(t.Parse(text));
  EXPECT_EQ(t.Serialize(), text);
  EXPECT_TRUE(t.KeyExists(RegistryRoot::CurrentUser, "k0\\k1\\k2"));
  EXPECT_FALSE(t.KeyExists(RegistryRoot::CurrentUser, "k0\\k2"));
  EXPECT_EQ(t.SubKeys(RegistryRoot::CurrentUser, "k0\\k1"), std::vector<std::string>{"k2"});
  EXPECT_FALSE(t.DeleteKey(RegistryRoot::CurrentUser, "k0")) << "it has subkeys";
  // Deleting the deep key leaves the key above it, as the system's deletion does.
  const std::string below = path.substr(std::string("HKEY_CURRENT_USER\\").size());
  ASSERT_TRUE(t.DeleteTree(RegistryRoot::CurrentUser, below));
  EXPECT_TRUE(t.KeyExists(RegistryRoot::CurrentUser, below.substr(0, below.rfind('\\'))));
}

TEST_F(ScratchStore, WritersInSeveralProcessesKeepEachOthersKeys) {
  constexpr int kWriters = 4, kKeys = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RegistryStore store(folder_);
      bool ok = true;
      for (int k = 0; k < kKeys; ++k)
        ok = store.Update([&](RegistryTree& t) {
          t.SetValue(RegistryRoot::CurrentUser, "W" + std::to_string(w), std::to_string(k),
                     RegistryValue::Number(uint32_t(k)));
          return true;
        }) && ok;
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryTree t;
  ASSERT_TRUE(RegistryStore(folder_).Read(&t));
  for (int w = 0; w < kWriters; ++w)
    EXPECT_EQ(t.ValueNames(RegistryRoot::CurrentUser, "W" + std::to_string(w)).size(), size_t(kKeys));
}

}  // namespace

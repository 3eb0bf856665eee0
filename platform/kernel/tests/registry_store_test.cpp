#include "platform/kernel/registry_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/tests/helpers/scratch_files.h"

namespace {

constexpr const char* kDrivers = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

TEST(RegistryStore, ValuesOfEveryTypeSurviveTheFileWithTheirCase) {
  ScratchFolder folder;
  RegistryStore store(folder / "registry");
  ASSERT_TRUE(store.Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers, "midi1", RegistryValue::String("/a b/%lib.so\n"));
    t.SetValue(RegistryRoot::CurrentUser, "Software/Velmo", "Count", RegistryValue::Number(0xFFFFFFFFu));
    t.SetValue(RegistryRoot::CurrentUser, "Software/Velmo", "List",
               RegistryValue::MultiString({"x", "", "y z"}));
    t.SetValue(RegistryRoot::CurrentUser, "Software/Velmo", "", RegistryValue::Binary({0, 255, 7}));
    t.SetValue(RegistryRoot::CurrentUser, "Software/Velmo", "Empty", RegistryValue::Binary({}));
    return true;
  }));
  RegistryTree tree;
  ASSERT_TRUE(store.Read(&tree));
  const RegistryValue* midi = tree.GetValue(RegistryRoot::LocalMachine, kDrivers, "MIDI1");
  ASSERT_NE(midi, nullptr);
  EXPECT_EQ(*midi, RegistryValue::String("/a b/%lib.so\n"));
  EXPECT_EQ(*tree.GetValue(RegistryRoot::CurrentUser, "software\\velmo", "count"),
            RegistryValue::Number(0xFFFFFFFFu));
  EXPECT_EQ(*tree.GetValue(RegistryRoot::CurrentUser, "Software\\Velmo", "List"),
            RegistryValue::MultiString({"x", "", "y z"}));
  EXPECT_EQ(*tree.GetValue(RegistryRoot::CurrentUser, "Software\\Velmo", ""),
            RegistryValue::Binary({0, 255, 7}));
  EXPECT_EQ(*tree.GetValue(RegistryRoot::CurrentUser, "Software\\Velmo", "Empty"), RegistryValue::Binary({}));
  EXPECT_EQ(tree.ValueNames(RegistryRoot::LocalMachine, kDrivers), std::vector<std::string>{"midi1"});
  EXPECT_EQ(tree.SubKeys(RegistryRoot::CurrentUser, "Software"), std::vector<std::string>{"Velmo"});
}

TEST(RegistryStore, ThirtyTwoBitViewAndKeyDeletion) {
  RegistryTree t;
  t.SetValue(RegistryRoot::LocalMachine, "Software\\Velmo", "v", RegistryValue::Number(1),
             RegistryView::Bits32);
  EXPECT_TRUE(t.KeyExists(RegistryRoot::LocalMachine, "Software\\WOW6432Node\\Velmo"));
  EXPECT_FALSE(t.KeyExists(RegistryRoot::LocalMachine, "Software\\Velmo"));
  EXPECT_FALSE(t.DeleteKey(RegistryRoot::LocalMachine, "Software\\WOW6432Node"));  // has a subkey
  EXPECT_TRUE(t.DeleteValue(RegistryRoot::LocalMachine, "Software\\Velmo", "v", RegistryView::Bits32));
  EXPECT_FALSE(t.DeleteValue(RegistryRoot::LocalMachine, "Software\\Velmo", "v", RegistryView::Bits32));
  EXPECT_TRUE(t.DeleteTree(RegistryRoot::LocalMachine, "Software"));
  EXPECT_FALSE(t.KeyExists(RegistryRoot::LocalMachine, "Software\\WOW6432Node\\Velmo"));
}

TEST(RegistryStore, DamagedOrTruncatedStoreIsRefusedAndNotReplaced) {
  ScratchFolder folder;
  RegistryStore store(folder / "registry");
  ASSERT_TRUE(store.Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers, "midi", RegistryValue::String("x"));
    return true;
  }));
  for (const std::string text :
       {"VELMO-REGISTRY 1\nK HKLM\\a\nN n 12x\n", "garbage\n", "VELMO-REGISTRY 1\nS a b\n",
        "VELMO-REGISTRY 1\nK HKLM\nB v ABC\n", "VELMO-REGISTRY 1\nK HKLM\nS v %4\n"}) {
    folder.Write("registry/store", text);
    RegistryTree tree;
    EXPECT_FALSE(store.Read(&tree)) << text;
    EXPECT_FALSE(store.Update([](RegistryTree&) { return true; })) << text;
    std::ifstream in(folder / "registry/store");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

TEST(RegistryStore, ConcurrentWritersKeepEachOthersValues) {
  ScratchFolder folder;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      RegistryStore store(folder / "registry");
      for (int i = 0; i < 25; ++i)
        store.Update([&](RegistryTree& t) {
          t.SetValue(RegistryRoot::CurrentUser, "k", std::to_string(w * 100 + i), RegistryValue::Number(1));
          return true;
        });
    });
  for (auto& t : writers) t.join();
  RegistryTree tree;
  ASSERT_TRUE(RegistryStore(folder / "registry").Read(&tree));
  EXPECT_EQ(tree.ValueNames(RegistryRoot::CurrentUser, "k").size(), 100u);
}

}  // namespace

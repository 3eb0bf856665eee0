// Corvane's automation server as other programs meet it, on a session bus of its own:
// RegServer and UnregServer with the registry store and the activation file, the bus
// starting Corvane for a client, and gdbus and dbus-send getting the methods' answers from
// the running player on the null wave device.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/registry_store.h"

// POSIX leaves this declaration to the program. Both spawns below pass it on, so the children see
// the same session bus address and data folder as the test.
extern char** environ;

namespace {

// Spelled out here as expected values, so a changed identifier in the player fails the
// registration test.
constexpr const char* kClsid = "{6F141E18-37DA-4CBB-9D2F-277239D8AB61}";
constexpr const char* kAppId = "{A682333C-27C6-4B80-9DEF-F148C17EB237}";

// exitCode stays -1 when the program could not be started or was ended by a signal; 0 therefore
// means a normal, successful exit.
struct Result {
  int exitCode = -1;
  std::string out, err;
};

// Runs a program to its end with its output read back.
Result RunProgram(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The pointers lead into the strings of args, which outlive the call. posix_spawnp wants
  // non-const pointers but does not write through them, and the list must end with a null.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A bare name such as gdbus is looked up in PATH; a name with a slash, such as the copied
  // player's, is taken as a path.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed before reading. While they are open, read never reports
  // the end of the output and drain would not return.
  close(out[1]);
  close(err[1]);
  Result r;
  auto drain = [](int fd, std::string* to) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) to->append(buffer, size_t(n));
    close(fd);
  };
  // Both pipes are emptied at the same time. Read one after the other, a child that fills the
  // second pipe would block while this side still waits on the first.
  std::thread errors(drain, err[0], &r.err);
  drain(out[0], &r.out);
  errors.join();
  int status = 0;
  // Waiting comes after draining, since a child stuck on a full pipe would never exit. pid means
  // something only if the spawn succeeded.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CorvaneServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp also skips the test body, so nothing is registered or started
    // without a session bus.
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    // The player runs from a scratch folder of its own, with the configuration, the ini file and
    // the song beside it.
    program_ = folder_ / "Corvane";
    std::filesystem::copy_file(VELMO_CORVANE, program_);
    folder_.Write("Sonvel.cfg", ReadAll(std::string(VELMO_SOURCE_DIR) + "/examples/Sonvel.cfg"));
    folder_.Write("Corvane.ini", "[Movement]\nPlayAuto=0\nTaskbarIcon=0\nRepeat=0\nRandom=0\n");
    song_ = folder_ / "demo.mid";
    std::filesystem::copy_file(std::string(VELMO_SOURCE_DIR) + "/examples/demo.mid", song_);
    // The store and the activation file lie outside the scratch folder and would carry over from
    // one test to the next. The store's default folder is removed with all it holds.
    std::filesystem::remove_all(RegistryStore::DefaultFolder());
    std::filesystem::remove(ServiceFile());
  }
  // The check for 0 matters: kill(0, ...) would signal the test's own process group.
  void TearDown() override {
    // The player the bus started for the client; it would outlive the bus otherwise.
    if (const int pid = OwnerPid()) kill(pid, SIGTERM);
  }

  // XDG_DATA_HOME must be set. The session bus looks for activation files in dbus-1/services below
  // it.
  static std::string ServiceFile() {
    return std::string(getenv("XDG_DATA_HOME")) + "/dbus-1/services/Corvane.VelmoXCtrl.service";
  }
  // gdbus call of a method of the control; its printed result.
  static std::string Call(const std::string& method, const std::vector<std::string>& args = {}) {
    std::vector<std::string> c = {"gdbus",
                                  "call",
                                  "--session",
                                  "--dest",
                                  "Corvane.VelmoXCtrl",
                                  "--object-path",
                                  "/Corvane/VelmoXCtrl",
                                  "--method",
                                  "Corvane.IVelmoXCtrl." + method};
    c.insert(c.end(), args.begin(), args.end());
    const Result r = RunProgram(c);
    // A failure comes back as text, so the comparison that fails also prints the reason.
    return r.exitCode == 0 ? r.out : "error: " + r.err;
  }
  // The same through dbus-send, which asks no introspection first.
  static std::string Send(const std::string& method, const std::string& arg = "") {
    std::vector<std::string> c = {"dbus-send",
                                  "--session",
                                  "--print-reply=literal",
                                  "--dest=Corvane.VelmoXCtrl",
                                  "/Corvane/VelmoXCtrl",
                                  "Corvane.IVelmoXCtrl." + method};
    // dbus-send wants the type before the value, as in string: or int32:. An empty argument is
    // left out altogether.
    if (!arg.empty()) c.push_back(arg);
    const Result r = RunProgram(c);
    return r.exitCode == 0 ? r.out : "error: " + r.err;
  }
  static int CallInt(const std::string& method, const std::vector<std::string>& args = {}) {
    int v = -1;
    // gdbus prints a tuple: "(1,)" gives 1. Error text does not match the pattern and leaves -1.
    std::sscanf(Call(method, args).c_str(), "(%d,)", &v);
    return v;
  }
  static int OwnerPid() {
    // Asks the bus itself, which does not start the service for this question and answers with an
    // error when the name has no owner. That makes it usable to check that no player runs.
    const Result r =
        RunProgram({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                    "string:Corvane.VelmoXCtrl"});
    unsigned pid = 0;
    return r.exitCode == 0 && std::sscanf(r.out.c_str(), " uint32 %u", &pid) == 1 ? int(pid) : 0;
  }

  ScratchFolder folder_;
  std::string program_, song_;
};

TEST_F(CorvaneServer, RegServerWritesTheKeysAndTheActivationFileUnregServerTakesThemAway) {
  const Result reg = RunProgram({program_, "-RegServer"});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  RegistryTree t;
  ASSERT_TRUE(RegistryStore().Read(&t));
  const std::string clsid = std::string("CLSID\\") + kClsid;
  // A missing value turns into a text that no row expects, so the failure shows it plainly.
  auto text = [&](const std::string& key, const std::string& name = "") {
    const RegistryValue* v = t.GetValue(RegistryRoot::ClassesRoot, key, name);
    return v ? v->text : "<missing>";
  };
  // An empty name stands for the key's default value.
  const struct {
    std::string key, name, value;
  } expected[] = {
      {std::string("AppID\\") + kAppId, "", "Corvane"},
      {"AppID\\Corvane.EXE", "AppID", kAppId},
      {"Corvane.VelmoXCtrl.1", "", "VelmoXCtrl Class"},
      {"Corvane.VelmoXCtrl.1\\CLSID", "", kClsid},
      {"Corvane.VelmoXCtrl", "", "VelmoXCtrl Class"},
      {"Corvane.VelmoXCtrl\\CLSID", "", kClsid},
      {"Corvane.VelmoXCtrl\\CurVer", "", "Corvane.VelmoXCtrl.1"},
      {clsid, "", "VelmoXCtrl Class"},
      {clsid, "AppID", kAppId},
      {clsid + "\\ProgID", "", "Corvane.VelmoXCtrl.1"},
      {clsid + "\\VersionIndependentProgID", "", "Corvane.VelmoXCtrl"},
      {clsid + "\\LocalServer32", "", program_},
      {clsid + "\\ToolboxBitmap32", "", program_ + ", 230"},
      {clsid + "\\MiscStatus", "", "0"},
      {clsid + "\\MiscStatus\\1", "", "131473"},
      {clsid + "\\TypeLib", "", "{D4D34BC4-145B-42BA-82F4-69E974F1C494}"},
      {clsid + "\\Version", "", "1.0"},
  };
  for (const auto& e : expected) EXPECT_EQ(text(e.key, e.name), e.value) << e.key << " " << e.name;
  // These keys are flags: their presence is what counts, so no value is compared.
  for (const char* flag : {"Programmable", "Control", "Insertable"})
    EXPECT_TRUE(t.KeyExists(RegistryRoot::ClassesRoot, clsid + "\\" + flag)) << flag;
  EXPECT_EQ(ReadAll(ServiceFile()),
            "[D-BUS Service]\nName=Corvane.VelmoXCtrl\nExec=" + program_ + " -Embedding\n");

  // The other spelling on purpose: a slash and lower case must work as well as a dash and
  // capitals.
  const Result unreg = RunProgram({program_, "/unregserver"});
  ASSERT_EQ(unreg.exitCode, 0) << unreg.err;
  // The tree in memory is still the one from before, so it is read again.
  ASSERT_TRUE(RegistryStore().Read(&t));
  for (const std::string& gone : {std::string("Corvane.VelmoXCtrl.1"), std::string("Corvane.VelmoXCtrl"),
                                  clsid, std::string("AppID\\") + kAppId, std::string("AppID\\Corvane.EXE")})
    EXPECT_FALSE(t.KeyExists(RegistryRoot::ClassesRoot, gone)) << gone;
  // The parent keys stay, as other programs' entries belong under them too.
  EXPECT_TRUE(t.KeyExists(RegistryRoot::ClassesRoot, "AppID"));
  EXPECT_TRUE(t.KeyExists(RegistryRoot::ClassesRoot, "CLSID"));
  EXPECT_FALSE(std::filesystem::exists(ServiceFile()));

  // A store it cannot read is left as it is, and the command says why and fails.
  std::ofstream(RegistryStore::DefaultFolder() + "/store") << "not a store";
  const Result refused = RunProgram({program_, "-RegServer"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("registry store"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadAll(RegistryStore::DefaultFolder() + "/store"), "not a store");
}

TEST_F(CorvaneServer, TheBusStartsCorvaneAndClientsGetTheAnswers) {
  // Writes the activation file, without which the bus could not start the player below.
  ASSERT_EQ(RunProgram({program_, "-RegServer"}).exitCode, 0);
  ASSERT_EQ(OwnerPid(), 0) << "no Corvane runs yet";
  EXPECT_EQ(Call("IsPlaying"), "(0,)\n") << "the bus started Corvane for the call";
  const int player = OwnerPid();
  ASSERT_GT(player, 0);

  // Play returns nothing, so the literal reply is empty.
  EXPECT_EQ(Send("Play", "string:" + song_), "");
  EXPECT_EQ(CallInt("IsPlaying"), 1);
  const int length = CallInt("GetLength");
  EXPECT_GE(length, 10);
  EXPECT_LE(length, 40);
  const int position = CallInt("GetPosition");
  EXPECT_GE(position, 0);
  // More than two seconds, so that even a position counted in whole seconds has moved on.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_GT(CallInt("GetPosition"), position) << "it plays on the null device";
  // An empty tuple: the call was accepted and has no result.
  EXPECT_EQ(Call("SetVolume", {"250"}), "()\n");
  EXPECT_EQ(Call("SetPlayRate", {"32000"}), "()\n");
  EXPECT_EQ(Call("SetVoices", {"100"}), "()\n");
  // Channels count from 0, so 9 is MIDI channel 10, the usual drum channel.
  const struct {
    const char* channel;
    int drum;
  } drums[] = {{"9", 1}, {"40", 0}, {"41", 0}, {"15", 0}};
  for (const auto& d : drums) EXPECT_EQ(CallInt("IsDrumChannel", {d.channel}), d.drum) << d.channel;
  EXPECT_NE(Send("IsDrumChannel", "int32:-7").find("int32 0"), std::string::npos) << "taken as channel 0";

  // A second Corvane while this one runs: clients still reach the first.
  pid_t second = 0;
  char* argv[] = {program_.data(), nullptr};
  // Not through RunProgram, which would wait for a player that keeps running.
  ASSERT_EQ(posix_spawn(&second, argv[0], nullptr, nullptr, argv, environ), 0);
  // Leaves the second player time to start up and try for the name.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(OwnerPid(), player);
  EXPECT_EQ(CallInt("IsPlaying"), 1);
  // TearDown ends only the owner of the name, so this one is ended and reaped here.
  kill(second, SIGTERM);
  waitpid(second, nullptr, 0);

  EXPECT_EQ(Send("Stop"), "");
  EXPECT_EQ(CallInt("IsPlaying"), 0);
  // Stop ends the song, not the player process.
  EXPECT_EQ(OwnerPid(), player);
}

}  // namespace

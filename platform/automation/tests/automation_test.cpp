// The automation server as clients no one here wrote see it: gdbus and dbus-send call its
// methods with ints and strings, read its introspection, get the bus's errors for wrong
// calls, and wait while the interface is busy. Runs on a session bus of its own.
#include "platform/automation/automation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Calls an AutomationServer living in the test process through the external programs gdbus and
// dbus-send, so requests and replies cross a real bus. The fixture registers a class of three
// methods before each test, and destroying its server revokes it. Client starts a program and
// processes events on the same thread until it ends, since the server can answer only while events
// are handled. The tests then check the program's exit code and output together with the traces
// the handlers leave in the fixture.
struct ClientRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs the client while this thread keeps serving the bus.
ClientRun Client(const QStringList& args, const std::function<void()>& meanwhile = {}) {
  QProcess p;
  p.start(args[0], args.mid(1));
  bool once = false;
  // Waits in slices of 10 ms with event handling between them. One long wait would deadlock: the
  // client waits for a reply that this thread would not be free to give.
  while (!p.waitForFinished(10)) {
    QCoreApplication::processEvents();
    // Runs once, after the first round of events, while the client is still waiting. A client that
    // ends within the first slice skips it.
    if (meanwhile && !once) {
      once = true;
      meanwhile();
    }
  }
  return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

class Automation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to these, so they must live as long as it does; hence
    // static.
    static int argc = 1;
    static char name[] = "automation_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    ASSERT_TRUE(SessionBusAvailable()) << "run under dbus-run-session";
    cls_.busName = "Velmo.AutomationTest";
    cls_.objectPath = "/Velmo/Test";
    cls_.interfaceName = "Velmo.ITest";
    cls_.annotations = {{"Velmo.TypeLibrary", "{D4D34BC4-145B-42BA-82F4-69E974F1C494}"},
                        {"Velmo.TypeLibraryVersion", "1.0"}};
    // Between them the methods cover no arguments and no result, two ints, and a string. The
    // handlers capture the fixture, so the tests can see whether one ran.
    cls_.methods = {
        {"Touch", {}, false, [this](const auto&) { return ++touches_, 0; }},
        {"Add",
         {{"a", AutomationType::Int}, {"b", AutomationType::Int}},
         true,
         [](const auto& v) { return std::get<int32_t>(v[0]) + std::get<int32_t>(v[1]); }},
        {"Length",
         {{"text", AutomationType::String}},
         true,
         [this](const auto& v) {
           last_ = std::get<std::string>(v[0]);
           return int32_t(last_.size());
         }},
    };
    std::string error;
    ASSERT_TRUE(server_.RegisterClassObject(cls_, &error)) << error;
  }

  // dbus-send sends what it is told, without asking the object's introspection first.
  static QStringList Send(const QString& method, const QStringList& args = {}) {
    // --print-reply makes dbus-send wait for the answer, so an error reply shows in its exit code
    // and on its error output.
    return QStringList{"dbus-send",   "--session", "--print-reply", "--dest=Velmo.AutomationTest",
                       "/Velmo/Test", method} +
           args;
  }

  // gdbus takes its arguments as plain text and finds their types by introspection, so a call that
  // works tests the introspection data too.
  QStringList Gdbus(const QString& method, const QStringList& args = {}) const {
    QStringList c = {"gdbus",         "call",        "--session", "--dest", "Velmo.AutomationTest",
                     "--object-path", "/Velmo/Test", "--method",  method};
    return c + args;
  }

  AutomationClass cls_;
  AutomationServer server_;
  int touches_ = 0;
  std::string last_;
};

TEST_F(Automation, ClientsCallTheMethodsWithTheirTypes) {
  ClientRun r = Client(Gdbus("Velmo.ITest.Add", {"40", "2"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // gdbus prints the reply as a tuple, so a single value carries a trailing comma, and a method
  // without a result prints "()".
  EXPECT_EQ(r.out, "(42,)\n");

  const std::string text = "名前 with 'quotes'";
  r = Client({"dbus-send", "--session", "--print-reply=literal", "--dest=Velmo.AutomationTest", "/Velmo/Test",
              "Velmo.ITest.Length", QString::fromStdString("string:" + text)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The length counts bytes, not characters: the two Japanese characters take 3 bytes each and the
  // rest 14, so the reply is "int32 20".
  EXPECT_NE(r.out.find("int32 " + std::to_string(text.size())), std::string::npos) << r.out;
  EXPECT_EQ(last_, text) << "the string arrives as UTF-8 bytes";

  r = Client(Gdbus("Velmo.ITest.Touch"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "()\n");
  EXPECT_EQ(touches_, 1);
}

TEST_F(Automation, IntrospectionListsTheMethodsInOrderWithTheTypeLibrary) {
  const ClientRun r = Client({"gdbus", "introspect", "--session", "--dest", "Velmo.AutomationTest",
                              "--object-path", "/Velmo/Test", "--xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t touch = r.out.find("<method name=\"Touch\">"), add = r.out.find("<method name=\"Add\">"),
               length = r.out.find("<method name=\"Length\">");
  ASSERT_NE(touch, std::string::npos) << r.out;
  // Comparing the positions in the text proves the order, which matters as much here as the
  // presence of the methods.
  EXPECT_LT(touch, add);
  EXPECT_LT(add, length);
  EXPECT_NE(r.out.find("name=\"Velmo.TypeLibrary\" value=\"{D4D34BC4-145B-42BA-82F4-69E974F1C494}\""),
            std::string::npos);
  EXPECT_NE(r.out.find("name=\"Velmo.TypeLibraryVersion\" value=\"1.0\""), std::string::npos);
  EXPECT_NE(r.out.find("<arg name=\"result\" type=\"i\" direction=\"out\"/>"), std::string::npos) << r.out;
}

TEST_F(Automation, WrongCallsGetTheBussErrors) {
  struct Case {
    const char* what;
    QStringList args;
    const char* error;
  };
  // The cases use dbus-send because it sends the stated types unchecked, leaving the refusal to
  // the server. The unsigned case arrives as "ui" where "ii" is declared.
  const Case cases[] = {
      {"a method it does not have", Send("Velmo.ITest.Remove"), "UnknownMethod"},
      {"another interface", Send("Velmo.IOther.Add", {"int32:1", "int32:2"}), "UnknownMethod"},
      {"a string for an int", Send("Velmo.ITest.Add", {"string:x", "int32:2"}), "InvalidArgs"},
      {"an unsigned for an int", Send("Velmo.ITest.Add", {"uint32:1", "int32:2"}), "InvalidArgs"},
      {"an argument short", Send("Velmo.ITest.Add", {"int32:1"}), "InvalidArgs"},
      {"an argument too many", Send("Velmo.ITest.Touch", {"int32:1"}), "InvalidArgs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClientRun r = Client(c.args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // The call to Touch with one argument too many was refused before its handler could run.
  EXPECT_EQ(touches_, 0);
}

TEST_F(Automation, CallsWaitWhileTheInterfaceIsBusy) {
  bool busy = true;
  server_.SetBusyCheck([&] { return busy; });
  ClientRun r = Client(Gdbus("Velmo.ITest.Touch"), [&] {
    // The call has reached the queue and stays there while busy.
    for (int i = 0; i < 200 && server_.PendingCalls() == 0; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    EXPECT_EQ(server_.PendingCalls(), 1);
    // Ten more rounds take at least 100 ms, long enough for several of the server's 20 ms retries,
    // and none of them may let the call through.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    EXPECT_EQ(touches_, 0);
    // No call is needed to wake the server: Client goes on processing events, and the next retry
    // finds the interface free.
    busy = false;
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(touches_, 1);
  EXPECT_EQ(server_.PendingCalls(), 0);
}

TEST_F(Automation, ARevokedServerAnswersNoMore) {
  server_.Revoke();
  const ClientRun r = Client(Gdbus("Velmo.ITest.Touch"));
  // The name has no owner any more and no activation file was written for it, so the bus itself
  // answers with an error.
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(touches_, 0);
}

TEST_F(Automation, TheActivationFileStartsTheCommand) {
  char folder[] = "/tmp/automation_home.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* saved = getenv("XDG_DATA_HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_DATA_HOME", folder, 1);
  std::string error;
  ASSERT_TRUE(WriteActivationFile("Velmo.Started", {"/opt/a b/Corvane", "-Embedding", "it's"}, &error))
      << error;
  const std::string file = ActivationFilePath("Velmo.Started");
  EXPECT_EQ(file, std::string(folder) + "/dbus-1/services/Velmo.Started.service");
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  // The space and the apostrophe each force quotes on their argument, while -Embedding has only
  // plain characters and stays bare.
  EXPECT_EQ(text.str(),
            "[D-BUS Service]\nName=Velmo.Started\nExec='/opt/a b/Corvane' -Embedding 'it'\\''s'\n");
  // Both refusals come before anything is written, so the good file from above is still there for
  // the removal that follows.
  EXPECT_FALSE(WriteActivationFile("Velmo.Started", {"/bin/x\nUser=root"}, &error)) << "a line end";
  EXPECT_FALSE(WriteActivationFile("../../evil", {"/bin/x"}, &error)) << "a name that leaves the folder";
  EXPECT_TRUE(RemoveActivationFile("Velmo.Started", &error)) << error;
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  EXPECT_TRUE(RemoveActivationFile("Velmo.Started", &error)) << "gone already";
  if (saved)
    setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace

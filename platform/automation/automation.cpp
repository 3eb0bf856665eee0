// The automation server over QtDBus: one virtual object answers the class's interface and
// its introspection. Calls come in on whatever thread the bus library delivers them and are
// handed to the user-interface thread's queue, which runs them one by one.
#include "platform/automation/automation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaType>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/base/base.h"

namespace {

// Serves one automation class on the session bus and manages the file through which the bus can
// start its program. Registering exports a virtual object and then asks for the bus name; incoming
// calls are posted to the thread of the state's timer, queued, and dispatched when no other call
// runs and the busy check allows it. Dispatch compares interface, member and signature with the
// class before a handler runs, so handlers get arguments of the declared types. The queue and the
// running flag have no lock and rely on that one thread. The activation functions need no server
// and share the name check with registration.
constexpr int kRetryMilliseconds = 20;

// The same letters go into the introspection data and into the signature check in Dispatch, so
// what is announced and what is accepted stay in step.
const char* Signature(AutomationType t) { return t == AutomationType::Int ? "i" : "s"; }

// Makes text fit for a double-quoted attribute; an apostrophe can stay as it is there. Each input
// character is looked at once, so the ampersand of an entity just written is not escaped again.
std::string EscapeXml(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The bus's rules for a well-known name; the name also becomes a file name.
bool ValidBusName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  int elements = 0;
  size_t start = 0;
  // Runs one step past the last character so that the end of the name closes the last element just
  // as a dot does.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '.') {
      const char c = name[i];
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
      const bool digit = c >= '0' && c <= '9';
      // A digit may not open an element: "a.b2" passes and "a.2b" fails. A slash fails here too,
      // which keeps the name within one folder when it becomes a file name.
      if (!letter && !(digit && i > start)) return false;
      continue;
    }
    // An empty element, as in "a..b", where the second dot stands at the very start of its
    // element. A leading or trailing dot ends here as well.
    if (i == start) return false;
    ++elements;
    start = i + 1;
  }
  return elements >= 2;
}

// One argument of the Exec line, quoted as the bus's own command-line parser reads it.
std::string QuoteForExec(const std::string& arg) {
  // An empty argument does not count as plain, so it is written as '' and keeps its place on the
  // line.
  bool plain = !arg.empty();
  for (const char c : arg) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::strchr("/._-+=:,@", c) != nullptr;
    plain = plain && ok;
  }
  if (plain) return arg;
  // Inside single quotes everything is literal except the quote itself, which closes the string,
  // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (const char c : arg) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// Makes each folder along the path, parents first: "/a/b" gives "/a" and then "/a/b". Starting at
// 1 skips the leading slash. One that exists already is no failure, and after a real failure the
// caller reads errno for its message.
bool MakeFolders(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    if (mkdir(folder.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Callers may pass null when they don't want the reason.
void Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
}

}  // namespace

// Methods and arguments are written in the order of their vectors, which is the order clients see.
// An int result appears as an out argument named "result"; a method without one gets no out
// argument.
std::string AutomationInterfaceXml(const AutomationClass& cls) {
  std::string x = "  <interface name=\"" + EscapeXml(cls.interfaceName) + "\">\n";
  for (const auto& [name, value] : cls.annotations)
    x += "    <annotation name=\"" + EscapeXml(name) + "\" value=\"" + EscapeXml(value) + "\"/>\n";
  for (const AutomationMethod& m : cls.methods) {
    x += "    <method name=\"" + EscapeXml(m.name) + "\">\n";
    for (const AutomationArgument& a : m.arguments)
      x += "      <arg name=\"" + EscapeXml(a.name) + "\" type=\"" + Signature(a.type) +
           "\" direction=\"in\"/>\n";
    if (m.returnsInt) x += "      <arg name=\"result\" type=\"i\" direction=\"out\"/>\n";
    x += "    </method>\n";
  }
  return x + "  </interface>\n";
}

bool SessionBusAvailable() {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  // A given address is enough; no connection is tried here, so registering can still fail to reach
  // the bus.
  if (address && *address) return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return false;
  struct stat st {};
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// ---- the server -----------------------------------------------------------------------------
struct AutomationServer::State {
  // Borrows a pointer to the State that owns it and reads the class through it, so it keeps no
  // copy of its own.
  class Object : public QDBusVirtualObject {
   public:
    explicit Object(State* state) : state_(state) {}
    QString introspect(const QString&) const override {
      return QString::fromStdString(AutomationInterfaceXml(state_->cls));
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
      if (message.type() != QDBusMessage::MethodCallMessage) return false;
      // Into the user-interface thread's queue; dropped if the server goes first.
      State* state = state_;
      // The timer is the context object, so the lambda runs in the timer's thread. The message is
      // captured by value because the reply is made from it long after this function has returned.
      QMetaObject::invokeMethod(
          &state_->timer, [state, message] { state->Enqueue(message); }, Qt::QueuedConnection);
      // Claims the call although nothing has been answered yet; the reply comes later from
      // Dispatch, or from Revoke if the call is still waiting then.
      return true;
    }

   private:
    State* state_;
  };

  AutomationClass cls;
  QDBusConnection connection{QString()};
  std::unique_ptr<Object> object;
  std::deque<QDBusMessage> queue;
  QTimer timer;
  std::function<bool()> busy;
  // Set while a handler runs. A handler that opens a dialog processes events, which can bring in
  // new calls and reach Pump again; the flag makes that inner Pump leave them in the queue.
  bool running = false;
  // Set once both the object path and the name request have succeeded; until then Revoke has
  // nothing to do.
  bool registered = false;

  State() {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { Pump(); });
  }

  void Enqueue(const QDBusMessage& message) {
    queue.push_back(message);
    Pump();
  }

  void Pump() {
    // The busy check is asked again before each call, since the call just finished may have
    // changed the answer. Without a check the interface counts as free.
    while (!running && !queue.empty() && !(busy && busy())) {
      // Taken off the queue before it runs, so an inner Pump or PendingCalls sees just the calls
      // still waiting.
      const QDBusMessage message = queue.front();
      queue.pop_front();
      running = true;
      Dispatch(message);
      running = false;
    }
    // Nothing signals the end of a busy state, so waiting calls are tried again every 20 ms. A
    // timer already running is left alone; restarting it with each arrival would push the retry
    // back.
    if (!queue.empty() && !timer.isActive()) timer.start(kRetryMilliseconds);
  }

  void Reply(const QDBusMessage& call, const QDBusMessage& reply) {
    // A caller can mark its call as wanting no reply, and then results and errors alike are
    // dropped.
    if (call.isReplyRequired()) connection.send(reply);
  }

  void Dispatch(const QDBusMessage& call) {
    const QString interface = call.interface();
    const std::string member = call.member().toStdString();
    // Introspection is answered here because handleMessage claims all method calls, this one
    // included. It therefore waits in the same queue, also while the interface is busy.
    if (interface == "org.freedesktop.DBus.Introspectable" && member == "Introspect") {
      const std::string xml =
          "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n" +
          AutomationInterfaceXml(cls) +
          "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
          "    <method name=\"Introspect\">\n      <arg name=\"data\" type=\"s\" direction=\"out\"/>\n"
          "    </method>\n  </interface>\n</node>\n";
      Reply(call, call.createReply(QString::fromStdString(xml)));
      return;
    }
    const AutomationMethod* method = nullptr;
    // D-Bus lets a caller leave the interface out; the member name alone decides then. If two
    // methods share a name, the later one is taken.
    if (interface.isEmpty() || interface.toStdString() == cls.interfaceName)
      for (const AutomationMethod& m : cls.methods)
        if (m.name == member) method = &m;
    if (!method) {
      Reply(call, call.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                        QString("No method %1 in interface %2")
                                            .arg(call.member(), QString::fromStdString(cls.interfaceName))));
      return;
    }
    std::string expected;
    for (const AutomationArgument& a : method->arguments) expected += Signature(a.type);
    // The types must match exactly, with no conversion: for two ints "ii" is expected, and "ui",
    // "i" or "iii" are refused. This check also makes the index into the declared arguments below
    // valid.
    if (call.signature().toStdString() != expected) {
      Reply(call, call.createErrorReply(
                      "org.freedesktop.DBus.Error.InvalidArgs",
                      QString("%1 takes (%2), not (%3)")
                          .arg(call.member(), QString::fromStdString(expected), call.signature())));
      return;
    }
    std::vector<AutomationValue> args;
    const QList<QVariant> given = call.arguments();
    for (qsizetype i = 0; i < given.size(); ++i) {
      if (method->arguments[size_t(i)].type == AutomationType::Int)
        args.emplace_back(int32_t(given[i].toInt()));
      else
        args.emplace_back(given[i].toString().toStdString());
    }
    int32_t result = 0;
    try {
      // A method without a handler still succeeds, with result 0 if it returns an int.
      if (method->handler) result = method->handler(args);
    } catch (const AutomationError& e) {
      Reply(call, call.createErrorReply(QString::fromStdString(e.name), QString::fromStdString(e.message)));
      return;
    }
    Reply(call, method->returnsInt ? call.createReply(QVariant(int(result))) : call.createReply());
  }
};

AutomationServer::AutomationServer() : state_(std::make_unique<State>()) {}

// Revoking first lets the waiting calls be answered while the connection and the object still
// exist.
AutomationServer::~AutomationServer() { Revoke(); }

bool AutomationServer::RegisterClassObject(AutomationClass cls, std::string* error) {
  // An earlier registration is given up first, and stays given up if the new one fails.
  Revoke();
  if (!ValidBusName(cls.busName)) {
    Fail(error, "the bus name " + cls.busName + " is not valid");
    return false;
  }
  if (!SessionBusAvailable()) {
    Fail(error, "no session bus");
    return false;
  }
  State& s = *state_;
  s.connection = QDBusConnection::sessionBus();
  if (!s.connection.isConnected()) {
    Fail(error, "the session bus cannot be reached: " + s.connection.lastError().message().toStdString());
    return false;
  }
  s.cls = std::move(cls);
  s.object = std::make_unique<State::Object>(&s);
  const QString path = QString::fromStdString(s.cls.objectPath);
  // The object is exported before the name is requested, so a client that sees the name finds
  // something behind it.
  if (!s.connection.registerVirtualObject(path, s.object.get())) {
    Fail(error, "the object path " + s.cls.objectPath + " cannot be served");
    s.object.reset();
    return false;
  }
  const auto reply = s.connection.interface()->registerService(
      QString::fromStdString(s.cls.busName), QDBusConnectionInterface::QueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  // Being queued behind another owner counts as success; an invalid reply or a plain refusal
  // undoes the export.
  if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
    Fail(error, "the bus refused the name " + s.cls.busName + ": " + reply.error().message().toStdString());
    s.connection.unregisterObject(path);
    s.object.reset();
    return false;
  }
  s.registered = true;
  return true;
}

void AutomationServer::Revoke() {
  State& s = *state_;
  if (!s.registered) return;
  s.registered = false;
  s.connection.interface()->unregisterService(QString::fromStdString(s.cls.busName));
  s.connection.unregisterObject(QString::fromStdString(s.cls.objectPath));
  s.object.reset();
  // Waiting callers get an error at once instead of sitting out their timeout.
  for (const QDBusMessage& call : s.queue)
    s.Reply(call, call.createErrorReply("org.freedesktop.DBus.Error.NoServer", "The server has ended"));
  s.queue.clear();
  s.timer.stop();
}

bool AutomationServer::IsRegistered() const { return state_->registered; }

void AutomationServer::SetBusyCheck(std::function<bool()> busy) { state_->busy = std::move(busy); }

int AutomationServer::PendingCalls() const { return int(state_->queue.size()); }

// ---- activation -------------------------------------------------------------------------------
std::string ActivationFilePath(const std::string& busName) {
  return DataHome() + "/dbus-1/services/" + busName + ".service";
}

bool WriteActivationFile(const std::string& busName, const std::vector<std::string>& command,
                         std::string* error) {
  // Checked before anything is built from it, since the name goes into both the path and the Name
  // line.
  if (!ValidBusName(busName)) {
    Fail(error, "the bus name " + busName + " is not valid");
    return false;
  }
  std::string exec;
  for (const std::string& arg : command) {
    // A line end would end the Exec line and start a key of its own.
    if (arg.find_first_of("\r\n") != std::string::npos || arg.find('\0') != std::string::npos) {
      Fail(error, "the command holds a line end");
      return false;
    }
    if (!exec.empty()) exec.push_back(' ');
    exec += QuoteForExec(arg);
  }
  // Empty just when the command has no arguments at all, because even an empty argument adds two
  // quotes.
  if (exec.empty()) {
    Fail(error, "no command");
    return false;
  }
  const std::string file = ActivationFilePath(busName);
  const std::string folder = file.substr(0, file.rfind('/'));
  if (!MakeFolders(folder)) {
    Fail(error, folder + ": " + std::strerror(errno));
    return false;
  }
  const std::string text = "[D-BUS Service]\nName=" + busName + "\nExec=" + exec + "\n";
  if (!ReplaceFileWith(file, text, 0600)) {
    Fail(error, file + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool RemoveActivationFile(const std::string& busName, std::string* error) {
  if (!ValidBusName(busName)) {
    Fail(error, "the bus name " + busName + " is not valid");
    return false;
  }
  const std::string file = ActivationFilePath(busName);
  // A missing file is the state asked for, so ENOENT counts as success.
  if (unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  Fail(error, file + ": " + std::strerror(errno));
  return false;
}

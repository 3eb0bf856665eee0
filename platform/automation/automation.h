// platform/automation: the local automation server, a D-Bus service on the session bus. A
// class object is a well-known bus name with one object path; its methods are the methods of
// one D-Bus interface, in the class's order, taking ints and strings and returning an int or
// nothing; the introspection data plays the type library's part. Registering writes the
// activation file through which the bus starts the program for a client.
// The server is made, registered and revoked on the user-interface thread, and every call
// runs there, one at a time, never while the interface says it is busy.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

enum class AutomationType { Int, String };  // D-Bus "i" and "s"
using AutomationValue = std::variant<int32_t, std::string>;

struct AutomationArgument {
  std::string name;
  AutomationType type;
};

// Thrown by a handler for a call that could not be done: the caller gets a D-Bus error
// reply of that name and text instead of a result.
struct AutomationError {
  std::string name;
  std::string message;
};

struct AutomationMethod {
  std::string name;
  std::vector<AutomationArgument> arguments;
  bool returnsInt = false;  // an "out int" of the method is its D-Bus result
  // Gets the arguments in order, of the declared types; the result is sent when returnsInt.
  std::function<int32_t(const std::vector<AutomationValue>&)> handler;
};

struct AutomationClass {
  std::string busName;        // well-known name, e.g. "Corvane.VelmoXCtrl"
  std::string objectPath;     // e.g. "/Corvane/VelmoXCtrl"
  std::string interfaceName;  // e.g. "Corvane.IVelmoXCtrl"
  // Annotations of the interface in its introspection data (type library id, version).
  std::vector<std::pair<std::string, std::string>> annotations;
  std::vector<AutomationMethod> methods;
};

// The interface's introspection data, as the bus's Introspect answers it for the object.
std::string AutomationInterfaceXml(const AutomationClass& cls);

// Whether this session has a bus to serve on: its address is given, or the user's bus socket
// exists. Never starts a bus.
bool SessionBusAvailable();

class AutomationServer {
 public:
  AutomationServer();
  ~AutomationServer();  // revokes
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Exports the class object on the session bus and asks for its name; while another
  // process holds the name this one queues behind it and takes over when it ends. False,
  // with the reason, when there is no bus or the bus refused.
  bool RegisterClassObject(AutomationClass cls, std::string* error);
  void Revoke();
  bool IsRegistered() const;

  // Calls that arrive while this says true (a modal dialog, an export) wait in order until
  // it says false; so do calls that arrive while another call runs (a call's own dialog).
  void SetBusyCheck(std::function<bool()> busy);
  // Calls received and not yet answered (tests).
  int PendingCalls() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The activation file $XDG_DATA_HOME/dbus-1/services/<busName>.service, whose Exec line
// starts the program with these arguments.
std::string ActivationFilePath(const std::string& busName);
bool WriteActivationFile(const std::string& busName, const std::vector<std::string>& command,
                         std::string* error);
// True when the file is gone (also when it never existed).
bool RemoveActivationFile(const std::string& busName, std::string* error);

// The automation control of Corvane: the class other programs drive the player through (play
// a file, pause, stop, step, volume, effects and output format while idle, length, position,
// levels, voices), its identifiers, and its registration in the registry store with the
// bus's activation file. The methods run on the user-interface thread (the automation server
// hands every call there) and use the same transport as the window.
#pragma once
#include <string>

#include "platform/automation/automation.h"

class CVelmoXCtrl {
 public:
  static constexpr const char* kClassId = "{6F141E18-37DA-4CBB-9D2F-277239D8AB61}";
  static constexpr const char* kInterfaceId = "{B434B7F5-369F-4539-9742-071A58DD6F50}";
  static constexpr const char* kTypeLibraryId = "{D4D34BC4-145B-42BA-82F4-69E974F1C494}";
  static constexpr const char* kTypeLibraryVersion = "1.0";
  static constexpr const char* kAppId = "{A682333C-27C6-4B80-9DEF-F148C17EB237}";
  static constexpr const char* kProgId = "Corvane.VelmoXCtrl.1";
  static constexpr const char* kVersionIndependentProgId = "Corvane.VelmoXCtrl";
  static constexpr const char* kClassName = "VelmoXCtrl Class";
  // The class object on the session bus.
  static constexpr const char* kBusName = "Corvane.VelmoXCtrl";
  static constexpr const char* kObjectPath = "/Corvane/VelmoXCtrl";
  static constexpr const char* kInterfaceName = "Corvane.IVelmoXCtrl";

  // The class object with the methods of IVelmoXCtrl in their order.
  static AutomationClass ClassObject();

  // Play: a non-empty name becomes the one entry of the play list; then the player starts
  // unless it runs already or a start is under way.
  static void StartPlayback(const std::string& name);
};

// Registering and removing the server as "RegServer" and "UnregServer" do, for the program
// at modulePath. False with the reason on standard error.
bool RegisterCorvaneServer(const std::string& modulePath);
bool UnregisterCorvaneServer();

// 1 for a last argument "RegServer", 2 for "UnregServer" (after '-' or '/', any case), else 0.
int ServerRegistrationSwitch(int argc, const char* const* argv);

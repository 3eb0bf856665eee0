/*
 * Builds the table of methods that automation clients call to drive the player, and writes or
 * removes the registry keys and activation file that let them find it. Each method is a lambda
 * without captures that works on the shared Engine and theApp; Play goes on through StartPlayback.
 * Most settings of the output are taken only while Playing() is false, and a running player is
 * steered by posted commands. Registration is separate from this: ServerRegistrationSwitch picks
 * the action from the command line, and the Register and Unregister functions carry it out.
 */
#include "programs/corvane/CVelmoXCtrl.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "platform/kernel/registry_store.h"
#include "platform/ui/ui.h"
#include "programs/corvane/CCorvaneApp.h"

namespace {

// A start from a client while another is under way (the wait for the player's start
// serves the interface's messages) is left alone.
int startCounter = 0;

// An ended player is reaped first, so that a thread pointer left by a finished song does not count
// as playing.
bool Playing() {
  theApp.ReapEndedPlayer();
  return Engine.PlayerThread.load() != nullptr;
}

// Neither the index nor the type is tested here: the argument list declared for the method must
// match, or std::get throws for a value that is not an Int.
int32_t IntArg(const std::vector<AutomationValue>& args, size_t i) { return std::get<int32_t>(args[i]); }

// Clients send UTF-8; the engine's strings are in the active code page.
std::string ToActiveCodePage(const std::string& utf8) {
  // With any other active code page the UTF-8 text is passed on unchanged.
  if (ActiveCodePage() != CodePage::Cp932) return utf8;
  // A name that has no CP932 form cannot name a file of this code page either.
  std::string out;
  return EncodeCp932(utf8, out) ? out : std::string();
}

// A call from the bus never waits on a person: a song that cannot be read is the call's
// error, told to the client, and no box is shown for it.
void RefuseUnreadableSong(const std::string& name) {
  // The scope has to exist before the load, because the reason given to the client below is taken
  // from it.
  MessageQuietScope quiet;
  MidiFileInfo info{};
  info.rate = uint32_t(Engine.Params.MixRate);
  info.synthState = &Engine.State;
  const int read = LoadMidiFile(name.c_str(), &info, kReadHeaderOnly);
  // The events are freed here, ahead of both the return and the throw, so neither way out leaks
  // them.
  MemFree(info.events);
  if (read) return;
  const std::string why = quiet.First();
  throw AutomationError{"Corvane.Error.CannotRead", why.empty() ? name + " cannot be read" : why};
}

bool OneOf(int value, std::initializer_list<int> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

using Args = std::vector<AutomationValue>;
constexpr AutomationType kInt = AutomationType::Int;
constexpr AutomationType kString = AutomationType::String;

}  // namespace

// An empty name keeps the present play list, and nothing starts if that list is empty. The early
// returns all come before startCounter is raised, so they need not lower it.
void CVelmoXCtrl::StartPlayback(const std::string& name) {
  if (Playing() || startCounter != 0) return;
  if (!name.empty()) theApp.ReplacePlayList(name.c_str());
  if (Engine.PlayList.list.count == 0) return;
  ++startCounter;
  if (!Playing()) theApp.StartPlayerThread();
  if (PauseFlag) {
    // A pause asked for while idle holds the new playback at once.
    PauseFlag = 0;
    theApp.OnPause();
  }
  // Lowered only after the start and the pause are done, so a Play that arrives while either
  // serves messages finds the counter at 1 and returns at the top.
  --startCounter;
}

// The flag after each argument list is true for the methods whose result means something to the
// client; the others return a plain 0. Values out of range are clamped or ignored and raise no
// error, so a client cannot tell from the reply that a setting was not taken.
AutomationClass CVelmoXCtrl::ClassObject() {
  AutomationClass c;
  c.busName = kBusName;
  c.objectPath = kObjectPath;
  c.interfaceName = kInterfaceName;
  c.annotations = {{"Corvane.TypeLibrary", kTypeLibraryId},
                   {"Corvane.TypeLibraryVersion", kTypeLibraryVersion},
                   {"Corvane.InterfaceId", kInterfaceId},
                   {"Corvane.ClassId", kClassId}};
  c.methods = {
      {"Rewind",
       {},
       false,
       [](const Args&) {
         if (Playing()) PostPlayCommand(CmdBack1s);
         return 0;
       }},
      {"Play",
       {{"fileName", kString}},
       false,
       [](const Args& a) {
         const std::string& given = std::get<std::string>(a[0]);
         const std::string name = ToActiveCodePage(given);
         // A name lost in conversion must not fall back to the old list.
         if (!given.empty() && name.empty())
           throw AutomationError{"Corvane.Error.CannotRead",
                                 given + " has no name in the system's code page"};
         // Uses the same conditions as StartPlayback, so a call that would be ignored anyway
         // reports no unreadable song. It runs before StartPlayback so that a bad file does not
         // replace the play list.
         if (!name.empty() && !Playing() && startCounter == 0) RefuseUnreadableSong(name);
         StartPlayback(name);
         return 0;
       }},
      {"Pause",
       {},
       false,
       [](const Args&) {
         theApp.OnPause();
         return 0;
       }},
      {"Stop",
       {},
       false,
       [](const Args&) {
         theApp.OnStop();
         return 0;
       }},
      {"Forward",
       {},
       false,
       [](const Args&) {
         if (Playing()) PostPlayCommand(CmdForward1s);
         return 0;
       }},
      {"SetReverb",
       {{"value", kInt}},
       false,
       [](const Args& a) {
         // Stored as given, without a range check, whether or not a song is playing.
         Engine.Params.Reverb = IntArg(a, 0);
         return 0;
       }},
      {"SetChorus",
       {{"value", kInt}},
       false,
       [](const Args& a) {
         Engine.Params.Chorus = IntArg(a, 0);
         return 0;
       }},
      {"SetVolume",
       {{"value", kInt}},
       false,
       [](const Args& a) {
         // Clamped before the comparison: 900 becomes 500, and if the amplification is 500 already
         // no command is posted. During playback the change goes to the player as a command; State
         // is written directly only while idle.
         const int v = std::clamp(IntArg(a, 0), 0, 500);
         if (v == Engine.State.Amplification) return 0;
         if (Playing())
           PostPlayCommand(CmdSetAmplification, v);
         else
           Engine.State.Amplification = v;
         return 0;
       }},
      {"SetPlayRate",
       {{"rate", kInt}},
       false,
       [](const Args& a) {
         const int rate = IntArg(a, 0);
         // A rate that is not in the list, or one sent during playback, leaves the present rate as
         // it is.
         if (!Playing() && OneOf(rate, {11025, 12000, 22050, 24000, 44100, 48000}))
           Engine.SetRate(rate, 0, 0);
         return 0;
       }},
      {"SetStereo",
       {{"value", kInt}},
       false,
       [](const Args& a) {
         // Replaces bit 0 alone and keeps the sample width: Encoding 2 with value 7 becomes 3.
         if (!Playing()) Engine.Params.Encoding = (Engine.Params.Encoding & ~1) | (IntArg(a, 0) != 0 ? 1 : 0);
         return 0;
       }},
      {"Set16Bit",
       {{"value", kInt}},
       false,
       [](const Args& a) {
         // Clears bits 1 and 2 together before setting bit 1, so no other width code survives, and
         // keeps the stereo bit: Encoding 5 with value 1 becomes 3, with value 0 it becomes 1.
         if (!Playing()) Engine.Params.Encoding = (Engine.Params.Encoding & ~6) | (IntArg(a, 0) != 0 ? 2 : 0);
         return 0;
       }},
      {"SetVoices",
       {{"value", kInt}},
       false,
       [](const Args& a) {
         const int v = IntArg(a, 0);
         if (!Playing() && OneOf(v, {16, 32, 64, 128, 256})) Engine.State.Voices = v;
         return 0;
       }},
      {"GetLength", {}, true, [](const Args&) { return int32_t(Engine.SongSeconds); }},
      {"GetPosition", {}, true, [](const Args&) { return int32_t(Engine.PositionSeconds); }},
      // While idle there is no level: the result stays 0.
      {"GetOutputLevel",
       {{"side", kInt}},
       true,
       [](const Args& a) {
         int level[2] = {0, 0};
         // The play mode is tested as well as the thread, since the pointer may be null. A side
         // outside 0 and 1 takes the nearer one, so 7 reads level[1].
         if (!Playing() || !CurrentPlayMode) return 0;
         CurrentPlayMode->GetLevel(level);
         return int32_t(level[std::clamp(IntArg(a, 0), 0, 1)]);
       }},
      {"GetChannelLevel",
       {{"channel", kInt}},
       true,
       [](const Args& a) {
         if (!Playing()) return 0;
         // The call fills the levels of all channels, so the array needs kChannels entries even
         // though one is returned.
         int levels[kChannels];
         Engine.State.GetChannelLevels(levels);
         return int32_t(levels[std::clamp(IntArg(a, 0), 0, kChannels - 1)]);
       }},
      {"GetVoiceCount",
       {},
       true,
       [](const Args&) {
         if (!Playing()) return 0;
         int levels[kChannels];
         // The count is the call's return value; the levels are filled in passing and dropped.
         return int32_t(Engine.State.GetChannelLevels(levels));
       }},
      {"IsPlaying", {}, true, [](const Args&) { return int32_t(Playing() ? 1 : 0); }},
      {"IsDrumChannel",
       {{"channel", kInt}},
       true,
       [](const Args& a) {
         // Channels count from 0. The clamp also keeps the shift within the mask: with a mask of
         // 0x200, channel 9 gives 1 and channel 10 gives 0.
         const int channel = std::clamp(IntArg(a, 0), 0, 15);
         return int32_t((DrumChannelMask >> channel) & 1);
       }},
      {"About",
       {},
       false,
       [](const Args&) {
         theApp.ShowAboutWithoutWaiting();
         return 0;
       }},
  };
  return c;
}

// ---- registration -----------------------------------------------------------------------------
namespace {

constexpr RegistryRoot kClasses = RegistryRoot::ClassesRoot;

RegistryValue Text(const std::string& s) { return RegistryValue::String(s); }

// The key named after the program leads to the id, and the key named after the id holds the
// display name. RemoveApplicationKeys must delete both.
void WriteApplicationKeys(RegistryTree& t) {
  t.SetValue(kClasses, std::string("AppID\\") + CVelmoXCtrl::kAppId, "", Text("Corvane"));
  t.SetValue(kClasses, "AppID\\Corvane.EXE", "AppID", Text(CVelmoXCtrl::kAppId));
}

void RemoveApplicationKeys(RegistryTree& t) {
  t.DeleteTree(kClasses, std::string("AppID\\") + CVelmoXCtrl::kAppId);
  t.DeleteTree(kClasses, "AppID\\Corvane.EXE");
}

// The program ids lead to the class id and the class key names them in turn, so a change of either
// constant has to reach both sides.
void WriteClassKeys(RegistryTree& t, const std::string& module) {
  using C = CVelmoXCtrl;
  const std::string progId = C::kProgId, independent = C::kVersionIndependentProgId;
  t.SetValue(kClasses, progId, "", Text(C::kClassName));
  t.SetValue(kClasses, progId + "\\CLSID", "", Text(C::kClassId));
  t.SetValue(kClasses, independent, "", Text(C::kClassName));
  t.SetValue(kClasses, independent + "\\CLSID", "", Text(C::kClassId));
  t.SetValue(kClasses, independent + "\\CurVer", "", Text(progId));
  // The class key is written afresh, so nothing of an older registration stays in it.
  const std::string key = std::string("CLSID\\") + C::kClassId;
  // Must come before every write below this key, or it would remove them again. The program id
  // keys lie outside it and are simply overwritten.
  t.DeleteTree(kClasses, key);
  t.SetValue(kClasses, key, "", Text(C::kClassName));
  t.SetValue(kClasses, key + "\\ProgID", "", Text(progId));
  t.SetValue(kClasses, key + "\\VersionIndependentProgID", "", Text(independent));
  // These keys carry no value; their presence is the whole statement.
  for (const char* flag : {"Programmable", "Control", "Insertable"}) t.CreateKey(kClasses, key + "\\" + flag);
  t.SetValue(kClasses, key + "\\LocalServer32", "", Text(module));
  t.SetValue(kClasses, key, "AppID", Text(C::kAppId));
  t.SetValue(kClasses, key + "\\ToolboxBitmap32", "", Text(module + ", 230"));
  t.SetValue(kClasses, key + "\\MiscStatus", "", Text("0"));
  t.SetValue(kClasses, key + "\\MiscStatus\\1", "", Text("131473"));
  t.SetValue(kClasses, key + "\\TypeLib", "", Text(C::kTypeLibraryId));
  t.SetValue(kClasses, key + "\\Version", "", Text("1.0"));
}

void RemoveClassKeys(RegistryTree& t) {
  using C = CVelmoXCtrl;
  t.DeleteTree(kClasses, C::kProgId);
  t.DeleteTree(kClasses, C::kVersionIndependentProgId);
  t.DeleteTree(kClasses, std::string("CLSID\\") + C::kClassId);
}

// The type library's entries: its name and version, and the interface it describes, whose
// description the bus's introspection of the class object carries.
void WriteTypeLibraryKeys(RegistryTree& t, const std::string& module) {
  using C = CVelmoXCtrl;
  // The version is a level below the library id. Removal deletes from the id down, so it takes
  // every version with it.
  const std::string lib = std::string("TypeLib\\") + C::kTypeLibraryId + "\\" + C::kTypeLibraryVersion;
  t.SetValue(kClasses, lib, "", Text("Corvane 1.0 Type Library"));
  t.SetValue(kClasses, lib + "\\0\\linux", "", Text(module));
  t.SetValue(kClasses, lib + "\\FLAGS", "", Text("0"));
  const std::string interface = std::string("Interface\\") + C::kInterfaceId;
  t.SetValue(kClasses, interface, "", Text("IVelmoXCtrl"));
  t.SetValue(kClasses, interface + "\\TypeLib", "", Text(C::kTypeLibraryId));
  t.SetValue(kClasses, interface + "\\TypeLib", "Version", Text(C::kTypeLibraryVersion));
}

void RemoveTypeLibraryKeys(RegistryTree& t) {
  using C = CVelmoXCtrl;
  t.DeleteTree(kClasses, std::string("TypeLib\\") + C::kTypeLibraryId);
  t.DeleteTree(kClasses, std::string("Interface\\") + C::kInterfaceId);
}

// Returns false so that a caller can report and fail in one statement.
bool Complain(const std::string& why) {
  std::fprintf(stderr, "Corvane: %s\n", why.c_str());
  return false;
}

}  // namespace

// All keys go into one Update, and the activation file is written only once that has succeeded. If
// the file then fails, the result is false although the keys are already stored.
bool RegisterCorvaneServer(const std::string& modulePath) {
  RegistryStore store;
  const bool written = store.Update([&](RegistryTree& t) {
    WriteApplicationKeys(t);
    WriteClassKeys(t, modulePath);
    WriteTypeLibraryKeys(t, modulePath);
    return true;
  });
  if (!written)
    return Complain("the registry store " + store.Folder() + " cannot be written: " + std::strerror(errno));
  std::string error;
  // The bus starts the program as the system starts a local server; the switch is ignored.
  if (!WriteActivationFile(CVelmoXCtrl::kBusName, {modulePath, "-Embedding"}, &error)) return Complain(error);
  return true;
}

// Mirrors the registration in the same order: the activation file is removed only after the keys
// are gone.
bool UnregisterCorvaneServer() {
  RegistryStore store;
  const bool written = store.Update([](RegistryTree& t) {
    RemoveApplicationKeys(t);
    RemoveClassKeys(t);
    RemoveTypeLibraryKeys(t);
    return true;
  });
  if (!written)
    return Complain("the registry store " + store.Folder() + " cannot be written: " + std::strerror(errno));
  std::string error;
  if (!RemoveActivationFile(CVelmoXCtrl::kBusName, &error)) return Complain(error);
  return true;
}

// Only the last argument counts. The caller passes the arguments without the program name, so argc
// may be 0 here, which the first test catches.
int ServerRegistrationSwitch(int argc, const char* const* argv) {
  if (argc < 1 || !argv[argc - 1]) return 0;
  const std::string last = argv[argc - 1];
  if (!IsSwitchArgument(last)) return 0;
  const char* name = last.c_str() + 1;
  if (strcasecmp(name, "RegServer") == 0) return 1;
  if (strcasecmp(name, "UnregServer") == 0) return 2;
  return 0;
}

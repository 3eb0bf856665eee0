/*
 * Points this user's MIDI mapper at the driver's device and later gives the earlier choice back.
 * SaveMapperSettings copies registry values to the ini file, and ApplyMapperSettings works from
 * that copy. The save has to come before the mapper is pointed at our device, or our own name
 * would be kept as the user's choice. A saved szPname decides in both directions which values are
 * changed: szPname with its two companions, or CurrentInstrument alone.
 */
#include "driver/mirello/mapper_settings.h"

#include <strings.h>

#include <cstdlib>

#include "platform/base/base.h"
#include "platform/kernel/registry_store.h"
#include "platform/multimedia/multimedia.h"

namespace {

constexpr RegistryRoot HKCU = RegistryRoot::CurrentUser;
constexpr const char* kOwnMidiDevice = "Sonvel MIDI Out";
// The device's media-resources name, which the mapper holds when it was chosen by that.
constexpr const char* kOwnMediaName = "Pellum.dll<0000>";

struct SavedValue {
  const char* iniKey;
  const char* registryKey;
  const char* valueName;
};
constexpr SavedValue kSaved[] = {
    {"MidiMapper", kMidiMapKey, "CurrentInstrument"},
    {"MidiPrefer", kMidiMapKey, "SetupPreferredAudioDevicesCount"},
    {"MidiPname", kMidiMapKey, "szPname"},
    {"MidiInterface", kMidiMapKey, "DeviceInterface"},
    {"MidiIndex", kMidiMapKey, "RelativeIndex"},
    {"WaveMapper", kSoundMapperKey, "PlayBack"},
    {"WavePrefer", kSoundMapperKey, "SetupPreferredAudioDevicesCount"},
};

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The ini file holds only text, so numbers are kept in decimal. A missing value becomes empty
// text, which ApplyMapperSettings reads as "was not set".
std::string AsText(const RegistryValue* v) {
  if (!v) return {};
  if (v->type == RegistryType::Number) return std::to_string(v->number);
  return v->type == RegistryType::String ? v->text : std::string();
}

std::string Saved(const char* key, const std::string& ini) {
  char text[260];
  GetPrivateProfileStringA(kMapperSection, key, "", text, sizeof text, ini.c_str());
  return text;
}

void SetText(RegistryTree& t, const char* name, std::string text) {
  t.SetValue(HKCU, kMidiMapKey, name, RegistryValue::String(std::move(text)));
}

}  // namespace

void SaveMapperSettings(const std::string& iniPath) {
  RegistryTree t;
  if (!RegistryStore().Read(&t)) return;
  for (const SavedValue& s : kSaved)
    WritePrivateProfileStringA(kMapperSection, s.iniKey,
                               AsText(t.GetValue(HKCU, s.registryKey, s.valueName)).c_str(), iniPath.c_str());
}

void ApplyMapperSettings(bool outputRuns, const std::string& iniPath) {
  const std::string mapper = Saved("MidiMapper", iniPath);
  const std::string pname = Saved("MidiPname", iniPath);
  const std::string interface = Saved("MidiInterface", iniPath);
  const std::string index = Saved("MidiIndex", iniPath);
  // Failed writes are let be: the mapper then keeps what it had.
  RegistryStore().Update([&](RegistryTree& t) {
    if (outputRuns) {
      if (!pname.empty()) {
        SetText(t, "szPname", kOwnMidiDevice);
        SetText(t, "DeviceInterface", "");
        t.SetValue(HKCU, kMidiMapKey, "RelativeIndex", RegistryValue::Number(0));
      } else {
        // Our name is written in the form the mapper used before: a saved "a.drv<0000>" gives the
        // media name, a plain device name gives the device name. With nothing saved the media name
        // is used.
        const bool mediaName = mapper.empty() || (mapper.find('<') != std::string::npos &&
                                                  mapper.find('>') != std::string::npos);
        SetText(t, "CurrentInstrument", mediaName ? kOwnMediaName : kOwnMidiDevice);
      }
      return true;
    }
    // Only where the mapper still names ours: a user who chose another device since
    // keeps that choice.
    if (!pname.empty()) {
      if (Same(AsText(t.GetValue(HKCU, kMidiMapKey, "szPname")), kOwnMidiDevice)) {
        SetText(t, "szPname", pname);
        SetText(t, "DeviceInterface", interface);
        // The index was saved as text, so "2" becomes the number 2 again; empty text becomes 0.
        t.SetValue(HKCU, kMidiMapKey, "RelativeIndex",
                   RegistryValue::Number(uint32_t(std::atol(index.c_str()))));
      }
    } else {
      const std::string current = AsText(t.GetValue(HKCU, kMidiMapKey, "CurrentInstrument"));
      // Ours only: a device chosen since stays, also where nothing was saved.
      if (Same(current, kOwnMediaName) || Same(current, kOwnMidiDevice)) {
        // Empty means there was no value to save, so the value is removed instead of being left
        // behind as empty text.
        if (mapper.empty())
          t.DeleteValue(HKCU, kMidiMapKey, "CurrentInstrument");
        else
          SetText(t, "CurrentInstrument", mapper);
      }
    }
    return true;
  });
}

// The mapper's choice saved before the driver takes it, pointed at the Sonvel device while
// the output runs, and given back when it stops unless the user chose another meanwhile.
#include "driver/mirello/mapper_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"
#include "platform/kernel/registry_store.h"
#include "platform/multimedia/multimedia.h"

namespace {

constexpr RegistryRoot HKCU = RegistryRoot::CurrentUser;

class MapperSettings : public testing::Test {
 protected:
  // Runs before each test body makes its first RegistryStore, so configuration found through
  // XDG_CONFIG_HOME comes from the scratch folder and not from the user's own.
  void SetUp() override { setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1); }
  // A failed assertion here returns from this helper alone; the calling test goes on with the
  // value unset.
  void Set(const char* name, RegistryValue v) {
    ASSERT_TRUE(RegistryStore().Update([&](RegistryTree& t) {
      t.SetValue(HKCU, kMidiMapKey, name, v);
      return true;
    }));
  }
  std::string Get(const char* name) const {
    RegistryTree t;
    EXPECT_TRUE(RegistryStore().Read(&t));
    const RegistryValue* v = t.GetValue(HKCU, kMidiMapKey, name);
    if (!v) return "<none>";
    return v->type == RegistryType::Number ? "#" + std::to_string(v->number) : v->text;
  }
  std::string Ini(const char* key) const {
    char text[260];
    GetPrivateProfileStringA(kMapperSection, key, "<none>", text, sizeof text, ini.c_str());
    return text;
  }

  ScratchFolder folder;
  // Built from `folder`, so it must stay declared after it.
  std::string ini = folder / "Mirello.ini";
};

TEST_F(MapperSettings, PreferredDeviceSavedTakenAndGivenBack) {
  Set("szPname", RegistryValue::String("Midi Through Port-0"));
  Set("DeviceInterface", RegistryValue::String("\\\\?\\port0"));
  Set("RelativeIndex", RegistryValue::Number(3));
  // Saving has to come before taking: ApplyMapperSettings(true) overwrites these values, and the
  // ini then holds the user's choice.
  SaveMapperSettings(ini);
  EXPECT_EQ(Ini("MidiPname"), "Midi Through Port-0");
  EXPECT_EQ(Ini("MidiIndex"), "3");
  EXPECT_EQ(Ini("MidiMapper"), "");  // missing values are saved empty
  EXPECT_EQ(Ini("WavePrefer"), "");

  ApplyMapperSettings(true, ini);
  EXPECT_EQ(Get("szPname"), "Sonvel MIDI Out");
  EXPECT_EQ(Get("DeviceInterface"), "");
  EXPECT_EQ(Get("RelativeIndex"), "#0");
  // With szPname present the device is chosen by name, and CurrentInstrument is not created.
  EXPECT_EQ(Get("CurrentInstrument"), "<none>");

  ApplyMapperSettings(false, ini);
  EXPECT_EQ(Get("szPname"), "Midi Through Port-0");
  EXPECT_EQ(Get("DeviceInterface"), "\\\\?\\port0");
  // The ini kept the index as the text "3"; it returns to the registry as a number.
  EXPECT_EQ(Get("RelativeIndex"), "#3");
}

TEST_F(MapperSettings, AnotherChoiceMadeMeanwhileIsKept) {
  Set("szPname", RegistryValue::String("Old Synth"));
  SaveMapperSettings(ini);
  ApplyMapperSettings(true, ini);
  Set("szPname", RegistryValue::String("sonvel midi out"));  // ours, in any case
  ApplyMapperSettings(false, ini);
  EXPECT_EQ(Get("szPname"), "Old Synth");

  // Taken again without another save: the ini still holds "Old Synth", which must not replace the
  // "New Synth" chosen below.
  ApplyMapperSettings(true, ini);
  Set("szPname", RegistryValue::String("New Synth"));
  ApplyMapperSettings(false, ini);
  EXPECT_EQ(Get("szPname"), "New Synth");

  // Without a saved device name and with nothing saved for the mapper: a device chosen
  // since is still kept.
  ASSERT_TRUE(RegistryStore().Update([](RegistryTree& t) {
    // Removes szPname too, so the save below stores empty values over "Old Synth" and the choice
    // rests on CurrentInstrument.
    t.DeleteTree(HKCU, kMidiMapKey);
    return true;
  }));
  SaveMapperSettings(ini);
  ApplyMapperSettings(true, ini);
  Set("CurrentInstrument", RegistryValue::String("Other Synth"));
  ApplyMapperSettings(false, ini);
  EXPECT_EQ(Get("CurrentInstrument"), "Other Synth");
}

TEST_F(MapperSettings, CurrentInstrumentWithoutASavedDeviceName) {
  struct Case {
    // The form of the old value decides what is written: none or "file<number>" gives the driver's
    // file form, a plain name gives the device name.
    const char* saved;  // CurrentInstrument before the driver took it; null: none
    const char* taken;
    const char* restored;
  } cases[] = {
      {nullptr, "Pellum.dll<0000>", "<none>"},
      {"wdmaud.drv<0001>", "Pellum.dll<0000>", "wdmaud.drv<0001>"},
      {"Some Synth", "Sonvel MIDI Out", "Some Synth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved ? c.saved : "none");
    ASSERT_TRUE(RegistryStore().Update([&](RegistryTree& t) {
      // Clears what the previous case left, above all a CurrentInstrument that the null case must
      // not find.
      t.DeleteTree(HKCU, kMidiMapKey);
      if (c.saved) t.SetValue(HKCU, kMidiMapKey, "CurrentInstrument", RegistryValue::String(c.saved));
      return true;
    }));
    SaveMapperSettings(ini);
    ApplyMapperSettings(true, ini);
    EXPECT_EQ(Get("CurrentInstrument"), c.taken);
    ApplyMapperSettings(false, ini);
    EXPECT_EQ(Get("CurrentInstrument"), c.restored);
  }
}

}  // namespace

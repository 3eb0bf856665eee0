// The MIDI mapper's preferred device while the synthesizer output runs: pointed at the
// Sonvel device then, and given back the user's earlier choice when the output stops.
// The earlier choice is kept in the driver's ini file, section "Mapper". Runs in the
// configuring user's process, after the configuration sheet applied its settings.
#pragma once
#include <string>

constexpr const char* kMapperSection = "Mapper";
constexpr const char* kSoundMapperKey = "Software\\Microsoft\\Multimedia\\Sound Mapper";

// Copies the mapper's current registry values (this user's) into the Mapper section.
void SaveMapperSettings(const std::string& iniPath);
// Points the mapper at "Sonvel MIDI Out" (output runs) or restores the saved choice where
// the mapper still names ours.
void ApplyMapperSettings(bool outputRuns, const std::string& iniPath);

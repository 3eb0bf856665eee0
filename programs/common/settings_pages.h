// The four pages of the player's settings sheet (general, output, MIDI synthesis,
// environment). Each page only edits the plain values below through its controls; the
// program fills them before the sheet opens and applies them after its OK.
// User-interface thread.
#pragma once
#include <string>
#include <vector>

#include "engine/output/play_mode.h"
#include "platform/ui/ui.h"

std::string IntToString(int value);
// 100 when any character is not a decimal digit; otherwise the number limited to 0..500
// (an empty text gives 0).
int ParseVolumePercent(const std::string& text);
// The value of a text chosen from a page's list, or fallback when the text is no number
// in lowest..highest (an empty drop-down list gives an empty text).
int ParseListedValue(const std::string& text, int lowest, int highest, int fallback);

// The lists the pages offer, and filling a page's combo box with one.
extern const char* const kVolumeItems[6];
extern const char* const kRateItems[12];
extern const char* const kCtrlRateItems[4];
extern const char* const kVoiceItems[7];
template <size_t N>
void FillCombo(CWnd* page, UINT id, const char* const (&items)[N]) {
  if (auto* combo = static_cast<CComboBox*>(page->GetDlgItem(id)))
    for (const char* item : items) combo->AddString(item);
}
// What the general pages (the player's and the driver's) share: their browse buttons, the
// configuration file chosen with the file dialog and the instrument folder with the folder
// chooser, and the volume text stepped by its spin within 0..500.
struct GeneralPageInput {
  UINT cfgBrowse, folderBrowse, volumeSpin;
  std::string* cfgFileName;
  std::string* instrumentFolder;
  std::string* volume;
};
// True (with the message's answer in *result) when the message was one of those.
bool HandleGeneralPageInput(CDialog* page, const GeneralPageInput& in, UINT message, WPARAM wParam,
                            LPARAM lParam, LRESULT* result);

// Template and control numbers of the pages.
namespace settings_ids {
constexpr UINT IDD_GENERAL = 302, IDD_OUTPUT = 303, IDD_MIDI_CONFIGURATION = 304, IDD_ENVIRONMENT = 136;
// General.
constexpr UINT IDC_CFG_FILE = 101, IDC_CFG_BROWSE = 102, IDC_FREE_INST = 103, IDC_VOLUME = 104,
               IDC_INSTRUMENT_BROWSE = 105, IDC_REVERB = 1006, IDC_VOLUME_SPIN = 1007, IDC_CHORUS = 1008,
               IDC_INSTRUMENT_FOLDER = 1011;
// Output.
constexpr UINT IDC_RATE = 101, IDC_BUFFERS = 102, IDC_MONO = 104, IDC_STEREO = 105, IDC_16BIT = 106,
               IDC_8BIT = 107, IDC_OUTPUT_FILE = 108, IDC_OUTPUT_BROWSE = 109, IDC_24BIT = 110,
               IDC_OUTPUT_KIND = 1013, IDC_OVERSAMPLE = 1020;
// MIDI synthesis.
constexpr UINT IDC_CTRL_RATE = 102, IDC_FAST_DECAY = 103, IDC_PROMPT_PANNING = 104, IDC_VOICES = 105,
               IDC_ANTI_ALIASING = 106, IDC_QUALITY_SAMPLE = 107, IDC_PRE_RESAMPLE = 110;
// Environment.
constexpr UINT IDC_SAVE_WINDOW = 1008, IDC_SAVE_MOVEMENT = 1009, IDC_PLAY_AUTO = 1010,
               IDC_HIGH_PRIORITY = 1012, IDC_TASKBAR_ICON = 1013;
// The folder chooser's template.
constexpr UINT IDD_DIRECTORY = 20638;
}  // namespace settings_ids

// Registers the pages' templates (idempotent).
void RegisterSettingsPageResources();

// The fields that the player's general page and the driver's share: the configuration
// file, the instrument folder, the volume and the two effects, each program with its own
// template and control numbers.
struct GeneralPageControls {
  UINT cfgFile, cfgBrowse, instrumentFolder, instrumentBrowse, volume, volumeSpin, reverb, chorus;
};

class CGeneralPage : public CPropertyPageZem {
 public:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string m_cfgFileName;
  std::string m_volume;
  std::string m_instrumentFolder;
  int m_chorus = 0;
  int m_reverb = 0;

 protected:
  CGeneralPage(UINT templateId, const GeneralPageControls& controls);

 private:
  GeneralPageControls controls_;
};

class CDialogGeneral : public CGeneralPage {
 public:
  CDialogGeneral();
  void DoDataExchange(CDataExchange* dx) override;
  int m_freeInst = 0;
};

class CDialogOutput : public CPropertyPageZem {
 public:
  CDialogOutput();
  // A page without the output kind and file (the program chooses its output itself), from
  // the program's own template.
  struct WithoutOutputFile {
    UINT templateId;
  };
  explicit CDialogOutput(WithoutOutputFile form);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string m_outputKind;  // the mode's description
  CPlayMode* m_mode = nullptr;
  std::string m_outputFile;
  std::string m_rate;
  int m_channels = 0;  // 0 mono, 1 stereo
  int m_width = 0;     // 0 8-bit, 1 16-bit, 2 24-bit
  std::string m_buffers;
  int m_overSample = 0;

 private:
  void EnableFileControls(bool on);
  bool fileControls_ = true;
};

// The MIDI synthesis page, the same fields in the player's settings and in the driver's
// sheet, each with its own template.
struct MidiConfigurationControls {
  UINT ctrlRate, voices, fastDecay, promptPanning, antiAliasing, preResample, qualitySample;
};

// The page's template items: the control rate and voice lists of `listStyle`, and the five
// switches, in the two group boxes where `groupBoxes`.
std::vector<DialogItemTemplate> MidiConfigurationItems(const MidiConfigurationControls& controls,
                                                       DWORD listStyle, bool groupBoxes);

class CDialogMidiConfiguration : public CPropertyPageZem {
 public:
  // The player's template.
  CDialogMidiConfiguration();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  std::string m_ctrlPsec;
  std::string m_voices;
  int m_fastDecay = 0;
  int m_promptPanning = 0;
  int m_antiAliasing = 0;
  int m_preResample = 0;
  int m_qualitySample = 0;

 protected:
  // Another program's template, which that program registers, with its control numbers.
  CDialogMidiConfiguration(UINT templateId, const MidiConfigurationControls& controls);

 private:
  MidiConfigurationControls controls_;
};

class CDialogEnvironment : public CPropertyPageZem {
 public:
  CDialogEnvironment();
  // The program's own template (the same controls, some of them left out).
  explicit CDialogEnvironment(UINT templateId);
  void DoDataExchange(CDataExchange* dx) override;
  int m_saveWindow = 0;
  int m_saveMovement = 0;
  int m_playAuto = 0;
  int m_highPriority = 0;
  int m_taskbarIcon = 0;
};

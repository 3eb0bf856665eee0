// The driver's configuration sheet: four pages that edit the server's configuration
// record, sent back to the server in one SetConfig, after which the logon start and the
// MIDI mapper follow the new state. Built into its own library (libMirelloConfig.so) that
// the driver procedure loads on DRV_CONFIGURE, so processes that only play through the
// driver never load the widget toolkit. User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include "driver/mirello/command_block.h"
#include "driver/mirello/configure_entry.h"
#include "driver/mirello/request_client.h"
#include "platform/ui/ui.h"
#include "programs/common/settings_pages.h"

namespace driver_sheet_ids {
constexpr UINT IDD_CONFIGURATION = 129, IDD_WAIT = 131, IDD_ENVIRONMENT = 136, IDD_OUTPUT = 303,
               IDD_MIDI_CONFIGURATION = 304;
// General.
constexpr UINT IDC_CFG_FILE = 101, IDC_CFG_BROWSE = 102, IDC_VOLUME = 104, IDC_INSTRUMENT_BROWSE = 113,
               IDC_INSTRUMENT_FOLDER = 1011, IDC_VOLUME_SPIN = 1007, IDC_REVERB = 1006, IDC_CHORUS = 1008,
               IDC_OUTPUT_START = 1002, IDC_OUTPUT_STOP = 1003, IDC_DRIVER_REGISTER = 1004,
               IDC_DRIVER_REMOVE = 1005;
// Output.
constexpr UINT IDC_RATE = 101, IDC_FRAGMENTS = 102, IDC_MONO = 104, IDC_STEREO = 109, IDC_8BIT = 108,
               IDC_16BIT = 106, IDC_24BIT = 107, IDC_BUFFER_TIME = 1000, IDC_BUFFER_TIME_TEXT = 1001,
               IDC_DEVICE = 1008, IDC_SWAP_DEVICE = 1009, IDC_OVERSAMPLE = 1020, IDC_MEASURE = 1007;
// MIDI synthesis.
constexpr UINT IDC_CTRL_RATE = 102, IDC_VOICES = 111, IDC_FAST_DECAY = 103, IDC_PROMPT_PANNING = 104,
               IDC_ANTI_ALIASING = 106, IDC_PRE_RESAMPLE = 110, IDC_QUALITY_SAMPLE = 107;
// Environment.
constexpr UINT IDC_VERSION = 1010, IDC_ENGINE_VERSION = 1024, IDC_TASKBAR_ICON = 1013;
}  // namespace driver_sheet_ids

// The driver's own variants of the player's pages, apart from those by their namespace.
namespace mirello {

// The player's general fields, with the wave output and the driver's registration.
class CDialogConfiguration : public CGeneralPage {
 public:
  CDialogConfiguration();
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  int m_output = 1;  // 0 start, 1 stop
  int m_driver = 1;  // 0 registered, 1 removed
};

class CDialogOutput : public CPropertyPageZem {
 public:
  CDialogOutput();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string m_rate, m_fragments, m_device;
  int m_overSample = 0, m_stereo = 1, m_width = 1, m_bufferTime = 4, m_swapDevice = 0;
  RequestClient* m_client = nullptr;  // the server that measures the fragment setting

 private:
  void ShowBufferTime();
  void MeasureBuffer();
};

// The player's MIDI synthesis page with the sheet's template.
class CDialogMidiConfiguration : public ::CDialogMidiConfiguration {
 public:
  CDialogMidiConfiguration();
};

class CDialogEnvironment : public CPropertyPageZem {
 public:
  CDialogEnvironment();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int m_taskbarIcon = 1;
};

// The sheet with a help button, which opens the driver's help pages of moduleFolder.
class CDriverSheet : public CPropertySheet {
 public:
  explicit CDriverSheet(std::string moduleFolder);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string moduleFolder_;
};
// The help command: "helpmirello/index.htm" of the library's folder through the shell, or a
// box that says where the page lies.
void OpenDriverHelp(const std::string& moduleFolder);

// The pages filled from a record, and the record built from the pages (Amplification from
// the volume text: digits only, else 100; at most 500; empty 0).
void FillPages(const DriverConfigRecord& r, CDialogConfiguration& general, CDialogOutput& output,
               CDialogMidiConfiguration& synthesis);
DriverConfigRecord RecordFromPages(const CDialogConfiguration& general, const CDialogOutput& output,
                                   const CDialogMidiConfiguration& synthesis);

}  // namespace mirello

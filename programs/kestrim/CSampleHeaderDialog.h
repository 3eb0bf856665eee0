// The sample header dialog: one sample record's name, size, loop points with their
// sixteenths, rate, frequencies with their notes, tune, balance, envelope, tremolo,
// vibrato, modes and scale. The fields whose change can break the file stay locked until
// "全ての項目を編集" is ticked; every number is clamped to its field's range on OK.
// User-interface thread. The caller fills the members, runs it and stores them after OK.
#pragma once
#include <string>

#include "platform/ui/ui.h"
#include "programs/kestrim/header_exchange.h"

// The loop points as the dialog holds them: positions in bytes, and each point's sixteenth.
struct LoopEdit {
  double start = 0, end = 0;
  int startFraction = 0, endFraction = 0;
};
// A point typed: its fraction follows the typed position (w bytes a value), then the order
// is kept inside 0 .. size (the data size in bytes) with the typed point as the moving one.
void TypeLoopPoint(LoopEdit& loop, bool start, double position, int w, double size);
// A fraction chosen: the point moves to its value's start plus that many sixteenths.
void ChooseLoopFraction(LoopEdit& loop, bool start, int fraction, int w, double size);

class CSampleHeaderDialog : public CDialog {
 public:
  enum : UINT {
    IDD = 139,
    IDC_WAVE_NAME = 1015,
    IDC_DATA_BYTES = 1016,
    IDC_LOOP_START = 1017,
    IDC_START_FRACTION = 1052,
    IDC_LOOP_END = 1018,
    IDC_END_FRACTION = 1054,
    IDC_SAMPLE_RATE = 1019,
    IDC_LOW = 1020,
    IDC_LOW_SPIN = 1061,
    IDC_LOW_NOTE = 1062,
    IDC_HIGH = 1021,
    IDC_HIGH_SPIN = 1058,
    IDC_HIGH_NOTE = 1006,
    IDC_ROOT = 1022,
    IDC_ROOT_SPIN = 1057,
    IDC_ROOT_NOTE = 1008,
    IDC_TUNE = 1023,
    IDC_BALANCE = 1055,
    IDC_ENVELOPE_RATE = 1063,    // to 1068
    IDC_ENVELOPE_OFFSET = 1069,  // to 1074
    IDC_TREMOLO = 1075,          // sweep, rate, depth
    IDC_VIBRATO = 1078,          // sweep, rate, depth
    IDC_MODES = 1081,
    IDC_ENVELOPE = 1039,
    IDC_SUSTAIN = 1049,
    IDC_REVERSE = 1050,
    IDC_BIDIRECTIONAL = 1051,
    IDC_LOOPED = 1007,
    IDC_UNSIGNED = 1053,
    IDC_SIXTEEN = 1002,
    IDC_SCALE_FREQUENCY = 1030,
    IDC_SCALE_FACTOR = 1031,
    IDC_EDIT_ALL = 1082,
  };
  // The mode check boxes from bit 6 down to bit 0.
  static constexpr UINT kModeBoxes[7] = {IDC_ENVELOPE, IDC_SUSTAIN,  IDC_REVERSE, IDC_BIDIRECTIONAL,
                                         IDC_LOOPED,   IDC_UNSIGNED, IDC_SIXTEEN};

  explicit CSampleHeaderDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void EnableFields();

  std::string m_waveName;
  long long m_dataBytes = 0;
  LoopEdit m_loop{0, 0, -1, -1};
  long long m_sampleRate = 0;
  double m_lowFrequency = 0, m_highFrequency = 0, m_rootFrequency = 0;  // Hz
  long long m_tune = 0;
  int m_balance = -1;
  std::string m_envelopeRate[6], m_envelopeOffset[6], m_tremolo[3], m_vibrato[3];
  std::string m_modes;    // "%02X"
  int m_modeSwitch[7]{};  // bits 6 to 0
  long long m_scaleFrequency = 0, m_scaleFactor = 0;
  int m_editAll = 0;

 private:
  int BytesPerValue() const;
  double DataSize() const;
  // Shows the held values in the controls, leaving alone the edit being typed in.
  void ShowLoop(UINT typedIn);
  void ShowNote(UINT noteList, double hz);
  void ShowModes();
  void OnLoopTyped(UINT id);
  void OnFrequencyTyped(UINT id);
  void OnNoteChosen(UINT id);
  void OnSpin(UINT id, int delta);
  void OnModesChosen();
  void OnModeBox(UINT id);
  double* FrequencyOf(UINT id);

  KeptTexts texts_;
  bool showing_ = false;  // the dialog is writing its controls: their change notices are its own
};

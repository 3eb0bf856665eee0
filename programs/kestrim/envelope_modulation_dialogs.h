// The three correction dialogs that edit byte fields of the selected sample's record: the
// envelope's six rates and six offsets, the tremolo's and the vibrato's sweep, rate and depth.
// Each byte is a list of "00" to "FF"; every choice is written into the record at once, and
// the caller keeps or restores the record's bytes when the dialog ends. Cancel is the default
// button, so Enter cancels. User-interface thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "programs/kestrim/CPlayDialogBase.h"
#include "programs/kestrim/document_windows.h"

// What the three share: one list per byte, apply, reset and audition.
class CByteCorrectionDialog : public CPlacedDialog {
 public:
  // One edited byte: its list and its offset in the sample record.
  struct Field {
    UINT list;
    uint32_t offset;
  };
  CByteCorrectionDialog(UINT templateId, std::vector<Field> fields, uint8_t* record, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The current texts ("%02X", filled by the caller) and those at opening, per field.
  std::vector<std::string> m_texts, m_opening;
  // Sounds the patch as it is now; none: the button does nothing.
  std::function<void()> m_audition;

  enum : UINT { IDC_AUDITION = 1082, IDC_RESET = 3 };

 protected:
  void Apply();
  void Reset();
  // After the bytes were written.
  virtual void Applied() {}
  uint8_t* record_;

 private:
  std::vector<Field> fields_;
};

class CEnvelopeDialog : public CByteCorrectionDialog {
 public:
  enum : UINT {
    IDD = 146,
    IDC_RATE = 1063,       // to 1068
    IDC_OFFSET = 1069,     // to 1074
    IDC_RELEASE_0 = 1075,  // to 1077: the release drawn from envelope point 0, 1 or 2
  };
  CEnvelopeDialog(uint8_t* record, PatchWaveView* view, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Applied() override;
  PatchWaveView* view_;
};

// The tremolo and the vibrato: three lists with a label each for what the byte means.
class CModulationDialog : public CByteCorrectionDialog {
 public:
  enum class Kind { Tremolo, Vibrato };
  CModulationDialog(Kind kind, uint8_t* record, CWnd* parent);
  BOOL OnInitDialog() override;

  // The labels' texts for the record's bytes.
  static std::string SweepText(int sweep);
  static std::string RateText(int rate);
  static std::string DepthText(Kind kind, int depth);

 private:
  void Applied() override;
  Kind kind_;
};

class CTremoloDialog : public CModulationDialog {
 public:
  enum : UINT { IDD = 148, IDC_SWEEP = 1075, IDC_RATE = 1076, IDC_DEPTH = 1077, IDC_SWEEP_LABEL = 1088 };
  explicit CTremoloDialog(uint8_t* record, CWnd* parent = nullptr)
      : CModulationDialog(Kind::Tremolo, record, parent) {}
};

class CVibratoDialog : public CModulationDialog {
 public:
  enum : UINT { IDD = 149, IDC_SWEEP = 1078, IDC_RATE = 1079, IDC_DEPTH = 1080, IDC_SWEEP_LABEL = 1091 };
  explicit CVibratoDialog(uint8_t* record, CWnd* parent = nullptr)
      : CModulationDialog(Kind::Vibrato, record, parent) {}
};

// The settings sheet "設定": four pages of the conversion options and the environment page
// of the frame and the application. The pages edit plain members; RunSettingsSheet copies
// the options and the environment in, runs the sheet and copies them back only after OK.
// User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"
#include "programs/kestrim/conversion_options.h"

// Rate texts: only the digits remain, limited to 1 .. 65535 (an empty text gives 1).
std::string SanitizeRateText(const std::string& text);
// Number texts: the digits and a minus sign in the first place remain, limited to
// lowest .. highest; a text without digits yet stays as typed unless 0 is out of range.
std::string SanitizeNumberText(const std::string& text, int lowest, int highest);

// Page 151's values: they belong to the frame (the two switches) and to the application
// (the comparison patch), which keep them in the program's ini file.
struct EnvironmentSettings {
  int saveWindow = 1;
  int saveMovement = 1;
  std::string compareInstrument;
};
class EnvironmentSettingsHolder {
 public:
  virtual ~EnvironmentSettingsHolder() = default;
  virtual EnvironmentSettings Environment() const = 0;
  virtual void SetEnvironment(const EnvironmentSettings& settings) = 0;
};

// A page whose rate and number combos are cleaned as they are typed in, and whose check
// boxes enable their combos.
class CKestrimSettingsPage : public CPropertyPageZem {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

 protected:
  struct Switched {
    UINT check, combo;
  };
  struct Cleaned {
    UINT combo;
    int lowest, highest;
    bool rate;  // SanitizeRateText, else SanitizeNumberText
  };
  CKestrimSettingsPage(UINT templateId, std::vector<Switched> switched, std::vector<Cleaned> cleaned)
      : CPropertyPageZem(templateId), switched_(std::move(switched)), cleaned_(std::move(cleaned)) {}
  void EnableCombos();

 private:
  std::vector<Switched> switched_;
  std::vector<Cleaned> cleaned_;
};

class CPropertyConfigurationAll : public CKestrimSettingsPage {
 public:
  enum : UINT {
    IDD = 135,
    IDC_COMMENT = 1001,
    IDC_SET_COMMENT = 1004,
    IDC_SET_IF_CHANGED = 1005,
    IDC_CRLF_TO_CR = 1006,
    IDC_SINGLE_TONE = 1007,
    IDC_SORT_BY_PITCH = 1008
  };
  CPropertyConfigurationAll();
  void DoDataExchange(CDataExchange* dx) override;
  int m_setComment = 0, m_setCommentIfChanged = 0, m_crlfToCr = 0, m_sortByPitch = 0, m_singleTone = 0;
  std::string m_commentText;
};

class CPropertyConfiguration : public CKestrimSettingsPage {
 public:
  enum : UINT {
    IDD = 131,
    IDC_SIGNED = 1000,
    IDC_16BIT = 1002,
    IDC_FIND_NOISE = 1003,
    IDC_REDUCE_RATE = 1005,
    IDC_REMOVE_EXTRA = 1006,
    IDC_SHORTEN_AFTER_LOOP = 1007,
    IDC_8BIT = 1008,
    IDC_TRIM_QUIET = 1009,
    IDC_FIXED_RATE = 1010,
    IDC_DOUBLE_RATE = 1011,
    IDC_HALF_RATE = 1012,
    IDC_FIXED_RATE_HZ = 1074,
    IDC_DOUBLE_RATE_HZ = 1075,
    IDC_HALF_RATE_HZ = 1076
  };
  CPropertyConfiguration();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int m_makeSigned = 0, m_make16Bit = 0, m_removeExtraData = 0, m_shortenAfterLoop = 0, m_trimQuietEnds = 0,
      m_make8Bit = 0, m_reduceRate = 0, m_fixedRate = 0, m_doubleRate = 0, m_halfRate = 0;
  std::string m_fixedRateHz, m_doubleRateThreshold, m_halfRateThreshold;
};

class CPropertyFilter : public CKestrimSettingsPage {
 public:
  enum : UINT {
    IDD = 152,
    IDC_LOW_PASS = 1096,
    IDC_LOW_PASS_HZ = 1097,
    IDC_PITCH_SHIFT = 1098,
    IDC_SEMITONES = 1099
  };
  CPropertyFilter();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int m_lowPass = 0, m_pitchShift = 0;
  std::string m_lowPassHz, m_pitchShiftSemitones;
};

class CPropertyLoadSave : public CKestrimSettingsPage {
 public:
  enum : UINT {
    IDD = 132,
    IDC_CONVERT_ENABLED = 1005,
    IDC_SAVE_AFTER_CONVERT = 1006,
    IDC_RECURSIVE = 1007,
    IDC_REPAIR_MARKS_MODIFIED = 1008
  };
  CPropertyLoadSave();
  void DoDataExchange(CDataExchange* dx) override;
  int m_convertEnabled = 0, m_saveAfterConvert = 0, m_recursiveSearch = 0, m_repairMarksModified = 0;
};

class CPropertyEnvironment : public CKestrimSettingsPage {
 public:
  enum : UINT {
    IDD = 151,
    IDC_COMPARE = 101,
    IDC_BROWSE = 102,
    IDC_SAVE_WINDOW = 1008,
    IDC_SAVE_MOVEMENT = 1009
  };
  CPropertyEnvironment();
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnBrowse();
  int m_saveWindow = 0, m_saveMovement = 0;
  std::string m_compareInstrument;
};

// Runs the sheet over the options and, with a holder, its environment; true after OK, when
// both were stored back.
bool RunSettingsSheet(ConversionOptions& options, EnvironmentSettingsHolder* environment, CWnd* parent);

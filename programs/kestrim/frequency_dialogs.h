// The switching and base frequency corrections, played while they are open: the boundary
// note between the selected sample and the one before it, and the selected sample's root
// frequency, each change written into the sample records and into the instrument the engine
// loaded from the temporary patch (loaded when the dialog opens, changed only between two
// mixing passes), so the next note already sounds it. User-interface thread.
#pragma once
#include <string>

#include "engine/instruments/instrument.h"
#include "programs/kestrim/CPlayDialogBase.h"

// The octave list's five ranges and the keyboards' transposition for a choice of it.
constexpr int kOctaveChoices = 5;
inline int TranspositionOf(int octaveChoice) { return (octaveChoice - 2) * 12; }
// The octave choice after which a keyboard at `choice` shows note n (the follow rule).
int OctaveChoiceFor(int choice, int note);

class CFrequencyDialogBase : public CPlayDialogBase {
 public:
  enum : UINT { IDC_OCTAVE = 1085, IDC_RESET = 3 };
  CFrequencyDialogBase(UINT templateId, PatchDocument* doc, int sample, CWnd* parent);
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // Starts the output and loads the temporary patch's instrument; false when it failed
  // (the dialog has ended as cancelled).
  bool OpenAndLoad(const char* failureText);
  uint8_t* Record(int index) const;
  // The loaded instrument's sample, or null: never one of an instrument not loaded.
  InstrumentSample* Loaded(int index) const;
  void SetOctave(int choice);
  int Octave() const;
  // The follow rule, then the keyboard's one note.
  void Sound(CPianoKeyboard& keyboard, int note);
  virtual void Transpose(int transposition) { m_keyboard.transpose = transposition; }
  CPianoKeyboard* active_ = &m_keyboard;
  int sample_;
};

class CSwitchFrequencyDialog : public CFrequencyDialogBase {
 public:
  enum : UINT {
    IDD = 145,
    IDC_HIGH_NOTE = 1006,
    IDC_SPIN = 1070,
    IDC_LOW_NOTE = 1062,
    IDC_COMPARE_BELOW = 1069,
    IDC_PLAY_BELOW = 1067,
    IDC_PLAY_AT = 1068,
    IDC_COMPARE_AT = 1071,
  };
  CSwitchFrequencyDialog(PatchDocument* doc, int sample, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  std::string m_highText, m_lowText;
  int m_boundary = 60, m_openingBoundary = 60;

 private:
  void WriteBoundary();
  void Compare(int note);
};

class CBaseFrequencyDialog : public CFrequencyDialogBase {
 public:
  enum : UINT {
    IDD = 144,
    IDC_ROOT = 1056,
    IDC_ROOT_SPIN = 1057,
    IDC_ROOT_NOTE = 1005,
    IDC_LOOP_SPIN = 1059,
    IDC_LOOP_RATIO = 1076,
    IDC_COMPARE_FRAME = 1086,
    IDC_COMPARE = 1087,
  };
  CBaseFrequencyDialog(PatchDocument* doc, int sample, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  double m_hz = 0;  // the root frequency
  std::string m_noteText, m_loopRatioText;
  CPianoKeyboard m_compareKeyboard;
  std::string m_comparePath;
  int m_wholeFile = 0;
  double m_openingHz = 0;

 private:
  void Transpose(int transposition) override;
  void WriteRoot();
  void Show();
  double LoopRatio() const;
  void OnLoopSpin(int delta);
  void Activate(CPianoKeyboard* keyboard);
  void FollowCheckBox();
  bool showing_ = false;
};

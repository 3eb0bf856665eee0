// Ondrel's application object: the transport entry points that the document, the tone list
// and the dialogs call around every change of the banks. User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class COndrelApp : public CWinApp {
 public:
  COndrelApp() : CWinApp("Ondrel") {}
  // Stops the player thread; whether one ran. No player thread exists yet, so nothing runs.
  virtual bool OnStop() { return false; }
  // Starts playing the selected song (with resume: at the position it was stopped at).
  virtual void OnPlay(bool /*resume*/ = false) {}

  int PlayAuto = 1;  // list and document changes restart playing
  int Repeat = 0;    // the frame's play switches until the frame holds them
  int Random = 0;
  int Intro = 0;
};

// The running application, or null (tests that build a document alone).
COndrelApp* OndrelApp();
// Stops the player around a change of the banks; Restart plays again with the resume
// request when it ran before and PlayAuto is on.
class PlayerPause {
 public:
  PlayerPause();
  void Restart();

 private:
  bool ran_ = false;
};

/*
 * Connects the environment settings to the running main frame and application. Both are looked up
 * at each call, so no pointer can go stale; when one is absent, reading leaves the defaults of its
 * values and writing skips them.
 */
#include "programs/kestrim/frame_environment.h"

#include "programs/kestrim/CKestrimApp.h"
#include "programs/kestrim/CMainFrame.h"

namespace {

class FrameEnvironment : public EnvironmentSettingsHolder {
 public:
  EnvironmentSettings Environment() const override {
    EnvironmentSettings s;
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) {
      s.saveWindow = frame->SaveWindow;
      s.saveMovement = frame->SaveMovement;
    }
    if (auto* app = dynamic_cast<CKestrimApp*>(AfxGetApp())) s.compareInstrument = app->m_compareInstrument;
    return s;
  }
  void SetEnvironment(const EnvironmentSettings& s) override {
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) {
      frame->SaveWindow = s.saveWindow;
      frame->SaveMovement = s.saveMovement;
    }
    if (auto* app = dynamic_cast<CKestrimApp*>(AfxGetApp())) app->m_compareInstrument = s.compareInstrument;
  }
};

}  // namespace

// The shared object belongs to this function; callers must not delete it.
EnvironmentSettingsHolder* KestrimFrameEnvironment() {
  static FrameEnvironment environment;
  return &environment;
}

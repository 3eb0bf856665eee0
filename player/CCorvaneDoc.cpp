#include "player/CCorvaneDoc.h"

#include "engine/core/synth_engine.h"
#include "player/CCorvaneApp.h"
#include "player/CMainFrame.h"
#include "player/common/CDialogSoundTest.h"
#include "player/resources/corvane_ids.h"

LRESULT CCorvaneDoc::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The document's commands (settings, channels, effects, play modes, dialogs, play-list
  // files) come with the document itself; until then the frame and the application answer.
  if (message == WM_COMMAND && CommandId(wParam) == corvane::ID_SOUND_TEST) {
    if (!CommandStateQuery(wParam, lParam)) OnSoundTest();
    return 1;
  }
  return CCmdTarget::HandleMessage(message, wParam, lParam);
}

void CCorvaneDoc::OnSoundTest() {
  // The sound test takes the engine into its real-time mode: playback stops meanwhile and
  // resumes where it was.
  const bool wasPlaying = Engine.PlayerThread.load() != nullptr;
  if (wasPlaying) theApp.OnStop();
  CDialogSoundTest dialog(frame_);
  dialog.DoModal();
  if (wasPlaying && theApp.PlayAuto) {
    theApp.m_resumeRequest = 1;
    theApp.OnPlay();
  }
}

void CCorvaneDoc::RestoreDialogPlacements() {}

void CCorvaneDoc::SaveDialogPlacements() {}

#include "player/CCorvaneDoc.h"

LRESULT CCorvaneDoc::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The document's commands (settings, channels, effects, play modes, dialogs, play-list
  // files) come with the document itself; until then the frame and the application answer.
  return CCmdTarget::HandleMessage(message, wParam, lParam);
}

void CCorvaneDoc::RestoreDialogPlacements() {}

void CCorvaneDoc::SaveDialogPlacements() {}

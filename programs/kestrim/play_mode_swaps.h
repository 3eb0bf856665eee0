// Which output mode the engine plays through while the editor's wave view shows the
// spectrum or the tone preview is on: each keeps the mode it replaced and gives it back.
// User-interface thread only, and only while no render thread runs (the play dialogs that
// start one are modal).
#pragma once
#include "engine/output/play_mode.h"

class CaptureDocument;

struct PlayModeSlots {
  CPlayMode* spectrum = nullptr;  // the mode in use before the spectrum view
  CPlayMode* preview = nullptr;   // the mode in use before the tone preview
};
extern PlayModeSlots SavedPlayModes;

// The view enters spectrum mode; previewImage: a tone preview image exists.
void EnterSpectrumPlayMode(bool previewImage);
// The view leaves it; with a preview image the capture takes over again for `document`.
void LeaveSpectrumPlayMode(bool previewImage, CaptureDocument* document);
// The tone preview switched on (after the view left spectrum mode) or off.
void EnterPreviewPlayMode(CaptureDocument* document);
void LeavePreviewPlayMode(bool viewInSpectrum);

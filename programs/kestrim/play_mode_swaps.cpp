#include "programs/kestrim/play_mode_swaps.h"

#include "programs/kestrim/CPreviewCaptureMode.h"
#include "programs/kestrim/CSpectrumMode.h"

PlayModeSlots SavedPlayModes;

void EnterSpectrumPlayMode(bool previewImage) {
  // The capture is only a stand-in for the mode the preview replaced; keep that one.
  SavedPlayModes.spectrum = previewImage ? SavedPlayModes.preview : CurrentPlayMode;
  CurrentPlayMode = &SpectrumMode;
}

void LeaveSpectrumPlayMode(bool previewImage, CaptureDocument* document) {
  CurrentPlayMode = SavedPlayModes.spectrum;
  if (!previewImage) return;
  SavedPlayModes.preview = CurrentPlayMode;
  CurrentCaptureDocument = document;  // before the capture becomes the mode
  CurrentPlayMode = &PreviewCaptureMode;
}

void EnterPreviewPlayMode(CaptureDocument* document) {
  CurrentCaptureDocument = document;
  SavedPlayModes.preview = CurrentPlayMode;
  CurrentPlayMode = &PreviewCaptureMode;
}

void LeavePreviewPlayMode(bool viewInSpectrum) {
  if (!viewInSpectrum) CurrentPlayMode = SavedPlayModes.preview;
}

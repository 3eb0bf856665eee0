// The editor's capturing output: while the tone preview is on, the sound a play dialog
// renders is copied into the preview's silent sample, so the wave view shows what the
// synthesizer actually played.
//
// Threads: the capture document is set, and the preview image made and freed, only on the
// user-interface thread while no render thread runs; Write runs on the render thread and
// stores each 16-bit value as a relaxed atomic, posting repaints only.
#pragma once
#include <cstdint>

#include "engine/output/CWin95Mode.h"

// What the capture fills: the preview sample of the document, never the patch itself.
class CaptureDocument {
 public:
  virtual ~CaptureDocument() = default;
  // The preview sample's data and its length in bytes, or null without a preview image.
  virtual uint8_t* PreviewCaptureData(uint32_t* dataBytes) = 0;
  // Posts a repaint of the document's wave view; callable from any thread.
  virtual void PostCaptureRepaint() = 0;
};

extern CaptureDocument* CurrentCaptureDocument;

class CPreviewCaptureMode : public CWin95Mode {
 public:
  int Open(const PlayParams* params) override;
  void Write(const int32_t* mix, int frames) override;

  // Copies one block without playing it: Write's first half.
  void Capture(const int32_t* mix, int frames);

  int WritePosition() const { return writePosition; }

 private:
  int started = 0;
  int writePosition = 0;  // values written per channel
  int16_t* target = nullptr;
  int half = 0;  // values per channel in the target
};

extern CPreviewCaptureMode PreviewCaptureMode;

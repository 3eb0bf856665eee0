// What the patch document needs of the windows that show it: the two text panes of the
// upper tab control, the wave view's selection and scroll state and the tree's file item.
// The frame, the wave view and the tree implement these; tests use in-memory ones. The
// document holds pointers to them and never owns them. User-interface thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// A text view whose text the document writes; text typed into it changes nothing of the
// document. Text is in the active code page with CR LF line ends.
class PatchTextPane {
 public:
  virtual ~PatchTextPane() = default;
  virtual void AppendText(std::string_view text) = 0;  // at the caret, which is at the end
  virtual void SetText(std::string_view text) = 0;
  virtual std::string Text() const = 0;
  virtual size_t Length() const = 0;  // bytes of the text
};

// The wave view's four selection values (extend flag, start, end, anchor).
struct WaveSelection {
  int extend = 0;
  int start = -1;
  int end = -1;
  int anchor = -1;
};

class PatchWaveView {
 public:
  virtual ~PatchWaveView() = default;
  virtual WaveSelection Selection() const = 0;
  virtual void SetSelection(const WaveSelection& selection) = 0;
  // A new patch was loaded: scroll sizes and saved scroll positions back to 0.
  virtual void ResetScroll() = 0;
  virtual bool ShowsSpectrum() const = 0;
  // The loop-junction and envelope displays of the view's menu commands; toggling also sets
  // the view's scroll and zoom for the display, as the view keeps them.
  virtual bool LoopDisplay() const = 0;
  virtual bool EnvelopeDisplay() const = 0;
  virtual void ToggleLoopDisplay() = 0;
  virtual void ToggleEnvelopeDisplay() = 0;
  // After a change of what is shown: the spectrum's scroll area (in spectrum mode) and a repaint.
  virtual void Refresh() = 0;
  // The envelope point (0, 1 or 2) from which the envelope line draws the release; 2 is the
  // standard display.
  virtual int ReleaseDisplayStart() const { return 2; }
  virtual void SetReleaseDisplayStart(int /*point*/) {}
  // Leaves (or enters) the spectrum, giving the output mode back as it goes.
  virtual void SetSpectrumMode(bool /*on*/) {}
  // Asks for a repaint from any thread (the render thread's capture).
  virtual void PostRepaint() {}
};

// The tree's item of a file, opaque to the document.
using PatchTreeItem = const void*;

class PatchTree {
 public:
  virtual ~PatchTree() = default;
  // The current item when it is a file, else its parent; null when none.
  virtual PatchTreeItem CurrentFileItem() const = 0;
  // The walk from the roots along a path: items, their texts and paths, their children.
  virtual PatchTreeItem FirstRoot() const = 0;
  virtual PatchTreeItem FirstChild(PatchTreeItem item) const = 0;
  virtual PatchTreeItem NextSibling(PatchTreeItem item) const = 0;
  virtual std::string TextOf(PatchTreeItem item) const = 0;
  virtual std::string PathOf(PatchTreeItem item) const = 0;
  virtual void Expand(PatchTreeItem item) = 0;
  // Selecting a file's item shows the file.
  virtual void Select(PatchTreeItem item) = 0;
  // Lists the file's samples again, keeping the item expanded (after an undo).
  virtual void Relist(PatchTreeItem fileItem) = 0;
  // The tree's convert command on its current item.
  virtual void ConvertCurrent() = 0;
};

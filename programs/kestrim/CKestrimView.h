// Kestrim's wave view: one sample of the current image drawn with its loop points, loop
// junction, whole seconds, time scale and envelope; zoomed from the wave dialog bar, a
// range selected with the mouse and cut, copied, pasted or deleted through the clipboard.
// Commands it does not take go on to the tree. User-interface thread only.
#pragma once
#include "platform/ui/ui.h"
#include "programs/kestrim/document_windows.h"
#include "programs/kestrim/wave_geometry.h"

class CKestrimDoc;
class CWaveDialogBar;

// The command routing of Kestrim's views: the view and its document first, then the tree in
// the main splitter's pane 0xE900, so that the tree's commands work wherever the focus is.
BOOL RouteToTree(WPARAM wParam, LPARAM lParam);

class CKestrimView : public CScrollView, public PatchWaveView {
  DECLARE_DYNCREATE(CKestrimView)

 public:
  CKestrimView();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;

  CKestrimDoc* Document() const;
  // The bar whose track bars show the zoom; the frame sets it.
  void SetWaveBar(CWaveDialogBar* bar) { waveBar_ = bar; }

  void UpdateLayoutForMode();
  void UpdateLayout();
  int MaxZoomX();
  void SetZoom(int x, int y, bool repaint);
  // Returns the time-mode flag.
  bool SetCurrentSample(const uint8_t* record);
  void CenterOn(double bytePosition);
  void ZoomToSelection();
  void SetSpectrumMode(bool on) override;
  void PostRepaint() override;
  int SampleFromX(int x) const { return geometry_.SampleFromX(x); }
  void ShowContextMenu(CPoint screen);
  void InvalidateScaleStrip();

  // PatchWaveView
  WaveSelection Selection() const override { return selection_; }
  void SetSelection(const WaveSelection& s) override { selection_ = s; }
  void ResetScroll() override;
  bool ShowsSpectrum() const override { return spectrumMode_; }
  bool LoopDisplay() const override { return loopDisplay_ != 0; }
  bool EnvelopeDisplay() const override { return envelopeDisplay_ != 0; }
  void ToggleLoopDisplay() override;
  void ToggleEnvelopeDisplay() override { envelopeDisplay_ = !envelopeDisplay_; }
  void Refresh() override;
  int ReleaseDisplayStart() const override { return releaseStart; }
  void SetReleaseDisplayStart(int point) override { releaseStart = point; }

  int xZoom = 1, yZoom = 1, xZoomMax = 1000, yZoomMax = 8;
  int savedH = 0, savedV = 0;
  int secondsPerView = 0;
  int loopDisplay_ = 0, envelopeDisplay_ = 0;
  int releaseStart = 2;
  bool timeMode = false;
  int valueCount = 0;
  int dragging = 0, highlightShown = 0, dragTimerRunning = 0;
  bool spectrumMode_ = false;
  WaveSelection selection_;
  const WaveGeometry& Geometry() const { return geometry_; }
  const uint8_t* CurrentRecord() const { return record_; }

  // The states of the five commands.
  bool Editable() const;
  bool Viewable() const;
  bool LoopedInJunctionDisplay() const;

 private:
  void DrawWaveform(CDC* dc);
  void DrawSpectrum(CDC* dc);
  void DrawSamples(CDC* dc, int from, int to, double offset);
  void DrawEnvelope(CDC* dc, int fh, int half);
  void InvertSelection(CDC* dc, int start, int end);
  void InvertSelectionNow(int start, int end);
  void OnButtonDown(CPoint point, bool shift);
  void OnMouseMove(CPoint point);
  void OnButtonUp(CPoint point);
  void DragStep(CPoint point);
  void AutoScroll(CPoint point);
  bool CanSelect() const;
  void OnCut();
  void OnCopy();
  void OnPaste();
  void OnClear();
  void AfterEdit();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  void SyncGeometry();
  int SampleY(int fh, int p) const;

  WaveGeometry geometry_;
  const uint8_t* record_ = nullptr;
  CWaveDialogBar* waveBar_ = nullptr;
};

// Kestrim's wave view drawing the largest sample the editor allows (1,048,560 values) at
// 1280 x 800, at X zoom 1 and at the largest zoom, the program's start to its first
// painted window, and the spectrum view at 1280 x 400 repainting while a note plays
// through the analyser. Offscreen; run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"
#include "engine/play/realtime.h"
#include "engine/tests/helpers/patch_writer.h"
#include "programs/kestrim/CKestrimApp.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CKestrimView.h"
#include "programs/kestrim/CMainFrame.h"
#include "programs/kestrim/CSpectrumMode.h"

namespace {

constexpr uint32_t kValues = 0xFFFF0;
double startToPaintMs = 0;
std::string patchPath;

CKestrimView* View() {
  auto* frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
  return frame ? frame->m_pWaveView : nullptr;
}

// Grows or shrinks the frame until the view's client area has the size.
void SizeView(int width, int height) {
  CKestrimView* view = View();
  CWnd* frame = theApp.m_pMainWnd;
  for (int round = 0; round < 4; ++round) {
    CRect client, window;
    view->GetClientRect(&client);
    frame->GetWindowRect(&window);
    window.right += width - client.Width();
    window.bottom += height - client.Height();
    frame->MoveWindow(window);
    PumpMessage();
  }
  view->UpdateLayoutForMode();
}

// Starts the program once on a patch of one large looped sample, sized so that the wave
// view is 1280 x 800.
bool StartOnce() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  static char name[] = "bench_kestrim_view";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  const std::string folder = std::filesystem::temp_directory_path() / "bench_kestrim_view";
  std::filesystem::create_directories(folder);
  TestPatchSample s;
  s.Values16(TestTone(kValues, 20000, 441));
  s.modes |= 0x04;
  s.loopStart = 2 * 1000;
  s.loopEnd = 2 * (kValues - 1000);
  TestPatch patch;
  patch.samples.push_back(s);
  const std::string path = patchPath = folder + "/large.pat";
  if (!patch.Write(path)) return false;
  SetMessageBoxHook([](const MessageBoxCall&) { return int(IDOK); });
  theApp.m_moduleFileName = folder + "/Kestrim";
  theApp.m_args = {path};
  const auto begin = std::chrono::steady_clock::now();
  if (!theApp.InitInstance()) return false;
  CKestrimView* view = View();
  if (!view) return false;
  view->UpdateWindow();
  startToPaintMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  CKestrimDoc* doc = view->Document();
  doc->SelectSample(0);
  SizeView(1280, 800);
  ok = true;
  return ok;
}

void Repaint(benchmark::State& state, bool maximum) {
  if (!StartOnce()) {
    state.SkipWithError("Kestrim did not start");
    return;
  }
  CKestrimView* view = View();
  view->SetZoom(maximum ? view->MaxZoomX() : 1, 1, false);
  CRect client;
  view->GetClientRect(&client);
  for (auto _ : state) {
    view->Invalidate(false);
    view->UpdateWindow();
  }
  state.counters["width"] = client.Width();
  state.counters["height"] = client.Height();
  state.counters["x_zoom"] = view->xZoom;
  state.counters["start_to_first_paint_ms"] = startToPaintMs;
}

// The spectrum view as a play dialog shows it: program 0 sounds A4 through the real-time
// output with the analyser as the output mode, whose render thread posts repaints as its
// peaks grow, while the view repaints as fast as it can.
void BM_SpectrumRepaintWhileANotePlays(benchmark::State& state) {
  if (!StartOnce()) {
    state.SkipWithError("Kestrim did not start");
    return;
  }
  CKestrimView* view = View();
  SizeView(1280, 400);
  view->SetSpectrumMode(true);
  BankEntry& tone = Engine.State.ToneBanks.bank0[0];
  tone.SetPatchName(patchPath.c_str());
  PublishInstrument(tone, INSTRUMENT_TO_LOAD);
  tone.note = tone.amp = tone.pan = tone.loopMode = tone.envelopeMode = tone.tailMode = -1;
  RealtimeOptions.markAllInstruments = false;
  if (StartRealtime() != 0) {
    state.SkipWithError("the real-time output did not start");
    return;
  }
  QueueRealtimeEvent(&Engine, PlayEvent{0, NoteOn, 0, 69, 127});
  // Until the analyser has seen the note.
  const int bin = int(std::lround(440.0 * SpectrumMode.Size() / SpectrumMode.Rate()));
  for (int i = 0; i < 500 && SpectrumMode.Peak(2 * bin) == 0; ++i) {
    PumpMessage();
    Sleep(10);
  }
  const bool sounding = SpectrumMode.Peak(2 * bin) != 0;
  CRect client;
  view->GetClientRect(&client);
  for (auto _ : state) {
    view->Invalidate(false);
    view->UpdateWindow();
  }
  QueueRealtimeEvent(&Engine, PlayEvent{0, NoteOff, 0, 69, 0});
  StopRealtime();
  tone.SetPatchName(nullptr);
  PublishInstrument(tone, nullptr);
  view->SetSpectrumMode(false);
  SizeView(1280, 800);
  if (!sounding) state.SkipWithError("the note never reached the analyser");
  state.SetItemsProcessed(int64_t(state.iterations()));  // frames: items_per_second is the rate
  state.counters["width"] = client.Width();
  state.counters["height"] = client.Height();
}

void BM_RepaintAtZoom1(benchmark::State& state) { Repaint(state, false); }
void BM_RepaintAtMaximumZoom(benchmark::State& state) { Repaint(state, true); }
BENCHMARK(BM_RepaintAtZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAtMaximumZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumRepaintWhileANotePlays)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

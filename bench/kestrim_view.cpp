// Kestrim's wave view drawing the largest sample the editor allows (1,048,560 values) at
// 1280 x 800, at X zoom 1 and at the largest zoom, and the program's start to its first
// painted window. Offscreen; run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/tests/helpers/patch_writer.h"
#include "programs/kestrim/CKestrimApp.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CKestrimView.h"
#include "programs/kestrim/CMainFrame.h"

namespace {

constexpr uint32_t kValues = 0xFFFF0;
double startToPaintMs = 0;

CKestrimView* View() {
  auto* frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
  return frame ? frame->m_pWaveView : nullptr;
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
  const std::string path = folder + "/large.pat";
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
  // Grow the frame until the view's client area is 1280 x 800.
  CWnd* frame = theApp.m_pMainWnd;
  for (int round = 0; round < 4; ++round) {
    CRect client, window;
    view->GetClientRect(&client);
    frame->GetWindowRect(&window);
    window.right += 1280 - client.Width();
    window.bottom += 800 - client.Height();
    frame->MoveWindow(window);
    PumpMessage();
  }
  view->UpdateLayoutForMode();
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

void BM_RepaintAtZoom1(benchmark::State& state) { Repaint(state, false); }
void BM_RepaintAtMaximumZoom(benchmark::State& state) { Repaint(state, true); }
BENCHMARK(BM_RepaintAtZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAtMaximumZoom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

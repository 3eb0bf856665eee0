// Ondrel's bank tree rebuilt whole and the tone list showing bank 0 of the shipped
// configuration (128 named entries), in the running program. Offscreen; run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/CMainFrame.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/CTreeBankView.h"

// Both benchmarks drive one shared program instance. Each gets its frame from StartOnce before the
// timed loop, so start-up is not measured, then repeats a single view call on that frame. Nothing
// shuts the program down between them, so the second works on the state the first left.
extern COndrelApp theApp;

namespace {

// The started flag is set before the attempt, so a failed start is remembered: later calls return
// null at once instead of running InitInstance again.
CMainFrame* StartOnce() {
  static CMainFrame* frame = nullptr;
  static bool started = false;
  if (started) return frame;
  started = true;
  // Static storage keeps the name and argv valid after this function returns.
  static char name[] = "bench_ondrel_views";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  const std::string folder = std::filesystem::temp_directory_path() / "bench_ondrel_views";
  std::filesystem::create_directories(folder);
  const std::string example = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";
  // Written before InitInstance, so the configuration name is already in place when the program
  // starts.
  WritePrivateProfileStringA("Sonvel", "CfgFileName", example.c_str(), (folder + "/Ondrel.ini").c_str());
  theApp.m_moduleFileName = folder + "/Ondrel";
  if (!theApp.InitInstance()) return nullptr;
  frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
  if (frame) frame->MoveWindow(CRect(0, 0, 1024, 720));
  ServeSentMessages(50);
  return frame;
}

void Fill(benchmark::State& state) {
  CMainFrame* frame = StartOnce();
  if (!frame || !frame->BankTree()) return state.SkipWithError("Ondrel did not start");
  for (auto _ : state) frame->BankTree()->Fill();
}
BENCHMARK(Fill)->Unit(benchmark::kMillisecond);

void ShowBank(benchmark::State& state) {
  CMainFrame* frame = StartOnce();
  if (!frame || !frame->ToneList()) return state.SkipWithError("Ondrel did not start");
  for (auto _ : state) frame->ToneList()->ShowBank(0, 0);
}
BENCHMARK(ShowBank)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

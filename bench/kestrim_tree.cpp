// Kestrim's tree at work on large folders: expanding a folder of 10,000 patch files (listed,
// sorted and painted), and the recursive conversion of a copy of the freepats set through
// the tree with its save question answered Yes. Offscreen; run with QT_QPA_PLATFORM=offscreen.
// The generated folders live in one scratch folder that is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "programs/kestrim/CKestrimApp.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CMainFrame.h"
#include "programs/kestrim/CTreeListView.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 10000;
const fs::path kScratch = fs::temp_directory_path() / ("bench_kestrim_tree." + std::to_string(getpid()));

CTreeListView* Tree() {
  auto* frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
  return frame ? dynamic_cast<CTreeListView*>(frame->m_wndSplitter.GetPane(0, 0)) : nullptr;
}

HTREEITEM ChildOf(CTreeCtrl& tree, HTREEITEM parent, const char* text) {
  for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
    if (tree.GetItemText(c) == text) return c;
  return nullptr;
}

std::string Bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int CountChildren(CTreeCtrl& tree, HTREEITEM parent) {
  int n = 0;
  for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c)) ++n;
  return n;
}

// The program started once in the scratch folder, which holds "big" with 10,000 empty
// ".pat" files (their listing reads names only) and, for each conversion, a freepats copy.
bool StartOnce() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  static char name[] = "bench_kestrim_tree";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  fs::create_directories(kScratch / "big");
  // Names in an order unlike the sorted one, so that the listing's sort has work to do.
  for (int i = 0; i < kFiles; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "%05d.pat", (i * 7919) % kFiles);
    const int fd = open((kScratch / "big" / file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  // No volumes of this machine beside the root.
  std::FILE* table = std::fopen((kScratch / "mounts").c_str(), "w");
  if (!table) return false;
  std::fclose(table);
  CTreeListView::mountTable = kScratch / "mounts";
  if (chdir(kScratch.c_str()) != 0) return false;
  SetMessageBoxHook([](const MessageBoxCall&) { return int(IDYES); });
  theApp.m_moduleFileName = kScratch / "Kestrim";
  if (!theApp.InitInstance() || !Tree()) return false;
  ok = true;
  return ok;
}

void BM_ExpandTenThousandPatches(benchmark::State& state) {
  if (!StartOnce()) {
    state.SkipWithError("Kestrim did not start");
    return;
  }
  CTreeCtrl& tree = Tree()->GetTreeCtrl();
  HTREEITEM big = ChildOf(tree, tree.GetSelectedItem(), "big");
  if (!big) {
    state.SkipWithError("no folder \"big\" under the start folder");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    tree.Expand(big, TVE_COLLAPSE);
    Tree()->DeleteChildren(big);
    tree.InsertItem(".", 0, 0, big);
    state.ResumeTiming();
    tree.Expand(big, TVE_EXPAND);
    tree.UpdateWindow();
  }
  state.counters["items"] = CountChildren(tree, big);
  if (CountChildren(tree, big) != kFiles) state.SkipWithError("the folder did not list every file");
}

void BM_ConvertFreepatsCopy(benchmark::State& state) {
  if (!StartOnce()) {
    state.SkipWithError("Kestrim did not start");
    return;
  }
  CTreeListView* view = Tree();
  CTreeCtrl& tree = view->GetTreeCtrl();
  HTREEITEM start = tree.GetSelectedItem();
  CKestrimDoc* doc = dynamic_cast<CKestrimDoc*>(view->GetDocument());
  doc->options.ConvertEnabled = 1;
  doc->options.RecursiveSearch = 1;
  doc->options.RemoveExtraData = 1;
  doc->options.MakeSigned = 1;
  doc->options.SaveAfterConvert = 1;
  int saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    doc->SetModifiedFlag(false);
    fs::remove_all(kScratch / "freepats");
    fs::copy(VELMO_FREEPATS_DIR, kScratch / "freepats", fs::copy_options::recursive);
    view->ConvertItem(start, true);
    HTREEITEM set = ChildOf(tree, start, "freepats");
    state.ResumeTiming();
    view->ConvertItem(set, false);
    state.PauseTiming();
    saved = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kScratch / "freepats"))
      if (entry.path().extension() == ".pat" &&
          Bytes(entry.path()) !=
              Bytes(fs::path(VELMO_FREEPATS_DIR) / fs::relative(entry.path(), kScratch / "freepats")))
        ++saved;
    state.ResumeTiming();
  }
  state.counters["files_changed"] = saved;
  if (doc->GetPathName().rfind((kScratch / "freepats").string(), 0) != 0)
    state.SkipWithError("the conversion did not leave a file of the set open");
}

BENCHMARK(BM_ExpandTenThousandPatches)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertFreepatsCopy)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (chdir("/") == 0) fs::remove_all(kScratch);
  return 0;
}

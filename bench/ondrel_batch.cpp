// Ondrel's batch rendering: every song of the openmsx package rendered to its WAVE file by
// the studio's player (WAVE output on, ini defaults, the freepats set of the shipped
// configuration), one Play per song so that each song's CPU time is its own. Prints the
// audio seconds rendered per CPU second of the process for each song and for all, the
// process's peak resident set, and how late the frame's 50 ms panel timer ticks on the
// user-interface thread while the songs render. Offscreen; run with QT_QPA_PLATFORM=offscreen
// VELMO_NULL_WAVE=1.
#include <sys/resource.h>

#include <QApplication>
#include <QTimerEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "programs/ondrel/CMainFrame.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/CTreeListView.h"

extern COndrelApp theApp;

namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using Clock = std::chrono::steady_clock;

// Watches the timer events that reach the frame's window. The title timer (1 s) runs from
// the frame's creation; every other timer of the frame that ticks while a song renders is
// the panel timer, started by Play.
class FrameTicks : public QObject {
 public:
  explicit FrameTicks(QObject* frame) : frame_(frame) {}
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Timer && receiver == frame_) {
      const int id = static_cast<QTimerEvent*>(event)->timerId();
      if (learning)
        titleTimers_.push_back(id);
      else if (std::find(titleTimers_.begin(), titleTimers_.end(), id) == titleTimers_.end())
        ticks[id].push_back(Clock::now());
    }
    return false;
  }
  bool learning = true;
  std::map<int, std::vector<Clock::time_point>> ticks;

 private:
  QObject* frame_;
  std::vector<int> titleTimers_;
};

}  // namespace

int main() {
  static char name[] = "bench_ondrel_batch";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  std::vector<std::string> songs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(VELMO_OPENMSX_DIR, ec))
    if (e.path().extension() == ".mid") songs.push_back(e.path().string());
  std::sort(songs.begin(), songs.end());
  if (songs.empty()) {
    std::fprintf(stderr, "bench_ondrel_batch: no songs in %s\n", VELMO_OPENMSX_DIR);
    return 1;
  }
  const fs::path folder = fs::temp_directory_path() / "bench_ondrel_batch";
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const std::string example = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";
  const std::string ini = (folder / "Ondrel.ini").string();
  WritePrivateProfileStringA("Sonvel", "CfgFileName", example.c_str(), ini.c_str());
  WritePrivateProfileStringA("Movement", "PlayAuto", "0", ini.c_str());
  WritePrivateProfileStringA("Movement", "WaveDirectory", (folder / "Wave").c_str(), ini.c_str());
  theApp.m_moduleFileName = (folder / "Ondrel").string();
  if (!theApp.InitInstance()) {
    std::fprintf(stderr, "bench_ondrel_batch: Ondrel did not start\n");
    return 1;
  }
  auto* frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
  auto* list = frame ? dynamic_cast<CTreeListView*>(frame->m_wndTabView.Page(0)) : nullptr;
  if (!list) return 1;
  theApp.WaveFileOutput = 1;
  theApp.NextPlay = 0;
  FrameTicks watch(frame->GetWidget());
  qApp->installEventFilter(&watch);
  // The title timer's id, seen before any panel timer runs.
  for (const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1200);
       Clock::now() < until;) {
    PumpMessage();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  watch.learning = false;
  std::vector<double> gaps;  // milliseconds between two panel ticks
  {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS after start-up %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
  }

  std::vector<double> rates;
  double audio = 0, cpu = 0;
  for (const std::string& song : songs) {
    list->Reset();
    list->AddFile(song, true);
    const double before = CpuSeconds();
    theApp.OnPlay();
    while (theApp.Playing()) {
      PumpMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double used = CpuSeconds() - before;
    double songWorst = 0;
    for (const auto& [id, times] : watch.ticks)
      for (size_t i = 1; i < times.size(); ++i) {
        const double gap = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count();
        gaps.push_back(gap);
        songWorst = std::max(songWorst, gap);
      }
    watch.ticks.clear();
    const std::string wave = theApp.WaveOutputPath(song);
    // The length from the header and the file's size: reading the samples would count them
    // into the process's memory.
    unsigned char header[44] = {};
    FILE* in = std::fopen(wave.c_str(), "rb");
    const bool read = in && std::fread(header, 1, sizeof header, in) == sizeof header;
    if (in) std::fclose(in);
    const uintmax_t bytes = fs::file_size(wave, ec);
    const int channels = header[22] | header[23] << 8;
    const int rate = header[24] | header[25] << 8 | header[26] << 16 | header[27] << 24;
    const int bits = header[34] | header[35] << 8;
    if (!read || ec || channels <= 0 || rate <= 0 || bits <= 0) {
      std::fprintf(stderr, "bench_ondrel_batch: %s: no WAVE file written\n", song.c_str());
      return 1;
    }
    const double seconds = double(bytes - sizeof header) / (channels * (bits / 8)) / rate;
    fs::remove(wave, ec);
    rates.push_back(seconds / used);
    audio += seconds;
    cpu += used;
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    std::printf("%-32s %7.1f s audio %6.2f s CPU %6.1f x  peak RSS %.1f MB  longest tick gap %.0f ms\n",
                fs::path(song).filename().c_str(), seconds, used, seconds / used,
                double(now.ru_maxrss) / 1024.0, songWorst);
  }
  std::sort(rates.begin(), rates.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("songs %zu: %.0f s audio in %.1f s CPU: %.1f x; per song min %.1f, median %.1f, max %.1f\n",
              songs.size(), audio, cpu, audio / cpu, rates.front(), rates[rates.size() / 2], rates.back());
  std::printf("peak RSS %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
  qApp->removeEventFilter(&watch);
  if (gaps.empty()) {
    std::fprintf(stderr, "bench_ondrel_batch: the panel timer never ticked\n");
    return 1;
  }
  std::sort(gaps.begin(), gaps.end());
  // The timer asks for a tick every 50 ms: the latency is what a gap takes beyond that.
  const auto late = [](double gap) { return std::max(0.0, gap - 50.0); };
  std::printf("panel timer: %zu ticks; latency median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n",
              gaps.size(), late(gaps[gaps.size() / 2]), late(gaps[gaps.size() * 99 / 100]),
              late(gaps.back()));
  if (CWnd* main = theApp.m_pMainWnd) main->DestroyWindow();
  theApp.ExitInstance();
  fs::remove_all(folder, ec);
  return 0;
}

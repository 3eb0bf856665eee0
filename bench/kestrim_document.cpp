// The patch editor's document at work: the whole freepats set loaded, checked, reported and
// saved; each conversion option on one large sample; the longest pitch shifts; the log of a
// patch of 255 samples and the header pane's size over many edits. Each wall time is printed
// next to its bound; exits 1 when one was exceeded or the patch set is missing.
//   bench_kestrim_document
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/tests/helpers/patch_writer.h"
#include "engine/tests/helpers/scratch_files.h"
#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

class BenchDocument : public PatchDocument {
 public:
  BenchDocument() { AttachWindows(&header, &info, nullptr, nullptr); }
  void WarningBox(const std::string&) override { ++boxes; }
  MemoryPane header, info;
  int boxes = 0;
};

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool failed = false;

void Report(const char* what, double seconds, double bound) {
  const bool over = seconds > bound;
  failed = failed || over;
  std::printf("%-48s %8.1f ms  (bound %.0f ms)%s\n", what, seconds * 1000, bound * 1000,
              over ? "  OVER" : "");
}

std::vector<uint8_t> OneSample(uint32_t values) {
  TestPatch patch;
  patch.samples.emplace_back();
  patch.samples[0].Values16(TestTone(values, 12000, 97));
  return patch.Build();
}

}  // namespace

int main() {
  const std::vector<std::string> files = FreepatsFiles();
  if (files.size() != 128) {
    std::fprintf(stderr, "the freepats set is missing (tools/setup installs it)\n");
    return 1;
  }
  ScratchFolder folder;
  int boxes = 0;
  Report("load, check, report, save: 128 freepats", Seconds([&] {
           for (const std::string& path : files) {
             BenchDocument doc;
             doc.LoadImageFromPath(path);
             doc.ValidatePatch(int(doc.Image().SampleCount()));
             doc.SelectSample(0);
             doc.ShowSampleInfo();
             doc.SaveImageToPath(folder / "saved.pat");
             boxes += doc.boxes;
           }
         }),
         1.0);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double peakMb = usage.ru_maxrss / 1024.0;
  std::printf("%-48s %8.1f MB  (bound 100 MB)%s\n", "peak resident memory", peakMb,
              peakMb > 100 ? "  OVER" : "");
  failed = failed || peakMb > 100 || boxes != 0;

  // Each option alone on the Tubular Bells' first sample, 378,135 values.
  std::ifstream in(std::string(VELMO_FREEPATS_DIR) + "/Tone_000/014_Tubular_Bells.pat", std::ios::binary);
  const std::vector<uint8_t> bells{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::pair<const char*, int ConversionOptions::*> options[] = {
      {"remove extra data", &ConversionOptions::RemoveExtraData},
      {"signed", &ConversionOptions::MakeSigned},
      {"16 bits", &ConversionOptions::Make16Bit},
      {"8 bits", &ConversionOptions::Make8Bit},
      {"shorten after the loop", &ConversionOptions::ShortenAfterLoop},
      {"trim quiet ends", &ConversionOptions::TrimQuietEnds},
      {"reduce the rate", &ConversionOptions::ReduceRate},
      {"low-pass 11025 Hz", &ConversionOptions::LowPass},
      {"pitch shift +5", &ConversionOptions::PitchShift},
      {"fixed rate 48000 Hz", &ConversionOptions::FixedRate},
      {"double rate", &ConversionOptions::DoubleRate},
      {"half rate", &ConversionOptions::HalfRate},
      {"comment", &ConversionOptions::SetComment},
  };
  for (const auto& [what, option] : options) {
    BenchDocument doc;
    doc.InstallImage(bells.data(), uint32_t(bells.size()));
    doc.SelectSample(0);
    doc.options.*option = 1;
    doc.options.PitchShiftSemitones = 5;
    doc.options.DoubleRateThreshold = 65535;
    doc.options.FixedRateHz = 48000;
    doc.options.HalfRateThreshold = 1;
    Report((std::string("Tubular Bells sample 0: ") + what).c_str(), Seconds([&] { doc.Convert(); }), 0.2);
  }

  // The longest shifts that fit: up an octave from the largest sample, down one from half of it.
  const std::pair<int, uint32_t> shifts[] = {{12, kPatchMaxSampleValues}, {-12, kPatchMaxSampleValues / 2}};
  for (const auto& [semitones, values] : shifts) {
    BenchDocument doc;
    const std::vector<uint8_t> bytes = OneSample(values);
    doc.InstallImage(bytes.data(), uint32_t(bytes.size()));
    doc.options.PitchShift = 1;
    doc.options.PitchShiftSemitones = semitones;
    char what[64];
    std::snprintf(what, sizeof what, "pitch shift %+d on %u values", semitones, values);
    Report(what, Seconds([&] { doc.Convert(); }), 0.5);
    failed = failed || doc.boxes != 0;
  }

  // The log of a patch of 255 samples, and the header pane over 100 edits.
  TestPatch many;
  for (int i = 0; i < 255; ++i) many.samples.emplace_back().Values16(TestTone(200, 1000));
  const std::vector<uint8_t> manyBytes = many.Build();
  BenchDocument doc;
  doc.InstallImage(manyBytes.data(), uint32_t(manyBytes.size()));
  doc.SelectSample(3);
  Report("LogOperation, 255 samples", Seconds([&] { doc.LogOperation("設定後"); }), 0.05);
  size_t largest = 0;
  for (int edit = 1; edit <= 100; ++edit) {
    doc.DeleteRange(edit % 255, 0, 0);  // logs, as every edit does
    largest = std::max(largest, doc.header.Length());
    if (edit % 25 == 0) std::printf("header pane after %3d edits: %8zu bytes\n", edit, doc.header.Length());
  }
  std::printf("header pane at most %zu bytes (capped at %zu)\n", largest, PatchDocument::kHeaderPaneLimit);
  return failed ? 1 : 0;
}

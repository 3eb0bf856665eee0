// The patch editor's readers fed with arbitrary bytes: a patch through the document (open,
// check and repair, reports, every conversion) and a WAVE through the clipboard's memory
// block. Boxes are dropped; what matters is that nothing reads outside its block.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_inputs.h"
#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/tests/helpers/string_pane.h"

namespace {

// A document whose boxes are dropped, with both text panes.
class QuietDocument : public PatchDocument {
 public:
  // The panes are members of this class, so they are already constructed when the constructor body
  // hands their addresses to the base class.
  QuietDocument() { AttachWindows(&header_, &info_, nullptr, nullptr); }
  bool Load(const uint8_t* data, size_t size) {
    size_t at = 0;
    return LoadImage(size, [&](void* to, size_t n) {
             // The reader may ask for more than is left, so the request is cut to the rest: with
             // 10 bytes of which 8 are taken, a request for 4 yields 2, and the next one yields 0.
             n = std::min(n, size - at);
             std::memcpy(to, data + at, n);
             at += n;
             return n;
           }) == PatchLoadResult::Installed;
  }

 private:
  MemoryPane header_, info_;
};

}  // namespace

void FuzzKestrimDocument(const uint8_t* data, size_t size) {
  QuietDocument doc;
  // An input that does not install as a patch ends here, because the calls below need a loaded
  // document.
  if (!doc.Load(data, size)) return;
  doc.SelectSample(0);
  doc.ShowSampleInfo();
  doc.ValidatePatch(int(doc.Image().SampleCount()));
  int ConversionOptions::*const options[] = {
      &ConversionOptions::CrlfToCr,      &ConversionOptions::SingleTone,
      &ConversionOptions::SortByPitch,   &ConversionOptions::RemoveExtraData,
      &ConversionOptions::MakeSigned,    &ConversionOptions::Make16Bit,
      &ConversionOptions::Make8Bit,      &ConversionOptions::ShortenAfterLoop,
      &ConversionOptions::TrimQuietEnds, &ConversionOptions::ReduceRate,
      &ConversionOptions::LowPass,       &ConversionOptions::PitchShift,
      &ConversionOptions::FixedRate,     &ConversionOptions::DoubleRate,
      &ConversionOptions::HalfRate,      &ConversionOptions::SetComment,
  };
  for (auto option : options) {
    for (int scope : {-1, 0}) {
      // A fresh copy for each run keeps one conversion from working on another's output. With 16
      // options and two scopes, one input leads to at most 32 conversions.
      QuietDocument copy;
      if (!copy.InstallImage(doc.Image().bytes, doc.Image().size)) return;
      copy.SelectSample(scope);
      copy.options.*option = 1;
      // Scope -1 shifts by 7 and scope 0 by -7, so both directions are covered.
      copy.options.PitchShiftSemitones = scope < 0 ? 7 : -7;
      copy.Convert();
    }
  }
}

void FuzzWaveReader(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return;
  if (size) std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  QuietDocument doc;
  uint8_t* image = doc.NewPatchImage();
  doc.InstallImage(image, kPatchHeaderBytes);
  std::free(image);
  // Gives the document one sample of one-byte and one of two-byte values, eight values each, so 8
  // and then 16 data bytes follow the header.
  for (uint32_t bytesPerValue : {1u, 2u}) {
    uint8_t* sample = NewSample(8 * bytesPerValue, nullptr, 8000, bytesPerValue);
    std::memset(sample + PatchSampleHeader::kSize, 0x11, 8 * bytesPerValue);
    doc.AppendSample(sample, false);
    std::free(sample);
  }
  doc.ReadWaveBlock(block);
  doc.InsertWaveBlock(block, 0, 4);
  doc.InsertWaveBlock(block, 1, 8);
  GlobalFree(block);
}

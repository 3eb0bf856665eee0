// The patch editor's document without its window framework: the open patch held as one
// PatchImage and edited in place, its loading, check and repair, the reports of the two
// text panes, the single undo copy, the tone preview's image, the edits of ranges and
// samples and the conversions. The framework's document class derives from it and answers
// its hooks (boxes, the modified flag, the save prompt, the Ctrl key). User-interface
// thread only. The document owns its image, its preview image and its undo copy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/instruments/patch_format.h"
#include "platform/base/base.h"
#include "platform/multimedia/multimedia.h"
#include "programs/kestrim/conversion_options.h"
#include "programs/kestrim/document_windows.h"

// The largest file that can be a patch: the headers and 255 samples of 0xFFFF0 16-bit values.
constexpr uint64_t kLargestPatchFile =
    kPatchHeaderBytes + 255ull * (PatchSampleHeader::kSize + 2ull * kPatchMaxSampleValues);
static_assert(kLargestPatchFile == 534790319);
constexpr uint32_t kPatchMaxSamples = 255;

// The single undo copy: the image and what the views showed when it was taken.
struct UndoSnapshot {
  uint8_t* bytes = nullptr;  // owned; null when there is no snapshot
  uint32_t size = 0;
  int selectedSample = -1;
  WaveSelection selection;
  PatchTreeItem fileItem = nullptr;
};

// The jump at a loop's seam in 1/16 of a sample value, between the start at value `start`
// plus startFraction/16 and the end at `end` plus endFraction/16. Reads only the first
// `bytesInImage` bytes of the data after the record (and never past dataBytes); a point
// beyond them is taken at the last value there, so a truncated sample gives a figure, not a
// read outside the image. 0 for a sample without a whole value.
int LoopJunctionDifference(const uint8_t* record, uint32_t start, int startFraction, uint32_t end,
                           int endFraction, uint64_t bytesInImage);

// A new sample record of 96 + dataBytes bytes with the fields of a new sample; the data is
// not initialised. The name is the first 7 characters after the last separator of the source
// path ('\' or '/'), empty without one. Null when memory fails.
uint8_t* NewSample(uint32_t dataBytes, const char* sourcePath, uint32_t sampleRate, uint32_t bytesPerValue);

// The first "%08d.pat" name (n = 0 to 99999999) that does not exist in the folder, which
// ends in a separator; empty when all do.
std::string MakeUniquePatchName(const std::string& folder);

// How loading a file ended.
enum class PatchLoadResult {
  Installed,  // the file's bytes are the image
  Rejected,   // not a patch, or too short: the old image is gone, there is none now
  Kept,       // empty, too large, unreadable: nothing changed, the old image is still there
};

// How a conversion ended, for the callers that convert a whole folder.
enum class ConversionResult {
  Unchanged,  // nothing to do, or nothing was changed
  Converted,
  Refused,    // bad patch data or a result too large: the image is as it was
  Cancelled,  // the save prompt was cancelled or the save failed: the patch is still modified
};

class PatchDocument {
 public:
  PatchDocument();
  virtual ~PatchDocument();
  PatchDocument(const PatchDocument&) = delete;
  PatchDocument& operator=(const PatchDocument&) = delete;

  // ---- windows ----------------------------------------------------------------------------
  void AttachWindows(PatchTextPane* headerPane, PatchTextPane* infoPane, PatchWaveView* waveView,
                     PatchTree* tree);

  // ---- loading and saving -----------------------------------------------------------------
  // Reads a file of `length` bytes through `read` (which returns the bytes it read, 0 at the
  // end or on an error) and installs it as described by the result. Boxes for every fault.
  PatchLoadResult LoadImage(uint64_t length, const std::function<size_t(void*, size_t)>& read);
  // Opens a regular file (never blocks on a FIFO) and loads it; Kept when it cannot be read.
  PatchLoadResult LoadImageFromPath(const std::string& path);
  // Writes the image to the path through a temporary file beside it that replaces the old
  // file only when all was written, keeping its permissions. False (old file kept) on failure.
  bool SaveImageToPath(const std::string& path) const;

  // Makes the tree show the file: unless its current file item has the path already, walks
  // from the roots along the path's '/' parts ("/" first), matching item texts without
  // regard to case, expanding every folder and selecting the file's item.
  void ShowFileInTree(const std::string& path);

  // ---- check and repair -------------------------------------------------------------------
  // Checks and repairs samples 0 to count-1; 0 when a record or its data lies outside the
  // image (the check stops at it with its box), else 1.
  int ValidatePatch(int count);

  // ---- reports ----------------------------------------------------------------------------
  void ReportHeader();
  // 1 with the report of sample i of the current image in `text`; 0 with a box when its
  // record does not end before the image's end.
  int ReportSample(int index, std::string& text);
  void ReportAllSamples();
  void ShowSampleInfo();
  // A titled entry in the header pane, then header, samples and information anew; a null
  // title does only the last three.
  void LogOperation(const char* title);
  // The header pane is cut to its newest entries when it grows past this many bytes.
  static constexpr size_t kHeaderPaneLimit = 8u << 20;

  // ---- undo -------------------------------------------------------------------------------
  void SaveUndo();
  // Swaps the image and the selections with the snapshot's; a second undo redoes.
  void Undo();
  void ClearUndo();
  bool HasUndo() const { return undo_.bytes != nullptr; }

  // ---- tone preview -----------------------------------------------------------------------
  void ToggleTonePreview();
  bool PreviewOn() const { return preview_.bytes != nullptr; }

  // ---- edits of the main image -----------------------------------------------------------------
  int InsertRange(int sample, uint32_t first, uint32_t count);
  void DeleteRange(int sample, uint32_t first, uint32_t last);
  void DeleteSample(int sample);
  // A new block of 96 + dataBytes: record `sample` and its data; null when it cannot be had.
  uint8_t* CopySample(int sample) const;
  // Appends a copy of the block (96 + its dataBytes) as the last sample of the main or the
  // preview image. 0 without change when the target holds 255 samples already or memory fails.
  int AppendSample(const uint8_t* sampleBlock, bool preview);
  // A 239-byte patch without samples, malloc'd; null when memory fails.
  uint8_t* NewPatchImage() const;
  // Writes a new empty patch at the path without ever replacing a file: when one appeared
  // there meanwhile, the next free "%08d.pat" name of its folder is taken. 1 with the name
  // used in `written`, 0 when nothing could be written (nothing is left behind).
  int WriteEmptyPatch(const std::string& path, std::string* written = nullptr);

  // ---- WAVE ------------------------------------------------------------------------------------
  // Values first to last of a sample of the current image as a mono PCM WAVE: 44 bytes of
  // header and the values (8-bit unsigned or 16-bit signed), no pad byte. 1 when all was written.
  int WriteWaveRange(HMMIO file, int sample, uint32_t first, uint32_t last) const;
  // Appends a PCM WAVE of 1 or 2 channels of 8 or 16 bits as one sample (or left, then
  // right); 0 without change for any other or a malformed WAVE, or when the samples would not
  // fit. More than 0xFFFF0 frames are cut, with a box.
  int ReadWaveAsSamples(HMMIO file, const char* sourcePath);
  // Inserts the WAVE's first channel before value `position` of the sample, in its form;
  // the frames inserted, 0 on failure.
  uint32_t InsertWave(HMMIO file, int sample, uint32_t position);
  // The clipboard's block: a WAVE of a range of the current image's sample, or of a whole
  // sample of the main image, in a movable global block of exactly 44 + data bytes. Null when
  // it cannot be made; the block is the caller's.
  HGLOBAL WaveBlockOf(int sample, uint32_t first, uint32_t last, bool wholeSample) const;
  // ReadWaveAsSamples and InsertWave over a memory file on a block that stays the caller's.
  int ReadWaveBlock(HGLOBAL block);
  uint32_t InsertWaveBlock(HGLOBAL block, int sample, uint32_t position);

  // What a WAVE's fmt and data chunks say, as far as a sample can use it.
  struct WaveFormat {
    uint32_t channels = 0, rate = 0, bitsPerValue = 0, frames = 0;
  };

  // ---- conversions --------------------------------------------------------------------------
  ConversionResult Convert();
  void RepairLineEnds();
  void KeepSingleTone();
  bool SortSamplesByPitch();  // false (unchanged, box) when memory fails
  void RemoveTrailingInfo();
  // The steps that rebuild or resample: false (image unchanged, box shown) when a result
  // would be too large or memory fails.
  bool ApplyLowPass();
  bool ApplyPitchShift();
  bool ApplyFixedRate();
  bool ApplyDoubleRate();
  void TrimQuietEnds();
  void ShortenAfterLoop();
  bool ReduceRate();
  bool ApplyHalfRate();

  // ---- state ------------------------------------------------------------------------------
  ConversionOptions options;
  int playbackRate = 44100;
  bool oversampling = false;
  bool fineInterpolation = false;

  const PatchImage& Image() const { return image_; }
  int SelectedSample() const { return selectedSample_; }
  void SelectSample(int index) { selectedSample_ = index; }
  const PatchImage& PreviewImage() const { return preview_; }
  int PreviewSample() const { return previewSample_; }
  // The preview image while one exists, else the image; likewise the sample.
  const PatchImage& CurrentImage() const { return preview_.bytes ? preview_ : image_; }
  int CurrentSample() const { return preview_.bytes ? previewSample_ : selectedSample_; }
  // Replaces the image with a copy of the bytes (tests and the tree's new files).
  bool InstallImage(const uint8_t* bytes, uint32_t size);
  const UndoSnapshot& Snapshot() const { return undo_; }
  // The windows the frame attached; null before it did.
  PatchWaveView* WaveView() const { return waveView_; }
  PatchTree* Tree() const { return tree_; }

  // ---- hooks the framework's document answers ------------------------------------------------
  // A warning box owned by the main window, captioned with the application's name.
  virtual void WarningBox(const std::string& text);
  virtual bool Modified() const { return modified_; }
  virtual void MarkModified(bool modified = true) { modified_ = modified; }
  // The framework's save prompt: true when the document may go on (saved, or No), false when
  // it was cancelled or the save failed.
  virtual bool SavePrompt() { return true; }
  // Whether the Ctrl key is down now; the resamplers ask once per call.
  virtual bool CtrlKeyDown() const { return false; }
  // The rate and bytes per value of the engine's output, for the preview's capture sample.
  virtual uint32_t PreviewRate() const { return 44100; }
  virtual uint32_t PreviewBytesPerValue() const { return 2; }

 protected:
  PatchTextPane* headerPane_ = nullptr;
  PatchTextPane* infoPane_ = nullptr;
  PatchWaveView* waveView_ = nullptr;
  PatchTree* tree_ = nullptr;

 private:
  void SetImage(uint8_t* bytes, uint32_t size);  // frees the old one
  void SetSizeFields(uint32_t size);             // dataSize and the document's size
  void RepairBox(const char* format, int index);
  void AppendHeaderText(const std::string& text);
  void CapHeaderPane();
  // The per-sample steps that resample into a rebuilt image.
  enum class Resampler { LowPass, PitchShift, FixedRate, DoubleRate, HalfRate };
  bool Rebuild(Resampler which);
  // Runs the step on every sample in scope from the last one down, so a step that moves the
  // rest of the image keeps the records before it where they are; a changed length is stored
  // and marks the patch. False once a step failed (the steps after it do not run).
  bool EachSampleInScope(const std::function<bool(uint32_t index, uint32_t at)>& step);
  bool InScope(uint32_t index) const { return selectedSample_ < 0 || uint32_t(selectedSample_) == index; }
  bool ChangedLengthTo(uint32_t size);
  void RemoveBytes(uint32_t at, uint32_t count);  // moves the rest of the image down
  void TooLargeBox(int index);
  // Finds the fmt and data chunks and leaves the file at the data.
  static bool ReadWaveFormat(HMMIO file, WaveFormat& format);
  int WriteWaveRangeOf(const PatchImage& image, HMMIO file, int sample, uint32_t first, uint32_t last) const;

  PatchImage image_;
  int selectedSample_ = -1;
  PatchImage preview_;
  int previewSample_ = -1;
  UndoSnapshot undo_;
  bool modified_ = false;
};

// Loading, check and repair, reports, undo and the tone preview of the patch document.
#include "programs/kestrim/patch_document.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/base.h"
#include "programs/kestrim/patch_text.h"

namespace {

using F = PatchFileHeader;
using L = PatchLayerHeader;
using S = PatchSampleHeader;

// Either bit makes a sample count as looping for the repairs; the junction figure in ReportSample
// is stricter and wants Looped alone.
constexpr uint8_t kLoopBits = PatchSampleModes::Looped | PatchSampleModes::Bidirectional;

const char* const kHeaderInaccessible = "データが壊れています。音色ファイルヘッダにアクセスできません";
const char* const kRecordInaccessible = "データが壊れています。音色データヘッダ(%d)にアクセスできません";

}  // namespace

PatchDocument::PatchDocument() = default;

// The three blocks come from malloc, so they go back through free; a null one is harmless.
PatchDocument::~PatchDocument() {
  std::free(image_.bytes);
  std::free(preview_.bytes);
  std::free(undo_.bytes);
}

// The windows are borrowed, not owned. Any of them may be null, so each use in this file tests its
// pointer first.
void PatchDocument::AttachWindows(PatchTextPane* headerPane, PatchTextPane* infoPane, PatchWaveView* waveView,
                                  PatchTree* tree) {
  headerPane_ = headerPane;
  infoPane_ = infoPane;
  waveView_ = waveView;
  tree_ = tree;
}

void PatchDocument::WarningBox(const std::string& /*text*/) {}

// Takes ownership of a malloc block and frees the one before. Passing the block already held only
// changes the size, and a null block forces the size to 0.
void PatchDocument::SetImage(uint8_t* bytes, uint32_t size) {
  if (image_.bytes != bytes) std::free(image_.bytes);
  image_.bytes = bytes;
  image_.size = bytes ? size : 0;
}

// Keeps the image size and the header's own size field in step. The block must already hold that
// many bytes; the field is written only when a whole header fits.
void PatchDocument::SetSizeFields(uint32_t size) {
  image_.size = size;
  if (size >= kPatchHeaderBytes) F::dataSize.Set(image_.FileHeader(), size);
}

// The caller keeps its bytes, as the document installs a copy. When memory runs out the old image
// and selection stay as they were.
bool PatchDocument::InstallImage(const uint8_t* bytes, uint32_t size) {
  // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
  // asked for.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!copy) return false;
  if (size) std::memcpy(copy, bytes, size);
  SetImage(copy, size);
  selectedSample_ = -1;
  return true;
}

// ---- loading and saving ----------------------------------------------------------------------

PatchLoadResult PatchDocument::LoadImage(uint64_t length, const std::function<size_t(void*, size_t)>& read) {
  // An empty file keeps what is open: the caller names no new file for it, so no later
  // save can write the old patch over the one that failed to load.
  if (length == 0) return PatchLoadResult::Kept;
  // Tested on the 64-bit length, before it is narrowed for malloc and for the image size.
  if (length > kLargestPatchFile) {
    WarningBox(ActivePageText("データが大きすぎます"));
    return PatchLoadResult::Kept;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(length)));
  if (!block) {
    WarningBox(ActivePageText("データが大きすぎます"));
    return PatchLoadResult::Kept;
  }
  uint64_t got = 0;
  // The reader may deliver less than asked for, so it is called until the block is full; 0 means
  // end of data or an error.
  while (got < length) {
    size_t n = read(block + got, size_t(length - got));
    if (n == 0) break;
    got += n;
  }
  // Up to here only the new block was touched, so every Kept result leaves the open image, its
  // selection and the panes alone.
  if (got != length) {
    WarningBox(ActivePageText("データの読み込みに失敗しました"));
    std::free(block);
    return PatchLoadResult::Kept;
  }
  const uint32_t size = uint32_t(length);
  bool fault = true;
  if (!IsPatchIdentification(block, size)) {
    WarningBox(ActivePageText("データの形式が違います"));
  } else if (size < kPatchHeaderBytes) {
    WarningBox(ActivePageText(kHeaderInaccessible));
  } else {
    fault = false;
  }
  // The panes are emptied before the fault is acted on, so a rejected file leaves no report of the
  // old image behind.
  if (headerPane_) headerPane_->SetText("");
  if (infoPane_) infoPane_->SetText("");
  // Unlike Kept, Rejected also drops the image that was open.
  if (fault) {
    std::free(block);
    SetImage(nullptr, 0);
    selectedSample_ = -1;
    return PatchLoadResult::Rejected;
  }
  // The document owns the block from here on. The image and the cleared selection must be in place
  // before the reports below, which read them.
  SetImage(block, size);
  selectedSample_ = -1;
  if (waveView_) waveView_->ResetScroll();
  ReportHeader();
  ReportAllSamples();
  ShowSampleInfo();
  return PatchLoadResult::Installed;
}

PatchLoadResult PatchDocument::LoadImageFromPath(const std::string& path) {
  int fd = OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    WarningBox(ActivePageText("データの読み込みに失敗しました"));
    return PatchLoadResult::Kept;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    WarningBox(ActivePageText("データの読み込みに失敗しました"));
    return PatchLoadResult::Kept;
  }
  // A read interrupted by a signal is repeated. Any other error is passed on as 0, which LoadImage
  // then reports as a short read.
  PatchLoadResult result = LoadImage(uint64_t(st.st_size), [fd](void* to, size_t n) -> size_t {
    for (;;) {
      ssize_t r = ::read(fd, to, n);
      if (r >= 0) return size_t(r);
      if (errno != EINTR) return 0;
    }
  });
  close(fd);
  return result;
}

// Writes exactly the image's current size in bytes; without an image it returns false and touches
// no file.
bool PatchDocument::SaveImageToPath(const std::string& path) const {
  if (!image_.bytes) return false;
  return ReplaceFileWith(path, std::string_view(reinterpret_cast<const char*>(image_.bytes), image_.size),
                         ReplacementMode(path));
}

// Walks the tree one path part at a time and selects the last one. "/a/b.pat" becomes "/", "a" and
// "b.pat".
void PatchDocument::ShowFileInTree(const std::string& path) {
  if (!tree_ || path.empty()) return;
  if (PatchTreeItem current = tree_->CurrentFileItem(); current && tree_->PathOf(current) == path) return;
  std::vector<std::string> parts;
  if (path[0] == '/') parts.push_back("/");
  for (size_t at = 0; at < path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    // Empty parts from doubled or trailing slashes are skipped.
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  PatchTreeItem item = tree_->FirstRoot();
  for (size_t i = 0; i < parts.size(); ++i) {
    // Names are compared without regard to ASCII case, and the first sibling that matches is
    // taken.
    while (item && strcasecmp(tree_->TextOf(item).c_str(), parts[i].c_str()) != 0)
      item = tree_->NextSibling(item);
    // A part the tree does not hold ends the walk: the selection stays, though the folders passed
    // so far remain expanded.
    if (!item) return;
    if (i + 1 == parts.size()) {
      tree_->Select(item);
      return;
    }
    tree_->Expand(item);
    item = tree_->FirstChild(item);
  }
}

// ---- check and repair ---------------------------------------------------------------------------

void PatchDocument::RepairBox(const char* format, int index) {
  WarningBox(FormatText(ActivePageText(format).c_str(), index));
  // The callers have already written the repair into the image; the option only decides whether
  // the document then counts as modified.
  if (options.RepairMarksModified) MarkModified(true);
}

// Walks the first count records, repairing each in place. Returns 0 at the first one that cannot
// be reached; repairs made to earlier samples stay.
int PatchDocument::ValidatePatch(int count) {
  if (!image_.bytes || image_.size < kPatchHeaderBytes) {
    WarningBox(ActivePageText(kHeaderInaccessible));
    return 0;
  }
  if (count < 1) return 1;
  // The offset has 64 bits, so adding a 32-bit data size from a damaged record cannot wrap round
  // and pass the bounds tests.
  uint64_t at = kPatchHeaderBytes;
  for (int i = 0; i < count; ++i) {
    if (at + S::kSize > image_.size) {
      WarningBox(FormatText(ActivePageText(kRecordInaccessible).c_str(), i));
      return 0;
    }
    uint8_t* h = image_.bytes + at;
    // A sample whose data runs past the image stops the check before anything of it is
    // repaired: the byte moves below would otherwise shift data that is not there.
    if (at + S::kSize + S::dataBytes.Get(h) > image_.size) {
      WarningBox(FormatText(ActivePageText("データが壊れています。音色(%d)にアクセスできません").c_str(), i));
      return 0;
    }
    uint8_t modes = S::modes.Get(h);
    const uint32_t per = PatchBytesPerValue(modes);
    uint32_t dataBytes = S::dataBytes.Get(h);
    // Only a warning: the sample is still checked and repaired like the others.
    if (dataBytes / per > kPatchMaxSampleValues) {
      WarningBox(
          FormatText(ActivePageText("データが大きすぎます。音色データ(%d)は使用できません").c_str(), i));
    }
    const bool looping = modes & kLoopBits;
    // Half a value at the end is cut out and everything behind it moves down one byte. With 101
    // data bytes, byte 100 goes, 100 remain, and the next record starts one byte earlier.
    if (per == 2 && (dataBytes & 1)) {
      const uint64_t end = at + S::kSize + dataBytes;  // one past the odd byte
      std::memmove(image_.bytes + end - 1, image_.bytes + end, size_t(image_.size - end));
      S::dataBytes.Set(h, --dataBytes);
      image_.size -= 1;
      // The header field is lowered by one rather than set to the image size, so a difference that
      // was there before remains.
      F::dataSize.Set(image_.FileHeader(), F::dataSize.Get(image_.FileHeader()) - 1);
      RepairBox("16BIT のデータサイズが不正です。音色データ(%d)を調整しました。", i);
    }
    if (per == 2 && looping) {
      uint8_t fractions = S::loopFractions.Get(h);
      uint32_t start = S::loopStart.Get(h), end = S::loopEnd.Get(h);
      if (start & 1) {
        // The same position one byte away: a byte is half a value, eight sixteenths.
        if ((fractions & 15) >= 8) {
          // Start 101 with 10 sixteenths of a two-byte value lies at 102.25 bytes, which is also
          // start 102 with 2 sixteenths.
          ++start;
          fractions = uint8_t(fractions - 8);
        } else {
          --start;
          // The start's sixteenths are below 8 here, so adding 8 cannot carry into the end's,
          // which share the byte.
          fractions = uint8_t(fractions + 8);
        }
        S::loopStart.Set(h, start);
        S::loopFractions.Set(h, fractions);
        RepairBox("16BIT のループ開始位置が不正です。音色データ(%d)を調整しました。", i);
      }
      if (end & 1) {
        // The end's sixteenths sit in the upper four bits, so 0x80 is half a value: end 201 with 9
        // becomes 202 with 1. The largest 32-bit end is left out because one more would wrap to 0.
        if ((fractions >> 4) >= 8 && end != 0xFFFFFFFFu) {
          ++end;
          fractions = uint8_t(fractions - 0x80);
        } else if ((fractions >> 4) >= 8) {
          --end;  // no byte above: keep it below, the loop check moves it into the data
        } else {
          --end;
          fractions = uint8_t(fractions + 0x80);
        }
        S::loopEnd.Set(h, end);
        S::loopFractions.Set(h, fractions);
        RepairBox("16BIT のループ終了位置が不正です。音色データ(%d)を調整しました。", i);
      }
    }
    if (looping) {
      uint8_t fractions = S::loopFractions.Get(h);
      uint32_t start = S::loopStart.Get(h), end = S::loopEnd.Get(h);
      // The values as they stand after the 16-bit repairs; comparing against them later gives one
      // message per sample, and only when something changed.
      const uint8_t oldFractions = fractions;
      const uint32_t oldStart = start, oldEnd = end;
      uint8_t newModes = modes;
      if (dataBytes < per) {
        // No value to loop over: dataBytes minus a value would wrap to a loop end far
        // beyond the data. The sample plays once.
        newModes = uint8_t(modes & ~kLoopBits);
        start = end = 0;
        fractions = 0;
      } else {
        // A loop point names a value inside the data, so an end equal to dataBytes is already too
        // far. Start moves back by the same distance to keep the loop's length: with 100 bytes of
        // 8-bit data, 50 to 110 becomes 39 to 99. A start that would fall below 0 stops there, and
        // the loop gets shorter.
        if (end >= dataBytes) {
          const uint64_t d = uint64_t(end) - dataBytes + per;
          end = dataBytes - per;
          start = start < d ? 0 : uint32_t(start - d);
        }
        // A start behind the end is put exactly on it, sixteenths included: fractions 0x3A become
        // 0x33. The next branch does the same when both points share a value and only the
        // sixteenths are out of order.
        if (start > end) {
          start = end;
          fractions = uint8_t((fractions & 0xF0) | (fractions >> 4));
        } else if (start == end && (fractions & 15) > (fractions >> 4)) {
          fractions = uint8_t((fractions & 0xF0) | (fractions >> 4));
        }
      }
      if (start != oldStart || end != oldEnd || fractions != oldFractions || newModes != modes) {
        S::loopStart.Set(h, start);
        S::loopEnd.Set(h, end);
        S::loopFractions.Set(h, fractions);
        S::modes.Set(h, newModes);
        RepairBox("ループの位置が不正です。音色データ(%d)の位置を調整しました。", i);
      }
    }
    const uint8_t balance = S::balance.Get(h);
    if (balance > 15) {
      // The low four bits are kept, so 23 becomes 7.
      S::balance.Set(h, balance & 15);
      RepairBox("パンの位置が不正です。音色データ(%d)の位置を調整しました。", i);
    }
    // Uses the size after repair: when an odd byte was cut out, the next record has already moved
    // down by one.
    at += S::kSize + dataBytes;
  }
  // 1 means all the records could be reached, not that nothing was changed.
  return 1;
}

// ---- reports --------------------------------------------------------------------------------------

int LoopJunctionDifference(const uint8_t* record, uint32_t start, int startFraction, uint32_t end,
                           int endFraction, uint64_t bytesInImage) {
  // Start and end count values here, not bytes; the result is the distance between the two
  // interpolated points in sixteenths of a value step.
  const uint8_t modes = S::modes.Get(record);
  const uint32_t per = PatchBytesPerValue(modes);
  // The record may claim more data than the image holds; the smaller figure bounds every read
  // below.
  const uint64_t bytes = std::min<uint64_t>(S::dataBytes.Get(record), bytesInImage);
  const uint64_t count = bytes / per;
  // Without this the count - 1 further down would wrap round.
  if (count == 0) return 0;
  const uint8_t* data = record + S::kSize;
  auto raw = [&](uint64_t k) -> int64_t {
    if (per == 2) {
      int v = data[2 * k] | (data[2 * k + 1] << 8);
      return (modes & PatchSampleModes::Unsigned) ? v - 0x8000 : int16_t(v);
    }
    return (modes & PatchSampleModes::Unsigned) ? int(data[k]) - 0x80 : int8_t(data[k]);
  };
  // Past the last value the line through the last two goes on.
  auto value = [&](uint64_t k) -> int64_t {
    // With 10 and 14 as the last two values, the next one is taken as 18. A single value simply
    // repeats.
    if (k < count) return raw(k);
    if (count == 1) return raw(0);
    return 2 * raw(count - 1) - raw(count - 2);
  };
  // Both points are held to the last value, so the value after them is at most the one continued
  // past the end.
  const uint64_t s = std::min<uint64_t>(start, count - 1), e = std::min<uint64_t>(end, count - 1);
  // Between 100 and 108 with a fraction of 4 this gives 1600 + 4 * 8 = 1632, sixteen times 102.
  // Working in sixteenths keeps it in whole numbers.
  const int64_t a = value(s) * 16 + startFraction * (value(s + 1) - value(s));
  const int64_t b = value(e) * 16 + endFraction * (value(e + 1) - value(e));
  return int(a > b ? a - b : b - a);
}

void PatchDocument::ReportHeader() {
  const PatchImage& im = CurrentImage();
  if (!im.bytes || im.size < kPatchHeaderBytes || !headerPane_) return;
  const uint8_t* f = im.FileHeader();
  std::string text =
      FormatText(ActivePageText("%s    音色名: %s\r\n").c_str(), ShownText(F::magic.Get(f)).c_str(),
                 ShownText(PatchInstrumentHeader::instrumentName.Get(im.InstrumentHeader())).c_str());
  // Voices and channels are shown as signed bytes, so 255 appears as -1; a data size of 2^31 or
  // more likewise shows as negative.
  text += FormatText("Instrs: %d    Vocs: %d    Chs: %d    Wavs: %d    MstVol: %d    DataSize: %d\r\n",
                     F::instrumentCount.Get(f), int(int8_t(F::voiceCount.Get(f))),
                     int(int8_t(F::channelCount.Get(f))), F::waveformCount.Get(f), F::masterVolume.Get(f),
                     int(int32_t(F::dataSize.Get(f))));
  AppendHeaderText(text);
}

// Fills text with the report of one sample and returns 1, or leaves it empty and returns 0. Only a
// record outside the image raises a warning.
int PatchDocument::ReportSample(int index, std::string& text) {
  text.clear();
  const PatchImage& im = CurrentImage();
  if (!im.bytes || im.size < kPatchHeaderBytes || index < 0) return 0;
  // The records of the samples before are walked by the layout rule; this one need not
  // have all its data in the image, only one byte after its record.
  uint64_t at = kPatchHeaderBytes;
  // Stops as soon as a record would not fit, so no size is read beyond the image; the test below
  // then refuses the sample.
  for (int i = 0; i < index && at + S::kSize <= im.size; ++i)
    at += S::kSize + S::dataBytes.Get(im.bytes + at);
  if (at + S::kSize >= im.size) {
    WarningBox(FormatText(ActivePageText(kRecordInaccessible).c_str(), index));
    return 0;
  }
  const uint8_t* h = im.bytes + at;
  const uint8_t modes = S::modes.Get(h);
  const uint32_t per = PatchBytesPerValue(modes);
  const uint8_t fractions = S::loopFractions.Get(h);
  const uint32_t loopStart = S::loopStart.Get(h), loopEnd = S::loopEnd.Get(h);
  text = FormatText(
      ActivePageText("\r\nサンプル: %d    音色名: %s    オフセット: %06X    サイズ: %d\r\n").c_str(), index,
      ShownText(S::waveName.Get(h)).c_str(), unsigned(at), int(int32_t(S::dataBytes.Get(h))));
  // Hundredths of a byte; a point near 2^32 times 100 needs the 64 bits.
  auto hundredths = [per](uint32_t point, unsigned fraction) {
    // A sixteenth is a part of a value, hence the factor per: in 16-bit data, point 10 with
    // fraction 9 is 1000 + (1800 >> 4) = 1112, shown as 11.12.
    return uint64_t(point) * 100 + ((uint64_t(fraction) * per * 100) >> 4);
  };
  const uint64_t ps = hundredths(loopStart, fractions & 15), pe = hundredths(loopEnd, fractions >> 4);
  text += FormatText(ActivePageText("ループ開始: %llu.%02u(%u)    ループ終了: %llu.%02u(%u)").c_str(),
                     (unsigned long long)(ps / 100), unsigned(ps % 100), unsigned(fractions & 15),
                     (unsigned long long)(pe / 100), unsigned(pe % 100), unsigned(fractions >> 4));
  // At least 1, because the test above demanded a byte after the record.
  const uint64_t inImage = im.size - (at + S::kSize);
  const uint64_t available = std::min<uint64_t>(S::dataBytes.Get(h), inImage);
  // The figure compares the values that meet when the end jumps to the start, so bidirectional
  // loops get none. Points outside the data that is present are left out too.
  if ((modes & kLoopBits) == PatchSampleModes::Looped && loopStart < available && loopEnd < available) {
    const int d =
        LoopJunctionDifference(h, loopStart / per, fractions & 15, loopEnd / per, fractions >> 4, inImage);
    // From sixteenths back to value steps: 8 shows as 0.5000.
    text += FormatText(ActivePageText("    ループ接点: %.4f").c_str(), d * 0.0625);
  }
  text += "\r\n";
  const uint32_t low = S::lowFrequency.Get(h), root = S::rootFrequency.Get(h), high = S::highFrequency.Get(h);
  // Frequencies are held in thousandths; the padded %03u keeps 1005 from reading as 1.5 instead of
  // 1.005.
  text += FormatText(
      ActivePageText("サンプル周波数: %d    Low: %u.%03u    Root: %u.%03u    High: %u.%03u\r\n").c_str(),
      S::sampleRate.Get(h), low / 1000, low % 1000, root / 1000, root % 1000, high / 1000, high % 1000);
  text += FormatText("Detune: %d    Balance: %d    Scale Freq: %d    Factor: %d\r\n", S::tune.Get(h),
                     S::balance.Get(h), S::scaleFrequency.Get(h), S::scaleFactor.Get(h));
  const auto& r = S::envelopeRate;
  const auto& o = S::envelopeOffset;
  text += FormatText(
      "ERt: %02X %02X %02X %02X %02X %02X EVl: %02X %02X %02X %02X %02X %02X S/R/D AM: %02X %02X %02X FM: "
      "%02X %02X "
      "%02X\r\n",
      r.Get(h, 0), r.Get(h, 1), r.Get(h, 2), r.Get(h, 3), r.Get(h, 4), r.Get(h, 5), o.Get(h, 0), o.Get(h, 1),
      o.Get(h, 2), o.Get(h, 3), o.Get(h, 4), o.Get(h, 5), S::tremoloSweep.Get(h), S::tremoloRate.Get(h),
      S::tremoloDepth.Get(h), S::vibratoSweep.Get(h), S::vibratoRate.Get(h), S::vibratoDepth.Get(h));
  text += FormatText("Modes: %02X ", modes);
  // Both words of each pair have the same length, so the lines of different samples stay aligned.
  text += modes & PatchSampleModes::Envelope ? "Envlp/" : "NoEnv/";
  text += modes & PatchSampleModes::Sustain ? "Sustn/" : "NoStn/";
  text += modes & PatchSampleModes::Reverse ? "Reves/" : "NoRev/";
  text += modes & PatchSampleModes::Bidirectional ? "BiDir/" : "SnDir/";
  text += modes & PatchSampleModes::Looped ? "Loopd/" : "Forwd/";
  text += modes & PatchSampleModes::Unsigned ? "Unsgn/" : "Signd/";
  text += modes & PatchSampleModes::Sixteen ? "16bit" : "8bit ";
  text += "\r\n";
  return 1;
}

void PatchDocument::ReportAllSamples() {
  const PatchImage& im = CurrentImage();
  if (!im.bytes || im.size < kPatchHeaderBytes || !headerPane_) return;
  std::string all, one;
  const uint32_t count = im.SampleCount();
  for (uint32_t i = 0; i < count; ++i) {
    // The walk to any later sample passes the same broken place, so going on would only repeat the
    // warning.
    if (!ReportSample(int(i), one)) break;
    all += one;
  }
  AppendHeaderText(all);
}

// With no current sample, or one that cannot be reported, the pane is emptied rather than left
// with old text.
void PatchDocument::ShowSampleInfo() {
  if (!infoPane_) return;
  std::string text;
  if (CurrentSample() >= 0 && !ReportSample(CurrentSample(), text)) text.clear();
  infoPane_->SetText(text);
}

// A null title leaves out the heading line; the reports are written all the same.
void PatchDocument::LogOperation(const char* title) {
  if (title && headerPane_) {
    // "===== title =====...", sixty characters in all.
    std::string line = std::string("===== ") + title + " ";
    // Counted in characters, as titles may be Japanese, and therefore done before ActivePageText
    // converts the line. "===== Undo " has 11, so 49 signs are added.
    size_t characters = Utf8Length(line);
    if (characters < 60) {
      line.append(60 - characters, '=');
    } else {
      // resize wants bytes, so the sixty characters are first turned into a byte length.
      line.resize(Utf8Prefix(line, 60));
    }
    AppendHeaderText(ActivePageText("\r\n" + line + "\r\n\r\n"));
  }
  ReportHeader();
  ReportAllSamples();
  ShowSampleInfo();
  // Comes last so that the entry just appended counts towards the limit.
  CapHeaderPane();
}

void PatchDocument::AppendHeaderText(const std::string& text) {
  if (headerPane_ && !text.empty()) headerPane_->AppendText(text);
}

// Every edit appends the whole report, so a long session grows the pane without bound: past
// the limit only the newest entries stay, cut at the start of an entry.
void PatchDocument::CapHeaderPane() {
  if (!headerPane_ || headerPane_->Length() <= kHeaderPaneLimit) return;
  const std::string text = headerPane_->Text();
  // Must match the start of the heading that LogOperation writes, after the same conversion.
  const std::string mark = ActivePageText("\r\n===== ");
  // Searching from half the limit before the end leaves at most half of it, so a cut is not needed
  // again at every edit. Where no heading follows, the text is cut right there.
  size_t from = text.find(mark, text.size() - kHeaderPaneLimit / 2);
  if (from == std::string::npos) from = text.size() - kHeaderPaneLimit / 2;
  headerPane_->SetText(std::string_view(text).substr(from));
}

// ---- undo ---------------------------------------------------------------------------------------

void PatchDocument::SaveUndo() {
  // There is one level of undo: the former snapshot goes first, even when there is no image to
  // copy. Must run before the edit changes the image.
  std::free(undo_.bytes);
  undo_ = UndoSnapshot();
  if (!image_.bytes) return;
  undo_.bytes = static_cast<uint8_t*>(std::malloc(image_.size ? image_.size : 1));
  if (!undo_.bytes) {
    // No memory for the copy: the edit goes on without an undo.
    undo_.selection = WaveSelection();
    return;
  }
  std::memcpy(undo_.bytes, image_.bytes, image_.size);
  undo_.size = image_.size;
  undo_.selectedSample = selectedSample_;
  if (waveView_) undo_.selection = waveView_->Selection();
  if (tree_) undo_.fileItem = tree_->CurrentFileItem();
}

void PatchDocument::Undo() {
  if (!undo_.bytes) return;
  // Swapping instead of copying needs no memory and keeps the undone state in the snapshot, so a
  // second call brings it back.
  std::swap(image_.bytes, undo_.bytes);
  std::swap(image_.size, undo_.size);
  std::swap(selectedSample_, undo_.selectedSample);
  if (waveView_) {
    // The selection lives in the wave view, so it is exchanged by hand, and after the image it
    // belongs to is back in place.
    WaveSelection shown = waveView_->Selection();
    waveView_->SetSelection(undo_.selection);
    undo_.selection = shown;
  }
  // The image differs from the file now (or, after a save, from what was saved): closing
  // must ask before it drops the state the undo brought back.
  MarkModified(true);
}

void PatchDocument::ClearUndo() {
  std::free(undo_.bytes);
  // The reset also clears the freed pointer, so neither Undo nor the destructor touches that block
  // again.
  undo_ = UndoSnapshot();
}

// ---- tone preview -------------------------------------------------------------------------------

void PatchDocument::ToggleTonePreview() {
  // Without a preview one is built; with one, or when building fails, control reaches the clean-up
  // at the end.
  if (!preview_.bytes) {
    uint8_t* image = NewPatchImage();
    uint8_t* sample = image ? NewSample(0x1FFFE0, nullptr, PreviewRate(), PreviewBytesPerValue()) : nullptr;
    if (sample) {
      // The preview sample is silence: NewSample has supplied the record, and only the data after
      // it is cleared.
      std::memset(sample + S::kSize, 0, 0x1FFFE0);
      preview_.bytes = image;
      // The preview starts as a bare header with no sample selected; AppendSample then has to add
      // the one sample to it.
      preview_.size = kPatchHeaderBytes;
      previewSample_ = -1;
      if (AppendSample(sample, true)) {
        // The sample block is still this method's own after the append and is released on both
        // outcomes.
        std::free(sample);
        previewSample_ = 0;
        ShowSampleInfo();
        return;
      }
      image = nullptr;  // now the preview's, freed below
    }
    std::free(sample);
    std::free(image);
  }
  // Serves both switching off and a failed start, where the pointer may still be null.
  std::free(preview_.bytes);
  preview_ = PatchImage();
  previewSample_ = -1;
  // Runs after the preview fields are reset, and only when the document has a selected sample to
  // return to.
  if (image_.bytes && selectedSample_ >= 0) LogOperation("音色プレビュー解除");
}

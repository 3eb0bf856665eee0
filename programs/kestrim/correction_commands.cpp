/*
 * Runs modal dialogs that edit bytes of a sample record in place, with undo and cancel handled in
 * one shared routine. Each command finds its record, fills the dialog from it and names the byte
 * ranges the dialog may change. A range left out would be neither restored on Cancel nor rolled
 * back for the undo snapshot. The record pointer is used again after the dialog and after the
 * snapshot, so the image must stay at the same address throughout. A missing record returns false
 * before any dialog opens.
 */
#include "programs/kestrim/correction_commands.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "programs/kestrim/CLoopPositionDialog.h"
#include "programs/kestrim/envelope_modulation_dialogs.h"
#include "programs/kestrim/frequency_dialogs.h"
#include "programs/kestrim/header_exchange.h"

namespace {

using S = PatchSampleHeader;

// Byte ranges of a record: offset and length.
struct ByteRange {
  uint32_t offset, length;
};

// Copies the ranges end to end in list order, and PutBack walks the same order to find them again.
// It holds no record pointer, so the caller must pass the same record both times.
class RecordBytes {
 public:
  RecordBytes(const uint8_t* record, std::initializer_list<ByteRange> ranges) : ranges_(ranges) {
    for (const ByteRange& r : ranges_)
      bytes_.insert(bytes_.end(), record + r.offset, record + r.offset + r.length);
  }
  void PutBack(uint8_t* record) const {
    size_t at = 0;
    for (const ByteRange& r : ranges_) {
      // With two ranges of 6 bytes, the second is read from position 6 of the copy.
      std::memcpy(record + r.offset, bytes_.data() + at, r.length);
      at += r.length;
    }
  }

 private:
  // A vector, because the array behind an initializer_list does not outlive the caller's
  // expression.
  std::vector<ByteRange> ranges_;
  std::vector<uint8_t> bytes_;
};

// Runs the dialog with the ranges remembered; on OK the snapshot holds the bytes from before.
bool RunUnderProtocol(PatchDocument& doc, uint8_t* record, std::initializer_list<ByteRange> ranges,
                      CPlacedDialog& dialog, DialogPlacement* placement) {
  const RecordBytes before(record, ranges);
  const bool ok = dialog.DoModal(placement) == IDOK;
  if (!ok) {
    before.PutBack(record);
    return false;
  }
  // The new bytes must be copied before the rollback, or the user's values would be lost. SaveUndo
  // then sees the old record, and only afterwards do the new values return.
  const RecordBytes after(record, ranges);
  before.PutBack(record);
  doc.SaveUndo();
  after.PutBack(record);
  doc.LogOperation("設定後");
  doc.MarkModified();
  return true;
}

// The sign test comes before the cast, which would turn -1 into 4294967295.
uint8_t* RecordOf(PatchDocument& doc, int sample) {
  return sample >= 0 ? doc.Image().SampleHeader(uint32_t(sample)) : nullptr;
}

// Texts are filled by position, so the offsets must be listed in the order of the dialog's fields.
void FillTexts(CByteCorrectionDialog& dialog, const uint8_t* record,
               std::initializer_list<uint32_t> offsets) {
  size_t i = 0;
  for (const uint32_t offset : offsets) dialog.m_texts[i++] = FormatHexByte(record[offset]);
}

}  // namespace

bool RunLoopCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent,
                       const std::function<void()>& audition) {
  uint8_t* record = RecordOf(doc, sample);
  if (!record) return false;
  // Bytes from the record to the end of the image: a record at 1000 in an image of 10000 leaves
  // 9000.
  const uint64_t inImage = doc.Image().bytes + doc.Image().size - record;
  CLoopPositionDialog dialog(record, inImage, doc.WaveView(), parent);
  const double c = PatchBytesPerValue(S::modes.Get(record));
  const int fractions = S::loopFractions.Get(record);
  dialog.m_startFraction = fractions & 15;
  dialog.m_endFraction = fractions >> 4;
  // The low four bits are sixteenths of a value for the start, the high four for the end. With
  // fractions 0x84 and two bytes per value, a start of 1000 becomes 1000.5 and an end of 5000
  // becomes 5001.
  dialog.m_start = S::loopStart.Get(record) + dialog.m_startFraction / 16.0 * c;
  dialog.m_end = S::loopEnd.Get(record) + dialog.m_endFraction / 16.0 * c;
  dialog.m_audition = audition;
  const bool ok = RunUnderProtocol(
      doc, record, {{S::loopFractions.offset, 1}, {S::loopStart.offset, 4}, {S::loopEnd.offset, 4}}, dialog,
      placement);
  // Cancel has put the old bytes back, so the view is redrawn from them.
  if (!ok && doc.WaveView()) doc.WaveView()->Refresh();
  return ok;
}

bool RunEnvelopeCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent,
                           const std::function<void()>& audition) {
  uint8_t* record = RecordOf(doc, sample);
  if (!record) return false;
  PatchWaveView* view = doc.WaveView();
  // The envelope line shows what the dialog does, for the time of the dialog.
  const bool switchOn = view && !view->EnvelopeDisplay();
  if (switchOn) {
    view->ToggleEnvelopeDisplay();
    view->Refresh();
  }
  CEnvelopeDialog dialog(record, view, parent);
  const uint32_t r = S::envelopeRate.offset, o = S::envelopeOffset.offset;
  // Texts 0 to 5 take the rates and 6 to 11 the offsets.
  FillTexts(dialog, record, {r, r + 1, r + 2, r + 3, r + 4, r + 5, o, o + 1, o + 2, o + 3, o + 4, o + 5});
  dialog.m_audition = audition;
  const bool ok = RunUnderProtocol(doc, record, {{r, 6}, {o, 6}}, dialog, placement);
  if (!ok && view) view->Refresh();
  // Only a display switched on here is switched off again; one the user had on stays on.
  if (switchOn) {
    view->ToggleEnvelopeDisplay();
    view->Refresh();
  }
  return ok;
}

bool RunTremoloCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent,
                          const std::function<void()>& audition) {
  uint8_t* record = RecordOf(doc, sample);
  if (!record) return false;
  CTremoloDialog dialog(record, parent);
  FillTexts(dialog, record, {S::tremoloSweep.offset, S::tremoloRate.offset, S::tremoloDepth.offset});
  dialog.m_audition = audition;
  // One range of three bytes covers sweep, rate and depth, which relies on them being adjacent in
  // the record.
  return RunUnderProtocol(doc, record, {{S::tremoloSweep.offset, 3}}, dialog, placement);
}

bool RunVibratoCorrection(PatchDocument& doc, int sample, DialogPlacement* placement, CWnd* parent,
                          const std::function<void()>& audition) {
  uint8_t* record = RecordOf(doc, sample);
  if (!record) return false;
  CVibratoDialog dialog(record, parent);
  FillTexts(dialog, record, {S::vibratoSweep.offset, S::vibratoRate.offset, S::vibratoDepth.offset});
  dialog.m_audition = audition;
  return RunUnderProtocol(doc, record, {{S::vibratoSweep.offset, 3}}, dialog, placement);
}

bool RunSwitchFrequencyCorrection(PatchDocument& doc, int sample, const std::string& patchPath,
                                  DialogPlacement* placement, CWnd* parent) {
  // Sample 0 has no predecessor, so this is null and the command returns false.
  uint8_t* previous = RecordOf(doc, sample - 1);
  const uint8_t* record = RecordOf(doc, sample);
  if (!previous || !record) return false;
  CSwitchFrequencyDialog dialog(&doc, sample, parent);
  dialog.m_patchPath = patchPath;
  // Both fields, counted from the previous record, which lies before the selected one.
  const uint32_t low = uint32_t(record - previous) + S::lowFrequency.offset;
  // Both fields go under one snapshot, so a single undo restores the pair.
  return RunUnderProtocol(doc, previous, {{S::highFrequency.offset, 4}, {low, 4}}, dialog, placement);
}

bool RunBaseFrequencyCorrection(PatchDocument& doc, int sample, const std::string& patchPath,
                                const std::string& comparePath, DialogPlacement* placement, CWnd* parent) {
  // Whole-file mode borrows the first record for its starting frequency.
  uint8_t* record = RecordOf(doc, sample < 0 ? 0 : sample);
  if (!record) return false;
  CBaseFrequencyDialog dialog(&doc, sample, parent);
  dialog.m_patchPath = patchPath;
  dialog.m_comparePath = comparePath;
  dialog.m_wholeFile = sample < 0;
  // The field holds thousandths of a hertz: 440000 shows as 440.
  dialog.m_hz = S::rootFrequency.Get(record) * 0.001;
  return RunUnderProtocol(doc, record, {{S::rootFrequency.offset, 4}}, dialog, placement);
}

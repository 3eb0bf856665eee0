#include "programs/kestrim/header_properties.h"

#include <cmath>
#include <string>

namespace {

using F = PatchFileHeader;
using I = PatchInstrumentHeader;
using L = PatchLayerHeader;
using S = PatchSampleHeader;

// A text field keeps its bytes, those after its NUL too, unless its text was changed.
void StoreText(uint8_t* record, const PatchText& field, const std::string& before, const std::string& after) {
  if (after != before) field.Set(record, after);
}

// Whole bytes of a loop point in the dialog's form (bytes, the sixteenths counted as w/16
// of a byte each): the start of its value, which keeps 16-bit points even.
uint32_t LoopBytes(double position, uint32_t w) {
  const double values = std::trunc(position / w);
  const double bytes = values * w;
  return bytes <= 0 ? 0u : bytes >= 4294967295.0 ? 4294967295u : uint32_t(bytes);
}

uint32_t Millihertz(double hz) {
  const double milli = std::round(hz * 1000);
  return milli <= 0 ? 0u : milli >= 4294967295.0 ? 4294967295u : uint32_t(milli);
}

// The check after the store. When it finds a record or data outside the image (its box has
// said which), everything this OK did is taken back: the image, and the modified flag as it
// was; no log entry is written.
bool CheckOrTakeBack(PatchDocument& doc, int count, bool wasModified) {
  if (doc.ValidatePatch(count)) return true;
  doc.Undo();
  // The snapshot now holds the refused image; nothing should bring it back.
  doc.ClearUndo();
  doc.MarkModified(wasModified);
  return false;
}

}  // namespace

bool FillFileHeaderDialog(const PatchImage& image, CFileHeaderDialog& d) {
  if (!image.bytes || image.size < kPatchHeaderBytes) return false;
  const uint8_t* f = image.FileHeader();
  d.m_magic = std::string(F::magic.Get(f));
  d.m_formatId = std::string(F::formatId.Get(f));
  d.m_description = std::string(F::description.Get(f));
  d.m_instrumentCount = F::instrumentCount.Get(f);
  d.m_voiceCount = F::voiceCount.Get(f);
  d.m_channelCount = F::channelCount.Get(f);
  d.m_waveformCount = F::waveformCount.Get(f);
  d.m_masterVolume = F::masterVolume.Get(f);
  d.m_dataSize = F::dataSize.Get(f);
  d.m_instrumentName = std::string(I::instrumentName.Get(image.InstrumentHeader()));
  return true;
}

bool FillSampleHeaderDialog(const PatchImage& image, int sample, CSampleHeaderDialog& d) {
  const uint8_t* h = sample >= 0 ? image.SampleHeader(uint32_t(sample)) : nullptr;
  if (!h) return false;
  const uint32_t w = PatchBytesPerValue(S::modes.Get(h));
  const int fractions = S::loopFractions.Get(h);
  d.m_waveName = std::string(S::waveName.Get(h));
  d.m_dataBytes = S::dataBytes.Get(h);
  d.m_loop.startFraction = fractions & 15;
  d.m_loop.endFraction = fractions >> 4;
  // The dialog's own form: each sixteenth is w/16 of a byte.
  d.m_loop.start = S::loopStart.Get(h) + d.m_loop.startFraction * double(w) / 16;
  d.m_loop.end = S::loopEnd.Get(h) + d.m_loop.endFraction * double(w) / 16;
  d.m_sampleRate = S::sampleRate.Get(h);
  d.m_lowFrequency = S::lowFrequency.Get(h) * 0.001;
  d.m_highFrequency = S::highFrequency.Get(h) * 0.001;
  d.m_rootFrequency = S::rootFrequency.Get(h) * 0.001;
  d.m_tune = S::tune.Get(h);
  d.m_balance = S::balance.Get(h);
  for (uint32_t i = 0; i < 6; ++i) {
    d.m_envelopeRate[i] = FormatHexByte(S::envelopeRate.Get(h, i));
    d.m_envelopeOffset[i] = FormatHexByte(S::envelopeOffset.Get(h, i));
  }
  const PatchField<uint8_t> tremolo[3] = {S::tremoloSweep, S::tremoloRate, S::tremoloDepth};
  const PatchField<uint8_t> vibrato[3] = {S::vibratoSweep, S::vibratoRate, S::vibratoDepth};
  for (int i = 0; i < 3; ++i) {
    d.m_tremolo[i] = FormatHexByte(tremolo[i].Get(h));
    d.m_vibrato[i] = FormatHexByte(vibrato[i].Get(h));
  }
  const int modes = S::modes.Get(h);
  d.m_modes = FormatHexByte(modes);
  for (int i = 0; i < 7; ++i) d.m_modeSwitch[i] = (modes >> (6 - i)) & 1;
  d.m_scaleFrequency = S::scaleFrequency.Get(h);
  d.m_scaleFactor = S::scaleFactor.Get(h);
  return true;
}

bool EditFileHeaderProperties(PatchDocument& doc, PatchTreeItem fileItem, CWnd* parent) {
  CFileHeaderDialog dialog(parent);
  if (!FillFileHeaderDialog(doc.Image(), dialog)) return false;
  CFileHeaderDialog before(parent);
  FillFileHeaderDialog(doc.Image(), before);
  if (dialog.DoModal() != IDOK) return false;

  const bool wasModified = doc.Modified();
  doc.SaveUndo();
  const PatchImage& image = doc.Image();
  uint8_t* f = image.FileHeader();
  StoreText(f, F::magic, before.m_magic, dialog.m_magic);
  StoreText(f, F::formatId, before.m_formatId, dialog.m_formatId);
  StoreText(f, F::description, before.m_description, dialog.m_description);
  F::instrumentCount.Set(f, uint8_t(dialog.m_instrumentCount));
  F::voiceCount.Set(f, uint8_t(dialog.m_voiceCount));
  F::channelCount.Set(f, uint8_t(dialog.m_channelCount));
  F::waveformCount.Set(f, uint16_t(dialog.m_waveformCount));
  F::masterVolume.Set(f, uint16_t(dialog.m_masterVolume));
  F::dataSize.Set(f, uint32_t(dialog.m_dataSize));
  StoreText(image.InstrumentHeader(), I::instrumentName, before.m_instrumentName, dialog.m_instrumentName);
  // The count the readers walk follows a changed waveform count; an unchanged one leaves a
  // file whose two counts disagree as it was, its samples still there.
  if (dialog.m_waveformCount != before.m_waveformCount)
    L::sampleCount.Set(image.LayerHeader(), uint8_t(dialog.m_waveformCount & 0xFF));
  if (!CheckOrTakeBack(doc, int(dialog.m_waveformCount), wasModified)) return false;
  doc.LogOperation("設定後");
  doc.MarkModified(true);
  if (doc.Tree() && fileItem) doc.Tree()->Relist(fileItem);
  return true;
}

bool EditSampleHeaderProperties(PatchDocument& doc, int sample, PatchTreeItem fileItem, CWnd* parent) {
  CSampleHeaderDialog dialog(parent);
  if (!FillSampleHeaderDialog(doc.Image(), sample, dialog)) return false;
  CSampleHeaderDialog before(parent);
  FillSampleHeaderDialog(doc.Image(), sample, before);
  if (dialog.DoModal() != IDOK) return false;

  const bool wasModified = doc.Modified();
  doc.SaveUndo();
  uint8_t* h = doc.Image().SampleHeader(uint32_t(sample));
  StoreText(h, S::waveName, before.m_waveName, dialog.m_waveName);
  S::dataBytes.Set(h, uint32_t(dialog.m_dataBytes));
  const int modes = ParseHexByte(dialog.m_modes);
  if (modes >= 0) S::modes.Set(h, uint8_t(modes));
  const LoopEdit& loop = dialog.m_loop;
  const int startFraction = loop.startFraction >= 0 ? loop.startFraction : before.m_loop.startFraction;
  const int endFraction = loop.endFraction >= 0 ? loop.endFraction : before.m_loop.endFraction;
  S::loopFractions.Set(h, uint8_t(endFraction << 4 | startFraction));
  const uint32_t w = PatchBytesPerValue(S::modes.Get(h));
  // A point left alone keeps its byte, whatever the file held there.
  if (loop.start != before.m_loop.start || startFraction != before.m_loop.startFraction)
    S::loopStart.Set(h, LoopBytes(loop.start, w));
  if (loop.end != before.m_loop.end || endFraction != before.m_loop.endFraction)
    S::loopEnd.Set(h, LoopBytes(loop.end, w));
  S::sampleRate.Set(h, uint16_t(dialog.m_sampleRate));
  S::lowFrequency.Set(h, Millihertz(dialog.m_lowFrequency));
  S::highFrequency.Set(h, Millihertz(dialog.m_highFrequency));
  S::rootFrequency.Set(h, Millihertz(dialog.m_rootFrequency));
  S::tune.Set(h, int16_t(dialog.m_tune));
  if (dialog.m_balance >= 0) S::balance.Set(h, uint8_t(dialog.m_balance));
  auto storeHex = [h](const std::string& text, auto&& set) {
    const int value = ParseHexByte(text);
    if (value >= 0) set(h, uint8_t(value));
  };
  for (uint32_t i = 0; i < 6; ++i) {
    storeHex(dialog.m_envelopeRate[i], [i](uint8_t* r, uint8_t v) { S::envelopeRate.Set(r, i, v); });
    storeHex(dialog.m_envelopeOffset[i], [i](uint8_t* r, uint8_t v) { S::envelopeOffset.Set(r, i, v); });
  }
  const PatchField<uint8_t> tremolo[3] = {S::tremoloSweep, S::tremoloRate, S::tremoloDepth};
  const PatchField<uint8_t> vibrato[3] = {S::vibratoSweep, S::vibratoRate, S::vibratoDepth};
  for (int i = 0; i < 3; ++i) {
    storeHex(dialog.m_tremolo[i], [&](uint8_t* r, uint8_t v) { tremolo[i].Set(r, v); });
    storeHex(dialog.m_vibrato[i], [&](uint8_t* r, uint8_t v) { vibrato[i].Set(r, v); });
  }
  S::scaleFrequency.Set(h, int16_t(dialog.m_scaleFrequency));
  S::scaleFactor.Set(h, uint16_t(dialog.m_scaleFactor));
  // A changed size moves every later record: the whole patch, as readers walk it, is checked.
  if (!CheckOrTakeBack(doc, int(doc.Image().SampleCount()), wasModified)) return false;
  if (doc.WaveView()) doc.WaveView()->Refresh();
  doc.LogOperation("設定後");
  doc.MarkModified(true);
  if (doc.Tree() && fileItem) doc.Tree()->Relist(fileItem);
  return true;
}

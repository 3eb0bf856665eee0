// The byte layout of a GUS patch file (".pat"): the header records, the sample records,
// how samples are located, loop positions, the note of a frequency and the trailing
// RIFF info block. Records are read and written in place through little-endian field
// accessors over a byte image, so a buffer of any alignment can be used and nothing is
// copied. Pure functions; any thread. Every locating function checks the image's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

// ---- field accessors -----------------------------------------------------------------
// One little-endian integer field at a fixed offset inside a record.
template <typename T>
struct PatchField {
  uint32_t offset;

  T Get(const uint8_t* record) const {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = U(v | (U(record[offset + i]) << (8 * i)));
    return T(v);
  }
  void Set(uint8_t* record, T value) const {
    using U = std::make_unsigned_t<T>;
    U v = U(value);
    for (size_t i = 0; i < sizeof(T); ++i) record[offset + i] = uint8_t(v >> (8 * i));
  }
};

// A row of bytes (the six envelope rates or offsets).
struct PatchByteRow {
  uint32_t offset;
  uint32_t count;

  uint8_t Get(const uint8_t* record, uint32_t index) const { return record[offset + index]; }
  void Set(uint8_t* record, uint32_t index, uint8_t value) const { record[offset + index] = value; }
};

// A fixed-width text field: NUL-ended unless it fills the whole width.
struct PatchText {
  uint32_t offset;
  uint32_t width;

  std::string_view Get(const uint8_t* record) const {
    const char* p = reinterpret_cast<const char*>(record + offset);
    size_t n = 0;
    while (n < width && p[n]) ++n;
    return std::string_view(p, n);
  }
  // Copies at most width bytes and zero-fills the rest.
  void Set(uint8_t* record, std::string_view text) const {
    size_t n = text.size() < width ? text.size() : width;
    std::memcpy(record + offset, text.data(), n);
    std::memset(record + offset + n, 0, width - n);
  }
};

// ---- records ---------------------------------------------------------------------------
// Field offsets are relative to the start of each record.
struct PatchFileHeader {
  static constexpr uint32_t kOffset = 0;
  static constexpr uint32_t kSize = 129;
  static constexpr PatchText magic{0, 12};
  static constexpr PatchText formatId{12, 10};
  static constexpr PatchText description{22, 60};
  static constexpr PatchField<uint8_t> instrumentCount{82};
  static constexpr PatchField<uint8_t> voiceCount{83};
  static constexpr PatchField<uint8_t> channelCount{84};
  static constexpr PatchField<uint16_t> waveformCount{85};
  static constexpr PatchField<uint16_t> masterVolume{87};
  static constexpr PatchField<uint32_t> dataSize{89};
  static constexpr PatchByteRow reserved{93, 36};
};

struct PatchInstrumentHeader {
  static constexpr uint32_t kOffset = 129;
  static constexpr uint32_t kSize = 63;
  static constexpr PatchField<uint16_t> instrumentNumber{0};
  static constexpr PatchText instrumentName{2, 16};
  static constexpr PatchField<uint32_t> instrumentSize{18};
  static constexpr PatchField<uint8_t> layerCount{22};
  static constexpr PatchByteRow reserved{23, 40};
};

struct PatchLayerHeader {
  static constexpr uint32_t kOffset = 192;
  static constexpr uint32_t kSize = 47;
  static constexpr PatchField<uint8_t> layerDuplicate{0};
  static constexpr PatchField<uint8_t> layerNumber{1};
  static constexpr PatchField<uint32_t> layerSize{2};
  static constexpr PatchField<uint8_t> sampleCount{6};
  static constexpr PatchByteRow reserved{7, 40};
};

struct PatchSampleHeader {
  static constexpr uint32_t kSize = 96;
  static constexpr PatchText waveName{0, 7};
  static constexpr PatchField<uint8_t> loopFractions{7};  // low nibble start, high nibble end
  static constexpr PatchField<uint32_t> dataBytes{8};
  static constexpr PatchField<uint32_t> loopStart{12};
  static constexpr PatchField<uint32_t> loopEnd{16};
  static constexpr PatchField<uint16_t> sampleRate{20};
  static constexpr PatchField<uint32_t> lowFrequency{22};
  static constexpr PatchField<uint32_t> highFrequency{26};
  static constexpr PatchField<uint32_t> rootFrequency{30};
  static constexpr PatchField<int16_t> tune{34};
  static constexpr PatchField<uint8_t> balance{36};
  static constexpr PatchByteRow envelopeRate{37, 6};
  static constexpr PatchByteRow envelopeOffset{43, 6};
  static constexpr PatchField<uint8_t> tremoloSweep{49};
  static constexpr PatchField<uint8_t> tremoloRate{50};
  static constexpr PatchField<uint8_t> tremoloDepth{51};
  static constexpr PatchField<uint8_t> vibratoSweep{52};
  static constexpr PatchField<uint8_t> vibratoRate{53};
  static constexpr PatchField<uint8_t> vibratoDepth{54};
  static constexpr PatchField<uint8_t> modes{55};
  static constexpr PatchField<int16_t> scaleFrequency{56};
  static constexpr PatchField<uint16_t> scaleFactor{58};
  static constexpr PatchByteRow reserved{60, 36};
};

static_assert(PatchInstrumentHeader::kOffset == PatchFileHeader::kOffset + PatchFileHeader::kSize);
static_assert(PatchLayerHeader::kOffset == PatchInstrumentHeader::kOffset + PatchInstrumentHeader::kSize);

// The bits of PatchSampleHeader::modes. 0x80 means nothing and is kept as found.
struct PatchSampleModes {
  static constexpr uint8_t Sixteen = 0x01;        // 16-bit values, else 8-bit
  static constexpr uint8_t Unsigned = 0x02;       // unsigned, else two's complement
  static constexpr uint8_t Looped = 0x04;         // the loop is played
  static constexpr uint8_t Bidirectional = 0x08;  // the loop runs forwards and backwards
  static constexpr uint8_t Reverse = 0x10;        // the data is played backwards
  static constexpr uint8_t Sustain = 0x20;        // the envelope holds while the key is down
  static constexpr uint8_t Envelope = 0x40;       // the envelope is applied
};

// ---- file layout ---------------------------------------------------------------------------
constexpr uint32_t kPatchHeaderBytes = PatchLayerHeader::kOffset + PatchLayerHeader::kSize;  // 239
constexpr uint32_t kPatchIdentificationBytes = 22;
constexpr uint32_t kPatchMaxSampleValues = 0xFFFF0;  // what the editor allows in one sample
constexpr uint32_t kTrailingInfoChunkBytes = 56;

// True when the first 22 bytes are "GF1PATCH110" or "GF1PATCH100", NUL, "ID#000002", NUL.
bool IsPatchIdentification(const uint8_t* bytes, size_t size);
// Writes the identification of new files ("GF1PATCH110").
void WritePatchIdentification(uint8_t* bytes);

// True when the 56 bytes at the end of a sample's data are a RIFF "LIST"/"INFOISFT"
// block rather than sound. Recognised by its first 20 bytes.
bool HasTrailingInfoChunk(const uint8_t* data, uint32_t dataBytes);

// 2 for 16-bit data, 1 for 8-bit.
inline uint32_t PatchBytesPerValue(uint8_t modes) { return (modes & PatchSampleModes::Sixteen) ? 2 : 1; }

// Loop start and end of a sample record in values, with their sixteenth fractions.
double PatchLoopStartValues(const uint8_t* sampleHeader);
double PatchLoopEndValues(const uint8_t* sampleHeader);

// The MIDI note nearest a frequency in 1/1000 Hz (261626 gives 60). Frequencies below
// 1 are taken as 1, so the result is always defined (about -155 to 228).
int NoteOfFrequency(uint32_t millihertz);

// Locating samples: the first record starts at 239; each record is followed by its
// data. Returns the record's offset, or -1 when sample `index` or its data does not lie
// wholly inside `size` bytes (or index is not below sampleCount).
int64_t LocatePatchSample(const uint8_t* bytes, size_t size, uint32_t index);

// What the editor's repair checks for one sample, in its order; the first rule broken.
enum class PatchSampleFault {
  None,
  FileTooShort,     // shorter than the three headers
  OutsideFile,      // record or data beyond the end of the file
  TooManyValues,    // more than kPatchMaxSampleValues
  OddSixteenBit,    // 16-bit data or loop points at odd byte counts
  LoopOutsideData,  // loop end at or after the data's end, or start after end
  BalanceTooLarge,  // above 15
};
PatchSampleFault CheckPatchSample(const uint8_t* bytes, size_t size, uint32_t index);

// A whole patch file held in memory as one block of exactly the file's length. The
// records are used in place; the owner of the block keeps `size` equal to its length.
struct PatchImage {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;

  bool IsPatch() const { return IsPatchIdentification(bytes, size); }
  uint32_t SampleCount() const {
    return size >= kPatchHeaderBytes ? PatchLayerHeader::sampleCount.Get(bytes + PatchLayerHeader::kOffset)
                                     : 0;
  }
  uint8_t* FileHeader() const { return bytes + PatchFileHeader::kOffset; }
  uint8_t* InstrumentHeader() const { return bytes + PatchInstrumentHeader::kOffset; }
  uint8_t* LayerHeader() const { return bytes + PatchLayerHeader::kOffset; }
  // The sample's record, or null when it does not lie wholly (with its data) in the image.
  uint8_t* SampleHeader(uint32_t index) const {
    int64_t at = LocatePatchSample(bytes, size, index);
    return at < 0 ? nullptr : bytes + at;
  }
  uint8_t* SampleData(uint32_t index) const {
    uint8_t* h = SampleHeader(index);
    return h ? h + PatchSampleHeader::kSize : nullptr;
  }
  PatchSampleFault CheckSample(uint32_t index) const { return CheckPatchSample(bytes, size, index); }
};

VELMO_ENGINE_END

/*
 * Turns milliseconds and byte counts into play positions, and client buffers into samples of a
 * 32-bit mix. For the client, a WavePlayClock derives a position from posted and completed bytes
 * plus elapsed time, while HeardStreamBytes derives one from two records that the server writes
 * and ReadSequencedRecord copies out. For the server, StartWaveMix prepares a buffer's state,
 * LinkWaveMix gives the buffer before it a frame to end toward, and MixClientStream adds it to the
 * mix piece by piece; RescaleWaveMix refits a queued buffer to a new output format. Resampling
 * keeps its place in whole numbers: each output frame adds the input rate to an accumulator, and
 * each denominator's worth of it is one input frame.
 */
#include "driver/mirello/wave_math.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/multimedia/multimedia.h"

// ---- buffer mappings ---------------------------------------------------------------------

void WaveBufferMappingName(uint32_t streamIdLow, uint32_t nextNumber, char out[kWaveBufferMappingNameBytes]) {
  // Clearing the whole field also supplies the NUL after the 36 characters written below.
  std::memset(out, 0, kWaveBufferMappingNameBytes);
  std::memcpy(out, kWaveBufferMappingPrefix, kWaveBufferMappingPrefixLength);
  char* p = out + kWaveBufferMappingPrefixLength;
  // For example, 0x0000001A becomes AAAAAABK.
  for (uint32_t value : {streamIdLow, nextNumber})
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = char('A' + ((value >> shift) & 0xF));
}

bool IsWaveBufferMappingName(const char* field, size_t fieldBytes) {
  // The last check reads the character just after the name, so the field must be at least one byte
  // longer than the name.
  if (fieldBytes <= kWaveBufferMappingNameLength) return false;
  if (std::memcmp(field, kWaveBufferMappingPrefix, kWaveBufferMappingPrefixLength) != 0) return false;
  for (size_t i = kWaveBufferMappingPrefixLength; i < kWaveBufferMappingNameLength; ++i)
    if (field[i] < 'A' || field[i] > 'P') return false;
  return field[kWaveBufferMappingNameLength] == 0;
}

// ---- formats -----------------------------------------------------------------------------

bool IsPlayableWaveFormat(const WaveFormatBytes& f) {
  if (f.formatTag != WAVE_FORMAT_PCM) return false;
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
  if (f.samplesPerSec < 4000 || f.samplesPerSec > 64000) return false;
  if (uint32_t(f.blockAlign) * 8 != uint32_t(f.channels) * f.bitsPerSample) return false;
  // 16-bit stereo at 44100 passes with 176400 bytes per second: 176400 × 8 = 16 × 44100 × 2. A
  // format that passes has a nonzero byte rate and block align, so later code may divide by them.
  return uint64_t(f.avgBytesPerSec) * 8 == uint64_t(f.bitsPerSample) * f.samplesPerSec * f.channels;
}

// ---- the client's play clock -------------------------------------------------------------

void UpdateWaveClock(WavePlayClock& c, uint32_t now, uint32_t avg) {
  if (c.paused == 0) {
    // With nothing outstanding the clock is pinned to now, so idle time does not count as played
    // once the next buffer is posted.
    if (c.bytesPosted == c.bytesDone) {
      c.base = c.bytesPosted;
      c.clockStart = now;
    }
    c.elapsed = now - c.clockStart;
    return;
  }
  // While paused, the clock is rebuilt on every call: base moves up to the completed bytes,
  // elapsed becomes the time from there to the pause position, and clockStart trails now by that
  // much. With 17640 bytes done, a pause at 35280 and 176400 bytes per second, elapsed is 100 ms
  // however long the pause lasts.
  c.base = c.bytesDone;
  if (c.pausePosition > c.bytesDone && avg) {
    c.elapsed = uint32_t(uint64_t(c.pausePosition - c.bytesDone) * 1000 / avg);
    c.clockStart = now - c.elapsed;
  } else {
    c.elapsed = 0;
    c.clockStart = now;
  }
}

void PauseWaveClock(WavePlayClock& c, uint32_t now, uint32_t avg, bool roundPause) {
  c.paused = 1;
  if (c.bytesPosted != 0) {
    // The unsigned 32-bit difference stays right when the millisecond counter wraps.
    const uint64_t ms = uint32_t(now - c.clockStart);
    // Milliseconds times bytes per second, in 64 bits: a long pause point would not fit 32.
    const uint64_t bytes = (ms * avg + (roundPause ? 500 : 0)) / 1000;
    c.pausePosition = uint32_t(bytes + c.base);
  } else {
    c.pausePosition = 0;
  }
  // This overwrites base and clockStart, so the pause position has to be worked out from them
  // first.
  UpdateWaveClock(c, now, avg);
  // A stream paused before its first tenth of a second completed keeps how far it had got
  // as a head start for the restart.
  if (c.bytesDone == 0 && c.bytesPosted != 0 && c.bytesPosted < avg / 10)
    c.paused = uint32_t(uint64_t(c.bytesPosted) * 18000 / (uint64_t(avg) * 8));
}

void RestartWaveClock(WavePlayClock& c, uint32_t now, uint32_t avg) {
  // Must run while paused is still set: it pins clockStart to now less the time already played.
  // Clearing paused first would count the whole pause as playing time.
  UpdateWaveClock(c, now, avg);
  // Any value but 1 is a head start in milliseconds, given by moving the start back. 8820 bytes
  // posted at 176400 bytes per second give 8820 × 18000 / 1411200 = 112 ms.
  if (c.paused != 1) c.clockStart -= c.paused;
  c.paused = 0;
}

void ResetWaveClock(WavePlayClock& c) {
  // pausePosition may stay as it is, since UpdateWaveClock reads it only while paused is set.
  c.paused = c.bytesDone = c.bytesPosted = c.base = c.clockStart = c.elapsed = 0;
}

uint32_t WaveClockPosition(WavePlayClock& c, uint32_t now, uint32_t avg) {
  UpdateWaveClock(c, now, avg);
  // 250 ms at 176400 bytes per second is 44100 bytes past base. The cap below holds the position
  // at the posted bytes when the clock runs on beyond them.
  const uint64_t position = uint64_t(c.elapsed) * avg / 1000 + c.base;
  return position < c.bytesPosted ? uint32_t(position) : c.bytesPosted;
}

uint32_t WavePositionAs(uint32_t* type, uint32_t position, const WaveFormatBytes& f) {
  switch (*type) {
    case TIME_MS:
      return f.avgBytesPerSec ? uint32_t(uint64_t(position) * 1000 / f.avgBytesPerSec) : 0;
    case TIME_SAMPLES: {
      // The shift doubles the sample size for two channels: 16-bit stereo gives 2 << 1 = 4 bytes.
      // It is right for one or two channels only.
      const uint32_t frame = f.channels ? uint32_t(f.bitsPerSample / 8) << (f.channels - 1) : 0;
      return frame ? position / frame : 0;
    }
    case TIME_BYTES:
      return position;
    default:
      *type = TIME_BYTES;
      return position;
  }
}

// ---- what the device has played -------------------------------------------------------------

// The records are whole 32-bit words, each read and written as one atomic word, so that a
// reader racing the writer sees old or new words, never torn ones; the sequence count
// tells it whether it got one version throughout.
bool ReadSequencedRecord(const void* shared, void* copy, size_t bytes) {
  // The first word is the sequence count. When this returns false the copy may hold words of
  // different versions, so a caller may use it only after true.
  auto* from = static_cast<uint32_t*>(const_cast<void*>(shared));
  auto* to = static_cast<uint32_t*>(copy);
  const size_t words = bytes / 4;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const uint32_t before = std::atomic_ref<uint32_t>(from[0]).load(std::memory_order_acquire);
    // An odd count means a write is under way; that uses up one of the eight attempts, without
    // waiting.
    if (before & 1) continue;
    for (size_t i = 1; i < words; ++i) to[i] = std::atomic_ref<uint32_t>(from[i]).load(std::memory_order_relaxed);
    // Keeps the second look at the count after the reads of the words; otherwise a change during
    // the copy could go unnoticed.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (std::atomic_ref<uint32_t>(from[0]).load(std::memory_order_relaxed) == before) {
      to[0] = before;
      return true;
    }
  }
  return false;
}

void WriteSequencedRecord(void* shared, const void* record, size_t bytes) {
  auto* to = static_cast<uint32_t*>(shared);
  const auto* from = static_cast<const uint32_t*>(record);
  std::atomic_ref<uint32_t> sequence(to[0]);
  // The count goes on from the shared word, and the record's own first word is ignored: 6 becomes
  // 7 during the write and 8 after it. A count left odd stays odd here and still ends even.
  const uint32_t odd = sequence.load(std::memory_order_relaxed) | 1;
  sequence.store(odd, std::memory_order_relaxed);
  // No reader may see a new word while the count still looks untouched, so the odd count has to go
  // out before the words.
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 1; i < bytes / 4; ++i) std::atomic_ref<uint32_t>(to[i]).store(from[i], std::memory_order_relaxed);
  sequence.store(odd + 1, std::memory_order_release);
}

bool HeardStreamBytes(const OutputPlayedRecord& output, const StreamHeardRecord& stream, uint32_t now,
                      uint32_t blockAlign, uint32_t* heard) {
  if (output.generation == 0 || output.generation != stream.generation) return false;
  if (stream.count == 0) {
    *heard = 0;  // nothing mixed since the open or the reset
    return true;
  }
  // The limit on count keeps the signed differences below meaningful.
  if (stream.count > 0x7FFFFFFF || stream.fragmentFrames == 0) return false;
  // The fragment playing now is the one after those played.
  const uint32_t playing = output.played;
  const uint32_t last = stream.first + stream.count - 1;
  uint64_t value;
  // Fragment numbers are compared by signed difference, so they may wrap: playing 0xFFFFFFFF
  // against first 1 gives -2, not yet reached.
  if (int32_t(playing - stream.first) < 0) {
    value = 0;
  } else if (int32_t(playing - last) > 0) {
    // The last marked fragment has ended, so everything mixed has been heard. A slot is reused
    // every kStreamMarks fragments, hence the check that it still holds the number wanted.
    const StreamFragmentMark& m = stream.marks[last % kStreamMarks];
    if (m.fragment != last) return false;
    value = uint64_t(m.before) + m.bytes;
  } else {
    const StreamFragmentMark& m = stream.marks[playing % kStreamMarks];
    if (m.fragment != playing) return false;
    // How far into the fragment the device is, from the time since the last one ended.
    const uint64_t ms = uint32_t(now - output.tick);
    // Capped at the fragment's length, so a late report of its end cannot carry the position into
    // the next one.
    const uint64_t into = std::min<uint64_t>(ms * stream.rate / 1000, stream.fragmentFrames);
    value = m.before;
    // 20 ms at 44100 is 882 frames; in a mark of 7056 bytes over 1764 frames that makes 3528
    // bytes. Past the frames the stream filled, its bytes count in full.
    if (m.frames > 0) value += into >= m.frames ? m.bytes : uint64_t(m.bytes) * into / m.frames;
  }
  if (blockAlign > 1) value -= value % blockAlign;
  *heard = uint32_t(std::min<uint64_t>(value, 0xFFFFFFFFu));
  return true;
}

// ---- the server's resampling and mixing ----------------------------------------------------

namespace {

// 7057 in units of 8 gives 7064. A result above 0x7FFFFFFF becomes 0, which callers take as no
// output; a unit of 0 leaves the value unrounded.
uint32_t RoundUpTo(uint64_t value, uint32_t unit) {
  const uint64_t rounded = unit ? (value + unit - 1) / unit * unit : value;
  return rounded > 0x7FFFFFFF ? 0 : uint32_t(rounded);
}

// One input sample as a 16-bit value.
inline int32_t InputSample(const uint8_t* p, uint32_t wide) {
  // Put together from single bytes, low byte first, so the sample may lie at an odd address.
  if (wide) return int16_t(uint16_t(p[0] | p[1] << 8));
  // 8-bit samples are unsigned around 128: 0 becomes -32768 and 255 becomes 32512.
  return (int32_t(p[0]) - 128) * 256;
}

}  // namespace

uint32_t WaveOutputLength(const ServerOutputFormat& out, uint32_t length, const WaveFormatBytes& in,
                          uint32_t playbackRate) {
  if (!in.avgBytesPerSec || !playbackRate) return 0;
  // 4410 bytes of 16-bit mono at 22050 last a tenth of a second, which is 35280 mix bytes for
  // 16-bit stereo output at 44100. A playback rate of 0x20000, double speed, halves that to 17640.
  const double bytes =
      double(out.MixBytesPerSecond()) * length / in.avgBytesPerSec * 65536.0 / double(playbackRate);
  if (bytes >= double(0x7FFFFFFF)) return 0;
  return RoundUpTo(uint64_t(bytes), out.MixFrameBytes());
}

void SetUpWaveResampling(StreamMixState& s, const ServerOutputFormat& out, const WaveFormatBytes& in,
                         uint32_t playbackRate) {
  s.frameBytes = uint32_t(in.bitsPerSample / 8) << (in.channels - 1);
  s.inputRate = in.samplesPerSec;
  s.inputChannels = in.channels;
  s.outputChannels = out.channels;
  s.outputStep = 4 * out.channels;
  s.inputWide = in.bitsPerSample == 16 ? 1 : 0;
  const double normal = out.bitsPerSample ? double(out.avgBytesPerSec) * 16 / out.bitsPerSample : 0;
  // The playback rate counts too: 16-bit stereo at 22050 played at double speed matches a 44100
  // stereo output sample for sample. The rate must not be 0 here, which StartWaveMix checks before
  // calling.
  const uint32_t directRate = uint32_t(normal * 65536.0 / double(playbackRate));
  s.direct = in.bitsPerSample == 16 && in.channels == out.channels && in.avgBytesPerSec == directRate;
  const double denominator = double(out.samplesPerSec) * 65536.0 / double(playbackRate);
  s.denominator = denominator >= double(0xFFFFFFFFu) ? 0xFFFFFFFFu : uint32_t(denominator);
  // A zero would make MixClientStream divide by zero and never leave its stepping loop.
  if (s.denominator == 0) s.denominator = 1;
  // A phase counted against the old denominator would mean another place against the new one.
  s.accumulator = 0;
}

bool StartWaveMix(StreamMixState& s, const ServerOutputFormat& out, const uint8_t* data, uint32_t length,
                  const WaveFormatBytes& in, uint32_t playbackRate, WaveMixCarry* carry) {
  std::memset(&s, 0, sizeof s);
  if (!IsPlayableWaveFormat(in) || !playbackRate || out.channels < 1 || out.channels > 2) {
    if (carry) carry->valid = 0;
    return false;
  }
  s.start = s.read = data;
  s.end = data + length;
  s.outputLength = WaveOutputLength(out, length, in, playbackRate);
  SetUpWaveResampling(s, out, in, playbackRate);
  // A buffer shorter than one frame has no last frame; MixClientStream's check against end then
  // makes it silent.
  s.last = length >= s.frameBytes ? data + length - s.frameBytes : data;
  if (!carry) return true;
  const uint32_t frames = s.frameBytes ? length / s.frameBytes : 0;
  // Direct copying has no fraction of a frame to hand on, so the next resampled buffer starts at
  // phase 0.
  if (s.direct || !frames || !s.inputRate) {
    carry->valid = 0;
    return true;
  }
  // The phase is counted in units of the denominator and for one frame layout, so any difference
  // makes it meaningless.
  const bool same = carry->valid && carry->inputRate == s.inputRate && carry->denominator == s.denominator &&
                    carry->frameBytes == s.frameBytes && carry->inputChannels == s.inputChannels &&
                    carry->inputWide == s.inputWide && carry->outputStep == s.outputStep;
  uint64_t phase = same ? carry->accumulator : 0;
  // A phase of a frame or more (a higher input rate than the output's) skips those frames.
  uint32_t skipped = 0;
  // With 64000 into 44100, a phase of 50000 skips one frame and leaves 5900. If the skip uses up
  // the whole buffer, its output length is 0 and the remaining phase passes to the next one.
  while (phase >= s.denominator && skipped < frames) {
    phase -= s.denominator;
    s.read += s.frameBytes;
    ++skipped;
  }
  s.accumulator = uint32_t(phase);
  // Output frames while the input position is inside this buffer: frame j stands at
  // phase + j × input rate, in units of the denominator per input frame.
  const uint64_t span = uint64_t(frames - skipped) * s.denominator;
  // Rounded up, so the last output frame still starts inside the buffer. Three frames at 44100
  // into 48000 from phase 0: span 144000, 4 output frames, and 4 × 44100 - 144000 = 32400 is
  // carried. Three more then make 3 frames and carry 20700.
  const uint64_t outFrames = span > phase ? (span - phase + s.inputRate - 1) / s.inputRate : 0;
  const uint64_t bytes = outFrames * s.outputStep;
  // Too long to count: the length from WaveOutputLength stands and the chain of phases ends.
  if (bytes > 0x7FFFFFFF) {
    carry->valid = 0;
    return true;
  }
  s.outputLength = uint32_t(bytes);
  *carry = WaveMixCarry{1,
                        uint32_t(phase + outFrames * s.inputRate - span),
                        s.inputRate,
                        s.denominator,
                        s.frameBytes,
                        s.inputChannels,
                        s.inputWide,
                        s.outputStep};
  return true;
}

void LinkWaveMix(StreamMixState& previous, const StreamMixState& next) {
  // Without a link, hasNext stays 0 and the previous buffer holds its last frame. The first frame
  // is copied by value, so previous keeps no pointer into next's memory.
  if (previous.direct || next.direct || !next.start || next.start + next.frameBytes > next.end) return;
  if (previous.frameBytes != next.frameBytes || previous.inputWide != next.inputWide) return;
  previous.nextLeft = InputSample(next.start, next.inputWide);
  previous.nextRight = next.inputChannels == 2
                           ? InputSample(next.start + (next.inputWide ? 2 : 1), next.inputWide)
                           : previous.nextLeft;
  previous.hasNext = 1;
}

void RescaleWaveMix(StreamMixState& s, uint64_t oldMix, uint64_t newMix, const ServerOutputFormat& out,
                    const WaveFormatBytes& in, uint32_t playbackRate) {
  // Only the ratio of the two rates matters: from 88200 to 96000, a length of 35280 becomes 38400.
  if (oldMix && newMix != oldMix) {
    const uint32_t unit = out.MixFrameBytes();
    auto scale = [&](uint32_t bytes) {
      return RoundUpTo(uint64_t(std::ceil(double(bytes) * double(newMix) / double(oldMix))), unit);
    };
    s.outputLength = scale(s.outputLength);
    s.consumed = scale(s.consumed);
    if (s.consumed > s.outputLength) s.consumed = s.outputLength;
  }
  // Needed even when the rates are equal, because channels or sample size may have changed. The
  // fraction of a frame reached so far is dropped.
  SetUpWaveResampling(s, out, in, playbackRate);
}

void MixClientStream(int32_t* mix, StreamMixState& s, uint32_t bytes) {
  if (s.direct) {
    // Sample for sample, never past the buffer (a length that is no whole frame leaves a
    // tail of mix bytes without input).
    uint32_t values = bytes / 4;
    const uint32_t available = uint32_t((s.end - s.read) / 2);
    if (values > available) values = available;
    // Samples are added to what the mix already holds. A full-scale sample comes to about 2^28, so
    // eight of them still fit in 32 bits.
    for (uint32_t i = 0; i < values; ++i) mix[i] += InputSample(s.read + 2 * i, 1) * 8192;
    s.read += 2 * size_t(values);
    return;
  }
  const uint32_t frames = s.outputStep ? bytes / s.outputStep : 0;
  const uint32_t sampleBytes = s.inputWide ? 2 : 1;
  const bool stereoIn = s.inputChannels == 2;
  for (uint32_t i = 0; i < frames; ++i) {
    int32_t left = 0, right = 0;
    // Beyond the last whole frame the values stay 0, so any output still asked for is silence.
    if (s.read <= s.last && s.read + s.frameBytes <= s.end) {
      left = InputSample(s.read, s.inputWide);
      right = stereoIn ? InputSample(s.read + sampleBytes, s.inputWide) : left;
      // Accumulator 0 stands exactly on a frame and needs no blending. At 22050 of 44100, a sample
      // of 1000 followed by 2000 gives 1500.
      if (s.accumulator != 0 && (s.read < s.last || s.hasNext)) {
        int32_t nextLeft = s.nextLeft, nextRight = s.nextRight;
        if (s.read < s.last) {
          const uint8_t* next = s.read + s.frameBytes;
          nextLeft = InputSample(next, s.inputWide);
          nextRight = stereoIn ? InputSample(next + sampleBytes, s.inputWide) : nextLeft;
        }
        // The product does not fit 32 bits at high rates; the quotient (toward zero) does.
        left += int32_t(int64_t(nextLeft - left) * s.accumulator / int64_t(s.denominator));
        right += int32_t(int64_t(nextRight - right) * s.accumulator / int64_t(s.denominator));
      }
    }
    mix[0] += left * 8192;
    if (s.outputChannels == 2) mix[1] += right * 8192;
    s.accumulator += s.inputRate;
    // Input faster than the output can step more than one frame here; slower input often steps
    // none and blends the same pair again.
    while (s.accumulator >= s.denominator) {
      s.accumulator -= s.denominator;
      // Stops at end instead of forming a pointer beyond it; from there on the frame check above
      // yields silence.
      s.read = s.end - s.read > ptrdiff_t(s.frameBytes) ? s.read + s.frameBytes : s.end;
    }
    mix += s.outputChannels;
  }
}

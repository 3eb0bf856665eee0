/*
 * Lists ALSA playback devices, tests whether they take a PCM format, and plays through them
 * without blocking. The table at the end hands out ListAlsa, QueryAlsa and OpenAlsa; the last two
 * share Configure, which tests a format for the one and installs it for the other. An opened PCM
 * passes to an AlsaWaveSink, which derives its position from two frame counts, written and played.
 * Device errors end in Recover or Lose, and after Lose a clock stands in for the device. The sink
 * takes no lock, so calls on one sink must not overlap.
 */
#include "platform/multimedia/alsa/alsa_wave_out.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void InstallQuietAlsaErrors() {
  static std::once_flag once;
  // The handler is global to the ALSA library, and call_once lets listing, query and open each ask
  // for it from any thread.
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
}

namespace {

// 24-bit samples are packed in three bytes, hence S24_3LE and not S24_LE, which uses four. An
// unlisted width yields UNKNOWN, which Configure reports as WAVERR_BADFORMAT.
snd_pcm_format_t AlsaFormat(const WAVEFORMATEX& f) {
  switch (f.wBitsPerSample) {
    case 8:
      return SND_PCM_FORMAT_U8;
    case 16:
      return SND_PCM_FORMAT_S16_LE;
    case 24:
      return SND_PCM_FORMAT_S24_3LE;
    default:
      return SND_PCM_FORMAT_UNKNOWN;
  }
}

// Owns the hint array for one listing. After a failed lookup hints stays null, so the loop in
// ListAlsa ends at once and nothing is freed.
struct HintList {
  void** hints = nullptr;
  HintList() {
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) hints = nullptr;
  }
  ~HintList() {
    if (hints) snd_device_name_free_hint(hints);
  }
};

// The library returns a malloc'd string, or null where the hint lacks the field; null becomes an
// empty string.
std::string Hint(void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  std::string text = value ? value : "";
  std::free(value);
  return text;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Outputs that are a card's own: plugin PCMs that the stock configuration lists (rate
// converters, up- and down-mixers, sound servers) are reached through "default" when
// they are set up, and would otherwise show devices on a machine that has none.
// Multichannel, mixing-only and unconverted raw views of a card are left out as well.
bool IsListedCardOutput(const std::string& name) {
  if (name.find("CARD=") == std::string::npos) return false;
  // Matched at the start of the name, so "hw:CARD=PCH" is left out while "plughw:CARD=PCH", which
  // converts formats, stays.
  static const char* const kLeftOut[] = {"surround", "dmix", "dsnoop", "hw:", "usbstream", "null"};
  for (const char* prefix : kLeftOut)
    if (name.rfind(prefix, 0) == 0) return false;
  return true;
}

bool DefaultOpens() {
  snd_pcm_t* pcm = nullptr;
  // Opened nonblocking so that a device in use answers at once instead of holding up the listing.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

void ListAlsa(std::vector<WaveOutEndpoint>& out) {
  InstallQuietAlsaErrors();
  HintList list;
  std::string defaultName = "ALSA default output";
  std::vector<WaveOutEndpoint> cards;
  for (void** p = list.hints; p && *p; ++p) {
    const std::string name = Hint(*p, "NAME");
    const std::string io = Hint(*p, "IOID");
    // ALSA gives no IOID for a PCM that works in both directions, so an empty one counts as an
    // output.
    if (!io.empty() && io != "Output") continue;
    std::string desc = FirstLine(Hint(*p, "DESC"));
    if (name == "default") {
      if (!desc.empty()) defaultName = desc;
      continue;
    }
    if (!IsListedCardOutput(name)) continue;
    if (desc.empty()) desc = name;
    // Equal descriptions are told apart by the PCM name before the colon: a second "HDA Intel"
    // from "front:CARD=PCH,DEV=0" becomes "HDA Intel (front)". Later entries are compared with the
    // lengthened text.
    for (const WaveOutEndpoint& e : cards)
      if (e.name == desc) desc += " (" + name.substr(0, name.find(':')) + ")";
    cards.push_back({&AlsaWaveOutBackend, desc, name});
  }
  // The cards were gathered apart so that "default" comes first wherever its hint stood. It
  // depends on the open alone, so it is listed even without a hint.
  if (DefaultOpens()) out.push_back({&AlsaWaveOutBackend, defaultName, "default"});
  out.insert(out.end(), cards.begin(), cards.end());
}

// Sets up the hardware parameters for the format; 0 or a wave error.
MMRESULT Configure(snd_pcm_t* pcm, const WAVEFORMATEX& f, bool apply, bool* canPause, int* periodMs) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return MMSYSERR_ERROR;
  // These calls narrow the parameter space held in hw and leave the device as it is. The rate must
  // match exactly (direction 0); a near one would play at the wrong speed.
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(f)) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, f.nChannels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, f.nSamplesPerSec, 0) < 0)
    return WAVERR_BADFORMAT;
  if (!apply) return MMSYSERR_NOERROR;
  // A short device buffer: the caller's own headers are the real queue, and the play
  // position (frames written less the delay) stays close to what is heard.
  unsigned bufferUs = 100000, periodUs = 20000;
  // Both times are wishes: the nearest possible values are taken, so the real sizes are read back
  // below once the parameters are installed.
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr);
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0) return MMSYSERR_ERROR;
  *canPause = snd_pcm_hw_params_can_pause(hw);
  snd_pcm_uframes_t period = 0, buffer = 0;
  snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  snd_pcm_hw_params_get_buffer_size(hw, &buffer);
  *periodMs = int(period * 1000 / f.nSamplesPerSec);

  // Start as soon as one period is there, so that a short stream plays too.
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_set_start_threshold(pcm, sw, period) < 0 ||
      snd_pcm_sw_params_set_avail_min(pcm, sw, period) < 0 || snd_pcm_sw_params(pcm, sw) < 0)
    return MMSYSERR_ERROR;
  return snd_pcm_prepare(pcm) < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

// The arguments are negative errno values, as ALSA returns them. Anything but a busy device is
// reported as no driver.
MMRESULT OpenError(int error) { return error == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER; }

MMRESULT QueryAlsa(const WaveOutEndpoint& endpoint, const WAVEFORMATEX& format) {
  InstallQuietAlsaErrors();
  if (!IsPlainPcmFormat(format)) return WAVERR_BADFORMAT;
  snd_pcm_t* pcm = nullptr;
  const int error = snd_pcm_open(&pcm, endpoint.address.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  // A device in use can still say nothing about formats; opening it is what fails.
  if (error == -EBUSY) return MMSYSERR_NOERROR;
  if (error < 0) return OpenError(error);
  bool canPause;
  int periodMs;
  // With apply false, Configure returns before it writes canPause or periodMs.
  const MMRESULT r = Configure(pcm, format, false, &canPause, &periodMs);
  snd_pcm_close(pcm);
  return r;
}

MMRESULT OpenAlsa(const WaveOutEndpoint& endpoint, const WAVEFORMATEX& format,
                  std::unique_ptr<WaveSink>* sink) {
  InstallQuietAlsaErrors();
  if (!IsPlainPcmFormat(format)) return WAVERR_BADFORMAT;
  snd_pcm_t* pcm = nullptr;
  const int error = snd_pcm_open(&pcm, endpoint.address.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) return OpenError(error);
  bool canPause = false;
  int periodMs = 20;
  // Until the sink exists the handle belongs to this function, so a failed setup must close it
  // here. From then on the sink's destructor does.
  if (MMRESULT r = Configure(pcm, format, true, &canPause, &periodMs)) {
    snd_pcm_close(pcm);
    return r;
  }
  sink->reset(new AlsaWaveSink(pcm, format, canPause, periodMs));
  return MMSYSERR_NOERROR;
}

}  // namespace

// Polls about four times per period, within 1 to 10 ms: a 20 ms period gives 5, a 3 ms one gives
// 1, a 100 ms one gives 10.
AlsaWaveSink::AlsaWaveSink(snd_pcm_t* pcm, const WAVEFORMATEX& format, bool canPause, int periodMs)
    : pcm_(pcm), format_(format), canPause_(canPause), pollMs_(std::clamp(periodMs / 4, 1, 10)) {}

AlsaWaveSink::~AlsaWaveSink() { snd_pcm_close(pcm_); }

// Switches for good to the paced clock. The early return matters: a second emplace would restart
// the clock and throw away the time it has counted.
void AlsaWaveSink::Lose() {
  if (lost_) return;
  lost_.emplace(format_.nAvgBytesPerSec, format_.nBlockAlign);
  // What the device held is gone; it counts as played.
  playedFrames_ = writtenFrames_;
}

// Takes a negative ALSA error. True means the device is still in use and a later call may go on;
// it does not mean that data was written.
bool AlsaWaveSink::Recover(int error) {
  if (error == -EPIPE) {
    // An underrun: everything written has been played.
    playedFrames_ = writtenFrames_;
    if (snd_pcm_prepare(pcm_) == 0) return true;
  } else if (error == -ESTRPIPE) {
    const int r = snd_pcm_resume(pcm_);
    if (r == -EAGAIN) return true;  // not yet; try again on the next round
    if (r == 0 || snd_pcm_prepare(pcm_) == 0) {
      playedFrames_ = writtenFrames_;
      return true;
    }
  } else if (error == -EAGAIN) {
    return true;
  }
  Lose();
  return false;
}

// Returns the bytes taken, which may be fewer than offered, or 0 when the buffer is full or an
// error was just handled. With 4-byte frames, 1002 bytes offered and room enough, at most 1000 are
// taken.
size_t AlsaWaveSink::Submit(const uint8_t* data, size_t bytes) {
  const size_t align = format_.nBlockAlign;
  if (lost_) {
    lost_->Submit(bytes);
    writtenFrames_ += bytes / align;
    return bytes;
  }
  // Besides the free space, this call reports underrun and suspend as negative values, so recovery
  // normally starts here.
  snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
  if (avail < 0) {
    Recover(int(avail));
    return 0;
  }
  const snd_pcm_uframes_t frames = std::min<snd_pcm_uframes_t>(bytes / align, snd_pcm_uframes_t(avail));
  if (frames == 0) return 0;
  const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, frames);
  if (n < 0) {
    Recover(int(n));
    return 0;
  }
  writtenFrames_ += uint64_t(n);
  return size_t(n) * align;
}

uint64_t AlsaWaveSink::PlayedBytes() {
  const uint64_t align = format_.nBlockAlign;
  // playedFrames_ stays where Lose left it, and the clock adds what was submitted since, so the
  // position goes on without a jump.
  if (lost_) return playedFrames_ * align + lost_->PlayedBytes();
  // Just the position is settled here; the device is prepared again when the next Submit meets the
  // error.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) {
    playedFrames_ = writtenFrames_;
  } else {
    snd_pcm_sframes_t delay = 0;
    const int r = snd_pcm_delay(pcm_, &delay);
    if (r == 0) {
      // With 5000 frames written and a delay of 1200, 3800 have played. The delay can be negative,
      // or exceed what was written when later stages add latency; the clamp keeps the unsigned
      // subtraction from wrapping.
      const uint64_t queued =
          std::min<uint64_t>(uint64_t(std::max<snd_pcm_sframes_t>(delay, 0)), writtenFrames_);
      // The reported delay can jitter upwards; the maximum keeps the position from running
      // backwards.
      playedFrames_ = std::max(playedFrames_, writtenFrames_ - queued);
    } else if (r == -EPIPE) {
      playedFrames_ = writtenFrames_;
    } else if (r != -EAGAIN && r != -ESTRPIPE) {
      Lose();
    }
  }
  return playedFrames_ * align;
}

void AlsaWaveSink::SetPaused(bool paused) {
  if (lost_) {
    lost_->SetPaused(paused);
    return;
  }
  if (paused) {
    // Without pause support the device plays out its short buffer and then waits.
    if (canPause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm_, 1) == 0)
      hardwarePaused_ = true;
  } else if (hardwarePaused_) {
    // The flag is set just when the device itself was paused, so resuming otherwise leaves the
    // device alone. A failed resume is treated as an underrun: what was held counts as played and
    // the device is prepared anew.
    hardwarePaused_ = false;
    if (snd_pcm_pause(pcm_, 0) < 0) Recover(-EPIPE);
  }
}

// Discards what is queued and restarts the position at 0. The counts are cleared first, so that a
// Lose below also starts from 0.
void AlsaWaveSink::Drop() {
  hardwarePaused_ = false;
  writtenFrames_ = playedFrames_ = 0;
  if (lost_) {
    lost_.emplace(format_.nAvgBytesPerSec, format_.nBlockAlign);
    return;
  }
  snd_pcm_drop(pcm_);
  // Dropping leaves the PCM stopped in its setup state, where it takes no writes until prepared.
  if (snd_pcm_prepare(pcm_) < 0) Lose();
}

void AlsaWaveSink::Flush() {
  if (lost_ || hardwarePaused_) return;
  // A stream shorter than the start threshold of one period would wait forever: with a 960-frame
  // period, 500 frames do not start by themselves. When the counts are equal nothing is queued,
  // and starting would just underrun.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && writtenFrames_ > playedFrames_) snd_pcm_start(pcm_);
}

const WaveOutBackend AlsaWaveOutBackend = {"alsa", ListAlsa, QueryAlsa, OpenAlsa};

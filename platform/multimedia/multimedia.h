// platform/multimedia: the wave-out functions of the Windows multimedia interface (device
// count, capabilities, format query, open with a completion callback, header preparation,
// write, pause, restart, reset, position, volume, close) over ALSA and a null device.
// Any thread may call them. Completion callbacks arrive on the open device's own feeder
// thread and must not call these functions. Headers and their data belong to the caller
// and must stay valid from waveOutWrite until the header is marked done.
#pragma once
#include <cstdint>

// ---- result codes ----------------------------------------------------------------------
using MMRESULT = uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// ---- records -----------------------------------------------------------------------------
struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

// Device number that opens the preferred device (the first one listed).
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

// dwFlags of a header.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEHDR {
  char* lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  // Written by the device thread while the header is queued; read it with an atomic load.
  uint32_t dwFlags;
  uint32_t dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};

constexpr uint32_t MAXPNAMELEN = 32;
// dwSupport bits.
constexpr uint32_t WAVECAPS_VOLUME = 0x01;
constexpr uint32_t WAVECAPS_LRVOLUME = 0x08;
constexpr uint32_t WAVECAPS_SAMPLEACCURATE = 0x20;

struct WAVEOUTCAPS {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char szPname[MAXPNAMELEN];  // UTF-8, cut on a character boundary
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
  uint32_t dwSupport;
};

constexpr uint32_t TIME_MS = 0x01;
constexpr uint32_t TIME_SAMPLES = 0x02;
constexpr uint32_t TIME_BYTES = 0x04;

struct MMTIME {
  uint32_t wType;
  union {
    uint32_t ms;
    uint32_t sample;
    uint32_t cb;
  } u;
};

// ---- callbacks ---------------------------------------------------------------------------
constexpr uint32_t WOM_OPEN = 0x3BB;
constexpr uint32_t WOM_CLOSE = 0x3BC;
constexpr uint32_t WOM_DONE = 0x3BD;  // param1: the finished WAVEHDR*

// waveOutOpen flags.
constexpr uint32_t CALLBACK_NULL = 0x00000;
constexpr uint32_t CALLBACK_FUNCTION = 0x30000;
constexpr uint32_t CALLBACK_TYPEMASK = 0x70000;
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;

using WaveOutProcedure = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                                  uintptr_t param2);

// ---- functions -----------------------------------------------------------------------------
// Lists the devices again and returns their number. Device numbers given to the other
// functions refer to the list made by the last call (made on first use when none exists).
uint32_t waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(uint32_t deviceId, WAVEOUTCAPS* caps, uint32_t size);
// With WAVE_FORMAT_QUERY only asks whether the device takes the format (device may be null).
// callback: a WaveOutProcedure cast to uintptr_t with CALLBACK_FUNCTION.
MMRESULT waveOutOpen(HWAVEOUT* device, uint32_t deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t instance, uint32_t flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t size);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Stops at once: every queued header is marked done (its callback has run when this
// returns) and the position starts again at 0.
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, uint32_t size);
// Volume: low word left, high word right, 0xFFFF full.
MMRESULT waveOutGetVolume(HWAVEOUT device, uint32_t* volume);
MMRESULT waveOutSetVolume(HWAVEOUT device, uint32_t volume);
// WAVERR_STILLPLAYING while headers are queued.
MMRESULT waveOutClose(HWAVEOUT device);

// ---- the wave-out driver interface -----------------------------------------------------------
// What a wave-out driver's `wodMessage` gets and answers.
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// The extensible format: the plain record, then (its extra size 22) the valid bits, the
// speaker mask and the sub-format's 16 bytes.
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  uint16_t wValidBitsPerSample;
  uint32_t dwChannelMask;
  uint8_t SubFormat[16];
};

constexpr uint32_t WODM_GETNUMDEVS = 3;
constexpr uint32_t WODM_GETDEVCAPS = 4;
constexpr uint32_t WODM_OPEN = 5;
constexpr uint32_t WODM_CLOSE = 6;
constexpr uint32_t WODM_PREPARE = 7;
constexpr uint32_t WODM_UNPREPARE = 8;
constexpr uint32_t WODM_WRITE = 9;
constexpr uint32_t WODM_PAUSE = 10;
constexpr uint32_t WODM_RESTART = 11;
constexpr uint32_t WODM_RESET = 12;
constexpr uint32_t WODM_GETPOS = 13;
constexpr uint32_t WODM_GETPITCH = 14;
constexpr uint32_t WODM_SETPITCH = 15;
constexpr uint32_t WODM_GETVOLUME = 16;
constexpr uint32_t WODM_SETVOLUME = 17;
constexpr uint32_t WODM_GETPLAYBACKRATE = 18;
constexpr uint32_t WODM_SETPLAYBACKRATE = 19;
constexpr uint32_t WODM_BREAKLOOP = 20;

// Handed to a driver's WODM_OPEN as parameter 1; the flags come as parameter 2 and the
// driver stores its instance value through the instance argument.
struct WAVEOPENDESC {
  void* hWave;  // the device handle the driver passes to its callbacks
  const WAVEFORMATEX* lpFormat;
  uintptr_t dwCallback;
  uintptr_t dwInstance;
  uint32_t uMappedDeviceID;
  uintptr_t dnDevNode;
};

// What a driver answers to WODM_GETDEVCAPS: the system's record with a UTF-16 name.
struct WAVEOUTCAPSW {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char16_t szPname[MAXPNAMELEN];
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
  uint32_t dwSupport;
};
static_assert(sizeof(WAVEOUTCAPSW) == 84);

// A driver message to an open device: WODM_WRITE (param1 the header, param2 its size),
// WODM_GETPOS (the time record and its size) and WODM_BREAKLOOP; every other message
// answers MMSYSERR_NOTSUPPORTED.
MMRESULT waveOutMessage(HWAVEOUT device, uint32_t message, uintptr_t param1, uintptr_t param2);

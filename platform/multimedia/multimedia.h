// platform/multimedia: the wave-out functions of the Windows multimedia interface (device
// count, capabilities, format query, open with a completion callback, header preparation,
// write, pause, restart, reset, position, volume, close) over ALSA and a null device;
// the MIDI-out functions (also over the ALSA sequencer's ports); and the installable drivers listed in the
// registry store, which add their devices to both. Any thread may call them. Completion callbacks arrive on
// the open device's own feeder thread and must not call these functions. Headers and their data belong to the
// caller and must stay valid from waveOutWrite until the header is marked done.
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

// ---- installable drivers -------------------------------------------------------------------
// A driver library exports `DriverProc` and one message function per device kind
// (`modMessage` for MIDI out, `wodMessage` for wave out). The layer loads every library
// that the registry store lists under HKLM kDrivers32Key (values "midi", "midi1"... and "wave", "wave1"...,
// each naming the library's path) on first use, and drives it as the system does: DRV_LOAD, DRV_ENABLE and
// DRV_OPEN after loading, DRV_CLOSE, DRV_DISABLE and DRV_FREE before the library is freed at exit.
struct InstalledDriverHandle;
using HDRVR = InstalledDriverHandle*;
using DriverProcFunction = intptr_t (*)(uintptr_t driverId, HDRVR driver, uint32_t message, intptr_t param1,
                                        intptr_t param2);
using DriverMessageFunction = uint32_t (*)(uint32_t deviceId, uint32_t message, uintptr_t instance,
                                           uintptr_t param1, uintptr_t param2);

constexpr const char* kDrivers32Key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

constexpr uint32_t DRV_LOAD = 0x0001;
constexpr uint32_t DRV_ENABLE = 0x0002;
constexpr uint32_t DRV_OPEN = 0x0003;
constexpr uint32_t DRV_CLOSE = 0x0004;
constexpr uint32_t DRV_DISABLE = 0x0005;
constexpr uint32_t DRV_FREE = 0x0006;
constexpr uint32_t DRV_CONFIGURE = 0x0007;
constexpr uint32_t DRV_QUERYCONFIGURE = 0x0008;

// The system's answer for a driver message the driver does not handle itself.
intptr_t DefDriverProc(uintptr_t driverId, HDRVR driver, uint32_t message, intptr_t param1, intptr_t param2);

// Callback types in the high word of the flags a driver gets at open.
constexpr uint32_t DCB_NULL = 0x0000;
constexpr uint32_t DCB_FUNCTION = 0x0003;
constexpr uint32_t DCB_EVENT = 0x0005;
constexpr uint32_t DCB_TYPEMASK = 0x0007;
// Called by a driver to tell its application of an event: a function callback gets
// (device, message, instance, param1, param2), an event callback (a HANDLE of
// platform/kernel) is set. False when there is nobody to tell.
bool DriverCallback(uintptr_t callback, uint32_t flags, HDRVR device, uint32_t message, uintptr_t instance,
                    uintptr_t param1, uintptr_t param2);

// Frees every loaded driver in the order above; also run at exit. Later use loads again.
void UnloadInstalledDrivers();

// ---- MIDI out ------------------------------------------------------------------------------
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOTREADY = 67;

struct MidiOutDevice;
using HMIDIOUT = MidiOutDevice*;
// Opens the preferred device, kept by name in the registry store (HKCU
// "Software\Microsoft\Windows\CurrentVersion\Multimedia\MIDIMap", value "szPname"), or
// the first device when none is kept or the kept one is gone.
constexpr uint32_t MIDI_MAPPER = 0xFFFFFFFFu;
constexpr const char* kMidiMapKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Multimedia\\MIDIMap";
// Messages to the mapper, given MIDI_MAPPER as the handle of midiOutMessage: the number of
// the preferred device (param1 a uint32_t* for it, param2 a uint32_t* for flags, set 0),
// and making device param1 the preferred one (kept by its name).
constexpr uint32_t DRVM_MAPPER_PREFERRED_GET = 0x2015;
constexpr uint32_t DRVM_MAPPER_PREFERRED_SET = 0x2016;

constexpr uint32_t MHDR_DONE = 0x01;
constexpr uint32_t MHDR_PREPARED = 0x02;
constexpr uint32_t MHDR_INQUEUE = 0x04;

struct MIDIHDR {
  char* lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  uint32_t dwFlags;  // set by the driver's thread; read it with an atomic load
  MIDIHDR* lpNext;
  uintptr_t reserved;
  uint32_t dwOffset;
  uintptr_t dwReserved[8];
};

// Technologies.
constexpr uint16_t MOD_MIDIPORT = 1;
constexpr uint16_t MOD_SYNTH = 2;

// What applications read: the name in UTF-8, cut on a character boundary.
struct MIDIOUTCAPS {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char szPname[MAXPNAMELEN];
  uint16_t wTechnology;
  uint16_t wVoices;
  uint16_t wNotes;
  uint16_t wChannelMask;
  uint32_t dwSupport;
};

// What a driver answers to MODM_GETDEVCAPS: the system's record with a UTF-16 name.
struct MIDIOUTCAPSW {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char16_t szPname[MAXPNAMELEN];
  uint16_t wTechnology;
  uint16_t wVoices;
  uint16_t wNotes;
  uint16_t wChannelMask;
  uint32_t dwSupport;
};
static_assert(sizeof(MIDIOUTCAPSW) == 84);

// Handed to a driver's MODM_OPEN as parameter 1.
struct MIDIOPENDESC {
  HDRVR hMidi;  // the device handle the driver passes to DriverCallback
  uintptr_t dwCallback;
  uintptr_t dwInstance;
  uintptr_t dnDevNode;
};

// The MIDI-out driver messages.
constexpr uint32_t MODM_GETNUMDEVS = 1;
constexpr uint32_t MODM_GETDEVCAPS = 2;
constexpr uint32_t MODM_OPEN = 3;
constexpr uint32_t MODM_CLOSE = 4;
constexpr uint32_t MODM_PREPARE = 5;
constexpr uint32_t MODM_UNPREPARE = 6;
constexpr uint32_t MODM_DATA = 7;
constexpr uint32_t MODM_LONGDATA = 8;
constexpr uint32_t MODM_RESET = 9;
constexpr uint32_t MODM_GETVOLUME = 10;
constexpr uint32_t MODM_SETVOLUME = 11;

constexpr uint32_t MOM_OPEN = 0x3C7;
constexpr uint32_t MOM_CLOSE = 0x3C8;
constexpr uint32_t MOM_DONE = 0x3C9;  // param1: the finished MIDIHDR*

using MidiOutProcedure = void (*)(HMIDIOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                                  uintptr_t param2);

// Lists the devices again: the installed drivers' (loading drivers installed since), then
// the ALSA sequencer ports a program can write to, where the sequencer is there. A port's
// long messages are sent before midiOutLongMsg returns, its header then marked done.
uint32_t midiOutGetNumDevs();
MMRESULT midiOutGetDevCaps(uint32_t deviceId, MIDIOUTCAPS* caps, uint32_t size);
// callback: a MidiOutProcedure cast to uintptr_t with CALLBACK_FUNCTION, or CALLBACK_NULL.
MMRESULT midiOutOpen(HMIDIOUT* device, uint32_t deviceId, uintptr_t callback, uintptr_t instance,
                     uint32_t flags);
MMRESULT midiOutClose(HMIDIOUT device);
MMRESULT midiOutShortMsg(HMIDIOUT device, uint32_t message);
MMRESULT midiOutPrepareHeader(HMIDIOUT device, MIDIHDR* header, uint32_t size);
MMRESULT midiOutUnprepareHeader(HMIDIOUT device, MIDIHDR* header, uint32_t size);
MMRESULT midiOutLongMsg(HMIDIOUT device, MIDIHDR* header, uint32_t size);
MMRESULT midiOutReset(HMIDIOUT device);
// Volume: low word left, high word right, 0xFFFF full.
MMRESULT midiOutGetVolume(HMIDIOUT device, uint32_t* volume);
MMRESULT midiOutSetVolume(HMIDIOUT device, uint32_t volume);
// Any driver message, passed through with the open's instance.
MMRESULT midiOutMessage(HMIDIOUT device, uint32_t message, uintptr_t param1, uintptr_t param2);

// ---- RIFF file I/O (mmio) ----------------------------------------------------------------
// Buffered reading and writing of RIFF files on disk or in a caller's memory block, with
// the chunk walk. One handle belongs to one thread at a time. A memory file never reads or
// writes outside the block it was given; the block stays the caller's.
using FOURCC = uint32_t;
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return FOURCC(uint8_t(a)) | (FOURCC(uint8_t(b)) << 8) | (FOURCC(uint8_t(c)) << 16) |
         (FOURCC(uint8_t(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F'), FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T'),
                 FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' '), FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');

constexpr uint32_t MMIO_READ = 0x0, MMIO_WRITE = 0x1, MMIO_READWRITE = 0x2, MMIO_CREATE = 0x1000;
// mmioDescend: which chunk to look for; mmioCreateChunk: which kind to make.
constexpr uint32_t MMIO_FINDCHUNK = 0x10, MMIO_FINDRIFF = 0x20, MMIO_FINDLIST = 0x40;
constexpr uint32_t MMIO_CREATERIFF = 0x20, MMIO_CREATELIST = 0x40;
constexpr uint32_t MMIO_DIRTY = 0x10000000;  // a created chunk whose size mmioAscend writes
constexpr MMRESULT MMIOERR_FILENOTFOUND = 257, MMIOERR_OUTOFMEMORY = 258, MMIOERR_CANNOTOPEN = 259,
                   MMIOERR_CANNOTREAD = 261, MMIOERR_CANNOTWRITE = 262, MMIOERR_CANNOTSEEK = 263,
                   MMIOERR_CHUNKNOTFOUND = 265;

struct MmioFile;
using HMMIO = MmioFile*;

struct MMIOINFO {
  uint32_t dwFlags = 0;
  FOURCC fccIOProc = 0;    // FOURCC_MEM: a memory file over pchBuffer
  uint32_t wErrorRet = 0;  // why mmioOpen failed
  int32_t cchBuffer = 0;
  char* pchBuffer = nullptr;
};

struct MMCKINFO {
  FOURCC ckid = 0;
  uint32_t cksize = 0;
  FOURCC fccType = 0;         // the form or list type of a RIFF or LIST chunk
  uint32_t dwDataOffset = 0;  // where the chunk's data starts (a RIFF or LIST chunk's type)
  uint32_t dwFlags = 0;
};

// A disk file (path; info may be null) or, with info->fccIOProc FOURCC_MEM, a memory file
// over info->pchBuffer of info->cchBuffer bytes (path null). Null on failure, the reason in
// info->wErrorRet.
HMMIO mmioOpen(const char* path, MMIOINFO* info, uint32_t flags);
MMRESULT mmioClose(HMMIO file, uint32_t flags);
// Bytes read or written, fewer at the end (of the file, or of a memory file's block); -1 on
// an error.
int32_t mmioRead(HMMIO file, char* buffer, int32_t count);
int32_t mmioWrite(HMMIO file, const char* buffer, int32_t count);
// The new position, or -1 (before the start, or outside a memory file's block).
int32_t mmioSeek(HMMIO file, int32_t offset, int origin);
// From the current position, within the parent's data when one is given: the next chunk, or
// with a find flag the first chunk of that id (RIFF and LIST by their type). The chunk's
// size is what lies within both the parent and the file: a size that runs past them is cut
// to the bytes there. A header that does not fit whole fails. The position is left at the
// chunk's data (after the type of a RIFF or LIST chunk).
MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags);
// To the end of the chunk (and its pad byte); a created chunk gets its size written first.
MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, uint32_t flags);
// Writes a chunk header at the current position with chunk->ckid (or RIFF/LIST and
// chunk->fccType) and chunk->cksize; the data follows.
MMRESULT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, uint32_t flags);

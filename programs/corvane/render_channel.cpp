// Corvane's windowless render mode: "-c MIDI [WAVE [PID [SUFFIX]]]". With a peer that has
// made its event, every fragment goes to the peer through shared memory and the peer
// steers the song; without one the song plays once to the sound device, or into the
// WAVE file when one is named. The whole mode runs on the main thread.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/encoding.h"
#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"
#include "engine/output/CSharedMemoryMode.h"
#include "engine/output/file_modes.h"
#include "programs/corvane/corvane_program.h"

namespace {

constexpr size_t kLongestSuffix = 64;
constexpr int kPlayFile = 3;
// The largest common rate whose fragment fits the shared area in every format.
constexpr int kLargestChannelRate = 48000;

// The suffix becomes part of three object names; anything beyond a plain word is refused.
bool AcceptableSuffix(const char* s) {
  const size_t n = std::strlen(s);
  if (n > kLongestSuffix) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Decimal digits only, no sign, within a process id's range.
bool ParseProcessId(const char* s, uint32_t* pid) {
  uint64_t v = 0;
  if (!*s) return false;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint64_t(*p - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  *pid = uint32_t(v);
  return v > 0;
}

// Names on the command line mean the caller's folder; the engine would take a relative
// name from its program folder.
std::string FromCurrentFolder(const char* name) {
  std::string n = NormalizeSeparators(name);
  if (n.empty() || IsAbsolutePath(n)) return n;
  return JoinPath(CurrentDirectory(), n);
}

// The peer's first answer may choose rate and format; anything that would not fit the
// block is ignored in favour of the player's own.
void TakePeerFormat(SharedRenderBlock* b) {
  PlayParams& p = Engine.Params;
  const uint32_t rate = *static_cast<volatile uint32_t*>(&b->sampleRate);
  const uint32_t flags = *static_cast<volatile uint32_t*>(&b->flags) & (kRenderStereo | kRender16Bit);
  if (rate != 0 && RenderFormatFits(rate, flags, p.FragmentsPerSecond)) {
    Engine.SetRate(int(rate), 0, 0);
    p.Encoding = int(flags & kRenderStereo) | int(flags & kRender16Bit);
    b->sampleRate = uint32_t(p.PlayRate);
    b->flags = flags;
    return;
  }
  b->sampleRate = uint32_t(p.PlayRate);
  b->flags = uint32_t(p.Encoding);
}

void ShowOpenFailure() { Engine.ErrorBox("オーディオデバイスのオープンに失敗しました"); }

// The channel's objects are files of the user's folder; a message names the one that
// could not be used, so a stale or foreign file can be found.
void ReportObject(const char* what, const std::string& name, uint32_t error) {
  std::fprintf(stderr, "Corvane: cannot use %s %s (%s): error %u\n", what, name.c_str(),
               NamedObjectPath(name.c_str()).c_str(), error);
}

// Says why the channel ended before the peer ended it; false when it did.
bool ReportChannelFailure(const std::string& memoryName) {
  switch (RenderPeer.failure) {
    case RenderFailure::None:
      return false;
    case RenderFailure::NoAnswer:
      std::fprintf(stderr, "Corvane: the peer gave no answer for %u s; the render stops\n",
                   kUnwatchedPeerLimitMs / 1000);
      break;
    case RenderFailure::PeerGone:
      std::fprintf(stderr, "Corvane: the peer process has ended; the render stops\n");
      break;
    case RenderFailure::BlockLost:
      std::fprintf(stderr, "Corvane: another process cut the shared block %s (%s) short; the render stops\n",
                   memoryName.c_str(), NamedObjectPath(memoryName.c_str()).c_str());
      break;
  }
  return true;
}

// The WAVE file this run opened, known by its inode, so that only that file is ever
// removed. The file mode removes it itself after a write error; a song that fails before
// its first sample leaves a bare header, which goes too.
class WrittenFile {
 public:
  void Opened(const char* path) {
    path_ = path;
    known_ = path && stat(path, &opened_) == 0 && S_ISREG(opened_.st_mode);
  }
  // Whether the file is still there after the mode closed it (a write error removes it).
  bool Complete() const {
    struct stat now {};
    return !known_ || (stat(path_, &now) == 0 && Same(now));
  }
  void Remove() const {
    struct stat now {};
    if (known_ && stat(path_, &now) == 0 && Same(now)) unlink(path_);
  }

 private:
  bool Same(const struct stat& s) const { return s.st_dev == opened_.st_dev && s.st_ino == opened_.st_ino; }
  const char* path_ = nullptr;
  struct stat opened_ {};
  bool known_ = false;
};

void CloseChannelObjects() {
  RenderChannel& c = RenderPeer;
  if (c.block) UnmapViewOfFile(c.block);
  if (c.mapping) CloseHandle(c.mapping);
  if (c.closeEvent) CloseHandle(c.closeEvent);
  c.block = nullptr;
  c.mapping = c.closeEvent = nullptr;
}

// For a peer that has made its open event: this run's close event and shared block, both
// new. When another player already serves the peer the channel stays closed; objects
// that could not be made are named and fail the run (*failed).
bool OpenChannelObjects(const std::string& closeName, const std::string& memoryName, bool* failed) {
  RenderChannel& c = RenderPeer;
  *failed = false;
  if (HANDLE existing = OpenEventA(closeName.c_str())) {
    CloseHandle(existing);  // another player serves this peer
    return false;
  }
  c.closeEvent = CreateEventA(false, false, closeName.c_str());
  const bool freshEvent = c.closeEvent && GetLastError() != ERROR_ALREADY_EXISTS;
  if (!c.closeEvent) ReportObject("the event", closeName, GetLastError());
  c.mapping = CreateFileMappingA(sizeof(SharedRenderBlock), memoryName.c_str());
  const bool freshMapping = c.mapping && GetLastError() != ERROR_ALREADY_EXISTS;
  if (!c.mapping) ReportObject("the shared block", memoryName, GetLastError());
  *failed = !c.closeEvent || !c.mapping;
  if (freshEvent && freshMapping)
    c.block = static_cast<SharedRenderBlock*>(MapViewOfFile(c.mapping, sizeof(SharedRenderBlock)));
  if (!c.block) CloseChannelObjects();
  return c.block != nullptr;
}

// Offers the block to the peer with the player's format and the song named on the command
// line, and waits for the first answer, which may choose the format and the song (*file).
// False when the peer did not answer.
bool OfferChannel(const char* songArgument, std::string* file) {
  RenderChannel& c = RenderPeer;
  CurrentPlayMode = &SharedMemoryMode;
  PlayParams& p = Engine.Params;
  if (!RenderFormatFits(uint32_t(p.PlayRate), uint32_t(p.Encoding), p.FragmentsPerSecond))
    Engine.SetRate(kLargestChannelRate, p.OverSample, p.QualitySample);
  SharedRenderBlock* b = c.block;
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->status = kRenderGoOn;
  b->dataOffset = offsetof(SharedRenderBlock, data);
  b->sampleRate = uint32_t(p.PlayRate);
  b->flags = uint32_t(p.Encoding);
  b->nameOffset = offsetof(SharedRenderBlock, fileName);
  std::snprintf(b->fileName, sizeof b->fileName, "%s", songArgument);
  SetEvent(c.openEvent);
  if (WaitForRenderPeer() != 0) return false;
  TakePeerFormat(b);
  char name[256];
  ReadRenderFileName(b, name);
  *file = FromCurrentFolder(name);
  return true;
}

// Without a peer, the song goes into the WAVE file named on the command line.
void UseWaveFile(const char* argument) {
  static std::string wavePath;
  wavePath = FromCurrentFolder(argument);
  WaveMode.fileName = wavePath.c_str();
  CurrentPlayMode = &WaveMode;
}

// The RIFF sizes are 32 bits: the data of one WAVE file ends 36 bytes below 4 GB.
constexpr uint64_t kLargestWaveData = 0xFFFFFFFFull - 36;

// Alone, the song is read once before any output is opened: a song that cannot be read
// never truncates, creates or removes a file, the song is never its own output, and a
// song too long for a WAVE file is refused before its first byte is written. False with
// the reason told.
bool ReadSongFirst(const std::string& file, bool toFile) {
  MidiFileInfo info{};
  info.rate = uint32_t(Engine.Params.MixRate);
  info.synthState = &Engine.State;
  const int read = LoadMidiFile(file.c_str(), &info, kReadHeaderOnly);
  MemFree(info.events);
  if (!read) return false;
  if (!toFile) return true;
  struct stat song {
  }, output{};
  if (stat(file.c_str(), &song) == 0 && stat(WaveMode.fileName, &output) == 0 &&
      song.st_dev == output.st_dev && song.st_ino == output.st_ino) {
    std::fprintf(stderr, "Corvane: %s is the song itself; it is not written over\n", WaveMode.fileName);
    return false;
  }
  const PlayParams& p = Engine.Params;
  const uint64_t frame =
      uint64_t(1 + (p.Encoding & EncodingStereo)) * uint64_t(EncodingWidthCode(p.Encoding) + 1);
  const uint64_t bytes = uint64_t(info.length) * uint64_t(p.PlayRate) / uint64_t(p.MixRate) * frame;
  if (bytes > kLargestWaveData) {
    std::fprintf(stderr,
                 "Corvane: %s lasts %u s, which makes %llu bytes of sound; a WAVE file holds at most %llu\n",
                 file.c_str(), unsigned(info.length / uint32_t(p.MixRate)),
                 static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(kLargestWaveData));
    return false;
  }
  return true;
}

// Plays the song through the current mode, and with a channel every further song the peer
// names, until the peer ends it. False when the run failed: the mode did not open, or
// alone, the song could not be read or its file not be written (nothing is left behind).
bool PlaySongs(bool channel, std::string file) {
  RenderChannel& c = RenderPeer;
  Engine.PrepareToPlay();
  CPlayMode* mode = CurrentPlayMode;
  const bool toFile = mode == &WaveMode;
  WrittenFile written;
  if (!channel && !ReadSongFirst(file, toFile)) return false;
  if (!mode || mode->Open(&Engine.Params) < 0) {
    // The file mode has named the file and its error, a failed channel its cause; the
    // device box would mislead.
    if (!toFile && c.failure == RenderFailure::None) ShowOpenFailure();
    return false;
  }
  if (toFile) written.Opened(WaveMode.fileName);
  for (;;) {
    int result = ResultContinue;
    if (!channel || *static_cast<volatile int32_t*>(&c.block->status) != kRenderFinished)
      result = Engine.PlayFile(file.c_str(), kPlayFile);
    mode->Close();
    if (!channel) {
      // Alone, the run has one song: it fails when that song could not be read or its
      // file could not be written, and leaves no file behind.
      if (result == ResultNotRead) written.Remove();
      // A device such as /dev/full is never removed, but its write error still counts.
      return !(result == ResultNotRead || !written.Complete() || (toFile && WaveMode.WriteFailed()));
    }
    if (*static_cast<volatile int32_t*>(&c.block->status) != kRenderGoOn) return true;
    // The peer asks for another file, perhaps under a new name.
    char name[256];
    ReadRenderFileName(c.block, name);
    file = FromCurrentFolder(name);
    if (mode->Open(&Engine.Params) < 0) {
      if (c.failure == RenderFailure::None) ShowOpenFailure();
      return false;
    }
  }
}

}  // namespace

bool CorvaneProgram::InitEngineForRender() {
  GetPrivateProfileStringA("Movement", "Instrument", "", Engine.InstrumentFolder,
                           sizeof Engine.InstrumentFolder, IniPath.c_str());
  if (!Engine.Init(nullptr, ExeFolder.c_str(), IniPath.c_str())) return false;
  Engine.LoadMovementSettings();
  Engine.RefuseSilentSong = true;
  // Without its instruments the song would render as silence: not a result to hand on.
  if (Engine.ConfigReadResult != 0) {
    Engine.Free();
    return false;
  }
  return true;
}

int CorvaneProgram::RunRenderChannel(int argc, char** argv) {
  auto argument = [&](int n) -> const char* { return n < argc ? argv[n] : nullptr; };
  auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "Corvane: %s\n", why.c_str());
    PrintUsage(stderr);
    return kExitUsage;
  };
  if (!argument(2) || !*argument(2)) return refuse("-c needs a MIDI file");
  const char* suffix = argument(5) ? argument(5) : "";
  if (!AcceptableSuffix(suffix))
    return refuse("the name suffix may hold up to " + std::to_string(kLongestSuffix) +
                  " letters, digits, '_' and '-'");
  const std::string openName = std::string("VelmoCP_Open") + suffix;
  const std::string closeName = std::string("VelmoCP_Close") + suffix;
  const std::string memoryName = std::string("VelmoCP_Memory") + suffix;

  RenderChannel& c = RenderPeer;
  const char* pidText = argument(4);
  c.peerGiven = pidText && *pidText;
  uint32_t pid = 0;
  if (c.peerGiven && !ParseProcessId(pidText, &pid))
    return refuse("the peer's process id must be a positive decimal number");
  // Held from the start, so that a later process with the same id is never taken for it.
  if (c.peerGiven) c.peerProcess = OpenProcess(pid);
  int exitStatus = kExitFailed;
  c.failure = RenderFailure::None;

  c.openEvent = OpenEventA(openName.c_str());
  if (!c.openEvent && GetLastError() != ERROR_FILE_NOT_FOUND) {
    // Not merely absent: a folder or file that is not ours must not pass for "no peer".
    ReportObject("the peer's event", openName, GetLastError());
  } else if (InitEngineForRender()) {
    std::string file = FromCurrentFolder(argument(2));
    bool objectsFailed = false;
    const bool channel = c.openEvent && OpenChannelObjects(closeName, memoryName, &objectsFailed);
    bool play = !objectsFailed;
    exitStatus = objectsFailed ? kExitFailed : kExitDone;
    if (channel) {
      if (!OfferChannel(argument(2), &file)) {
        play = false;
        exitStatus = kExitFailed;
      }
    } else if (c.peerGiven) {
      // The peer is not there to take the sound, and the WAVE file is not for a peer.
      std::fprintf(stderr, "Corvane: the peer %u has not made the event %s (%s); nothing is rendered\n", pid,
                   openName.c_str(), NamedObjectPath(openName.c_str()).c_str());
      play = false;
      exitStatus = kExitFailed;
    } else if (argument(3) && *argument(3)) {
      UseWaveFile(argument(3));
    }
    if (play && !PlaySongs(channel, file)) exitStatus = kExitFailed;
    if (ReportChannelFailure(memoryName)) exitStatus = kExitFailed;
    CloseChannelObjects();
    Engine.Free();
  }
  if (c.openEvent) {
    SetEvent(c.openEvent);
    CloseHandle(c.openEvent);
    c.openEvent = nullptr;
  }
  if (c.peerProcess) CloseHandle(c.peerProcess);
  c.peerProcess = nullptr;
  return exitStatus;
}

// A peer of Corvane's "-c" mode for the tests: it makes the peer's event, starts the
// player with a song, its own process id and a name suffix, and answers every signal as
// its script says, printing one line per signal to standard output.
//
//   render_peer CORVANE SUFFIX MIDI [rate=N] [flags=N] [name=TEXT] [longname=TEXT]
//               [skip] [seek=F:S] [stop=F] [next=FILE] [die=F] [pcm=FILE]
//
// rate/flags/name/longname are written into the first answer (longname fills all 256
// bytes of the name without a NUL); skip answers the open of the first song with "stop";
// seek, stop and die act at fragment F of the first song; next asks for FILE once the
// first song has ended. die ends the peer at once without answering. pcm writes the
// first song's PCM data, as it came, into FILE.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

extern char** environ;

namespace {

// The block as the player lays it out.
struct Block {
  int32_t status;
  uint32_t dataOffset;
  int32_t dataBytes;
  uint32_t sampleRate;
  uint32_t flags;
  uint32_t positionSeconds;
  uint32_t songSeconds;
  uint32_t nameOffset;
  uint8_t reserved[32];
  char fileName[256];
  uint8_t data[19200];
};
static_assert(sizeof(Block) == 19520);

struct Script {
  long rate = -1, flags = -1;
  std::string name, longName, next, pcm;
  bool skip = false;
  int seekAt = 0, seekTo = 0, stopAt = 0, dieAt = 0;
};

bool Starts(const char* arg, const char* key, const char** value) {
  const size_t n = std::strlen(key);
  if (std::strncmp(arg, key, n) != 0) return false;
  *value = arg + n;
  return true;
}

// Every handle the peer holds, given back before it ends.
std::vector<HANDLE> held;
void* view = nullptr;

int Finish(pid_t player, int code) {
  if (view) UnmapViewOfFile(view);
  for (HANDLE h : held) CloseHandle(h);
  int status = 0;
  if (player > 0 && waitpid(player, &status, 0) == player)
    std::printf("exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::fflush(stdout);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 100;
  Script s;
  for (int i = 4; i < argc; ++i) {
    const char* v;
    if (Starts(argv[i], "rate=", &v))
      s.rate = std::strtol(v, nullptr, 10);
    else if (Starts(argv[i], "flags=", &v))
      s.flags = std::strtol(v, nullptr, 10);
    else if (Starts(argv[i], "name=", &v))
      s.name = v;
    else if (Starts(argv[i], "longname=", &v))
      s.longName = v;
    else if (Starts(argv[i], "next=", &v))
      s.next = v;
    else if (Starts(argv[i], "pcm=", &v))
      s.pcm = v;
    else if (Starts(argv[i], "stop=", &v))
      s.stopAt = std::atoi(v);
    else if (Starts(argv[i], "die=", &v))
      s.dieAt = std::atoi(v);
    else if (Starts(argv[i], "seek=", &v))
      std::sscanf(v, "%d:%d", &s.seekAt, &s.seekTo);
    else if (std::strcmp(argv[i], "skip") == 0)
      s.skip = true;
    else
      return 101;
  }
  const std::string suffix = argv[2];
  HANDLE open = CreateEventA(false, false, ("VelmoCP_Open" + suffix).c_str());
  if (!open) return 102;
  FILE* pcm = s.pcm.empty() ? nullptr : std::fopen(s.pcm.c_str(), "wb");
  if (!s.pcm.empty() && !pcm) return 104;

  const std::string pid = std::to_string(getpid());
  char* playerArgs[] = {argv[1],
                        const_cast<char*>("-c"),
                        argv[3],
                        const_cast<char*>(""),
                        const_cast<char*>(pid.c_str()),
                        const_cast<char*>(suffix.c_str()),
                        nullptr};
  // The player's own output stays off our standard output, which the test reads.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t player = 0;
  if (posix_spawn(&player, argv[1], &actions, nullptr, playerArgs, environ) != 0) return 103;
  posix_spawn_file_actions_destroy(&actions);
  std::printf("player %d\n", int(player));
  std::fflush(stdout);
  HANDLE process = OpenProcess(uint32_t(player));
  held = {open, process};
  HANDLE waits[2] = {open, process};

  HANDLE close = nullptr, memory = nullptr;
  Block* b = nullptr;
  enum { Offer, Opening, Playing, Ending } state = Offer;
  int song = 0, fragment = 0;
  for (;;) {
    const uint32_t w = WaitForMultipleObjects(2, waits, false, 60000);
    if (w != WAIT_OBJECT_0) {
      std::printf(w == WAIT_OBJECT_0 + 1 ? "gone\n" : "timeout\n");
      return Finish(player, 0);
    }
    if (state == Offer) {
      close = OpenEventA(("VelmoCP_Close" + suffix).c_str());
      memory = OpenFileMappingA(("VelmoCP_Memory" + suffix).c_str());
      for (HANDLE h : {close, memory})
        if (h) held.push_back(h);
      if (!close || !memory || GetMappingSize(memory) < sizeof(Block) ||
          !(view = b = static_cast<Block*>(MapViewOfFile(memory, sizeof(Block))))) {
        std::printf("nochannel\n");
        return Finish(player, 0);
      }
      std::printf("offer rate=%u flags=%u name=%.255s dataoffset=%u nameoffset=%u status=%d\n", b->sampleRate,
                  b->flags, b->fileName, b->dataOffset, b->nameOffset, b->status);
      if (s.rate >= 0) b->sampleRate = uint32_t(s.rate);
      if (s.flags >= 0) b->flags = uint32_t(s.flags);
      if (!s.name.empty()) std::snprintf(b->fileName, sizeof b->fileName, "%s", s.name.c_str());
      if (!s.longName.empty()) {
        std::memset(b->fileName, 'Z', sizeof b->fileName);
        std::memcpy(b->fileName, s.longName.data(), std::min(s.longName.size(), sizeof b->fileName));
      }
      state = Opening;
    } else if (state == Opening || state == Ending) {
      if (b->status == -1 && b->dataBytes == 0) {
        ++song;
        fragment = 0;
        std::printf("open song=%d rate=%u flags=%u\n", song, b->sampleRate, b->flags);
        if (s.skip && song == 1) b->status = -2;
        state = Playing;
      } else {
        std::printf("end\n");
        return Finish(player, 0);
      }
    } else if (b->dataBytes > 0) {
      ++fragment;
      bool audible = false;
      const int32_t bytes = std::min<int32_t>(b->dataBytes, int32_t(sizeof b->data));
      const bool wide = b->flags & 2;
      for (int32_t i = 0; i < bytes && !audible; ++i) audible = wide ? b->data[i] != 0 : b->data[i] != 0x80;
      std::printf("fragment song=%d n=%d bytes=%d position=%u length=%u%s\n", song, fragment, b->dataBytes,
                  b->positionSeconds, b->songSeconds, audible ? " audible" : "");
      if (pcm && song == 1 && std::fwrite(b->data, 1, size_t(bytes), pcm) != size_t(bytes)) return 105;
      if (pcm) std::fflush(pcm);
      if (song == 1 && fragment == s.dieAt) {
        std::printf("died\n");
        std::fflush(stdout);
        _exit(3);
      }
      if (song == 1 && fragment == s.seekAt) b->status = s.seekTo;
      if (song == 1 && fragment == s.stopAt) b->status = -2;
    } else {
      std::printf("close song=%d status=%d\n", song, b->status);
      if (!s.next.empty() && song == 1) {
        std::snprintf(b->fileName, sizeof b->fileName, "%s", s.next.c_str());
        b->status = -1;
      }
      state = Ending;
    }
    std::fflush(stdout);
    SetEvent(close);
  }
}

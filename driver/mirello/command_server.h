// The server's side of the request block: the named objects it makes and the command
// thread that executes the requests of all clients one at a time. Only the server
// process (the host named in the presence record) makes a CommandServer; its command
// thread alone reads requests and writes replies.
#pragma once
#include <atomic>
#include <cstdint>

#include "driver/mirello/command_block.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

// One request as the command thread took it: a copy, so that a client that writes into
// the block meanwhile cannot change a request under way.
struct RequestView {
  uint32_t timeStamp;
  uint32_t code;
  uint32_t length;  // at most kPayloadBytes
  const uint8_t* payload;
};

// The reply data of the request under way.
class ReplyWriter {
 public:
  explicit ReplyWriter(ReplyArea* area) : area_(area) {}
  // The record or result words at the start of the reply data; false past the area.
  bool SetRecord(const void* data, uint32_t length);
  uint8_t* data() { return area_->data; }
  uint32_t used() const { return area_->used; }
  void SetUsed(uint32_t used) { area_->used = used > kReplyDataLimit ? kReplyDataLimit : used; }
  // Appends a message text behind the used length, with its NUL, only while the used
  // length stays at or below the limit; a text that does not fit is dropped.
  bool AppendServerMessage(const char* text);

 private:
  ReplyArea* area_;
};

class CommandServer;
using RequestHandler = void (*)(CommandServer& server, const RequestView& request, ReplyWriter& reply);

class CommandServer {
 public:
  CommandServer() = default;
  ~CommandServer() { DestroyServerObjects(); }
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;

  // The three events (auto-reset, unsignalled, also when a client of an earlier server
  // still holds them) and the whole block, zeroed; false (nothing kept) on any failure.
  bool CreateServerObjects();
  void DestroyServerObjects();

  // The handler of a request code; codes without one (1, above 12, and those whose
  // handlers are not installed) only get the empty reply.
  void SetHandler(uint32_t code, RequestHandler handler);

  // Run on the command thread: before it marks the block free (false ends the thread
  // with the block never free, so every request times out) and when its loop ends.
  void SetThreadHooks(bool (*startup)(CommandServer& server), void (*shutdown)(CommandServer& server)) {
    startup_ = startup;
    shutdown_ = shutdown;
  }
  // Run on the command thread when the block was cut or wiped under it: the thread ends,
  // and the process that hosts it is to end its server so that clients start a new one.
  void SetLostHook(void (*lost)(CommandServer& server)) { lost_ = lost; }
  // Run on the command thread between requests, about every kHousekeepingMs, busy or
  // not: it gives back what clients that died left behind. The thread also looks at the
  // block then, so that a block cut while nobody posts is still seen.
  void SetHousekeepingHook(void (*housekeeping)(CommandServer& server)) { housekeeping_ = housekeeping; }
  static constexpr uint32_t kHousekeepingMs = 500;
  // Run from the housekeeping with the references that clients which died left in the
  // client table: the presence record's count is to drop by that many.
  void SetReleaseHook(void (*release)(int32_t references)) { release_ = release; }

  // Quit ends the command thread only after this was called, in the server's own
  // process: a Quit from any client would stop the server for all of them.
  void AllowQuit() { quitAllowed_.store(true, std::memory_order_release); }

  // Starts the command thread at the highest priority; it marks the block free once it
  // is ready. False when the thread could not start.
  bool StartCommandThread();
  bool CommandThreadRunning() const;
  // Waits for the command thread to end (after Quit); true when it ended in time.
  bool WaitForCommandThread(uint32_t milliseconds);
  void ForgetCommandThread();

  // Signed counter of the synthesizer output's idleness, 0 when the objects are made.
  // Atomic: the wave streams' service thread raises it when it drops a dead client's
  // stream, and the render thread reads it.
  std::atomic<int32_t> OutputIdleCount{0};

 private:
  static uint32_t CommandLoop(void* self);
  uint32_t RequestLoop();
  void Execute(const RequestView& request, ReplyWriter& reply);

  HANDLE mapping_ = nullptr;
  HANDLE posted_ = nullptr;
  HANDLE free_ = nullptr;
  HANDLE reply_ = nullptr;
  CommandBlock* block_ = nullptr;
  ThreadHandle thread_ = nullptr;
  RequestHandler handlers_[kHighestCommandCode + 1] = {};
  bool (*startup_)(CommandServer&) = nullptr;
  void (*shutdown_)(CommandServer&) = nullptr;
  void (*lost_)(CommandServer&) = nullptr;
  void (*housekeeping_)(CommandServer&) = nullptr;
  void (*release_)(int32_t) = nullptr;
  void ReleaseReferencesOfEndedClients();
  HANDLE clientsMapping_ = nullptr;
  ClientSlot* clients_ = nullptr;
  std::atomic<bool> quitAllowed_{false};
  HANDLE holderMapping_ = nullptr;
  BlockHolder* holder_ = nullptr;
  uint8_t request_[kPayloadBytes];  // the command thread's copy of the payload
};

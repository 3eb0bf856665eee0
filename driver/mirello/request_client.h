// The client's side of one request to the synthesizer server: taking the shared block,
// posting a request with or without waiting for its reply, giving the block back. Built
// into the 64-bit library and the 32-bit client side. Any thread may post; the block's
// free event orders them across all processes. Handles stay open until Close, so no
// thread ever waits on a closed one.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "driver/mirello/command_block.h"
#include "platform/kernel/named_objects.h"

constexpr uint32_t kBlockTimeoutMs = 15000;
constexpr uint32_t kReplyTimeoutMs = 15000;
constexpr uint32_t kFirstUseTimeoutMs = 60000;
// How often a client that waits for the block looks at who holds it.
constexpr uint32_t kHolderCheckMs = 100;
// A holder that is stopped (a signal, a debugger) loses the block after this long; one
// that runs but never gives it back, after the longer bound, well inside the block
// time-out of those who wait. The server's own work on a request never counts.
constexpr uint32_t kStoppedHolderMs = 2000;
constexpr uint32_t kSilentHolderMs = 12000;

// Why a request could not be completed.
enum class RequestResult { kDone, kNoBlock, kNotPosted, kNoReply, kServerGone };

class RequestClient {
 public:
  // Run under the client's own lock before a request while the first use is pending
  // or no live server is known; may connect and may raise the block time-out of this one
  // request. False fails the request.
  using FirstUseHook = bool (*)(RequestClient& client, uint32_t* timeoutMs);
  using TimeFunction = uint32_t (*)();

  RequestClient(FirstUseHook firstUse, TimeFunction clock) : firstUse_(firstUse), clock_(clock) {}
  ~RequestClient() { CloseServerObjects(); }
  RequestClient(const RequestClient&) = delete;
  RequestClient& operator=(const RequestClient&) = delete;

  // Opens the three events and maps the whole block; false as soon as one is missing
  // (or the mapping is not a block). Nothing to do when they are open already.
  bool OpenServerObjects();
  void CloseServerObjects();
  bool Connected() const { return block_ != nullptr; }

  // Process of the server to watch while waiting, so that a dead server fails the wait
  // at once. The previous handle is kept until Close (another thread may wait on it).
  void WatchServerProcess(uint32_t processId);
  bool ServerLost() const { return lost_.load(std::memory_order_acquire); }
  // Counts the servers watched so far: what a client opened under one generation is
  // unknown to the next.
  uint32_t ServerGeneration() const { return generation_.load(std::memory_order_acquire); }
  // No live server is known: requests run the first-use hook until one is watched.
  void MarkServerLost() { lost_.store(true, std::memory_order_release); }

  // The block, held by the caller, or null (not held) when it was not free in time.
  CommandBlock* AcquireCommandBlock(uint32_t timeoutMs);
  // Gives the block back (sets the free event), unless the holding was ended for this
  // thread meanwhile (it was stopped too long): then the block is someone else's.
  void ReleaseCommandBlock();
  // Ends the holding of a holder that died or stalls (see kStoppedHolderMs); true when it
  // did. Waiters call it between slices of their wait.
  bool FreeStalledBlock();

  // The block must be held and the payload written. Lengths above the payload area are
  // refused (the block is given back). Asynchronous: hands the block to the server.
  RequestResult PostAsyncRequest(uint32_t code, uint32_t length);
  // Synchronous: on kDone the reply is in the block, which the caller still holds and
  // gives back with ReleaseCommandBlock; on failure the block has been given back.
  RequestResult PostSyncRequest(uint32_t code, uint32_t length, uint32_t replyTimeoutMs);
  // Copies into the held block's payload, bounded by the payload area.
  bool WritePayload(const void* data, uint32_t length);
  // Where this thread writes the payload of the request it holds the block for
  // (kPayloadBytes): it goes into the block only as the request is posted.
  static uint8_t* Payload();

  // The reply bytes of the held block (a record, then message texts), never past the
  // reply data area whatever the server wrote.
  uint32_t ReplyLength() const;
  CommandBlock* block() const { return block_; }

 private:
  bool EnsureConnected(uint32_t* timeoutMs);
  uint32_t Wait(HANDLE event, uint32_t timeoutMs);
  uint32_t NextSerial();
  bool HoldingLost() const;
  // The posted request into the block from this thread's payload, with its check; false
  // (nothing written) when the holding was lost.
  bool WriteRequest(uint32_t code, uint32_t asynchronous, uint32_t length);

  FirstUseHook firstUse_;
  TimeFunction clock_;
  std::mutex lock_;  // first use, connection and the watched process
  std::atomic<bool> firstUseDone_{false};
  std::atomic<bool> lost_{false};
  std::atomic<uint32_t> generation_{0};
  HANDLE mapping_ = nullptr;
  HANDLE posted_ = nullptr;
  HANDLE free_ = nullptr;
  HANDLE reply_ = nullptr;
  std::atomic<HANDLE> server_{nullptr};
  static constexpr int kRetiredWatches = 64;
  HANDLE retired_[kRetiredWatches] = {};
  int retiredCount_ = 0;
  CommandBlock* block_ = nullptr;
  HANDLE holderMapping_ = nullptr;
  BlockHolder* holder_ = nullptr;
  // A holder seen without its generation mark (it died between taking the free event and
  // marking it), and since when: ended only when it stays so.
  uint32_t unmarkedGeneration_ = 0;
  uint32_t unmarkedSince_ = 0;
};

// Each NUL-separated text of a reply in turn, until length bytes are used up; a text
// without its NUL ends at the length.
template <typename Fn>
void ForEachServerMessage(const char* texts, uint32_t length, Fn&& fn) {
  uint32_t at = 0;
  while (at < length) {
    uint32_t end = at;
    while (end < length && texts[end]) ++end;
    if (end > at) fn(std::string(texts + at, end - at));
    at = end + 1;
  }
}

#include "driver/mirello/request_client.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/base.h"
#include "platform/kernel/threads.h"

namespace {

// The generation of the block's holding this thread has, 0 for none.
thread_local uint32_t heldGeneration = 0;
// The payload of the request this thread is writing, until it is posted.
thread_local uint8_t ownPayload[kPayloadBytes];

std::mutex unmarkedLock;

bool ProcessEnded(uint32_t processId) {
  HANDLE p = processId ? OpenProcess(processId) : nullptr;
  if (!p) return true;
  const bool ended = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  CloseHandle(p);
  return ended;
}

// Stopped by a signal or held by a debugger: it cannot give the block back until someone
// lets it go on.
bool ProcessStopped(uint32_t processId) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", processId);
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char text[512];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  // The state follows the name in brackets, which may itself hold ") ".
  const char* close = std::strrchr(text, ')');
  return close && close[1] == ' ' && (close[2] == 'T' || close[2] == 't');
}

}  // namespace

std::string DriverObjectName(const char* base) {
  std::string name = base;
  if (const char* suffix = std::getenv("VELMO_DRIVER_OBJECT_SUFFIX")) name += suffix;
  return name;
}

bool RequestClient::OpenServerObjects() {
  if (block_) return true;
  mapping_ = OpenFileMappingA(DriverObjectName(kCommandBlockName).c_str());
  posted_ = OpenEventA(DriverObjectName(kPostedEventName).c_str());
  free_ = OpenEventA(DriverObjectName(kFreeEventName).c_str());
  reply_ = OpenEventA(DriverObjectName(kReplyEventName).c_str());
  holderMapping_ = OpenFileMappingA(DriverObjectName(kBlockHolderName).c_str());
  if (holderMapping_ && GetMappingSize(holderMapping_) == sizeof(BlockHolder))
    holder_ = static_cast<BlockHolder*>(MapViewOfFile(holderMapping_, 0));
  // A mapping of another size under the name is no block of ours.
  if (mapping_ && posted_ && free_ && reply_ && holder_ && GetMappingSize(mapping_) == kCommandBlockBytes)
    block_ = static_cast<CommandBlock*>(MapViewOfFile(mapping_, 0));
  if (!block_) {
    CloseServerObjects();
    return false;
  }
  return true;
}

void RequestClient::CloseServerObjects() {
  if (block_) UnmapViewOfFile(block_);
  block_ = nullptr;
  if (holder_) UnmapViewOfFile(holder_);
  holder_ = nullptr;
  for (HANDLE* h : {&mapping_, &posted_, &free_, &reply_, &holderMapping_}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  if (HANDLE s = server_.exchange(nullptr)) CloseHandle(s);
  for (int i = 0; i < retiredCount_; ++i) CloseHandle(retired_[i]);
  retiredCount_ = 0;
}

void RequestClient::WatchServerProcess(uint32_t processId) {
  HANDLE process = processId ? OpenProcess(processId) : nullptr;
  HANDLE old = server_.exchange(process);
  if (old) {
    if (retiredCount_ < kRetiredWatches) retired_[retiredCount_++] = old;
    // Past that many server generations one watch handle is left open for good.
  }
  lost_.store(processId != 0 && !process, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t RequestClient::Wait(HANDLE event, uint32_t timeoutMs) {
  HANDLE server = server_.load(std::memory_order_acquire);
  if (!server) return WaitForSingleObject(event, timeoutMs);
  HANDLE both[2] = {event, server};
  const uint32_t r = WaitForMultipleObjects(2, both, false, timeoutMs);
  if (r == WAIT_OBJECT_0 + 1) {
    lost_.store(true, std::memory_order_release);
    return WAIT_FAILED;
  }
  return r;
}

bool RequestClient::EnsureConnected(uint32_t* timeoutMs) {
  if (firstUseDone_.load(std::memory_order_acquire) && !lost_.load(std::memory_order_acquire)) return block_;
  std::lock_guard<std::mutex> lk(lock_);
  bool ok = block_ != nullptr;
  if (firstUse_) ok = firstUse_(*this, timeoutMs);
  // Without a hook there is nothing to wait for: the objects are open or not.
  firstUseDone_.store(true, std::memory_order_release);
  return ok && block_;
}

CommandBlock* RequestClient::AcquireCommandBlock(uint32_t timeoutMs) {
  if (!EnsureConnected(&timeoutMs)) return nullptr;
  const uint32_t now = clock_();
  const uint32_t start = GetTickCount();
  for (;;) {
    const uint32_t spent = GetTickCount() - start;
    const uint32_t left = spent >= timeoutMs ? 0 : timeoutMs - spent;
    const uint32_t r = Wait(free_, left < kHolderCheckMs ? left : kHolderCheckMs);
    if (r == WAIT_OBJECT_0) break;
    if (r != WAIT_TIMEOUT || left <= kHolderCheckMs) return nullptr;
    FreeStalledBlock();
  }
  // Named first, then marked: a waiter that finds the mark knows whom to watch.
  std::atomic_ref<uint32_t>(holder_->process).store(uint32_t(getpid()), std::memory_order_relaxed);
  std::atomic_ref<uint32_t>(holder_->since).store(GetTickCount(), std::memory_order_relaxed);
  std::atomic_ref<uint32_t> generation(holder_->generation);
  const uint32_t g = generation.load(std::memory_order_relaxed);
  heldGeneration = (g & 1) ? g + 2 : g + 1;
  generation.store(heldGeneration, std::memory_order_release);
  block_->header.timeStamp = now;
  return block_;
}

void RequestClient::ReleaseCommandBlock() {
  const uint32_t g = heldGeneration;
  heldGeneration = 0;
  if (holder_ && free_ && EndBlockHolding(holder_, g)) SetEvent(free_);
}

bool RequestClient::HoldingLost() const {
  return std::atomic_ref<uint32_t>(holder_->generation).load(std::memory_order_acquire) != heldGeneration;
}

bool RequestClient::FreeStalledBlock() {
  if (!holder_) return false;
  const uint32_t g = std::atomic_ref<uint32_t>(holder_->generation).load(std::memory_order_acquire);
  const uint32_t process = std::atomic_ref<uint32_t>(holder_->process).load(std::memory_order_relaxed);
  const uint32_t since = std::atomic_ref<uint32_t>(holder_->since).load(std::memory_order_relaxed);
  const uint32_t posted = std::atomic_ref<uint32_t>(holder_->posted).load(std::memory_order_relaxed);
  const uint32_t taken = std::atomic_ref<uint32_t>(holder_->taken).load(std::memory_order_relaxed);
  const uint32_t busy = std::atomic_ref<uint32_t>(holder_->busy).load(std::memory_order_relaxed);
  // A request that the server has not taken yet, or is executing: the server hands the
  // block back (or its holder reads the reply) when it is done.
  if (posted != taken || busy) return false;
  const uint32_t now = GetTickCount();
  if (!(g & 1)) {
    // The block is not free, yet nobody marked it: a holder that died right after taking
    // the free event. A live one marks it at once, so only a mark missing for long counts.
    std::lock_guard lk(unmarkedLock);
    if (g != unmarkedGeneration_ || unmarkedSince_ == 0) {
      unmarkedGeneration_ = g;
      unmarkedSince_ = now | 1;
      return false;
    }
    if (now - unmarkedSince_ < kStoppedHolderMs || !ProcessEnded(process)) return false;
    uint32_t expected = g;
    unmarkedSince_ = 0;
    if (!std::atomic_ref<uint32_t>(holder_->generation).compare_exchange_strong(expected, g + 2))
      return false;
    SetEvent(free_);
    return true;
  }
  const uint32_t held = now - since;
  const bool stalled = ProcessEnded(process) || (held >= kStoppedHolderMs && ProcessStopped(process)) ||
                       held >= kSilentHolderMs;
  if (!stalled || !EndBlockHolding(holder_, g)) return false;
  SetEvent(free_);
  return true;
}

bool RequestClient::WritePayload(const void* data, uint32_t length) {
  if (!block_ || length > kPayloadBytes) return false;
  std::memcpy(ownPayload, data, length);
  return true;
}

uint8_t* RequestClient::Payload() { return ownPayload; }

bool RequestClient::WriteRequest(uint32_t code, uint32_t asynchronous, uint32_t length) {
  // Nothing goes into the block once the holding is lost: the block is someone else's.
  if (HoldingLost()) return false;
  std::memcpy(block_->payload, ownPayload, length);
  block_->header.code = code;
  block_->header.length = length;
  block_->header.asynchronous = asynchronous;
  std::atomic_ref<uint32_t>(holder_->postedUnder).store(heldGeneration, std::memory_order_relaxed);
  std::atomic_ref<uint32_t>(holder_->check)
      .store(RequestCheck(code, asynchronous, length, ownPayload), std::memory_order_relaxed);
  return true;
}

uint32_t RequestClient::NextSerial() {
  // Only the holder of the block changes the count; 0 stays "no request".
  uint32_t serial = block_->reply.postedCount + 1;
  if (serial == 0) serial = 1;
  block_->reply.postedCount = serial;
  return serial;
}

RequestResult RequestClient::PostAsyncRequest(uint32_t code, uint32_t length) {
  if (length > kPayloadBytes) {
    ReleaseCommandBlock();
    return RequestResult::kNotPosted;
  }
  if (!WriteRequest(code, 1, length)) {
    heldGeneration = 0;
    return RequestResult::kNotPosted;
  }
  NextSerial();
  std::atomic_ref<uint32_t>(block_->reply.requestSerial).store(0, std::memory_order_release);
  // A holder that was stopped too long lost the block: what it wrote is not sent.
  if (HoldingLost()) {
    heldGeneration = 0;
    return RequestResult::kNotPosted;
  }
  std::atomic_ref<uint32_t>(holder_->posted).fetch_add(1, std::memory_order_release);
  heldGeneration = 0;  // the server ends this holding once it has taken the request
  if (!SetEvent(posted_)) {
    ReleaseCommandBlock();
    return RequestResult::kNotPosted;
  }
  return RequestResult::kDone;
}

RequestResult RequestClient::PostSyncRequest(uint32_t code, uint32_t length, uint32_t replyTimeoutMs) {
  if (length > kPayloadBytes) {
    ReleaseCommandBlock();
    return RequestResult::kNotPosted;
  }
  if (!WriteRequest(code, 0, length)) {
    heldGeneration = 0;
    return RequestResult::kNotPosted;
  }
  const uint32_t serial = NextSerial();
  std::atomic_ref<uint32_t> awaited(block_->reply.requestSerial);
  awaited.store(serial, std::memory_order_release);
  if (HoldingLost()) {
    heldGeneration = 0;
    return RequestResult::kNotPosted;
  }
  std::atomic_ref<uint32_t>(holder_->posted).fetch_add(1, std::memory_order_release);
  if (!SetEvent(posted_)) {
    awaited.store(0, std::memory_order_release);
    ReleaseCommandBlock();
    return RequestResult::kNotPosted;
  }
  const uint32_t start = GetTickCount();
  for (;;) {
    const uint32_t spent = GetTickCount() - start;
    const uint32_t left = spent >= replyTimeoutMs ? 0 : replyTimeoutMs - spent;
    const uint32_t r = replyTimeoutMs == INFINITE ? Wait(reply_, INFINITE) : Wait(reply_, left);
    if (r == WAIT_OBJECT_0) {
      if (HoldingLost()) {
        // Stopped past the bound, this thread's holding was ended and the block is
        // someone else's: the event may be theirs, so it is passed on.
        SetEvent(reply_);
        heldGeneration = 0;
        return RequestResult::kNoReply;
      }
      // A reply event without our serial is the late answer to a request that an
      // earlier client gave up on: not ours, keep waiting.
      if (std::atomic_ref<uint32_t>(block_->reply.replySerial).load(std::memory_order_acquire) == serial)
        return RequestResult::kDone;
      continue;
    }
    if (lost_.load(std::memory_order_acquire)) {
      // The server this process knew has gone, but the block may be a new server's (the
      // objects outlive their maker): the holding is given back, never kept.
      awaited.store(0, std::memory_order_release);
      ReleaseCommandBlock();
      return RequestResult::kServerGone;
    }
    // Given up: the server may still run the request; marking it abandoned keeps its
    // reply (and its reply event) from being taken by the next request.
    awaited.store(0, std::memory_order_release);
    ReleaseCommandBlock();
    return RequestResult::kNoReply;
  }
}

uint32_t RequestClient::ReplyLength() const {
  if (!block_) return 0;
  const uint32_t used = block_->reply.used;
  return used > kReplyDataLimit ? kReplyDataLimit : used;
}

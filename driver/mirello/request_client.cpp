#include "driver/mirello/request_client.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/base.h"
#include "platform/kernel/threads.h"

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
  // A mapping of another size under the name is no block of ours.
  if (mapping_ && posted_ && free_ && reply_ && GetMappingSize(mapping_) == kCommandBlockBytes)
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
  for (HANDLE* h : {&mapping_, &posted_, &free_, &reply_}) {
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
  // Without a hook (the 32-bit client) there is nothing to wait for: the objects are
  // open or not.
  firstUseDone_.store(true, std::memory_order_release);
  return ok && block_;
}

CommandBlock* RequestClient::AcquireCommandBlock(uint32_t timeoutMs) {
  if (!EnsureConnected(&timeoutMs)) return nullptr;
  const uint32_t now = clock_();
  if (Wait(free_, timeoutMs) != WAIT_OBJECT_0) return nullptr;
  block_->header.timeStamp = now;
  return block_;
}

void RequestClient::ReleaseCommandBlock() {
  if (free_) SetEvent(free_);
}

bool RequestClient::WritePayload(const void* data, uint32_t length) {
  if (!block_ || length > kPayloadBytes) return false;
  std::memcpy(block_->payload, data, length);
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
  block_->header.code = code;
  block_->header.length = length;
  block_->header.asynchronous = 1;
  NextSerial();
  std::atomic_ref<uint32_t>(block_->reply.requestSerial).store(0, std::memory_order_release);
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
  block_->header.code = code;
  block_->header.length = length;
  block_->header.asynchronous = 0;
  const uint32_t serial = NextSerial();
  std::atomic_ref<uint32_t> awaited(block_->reply.requestSerial);
  awaited.store(serial, std::memory_order_release);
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
      // A reply event without our serial is the late answer to a request that an
      // earlier client gave up on: not ours, keep waiting.
      if (std::atomic_ref<uint32_t>(block_->reply.replySerial).load(std::memory_order_acquire) == serial)
        return RequestResult::kDone;
      continue;
    }
    if (lost_.load(std::memory_order_acquire)) return RequestResult::kServerGone;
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

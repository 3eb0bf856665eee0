#include "driver/mirello/command_server.h"

#include <atomic>
#include <cstring>

#include "driver/mirello/mirello_app.h"
#include "platform/base/base.h"

bool ReplyWriter::SetRecord(const void* data, uint32_t length) {
  if (length > kReplyDataLimit) return false;
  std::memcpy(area_->data, data, length);
  area_->used = length;
  return true;
}

bool ReplyWriter::AppendServerMessage(const char* text) {
  const uint32_t used = area_->used > kReplyDataLimit ? kReplyDataLimit : area_->used;
  const size_t bytes = std::strlen(text) + 1;
  if (bytes > kReplyDataLimit - used) return false;
  std::memcpy(area_->data + used, text, bytes);
  area_->used = used + uint32_t(bytes);
  return true;
}

bool CommandServer::CreateServerObjects() {
  if (block_) return true;
  posted_ = CreateEventA(false, false, DriverObjectName(kPostedEventName).c_str());
  free_ = CreateEventA(false, false, DriverObjectName(kFreeEventName).c_str());
  reply_ = CreateEventA(false, false, DriverObjectName(kReplyEventName).c_str());
  mapping_ = CreateFileMappingA(kCommandBlockBytes, DriverObjectName(kCommandBlockName).c_str());
  holderMapping_ = CreateFileMappingA(sizeof(BlockHolder), DriverObjectName(kBlockHolderName).c_str());
  if (holderMapping_ && GetMappingSize(holderMapping_) == sizeof(BlockHolder))
    holder_ = static_cast<BlockHolder*>(MapViewOfFile(holderMapping_, 0));
  clientsMapping_ =
      CreateFileMappingA(sizeof(ClientSlot) * kClientSlots, DriverObjectName(kClientTableName).c_str());
  if (clientsMapping_ && GetMappingSize(clientsMapping_) == sizeof(ClientSlot) * kClientSlots)
    clients_ = static_cast<ClientSlot*>(MapViewOfFile(clientsMapping_, 0));
  if (posted_ && free_ && reply_ && mapping_ && holder_ && clients_ &&
      GetMappingSize(mapping_) == kCommandBlockBytes)
    block_ = static_cast<CommandBlock*>(MapViewOfFile(mapping_, 0));
  if (!block_) {
    DestroyServerObjects();
    return false;
  }
  // Clients of a server that died may still hold the objects, with whatever state that
  // server left in them; this generation starts from nothing, the block not yet free.
  ResetEvent(posted_);
  ResetEvent(free_);
  ResetEvent(reply_);
  std::memset(static_cast<void*>(block_), 0, sizeof(CommandBlock));
  std::memset(static_cast<void*>(holder_), 0, sizeof(BlockHolder));
  std::memset(static_cast<void*>(clients_), 0, sizeof(ClientSlot) * kClientSlots);
  quitAllowed_.store(false);
  OutputIdleCount = 0;
  return true;
}

void CommandServer::DestroyServerObjects() {
  if (block_) UnmapViewOfFile(block_);
  block_ = nullptr;
  if (holder_) UnmapViewOfFile(holder_);
  holder_ = nullptr;
  if (clients_) UnmapViewOfFile(clients_);
  clients_ = nullptr;
  for (HANDLE* h : {&mapping_, &posted_, &free_, &reply_, &holderMapping_, &clientsMapping_}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

void CommandServer::SetHandler(uint32_t code, RequestHandler handler) {
  if (code <= kHighestCommandCode) handlers_[code] = handler;
}

bool CommandServer::StartCommandThread() {
  if (!block_ || thread_) return false;
  thread_ = CreateThreadHandle(&CommandServer::CommandLoop, this, THREAD_PRIORITY_HIGHEST);
  return thread_ != nullptr;
}

bool CommandServer::CommandThreadRunning() const {
  uint32_t code = 0;
  return thread_ && GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE;
}

bool CommandServer::WaitForCommandThread(uint32_t milliseconds) {
  return thread_ && WaitForThread(thread_, milliseconds) == WAIT_OBJECT_0;
}

void CommandServer::ForgetCommandThread() {
  if (thread_) CloseThreadHandle(thread_);
  thread_ = nullptr;
}

void CommandServer::Execute(const RequestView& request, ReplyWriter& reply) {
  if (request.code <= kHighestCommandCode && handlers_[request.code])
    handlers_[request.code](*this, request, reply);
}

void CommandServer::ReleaseReferencesOfEndedClients() {
  int32_t released = 0;
  for (uint32_t i = 0; i < kClientSlots; ++i) {
    std::atomic_ref<uint32_t> process(clients_[i].process);
    const uint32_t id = process.load(std::memory_order_acquire);
    if (!id) continue;
    HANDLE p = OpenProcess(id);
    const bool ended = !p || WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
    if (p) CloseHandle(p);
    if (!ended) continue;
    released += std::atomic_ref<int32_t>(clients_[i].references).exchange(0, std::memory_order_acq_rel);
    uint32_t expected = id;
    process.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  }
  if (released > 0 && release_) release_(released);
}

uint32_t CommandServer::CommandLoop(void* self) {
  CommandServer& s = *static_cast<CommandServer*>(self);
  SetFpuChopRounding();
  if (s.startup_ && !s.startup_(s)) return 0;
  // Ready: from now on whoever finishes with the block frees it. The first holding is
  // nobody's; it ends here.
  std::atomic_ref<uint32_t>(s.holder_->generation).store(2, std::memory_order_release);
  SetEvent(s.free_);
  const uint32_t result = s.RequestLoop();
  if (s.shutdown_) s.shutdown_(s);
  return result;
}

uint32_t CommandServer::RequestLoop() {
  CommandServer& s = *this;
  CommandBlock* b = s.block_;
  BlockHolder* h = s.holder_;
  uint32_t lastHousekeeping = GetTickCount();
  for (;;) {
    const uint32_t r = WaitForSingleObject(s.posted_, kHousekeepingMs);
    if (GetTickCount() - lastHousekeeping >= kHousekeepingMs) {
      // A block cut short is seen here even when no client can post any more (they
      // refuse a block of the wrong size).
      if (!MappingIntact(s.mapping_)) {
        if (s.lost_) s.lost_(s);
        return 0;
      }
      if (s.housekeeping_) s.housekeeping_(s);
      s.ReleaseReferencesOfEndedClients();
      lastHousekeeping = GetTickCount();
    }
    if (r == WAIT_TIMEOUT) continue;
    if (r != WAIT_OBJECT_0) {
      ShowDriverError("共有メモリの接続に失敗しました");
      return 0;
    }
    // The block is the server's now: nobody takes it from its holder until the reply.
    std::atomic_ref<uint32_t>(h->busy).store(1, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(h->taken).store(
        std::atomic_ref<uint32_t>(h->posted).load(std::memory_order_acquire), std::memory_order_release);
    const uint32_t holding = std::atomic_ref<uint32_t>(h->generation).load(std::memory_order_acquire);
    // Everything the request needs is copied before it runs; the header is read once.
    RequestView request;
    request.timeStamp = b->header.timeStamp;
    request.code = b->header.code;
    const uint32_t asynchronous = b->header.asynchronous;
    request.length = b->header.length;
    const uint32_t serial = std::atomic_ref<uint32_t>(b->reply.requestSerial).load(std::memory_order_acquire);
    b->reply.used = 0;
    const bool fits = request.length <= kPayloadBytes;
    if (fits) std::memcpy(s.request_, b->payload, request.length);
    request.payload = s.request_;
    // Only what its holder posted, as it posted it: a request that a stopped earlier
    // holder wrote into since, or one posted under a holding that had ended, is not run.
    const bool intact =
        fits && std::atomic_ref<uint32_t>(h->postedUnder).load(std::memory_order_acquire) == holding &&
        std::atomic_ref<uint32_t>(h->check).load(std::memory_order_relaxed) ==
            RequestCheck(request.code, asynchronous, request.length, s.request_);
    // A cut block reads as zeroes; a wiped one as zeroes too (no request was ever
    // counted). Either way no client can reach this server any more.
    if (MappingLost(b) || !MappingIntact(s.mapping_) ||
        (request.code == kQuit && b->reply.postedCount == 0 && b->header.timeStamp == 0)) {
      std::atomic_ref<uint32_t>(h->busy).store(0, std::memory_order_release);
      if (s.lost_) s.lost_(s);
      return 0;
    }
    // An asynchronous request has been taken whole: the block goes back at once.
    if (asynchronous == 1) {
      std::atomic_ref<uint32_t>(h->busy).store(0, std::memory_order_release);
      if (EndBlockHolding(h, holding)) SetEvent(s.free_);
    }
    const bool quit = intact && request.code == kQuit && s.quitAllowed_.load(std::memory_order_acquire);

    // A length beyond the payload area is no request: it gets the empty reply.
    ReplyWriter reply(&b->reply);
    // A Quit that the server's own process did not send gets the empty reply only.
    if (intact && (request.code != kQuit || quit)) s.Execute(request, reply);
    if (asynchronous != 1) {
      // The holder's time to read the reply starts now.
      std::atomic_ref<uint32_t>(h->since).store(GetTickCount(), std::memory_order_relaxed);
      std::atomic_ref<uint32_t>(h->busy).store(0, std::memory_order_release);
      std::atomic_ref<uint32_t> awaited(b->reply.requestSerial);
      // Nobody waits for a request that its client gave up on; its reply is not
      // signalled, so it cannot be taken for the reply of the next request.
      if (serial != 0 && awaited.load(std::memory_order_acquire) == serial) {
        std::atomic_ref<uint32_t>(b->reply.replySerial).store(serial, std::memory_order_release);
        SetEvent(s.reply_);
      }
    }
    if (quit) return 0;
  }
}

// The request protocol with the server's command thread and a client in one process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/mirello/command_server.h"
#include "driver/mirello/request_client.h"
#include "driver/mirello/share_name_block.h"
#include "platform/base/base.h"

namespace {

std::atomic<int> executed{0};
std::atomic<int> slowDone{0};
char seenPayload[8];

void Count(CommandServer&, const RequestView&, ReplyWriter&) { ++executed; }

void SlowRecord(CommandServer&, const RequestView&, ReplyWriter& reply) {
  Sleep(300);
  reply.SetRecord("SLOW", 4);
  ++slowDone;
}

void Echo(CommandServer&, const RequestView& request, ReplyWriter& reply) {
  reply.SetRecord(request.payload, request.length);
}

void SlowCopy(CommandServer&, const RequestView& request, ReplyWriter&) {
  Sleep(150);
  std::memcpy(seenPayload, request.payload, request.length < 8 ? request.length : 8);
  ++slowDone;
}

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMO_DRIVER_OBJECT_SUFFIX", ("-protocol-" + std::to_string(getpid())).c_str(), 1);
    executed = 0;
    slowDone = 0;
    ASSERT_TRUE(server.CreateServerObjects());
    server.SetHandler(3, &Count);
    server.SetHandler(4, &SlowRecord);
    server.SetHandler(5, &Echo);
    server.SetHandler(6, &SlowCopy);
    ASSERT_TRUE(client.OpenServerObjects());
    EXPECT_EQ(client.AcquireCommandBlock(0), nullptr) << "not free before the command thread runs";
    ASSERT_TRUE(server.StartCommandThread());
  }
  void TearDown() override {

    server.AllowQuit();
    if (client.AcquireCommandBlock(2000)) client.PostAsyncRequest(kQuit, 0);
    EXPECT_TRUE(server.WaitForCommandThread(5000));
    server.ForgetCommandThread();
    client.CloseServerObjects();
  }
  RequestResult Sync(uint32_t code, const std::string& payload, uint32_t replyMs = 5000) {
    if (!client.AcquireCommandBlock(5000)) return RequestResult::kNoBlock;
    EXPECT_TRUE(client.WritePayload(payload.data(), uint32_t(payload.size())));
    return client.PostSyncRequest(code, uint32_t(payload.size()), replyMs);
  }
  std::string Reply() {
    return std::string(reinterpret_cast<const char*>(client.block()->reply.data), client.ReplyLength());
  }

  CommandServer server;
  RequestClient client{nullptr, &GetTickCount};
};

TEST_F(Protocol, SynchronousRequestGetsItsReplyAndUnknownCodesAnEmptyOne) {
  ASSERT_EQ(Sync(5, "echo me"), RequestResult::kDone);
  EXPECT_EQ(Reply(), "echo me");
  client.ReleaseCommandBlock();

  for (uint32_t code : {1u, 2u, 13u, 0x7FFFFFFFu}) {
    ASSERT_NE(client.AcquireCommandBlock(5000), nullptr);
    client.block()->reply.used = 77;  // left over from before
    ASSERT_EQ(client.PostSyncRequest(code, 0, 5000), RequestResult::kDone) << code;
    EXPECT_EQ(client.ReplyLength(), 0u) << code;
    client.ReleaseCommandBlock();
  }
  EXPECT_EQ(executed, 0);
}

TEST_F(Protocol, PayloadLongerThanTheDataAreaIsNeitherWrittenNorExecuted) {
  ASSERT_NE(client.AcquireCommandBlock(5000), nullptr);
  std::vector<char> big(kPayloadBytes + 1, 'x');
  EXPECT_FALSE(client.WritePayload(big.data(), uint32_t(big.size())));
  EXPECT_EQ(client.PostSyncRequest(3, kPayloadBytes + 1, 5000), RequestResult::kNotPosted);
  ASSERT_NE(client.AcquireCommandBlock(1000), nullptr) << "the refused request gave the block back";

  // A client that writes the block by hand and lies about the length.
  CommandBlock* b = client.block();
  b->header.code = 3;
  b->header.asynchronous = 0;
  b->header.length = 0xFFFFFFF0u;
  b->reply.used = 999;
  b->reply.requestSerial = 4242;
  b->reply.replySerial = 0;
  HANDLE posted = OpenEventA(DriverObjectName(kPostedEventName).c_str());
  HANDLE reply = OpenEventA(DriverObjectName(kReplyEventName).c_str());
  ASSERT_TRUE(posted && reply);
  SetEvent(posted);
  EXPECT_EQ(WaitForSingleObject(reply, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(b->reply.replySerial, 4242u);
  EXPECT_EQ(b->reply.used, 0u);
  EXPECT_EQ(executed, 0);
  client.ReleaseCommandBlock();
  CloseHandle(posted);
  CloseHandle(reply);

  ASSERT_EQ(Sync(3, "ok"), RequestResult::kDone) << "the server goes on";
  EXPECT_EQ(executed, 1);
  client.ReleaseCommandBlock();
}

TEST_F(Protocol, LateReplyOfAnAbandonedRequestIsNotTakenByTheNextOne) {
  EXPECT_EQ(Sync(4, "", 50), RequestResult::kNoReply);
  // The block is back at once; the server still runs the slow request.
  ASSERT_EQ(Sync(5, "mine"), RequestResult::kDone);
  EXPECT_EQ(slowDone, 1) << "the slow request ran first";
  EXPECT_EQ(Reply(), "mine");
  client.ReleaseCommandBlock();
  // No stray reply event is left for a later request either.
  ASSERT_EQ(Sync(5, "next"), RequestResult::kDone);
  EXPECT_EQ(Reply(), "next");
  client.ReleaseCommandBlock();
}

TEST_F(Protocol, AsynchronousRequestFreesTheBlockOnceTakenAndRunsOnItsOwnCopy) {
  ASSERT_NE(client.AcquireCommandBlock(5000), nullptr);
  ASSERT_TRUE(client.WritePayload("AAAA", 4));
  ASSERT_EQ(client.PostAsyncRequest(6, 4), RequestResult::kDone);
  // The slow handler still runs while the next client takes the block and writes it.
  ASSERT_NE(client.AcquireCommandBlock(100), nullptr);
  ASSERT_TRUE(client.WritePayload("BBBB", 4));
  client.ReleaseCommandBlock();
  for (int i = 0; i < 100 && slowDone == 0; ++i) Sleep(10);
  EXPECT_EQ(std::string(seenPayload, 4), "AAAA");
}

// A holder stopped while it writes the block, whose holding was ended meanwhile, writes
// on into the next holder's request once it runs again (here while the server is busy
// with the one before): the server runs none of what it changed, payload or header.
TEST_F(Protocol, ARequestWrittenIntoByAnEarlierHolderIsNotRun) {
#if defined(__SANITIZE_THREAD__)
  // The late writes race the server's reading on purpose, as another process's would.
  GTEST_SKIP() << "a deliberate race";
#endif
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header ? "header" : "payload");
    slowDone = 0;
    executed = 0;
    std::memset(seenPayload, 0, sizeof seenPayload);
    ASSERT_NE(client.AcquireCommandBlock(5000), nullptr);
    ASSERT_TRUE(client.WritePayload("AAAA", 4));
    ASSERT_EQ(client.PostAsyncRequest(6, 4), RequestResult::kDone);
    // The server is in the slow handler: the next request waits in the block.
    ASSERT_NE(client.AcquireCommandBlock(100), nullptr);
    ASSERT_TRUE(client.WritePayload("BBBB", 4));
    ASSERT_EQ(client.PostAsyncRequest(6, 4), RequestResult::kDone);
    if (header)
      client.block()->header.code = 3;  // would count
    else
      std::memcpy(client.block()->payload, "XXXX", 4);
    for (int i = 0; i < 100 && slowDone == 0; ++i) Sleep(10);
    ASSERT_EQ(slowDone.load(), 1);
    // The block is free again, and a request posted after runs as written.
    EXPECT_EQ(Sync(5, "ok"), RequestResult::kDone);
    EXPECT_EQ(Reply(), "ok");
    client.ReleaseCommandBlock();
    EXPECT_EQ(slowDone.load(), 1) << "the changed request ran";
    EXPECT_EQ(executed.load(), 0) << "the changed request ran";
    EXPECT_EQ(std::string(seenPayload, 4), "AAAA");
  }
}

TEST_F(Protocol, DeadServerFailsTheWaitAtOnce) {
  const pid_t fakeServer = fork();
  if (fakeServer == 0) {
    pause();
    _exit(0);
  }
  client.WatchServerProcess(uint32_t(fakeServer));
  EXPECT_FALSE(client.ServerLost());
  ASSERT_NE(client.AcquireCommandBlock(5000), nullptr);  // held: nobody else gets it
  std::thread killer([&] {
    Sleep(100);
    kill(fakeServer, SIGKILL);
  });
  const uint32_t start = GetTickCount();
  EXPECT_EQ(client.AcquireCommandBlock(10000), nullptr);
  EXPECT_LT(GetTickCount() - start, 3000u);
  EXPECT_TRUE(client.ServerLost());
  killer.join();
  waitpid(fakeServer, nullptr, 0);
  client.WatchServerProcess(0);
  client.ReleaseCommandBlock();
}

TEST(ReplyMessages, TextsPastTheLimitAreDroppedAndEarlierOnesKept) {
  ReplyArea area{};
  ReplyWriter reply(&area);
  ASSERT_TRUE(reply.SetRecord("\1\0\0\0\0\0\0\0", 8));
  const std::string long1(1000, 'a'), long2(1030, 'b');
  EXPECT_TRUE(reply.AppendServerMessage(long1.c_str()));  // 8 + 1001
  EXPECT_TRUE(reply.AppendServerMessage(long2.c_str()));  // 2040
  EXPECT_FALSE(reply.AppendServerMessage("12345678"));    // would be 2049
  EXPECT_TRUE(reply.AppendServerMessage("1234567"));      // exactly 2048
  EXPECT_EQ(area.used, 2048u);
  EXPECT_FALSE(reply.AppendServerMessage(""));
  EXPECT_EQ(area.requestSerial, 0u) << "nothing written past the limit";

  std::vector<std::string> texts;
  ForEachServerMessage(reinterpret_cast<const char*>(area.data) + 8, area.used - 8,
                       [&](const std::string& t) { texts.push_back(t); });
  EXPECT_EQ(texts, (std::vector<std::string>{long1, long2, "1234567"}));
  // A length that cuts a text short ends it there.
  texts.clear();
  ForEachServerMessage("abc\0de", 5, [&](const std::string& t) { texts.push_back(t); });
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "d"}));
}

TEST(ShareNameRecord, ServerIdReadsOnlyHexadecimalDigits) {
  struct Case {
    const char* stored;
    uint32_t id;
  } cases[] = {
      {"0000ABCD", 0xABCD}, {"7FFFFFFF", 0x7FFFFFFF}, {"12", 0x12}, {"", 0}, {"12g45678", 0}, {"abcd", 0},
      {" 123", 0},
  };
  for (const Case& c : cases) {
    ShareNameBlock block{};
    std::memcpy(block.serverId, c.stored, std::strlen(c.stored));
    EXPECT_EQ(ParseServerId(block), c.id) << c.stored;
  }
  ShareNameBlock block{};
  std::memset(block.serverId, 'F', sizeof block.serverId);  // no NUL: at most 8 digits
  EXPECT_EQ(ParseServerId(block), 0xFFFFFFFFu);
  WriteServerId(block, 0x1234);
  EXPECT_STREQ(block.serverId, "00001234");
  EXPECT_EQ(ParseServerId(block), 0x1234u);
}

}  // namespace

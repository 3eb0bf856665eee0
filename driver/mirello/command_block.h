// The request block that every client process shares with the synthesizer server: its
// byte layout, the request codes with their payloads, the names of the block and its
// three events. Compiled into the 64-bit library and the 32-bit client side alike, so
// every field sits at an explicit offset that both builds check.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// ---- names ---------------------------------------------------------------------------
constexpr const char* kCommandBlockName = "Global\\Memory_Mirello";
constexpr const char* kPostedEventName = "Global\\Event_Read_Mirello";  // a request is posted
constexpr const char* kFreeEventName = "Global\\Event_Write_Mirello";   // the block is free
constexpr const char* kReplyEventName = "Global\\Event_Done_Mirello";   // a reply is ready
constexpr const char* kShareNameBlockName = "Global\\Share_Name_Mirello";
constexpr const char* kLaunchEventName = "Global\\Event_Lunch_Mirello";
constexpr const char* kBlockHolderName = "Global\\Holder_Mirello";  // who holds the block

// The name of a driver object. VELMO_DRIVER_OBJECT_SUFFIX, when set, is appended, so
// that test runs of the driver family never meet each other or a real server.
std::string DriverObjectName(const char* base);

// ---- request codes ---------------------------------------------------------------------
enum DriverCommandCode : uint32_t {
  kQuit = 0,
  kPing = 2,
  kGetConfig = 3,
  kSetConfig = 4,
  kMeasureBuffer = 5,
  kGetStatus = 6,
  kSetStatus = 7,
  kShortMessage = 8,
  kLongMessage = 9,
  kPortControl = 10,
  kWaveBuffer = 11,
  kWaveControl = 12,
};
constexpr uint32_t kHighestCommandCode = kWaveControl;

// ---- the block -------------------------------------------------------------------------
constexpr uint32_t kCommandBlockBytes = 16384;
constexpr uint32_t kPayloadOffset = 16;
constexpr uint32_t kPayloadBytes = 14304;
constexpr uint32_t kReplyAreaOffset = 14320;
constexpr uint32_t kReplyDataOffset = 14324;
// The reply data never grow past this (records and message texts together).
constexpr uint32_t kReplyDataLimit = 2048;

struct RequestHeader {
  uint32_t timeStamp;     // ms, taken by the client before it waits for the block
  uint32_t code;          // DriverCommandCode
  uint32_t asynchronous;  // 1: no reply; the server frees the block itself
  uint32_t length;        // payload bytes, at most kPayloadBytes
};

// The reply data end at kReplyDataLimit; the last 12 bytes of the block carry the
// serials that keep a late reply of an abandoned request from being taken for the
// reply of the next one.
struct ReplyArea {
  uint32_t used;                  // reply bytes in data; 0 before each request runs
  uint8_t data[kReplyDataLimit];  // result word or record first, then message texts
  uint32_t requestSerial;         // the request awaiting a reply; 0: none (or abandoned)
  uint32_t replySerial;           // the request whose reply is in data
  uint32_t postedCount;           // requests posted so far; each takes the next as serial
};

struct CommandBlock {
  RequestHeader header;
  uint8_t payload[kPayloadBytes];
  ReplyArea reply;
};

static_assert(offsetof(RequestHeader, timeStamp) == 0);
static_assert(offsetof(RequestHeader, code) == 4);
static_assert(offsetof(RequestHeader, asynchronous) == 8);
static_assert(offsetof(RequestHeader, length) == 12);
static_assert(sizeof(RequestHeader) == 16);
static_assert(offsetof(CommandBlock, payload) == kPayloadOffset);
static_assert(offsetof(CommandBlock, reply) == kReplyAreaOffset);
static_assert(offsetof(CommandBlock, reply.used) == kReplyAreaOffset);
static_assert(offsetof(CommandBlock, reply.data) == kReplyDataOffset);
static_assert(offsetof(CommandBlock, reply.requestSerial) == 16372);
static_assert(offsetof(CommandBlock, reply.replySerial) == 16376);
static_assert(offsetof(CommandBlock, reply.postedCount) == 16380);
static_assert(sizeof(CommandBlock) == kCommandBlockBytes);

// ---- who holds the block ------------------------------------------------------------
// The free event is a lock without an owner: a client that dies or is stopped while it
// holds the block would keep it from everyone. So the holder names itself here, and a
// waiter that finds the holder gone (or stopped for long) ends its holding. Made and
// zeroed by the server with the block; 32-bit and 64-bit clients share it.
struct BlockHolder {
  uint32_t process;     // process id of the last holder
  uint32_t generation;  // odd while held: each taking and each ending adds one
  uint32_t since;       // GetTickCount when taken, or when the server answered its request
  uint32_t posted;      // requests posted (by the holders)
  uint32_t taken;       // requests the server has taken: below posted, the server has the block
  uint32_t busy;        // 1 while the server executes a request
  uint32_t postedUnder;  // the holding generation the posted request was written under
  uint32_t check;        // RequestCheck of the posted request, from its holder's own copy
};
static_assert(offsetof(BlockHolder, process) == 0);
static_assert(offsetof(BlockHolder, generation) == 4);
static_assert(offsetof(BlockHolder, since) == 8);
static_assert(offsetof(BlockHolder, posted) == 12);
static_assert(offsetof(BlockHolder, taken) == 16);
static_assert(offsetof(BlockHolder, busy) == 20);
static_assert(offsetof(BlockHolder, postedUnder) == 24);
static_assert(offsetof(BlockHolder, check) == 28);
static_assert(sizeof(BlockHolder) == 32);

// A holder stopped while it writes the block, whose holding was ended meanwhile, writes
// on once it runs again, into what the next holder posted. So each request carries a
// check of its code, kind, length and payload, taken from the holder's own copy; the
// server runs a request only when its copy of the block matches it.
inline uint32_t RequestCheck(uint32_t code, uint32_t asynchronous, uint32_t length, const uint8_t* payload) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 16777619u; };
  for (uint32_t word : {code, asynchronous, length})
    for (int i = 0; i < 4; ++i) mix(uint8_t(word >> (8 * i)));
  for (uint32_t i = 0; i < length; ++i) mix(payload[i]);
  return h;
}

// Ends the holding of that generation, once: true for the one caller that did, which then
// sets the free event. A holder whose holding was ended for it (it was stopped) must not.
inline bool EndBlockHolding(BlockHolder* holder, uint32_t generation) {
  if (!(generation & 1)) return false;
  uint32_t expected = generation;
  return std::atomic_ref<uint32_t>(holder->generation)
      .compare_exchange_strong(expected, generation + 1, std::memory_order_acq_rel);
}

// ---- who holds references to the server ------------------------------------------------
// Each process that connects adds to the presence record's count and to its own slot
// here, so that the server can take back the references of a process that died without
// giving them back (the host would never end by the count otherwise).
constexpr const char* kClientTableName = "Global\\Clients_Mirello";
constexpr uint32_t kClientSlots = 256;
struct ClientSlot {
  uint32_t process;    // 0: free
  int32_t references;  // to this server generation
};
static_assert(sizeof(ClientSlot) == 8);

// ---- payloads (offsets are from the start of the block) ------------------------------
// 64-bit fields written by a 32-bit client hold the value in the low half.
#pragma pack(push, 1)
struct ShortMessageRequest {  // length 5
  uint8_t port;
  uint32_t message;  // status in the low byte
};
struct LongMessageRequest {  // length 1 + the encoded message
  uint8_t port;
  uint8_t data[kPayloadBytes - 1];
};
struct PortControlRequest {  // length 24
  uint32_t message;          // 3 open, 4 close, 9 reset, 10 get volume, 11 set volume
  // At open, the client's process id: the server gives back the ports of a client that
  // died with them open. 0 (no process to watch) from a client that does not send it.
  uint32_t clientProcess;
  uint64_t argument;
  uint64_t second;
};
struct WaveControlRequest {  // length 24
  uint32_t message;          // 5 open, 6 close, 10 pause, 11 restart, 12 reset, 14-17, 20
  // At open, the client's process id: the server drops the streams of a client that died
  // with them open. 0 (no process to watch) from a client that does not send it.
  uint32_t clientProcess;
  uint64_t argument;  // server stream id, or the application's first parameter
  uint64_t second;    // the application's second parameter, or the driver handle at open
};
struct ControlReply {  // PortControl and WaveControl, used length 96
  uint32_t result;
  uint32_t reserved;
  uint64_t value;
};
struct WaveFormatBytes {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
};
constexpr uint32_t kWaveBufferMappingNameBytes = 38;
struct WaveBufferRequest {  // length 128
  uint32_t bufferLength;
  uint32_t bufferNumber;
  uint64_t callback;
  uint64_t instance;
  uint64_t driverHandle;
  uint64_t openFlags;
  uint64_t streamId;
  uint8_t reserved1[8];
  uint32_t playbackRate;  // 16.16, 0x10000 normal
  WaveFormatBytes format;
  uint8_t reserved2[4];
  char mappingName[kWaveBufferMappingNameBytes];
  uint8_t reserved3[10];
};
struct MeasureBufferRequest {  // length 32, echoed into the reply
  uint32_t recordSize;
  uint32_t fragmentCount;
  uint32_t fragmentMs;
  uint32_t smallestSpare;
  uint32_t deviceId;
  uint32_t sampleRate;
  uint32_t widthCode;  // 0 = 8, 1 = 16, 2 = 24 bits
  uint32_t stereo;
};
#pragma pack(pop)

static_assert(kPayloadOffset + offsetof(ShortMessageRequest, port) == 16);
static_assert(kPayloadOffset + offsetof(ShortMessageRequest, message) == 17);
static_assert(sizeof(ShortMessageRequest) == 5);
static_assert(kPayloadOffset + offsetof(LongMessageRequest, data) == 17);
static_assert(sizeof(LongMessageRequest) == kPayloadBytes);
static_assert(kPayloadOffset + offsetof(PortControlRequest, clientProcess) == 20);
static_assert(kPayloadOffset + offsetof(PortControlRequest, argument) == 24);
static_assert(kPayloadOffset + offsetof(PortControlRequest, second) == 32);
static_assert(sizeof(PortControlRequest) == 24);
static_assert(kPayloadOffset + offsetof(WaveControlRequest, clientProcess) == 20);
static_assert(kPayloadOffset + offsetof(WaveControlRequest, argument) == 24);
static_assert(kPayloadOffset + offsetof(WaveControlRequest, second) == 32);
static_assert(sizeof(WaveControlRequest) == 24);
static_assert(kReplyDataOffset + offsetof(ControlReply, result) == 14324);
static_assert(kReplyDataOffset + offsetof(ControlReply, value) == 14332);
static_assert(sizeof(WaveFormatBytes) == 16);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, bufferLength) == 16);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, bufferNumber) == 20);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, callback) == 24);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, instance) == 32);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, driverHandle) == 40);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, openFlags) == 48);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, streamId) == 56);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, reserved1) == 64);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, playbackRate) == 72);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, format) == 76);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, reserved2) == 92);
static_assert(kPayloadOffset + offsetof(WaveBufferRequest, mappingName) == 96);
static_assert(sizeof(WaveBufferRequest) == 128);
static_assert(kPayloadOffset + offsetof(MeasureBufferRequest, recordSize) == 16);
static_assert(kPayloadOffset + offsetof(MeasureBufferRequest, deviceId) == 32);
static_assert(kPayloadOffset + offsetof(MeasureBufferRequest, stereo) == 44);
static_assert(sizeof(MeasureBufferRequest) == 32);

// ---- the records that cross the protocol ----------------------------------------------
constexpr uint32_t kConfigRecordBytes = 632;
constexpr uint32_t kStatusRecordBytes = 164;
constexpr uint32_t kParts = 32;

struct DriverConfigRecord {
  int32_t recordSize;  // 632
  char CfgFileName[260];
  char Instrument[260];
  int32_t Amplification;
  int32_t Reverb;
  int32_t Chorus;
  int32_t WaveOutput;
  int32_t installed;
  int32_t PlayRate;
  int32_t OverSample;
  int32_t FragmentNumber;
  int32_t BufferTime;
  int32_t Stereo;
  int32_t widthCode;
  char OutputDevice[32];
  int32_t SwapDevice;
  int32_t CtrlPsec;
  int32_t Voices;
  int32_t FastDecay;
  int32_t PromptPanning;
  int32_t AntiAliasing;
  int32_t PreResample;
  int32_t QualitySample;
};
static_assert(offsetof(DriverConfigRecord, CfgFileName) == 4);
static_assert(offsetof(DriverConfigRecord, Instrument) == 264);
static_assert(offsetof(DriverConfigRecord, Amplification) == 524);
static_assert(offsetof(DriverConfigRecord, WaveOutput) == 536);
static_assert(offsetof(DriverConfigRecord, installed) == 540);
static_assert(offsetof(DriverConfigRecord, PlayRate) == 544);
static_assert(offsetof(DriverConfigRecord, BufferTime) == 556);
static_assert(offsetof(DriverConfigRecord, widthCode) == 564);
static_assert(offsetof(DriverConfigRecord, OutputDevice) == 568);
static_assert(offsetof(DriverConfigRecord, SwapDevice) == 600);
static_assert(offsetof(DriverConfigRecord, Voices) == 608);
static_assert(offsetof(DriverConfigRecord, QualitySample) == 628);
static_assert(sizeof(DriverConfigRecord) == kConfigRecordBytes);

struct DriverStatusRecord {
  int32_t recordSize;  // 164
  int32_t Reverb;
  int32_t Chorus;
  int32_t Amplification;
  int32_t voices;
  int32_t PeakVoices;
  uint32_t DrumChannelMask;
  int32_t partLevels[kParts];
  int32_t outputLeft;
  int32_t outputRight;
};
static_assert(offsetof(DriverStatusRecord, Amplification) == 12);
static_assert(offsetof(DriverStatusRecord, DrumChannelMask) == 24);
static_assert(offsetof(DriverStatusRecord, partLevels) == 28);
static_assert(offsetof(DriverStatusRecord, outputLeft) == 156);
static_assert(offsetof(DriverStatusRecord, outputRight) == 160);
static_assert(sizeof(DriverStatusRecord) == kStatusRecordBytes);

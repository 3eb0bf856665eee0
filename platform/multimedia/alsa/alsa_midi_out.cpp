#include "platform/multimedia/alsa/alsa_midi_out.h"

#include <errno.h>
#include <unistd.h>

#include <mutex>

#include "platform/multimedia/alsa/alsa_wave_out.h"

namespace {

// Data bytes that follow a status byte of a short message; -1 for bytes that start none.
int DataBytes(uint8_t status) {
  if (status < 0x80) return -1;
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;  // program, channel pressure: 1
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 1;
    case 0xF2:  // song position
      return 2;
    case 0xF6:  // tune request
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
      return 0;
    default:  // F0 and F7 belong to long messages; F4, F5, F9 and FD are undefined
      return -1;
  }
}

}  // namespace

bool EncodeShortMessage(uint32_t message, snd_seq_event_t* event) {
  const uint8_t status = message & 0xFF;
  const uint8_t d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
  const uint8_t channel = status & 0x0F;
  if (DataBytes(status) < 0) return false;
  snd_seq_ev_clear(event);
  switch (status & 0xF0) {
    case 0x80:
      snd_seq_ev_set_noteoff(event, channel, d1, d2);
      return true;
    case 0x90:
      snd_seq_ev_set_noteon(event, channel, d1, d2);
      return true;
    case 0xA0:
      snd_seq_ev_set_keypress(event, channel, d1, d2);
      return true;
    case 0xB0:
      snd_seq_ev_set_controller(event, channel, d1, d2);
      return true;
    case 0xC0:
      snd_seq_ev_set_pgmchange(event, channel, d1);
      return true;
    case 0xD0:
      snd_seq_ev_set_chanpress(event, channel, d1);
      return true;
    case 0xE0:
      // The sequencer's bend is signed, 0 at the centre (wire value 0x2000).
      snd_seq_ev_set_pitchbend(event, channel, int(d1 | d2 << 7) - 0x2000);
      return true;
    default:
      break;
  }
  switch (status) {
    case 0xF1:
      event->type = SND_SEQ_EVENT_QFRAME;
      event->data.control.value = d1;
      return true;
    case 0xF2:
      event->type = SND_SEQ_EVENT_SONGPOS;
      event->data.control.value = d1 | d2 << 7;
      return true;
    case 0xF3:
      event->type = SND_SEQ_EVENT_SONGSEL;
      event->data.control.value = d1;
      return true;
    case 0xF6:
      event->type = SND_SEQ_EVENT_TUNE_REQUEST;
      return true;
    case 0xF8:
      event->type = SND_SEQ_EVENT_CLOCK;
      return true;
    case 0xFA:
      event->type = SND_SEQ_EVENT_START;
      return true;
    case 0xFB:
      event->type = SND_SEQ_EVENT_CONTINUE;
      return true;
    case 0xFC:
      event->type = SND_SEQ_EVENT_STOP;
      return true;
    case 0xFE:
      event->type = SND_SEQ_EVENT_SENSING;
      return true;
    default:  // 0xFF
      event->type = SND_SEQ_EVENT_RESET;
      return true;
  }
}

std::vector<snd_seq_event_t> EncodeLongMessage(const uint8_t* data, size_t size) {
  std::vector<snd_seq_event_t> out;
  snd_seq_event_t event;
  uint8_t running = 0;  // status of the last channel message, for data bytes without one
  size_t i = 0;
  while (i < size) {
    const uint8_t b = data[i];
    if (b == 0xF0) {
      // Real-time bytes may sit inside; any other status byte ends the message early,
      // as it would on the wire, and the bytes so far go out as they are.
      size_t end = i + 1;
      while (end < size && data[end] != 0xF7 && (data[end] < 0x80 || data[end] >= 0xF8)) ++end;
      if (end < size && data[end] == 0xF7) ++end;
      snd_seq_ev_clear(&event);
      snd_seq_ev_set_sysex(&event, unsigned(end - i), const_cast<uint8_t*>(data + i));
      out.push_back(event);
      running = 0;
      i = end;
      continue;
    }
    uint8_t status = running;
    if (b >= 0x80) {
      status = b;
      ++i;
      if (b < 0xF8) running = b < 0xF0 ? b : 0;  // real-time bytes leave running status alone
    }
    const int need = DataBytes(status);
    if (need < 0) {  // a stray data byte or a code that starts nothing
      if (b < 0x80) ++i;
      continue;
    }
    size_t have = 0;
    while (have < size_t(need) && i + have < size && data[i + have] < 0x80) ++have;
    if (have < size_t(need)) {  // cut off by the end or by the next status byte
      i += have;
      continue;
    }
    uint32_t message = status;
    if (need > 0) message |= uint32_t(data[i]) << 8;
    if (need > 1) message |= uint32_t(data[i + 1]) << 16;
    i += need;
    if (EncodeShortMessage(message, &event)) out.push_back(event);
  }
  return out;
}

bool IsListedPort(const SequencerPortRecord& port, int ownClient) {
  if (port.client == SND_SEQ_CLIENT_SYSTEM || port.client == ownClient) return false;
  constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  if ((port.capability & kWritable) != kWritable || (port.capability & SND_SEQ_PORT_CAP_NO_EXPORT))
    return false;
  // What the port is, not where it lives (hardware, software, port): it must take MIDI.
  constexpr unsigned kMidiKinds =
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_MIDI_GM | SND_SEQ_PORT_TYPE_MIDI_GS |
      SND_SEQ_PORT_TYPE_MIDI_XG | SND_SEQ_PORT_TYPE_MIDI_MT32 | SND_SEQ_PORT_TYPE_MIDI_GM2 |
      SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION;
  return (port.type & kMidiKinds) != 0;
}

namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

// The process's sequencer client. Sequencer handles are not safe for concurrent calls,
// so every use holds the mutex.
std::mutex& sequencerMutex = *new std::mutex;
snd_seq_t* sequencer = nullptr;
int ownClient = -1;
bool openFailed = false;

// The client, opened on first use; null where there is no sequencer. A failed open is not
// tried again: each try would cost the caller for nothing.
snd_seq_t* Sequencer() {
  if (sequencer || openFailed) return sequencer;
  if (access(kSequencerDevice, W_OK) != 0) return nullptr;  // may be loaded later
  InstallQuietAlsaErrors();
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
    openFailed = true;
    return nullptr;
  }
  snd_seq_set_client_name(seq, program_invocation_short_name);
  sequencer = seq;
  ownClient = snd_seq_client_id(seq);
  return sequencer;
}

MMRESULT ResultOf(int error) {
  switch (-error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EPERM:
      return MMSYSERR_NODRIVER;  // the port or its client went away
    case EBUSY:
      return MMSYSERR_ALLOCATED;
    case ENOMEM:
    case ENOSPC:
      return MMSYSERR_NOMEM;
    case EAGAIN:
      return MIDIERR_NOTREADY;
    default:
      return MMSYSERR_ERROR;
  }
}

std::vector<MidiPort> ListPorts() {
  std::vector<MidiPort> out;
  std::lock_guard lock(sequencerMutex);
  snd_seq_t* seq = Sequencer();
  if (!seq) return out;
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const SequencerPortRecord record{id, snd_seq_port_info_get_port(port),
                                       snd_seq_port_info_get_capability(port),
                                       snd_seq_port_info_get_type(port)};
      if (IsListedPort(record, ownClient))
        out.push_back({record.client, record.port, snd_seq_port_info_get_name(port)});
    }
  }
  return out;
}

class AlsaMidiPortOutput : public MidiPortOutput {
 public:
  AlsaMidiPortOutput(int source, const MidiPort& destination) : source_(source), destination_(destination) {}

  ~AlsaMidiPortOutput() override {
    std::lock_guard lock(sequencerMutex);
    snd_seq_disconnect_to(sequencer, source_, destination_.client, destination_.port);
    snd_seq_delete_simple_port(sequencer, source_);
  }

  MMRESULT Short(uint32_t message) override {
    snd_seq_event_t event;
    if (!EncodeShortMessage(message, &event)) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(sequencerMutex);
    return Deliver(&event);
  }

  MMRESULT Long(const uint8_t* data, size_t size) override {
    std::vector<snd_seq_event_t> events = EncodeLongMessage(data, size);
    std::lock_guard lock(sequencerMutex);
    for (snd_seq_event_t& event : events)
      if (const MMRESULT r = Deliver(&event); r != MMSYSERR_NOERROR) return r;
    return MMSYSERR_NOERROR;
  }

 private:
  // Addressed to the port itself rather than to the subscribers, so that a port that went
  // away is an error here instead of a silent loss.
  MMRESULT Deliver(snd_seq_event_t* event) {
    snd_seq_ev_set_source(event, source_);
    snd_seq_ev_set_dest(event, destination_.client, destination_.port);
    snd_seq_ev_set_direct(event);
    const int r = snd_seq_event_output_direct(sequencer, event);
    return r < 0 ? ResultOf(r) : MMSYSERR_NOERROR;
  }

  int source_;
  MidiPort destination_;
};

MMRESULT OpenPort(const MidiPort& destination, std::unique_ptr<MidiPortOutput>* output) {
  std::lock_guard lock(sequencerMutex);
  snd_seq_t* seq = Sequencer();
  if (!seq) return MMSYSERR_NODRIVER;
  const int source =
      snd_seq_create_simple_port(seq, "MIDI Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (source < 0) return ResultOf(source);
  if (const int r = snd_seq_connect_to(seq, source, destination.client, destination.port); r < 0) {
    snd_seq_delete_simple_port(seq, source);
    return r == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
  }
  *output = std::make_unique<AlsaMidiPortOutput>(source, destination);
  return MMSYSERR_NOERROR;
}

}  // namespace

const MidiPortBackend AlsaMidiPortBackend = {&ListPorts, &OpenPort};

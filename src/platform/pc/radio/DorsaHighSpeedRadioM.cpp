#include "platform/pc/radio/DorsaHighSpeedRadioM.h"

#include "interfaces/BareSendMsg.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/StdControl.h"
#include "platform/pc/sim_state.h"
#include "platform/pc/stats/node_stats.h"
#include "system/sched.h"
#include "types/Vantrel.h"
#include "types/dbg.h"
#include "wiring.h"

namespace DorsaHighSpeedRadioM {

const uint8_t KESH_DHSR_start[START_SYMBOL_LENGTH] = {0xF0, 0xF0, 0xF0, 0xFF, 0x00, 0xFF,
                                                      0x0F, 0x00, 0xFF, 0x0F, 0x0F, 0x0F};

PerNode<State> state;

namespace {

constexpr uint8_t kAckByte = 0x55;
// The strength pulse after the frame, in bytes of all ones; the boundary
// after its last byte is queued turns the sender to the acknowledgement.
constexpr char kStrengthPulseLength = 2;
constexpr uint8_t kStrengthPulseByte = 0xFF;
// Acknowledgement bytes a receiver sends; the boundary after the last ends
// the exchange.
constexpr uint8_t kAckSendLength = 5;
// Frame geometry. A frame is the message image from its first byte: the
// header (address, type, group, length), the payload bytes in use, then the
// two CRC bytes. The CRC field has a fixed place in the message, so after the
// last payload byte in use the byte count jumps to it over the unused
// payload.
constexpr char kHeaderLength = LENGTH_BYTE_NUMBER;  // bytes up to and including length
constexpr char kCrcOffset = offsetof(KES_Msg, crc);
constexpr char kLastFrameByte = kCrcOffset + 1;  // crc high byte
// What a reception expects until the length byte has come: a full payload.
constexpr char kDefaultReceiveLength = kHeaderLength + DATA_LENGTH;
static_assert(kDefaultReceiveLength == kCrcOffset);

uint8_t* bytes_of(KES_Msg* msg) { return reinterpret_cast<uint8_t*>(msg); }

// A completion task must run even when the task ring is full; otherwise the
// sender's sendDone would never come, or the receiver would stay with its
// channel monitor stopped. It then runs at once, inside the bit event.
void post_or_run(KESH_task_t task) {
  if (!KES_post(task)) task();
}

}  // namespace

int16_t add_crc_byte(char new_byte, int16_t crc) {
  auto c = static_cast<uint16_t>(crc);
  c = static_cast<uint16_t>(c ^ (static_cast<uint8_t>(new_byte) << 8));
  for (int i = 0; i < 8; i++) {
    if (c & 0x8000)
      c = static_cast<uint16_t>((c << 1) ^ 0x1021);
    else
      c = static_cast<uint16_t>(c << 1);
  }
  return static_cast<int16_t>(c);
}

namespace Control {

result_t init() {
  State& s = *state;
  s.rec_ptr = &s.buffer;
  s.send_state = IDLE_STATE;
  s.state = IDLE_STATE;
  const result_t a = call::ChannelMon::init();
  const result_t b = call::Random::init();
  return rcombine(a, b);
}

result_t start() { return SUCCESS; }
result_t stop() { return SUCCESS; }

}  // namespace Control

namespace Send {

result_t send(KES_MsgPtr msg) {
  State& s = *state;
  if (s.send_state != IDLE_STATE) return FAIL;
  s.send_ptr = msg;
  s.send_state = SEND_WAITING;
  s.tx_count = 1;
  return call::ChannelMon::macDelay();
}

}  // namespace Send

namespace ChannelMon {

result_t idleDetect() {
  State& s = *state;
  if (s.send_state != SEND_WAITING) return SUCCESS;
  const char first = static_cast<char>(bytes_of(s.send_ptr)[0]);
  s.buf_head = 0;
  s.buf_end = 0;
  s.enc_count = 0;
  call::Code::encode(first);
  s.msg_length = static_cast<char>(s.send_ptr->length + kHeaderLength);
  s.send_state = IDLE_STATE;
  s.state = TRANSMITTING_START;
  node_stats::radio_to(node_stats::kRadioTransmit);
  call::SpiByteFifo::send(KESH_DHSR_start[0]);
  s.send_ptr->time = call::RadioTiming::currentTime();
  s.calc_crc = static_cast<uint16_t>(add_crc_byte(first, 0));
  call::RadioSendCoordinator::startSymbol();
  return SUCCESS;
}

result_t startSymDetect() {
  State& s = *state;
  s.ack_count = 0;
  s.rec_count = 0;
  s.state = RX_STATE;
  node_stats::radio_to(node_stats::kRadioReceive);
  dbg(DBG_PACKET, "Detected start symbol.\n");
  call::RadioTiming::getTiming();
  call::RadioReceiveCoordinator::startSymbol();
  return SUCCESS;
}

}  // namespace ChannelMon

namespace Code {

result_t encodeDone(char data1) {
  State& s = *state;
  s.encoded_buffer[static_cast<uint8_t>(s.buf_end)] = data1;
  s.buf_end = static_cast<char>((s.buf_end + 1) & 3);
  s.enc_count++;
  return SUCCESS;
}

result_t decodeDone(char data, char) {
  State& s = *state;
  if (s.state != RX_STATE) return SUCCESS;
  bytes_of(s.rec_ptr)[static_cast<uint8_t>(s.rec_count)] = static_cast<uint8_t>(data);
  s.rec_count++;
  if (s.rec_count <= kLastFrameByte) {
    if (s.rec_count <= kCrcOffset)
      s.calc_crc = static_cast<uint16_t>(add_crc_byte(data, s.calc_crc));
    if (s.rec_count == LENGTH_BYTE_NUMBER && static_cast<uint8_t>(data) <= DATA_LENGTH - 1)
      s.msg_length = static_cast<char>(static_cast<uint8_t>(data) + kHeaderLength);
    // The last payload byte in use: the CRC bytes that follow go to the CRC field.
    if (s.rec_count == s.msg_length) s.rec_count = kCrcOffset;
    return SUCCESS;
  }
  const uint16_t received = s.rec_ptr->crc;
  if (s.calc_crc == received) {
    dbg(DBG_CRC, "DorsaHighSpeedRadioM: Passed CRC. Expected: 0x%hx, received 0x%hx.\n", s.calc_crc,
        received);
    s.rec_ptr->crc = 1;
    node_stats::current().packets_received++;
    if (s.rec_ptr->addr == KES_LOCAL_ADDRESS || s.rec_ptr->addr == KES_BCAST_ADDR) {
      call::SpiByteFifo::send(kAckByte);
      node_stats::radio_to(node_stats::kRadioTransmit);
    }
  } else {
    dbg(DBG_CRC, "DorsaHighSpeedRadioM: Failed CRC. Expected: 0x%hx, received 0x%hx.\n", s.calc_crc,
        received);
    s.rec_ptr->crc = 0;
    node_stats::current().crc_failures++;
  }
  s.state = ACK_SEND_STATE;
  call::RadioReceiveCoordinator::byte(s.rec_ptr, static_cast<uint8_t>(s.rec_count));
  return SUCCESS;
}

}  // namespace Code

result_t finishedTiming() {
  State& s = *state;
  call::SpiByteFifo::startReadBytes(0);
  s.msg_length = kDefaultReceiveLength;
  s.calc_crc = 0;
  s.rec_ptr->time = static_cast<uint16_t>(kes_state.kes_time & 0xFFFF);
  s.rec_ptr->strength = 0;
  return SUCCESS;
}

namespace SpiByteFifo {

static void transmit_frame_byte(State& s) {
  dbg(DBG_PACKET, "Transmitting data, byte %i\n", s.tx_count);
  call::SpiByteFifo::send(static_cast<uint8_t>(s.encoded_buffer[static_cast<uint8_t>(s.buf_head)]));
  s.buf_head = static_cast<char>((s.buf_head + 1) & 3);
  s.enc_count--;
  if (s.enc_count > 1) return;
  if (s.tx_count <= kLastFrameByte) {
    // Encode just in time: the next frame byte once at most one code byte is left.
    const char next = static_cast<char>(bytes_of(s.send_ptr)[static_cast<uint8_t>(s.tx_count)]);
    call::Code::encode(next);
    s.tx_count++;
    if (s.tx_count <= s.msg_length)
      s.calc_crc = static_cast<uint16_t>(add_crc_byte(next, s.calc_crc));
    if (s.tx_count == s.msg_length) {
      // The last payload byte in use: the CRC field is sent next.
      s.tx_count = kCrcOffset;
      s.send_ptr->crc = s.calc_crc;
      dbg(DBG_CRC, "DorsaHighSpeedRadioM: Send CRC calculated to be 0x%hx.\n", s.calc_crc);
      node_stats::current().packets_sent++;
    }
    call::RadioSendCoordinator::byte(s.send_ptr, static_cast<uint8_t>(s.tx_count));
  } else if (s.buf_head != s.buf_end) {
    call::Code::encode_flush();
  } else {
    s.state = SENDING_STRENGTH_PULSE;
    s.tx_count = 0;
  }
}

result_t dataReady(uint8_t data) {
  State& s = *state;
  switch (s.state) {
    case TRANSMITTING_START:
      dbg(DBG_PACKET, "Transmitting start symbol, byte %i\n", s.tx_count);
      call::SpiByteFifo::send(KESH_DHSR_start[static_cast<uint8_t>(s.tx_count)]);
      s.tx_count++;
      if (s.tx_count == START_SYMBOL_LENGTH) {
        s.state = TRANSMITTING;
        s.tx_count = 1;
      }
      break;
    case TRANSMITTING:
      transmit_frame_byte(s);
      break;
    case SENDING_STRENGTH_PULSE:
      s.tx_count++;
      dbg(DBG_PACKET, "Transmitting strength pulse, byte %i\n", s.tx_count);
      if (s.tx_count == kStrengthPulseLength + 1) {
        s.state = WAITING_FOR_ACK;
        node_stats::radio_to(node_stats::kRadioListen);
        s.tx_count = 1;
        call::SpiByteFifo::send(0);
      } else {
        call::SpiByteFifo::send(kStrengthPulseByte);
      }
      break;
    case WAITING_FOR_ACK:
      data &= 0x7F;
      dbg(DBG_PACKET, "Waiting for ACK, byte %i\n", s.tx_count);
      call::SpiByteFifo::send(0);
      if (s.tx_count == 1) call::SpiByteFifo::phaseShift();
      call::SpiByteFifo::rxMode();
      s.tx_count++;
      if (s.tx_count == ACK_CNT + 2) {
        s.send_ptr->ack = data == kAckByte ? 1 : 0;
        node_stats::current().acks_received += s.send_ptr->ack;
        s.state = IDLE_STATE;
        call::SpiByteFifo::idle();
        call::ChannelMon::startSymbolSearch();
        post_or_run(packetSent);
      }
      break;
    case RX_STATE:
      call::Code::decode(static_cast<char>(data));
      break;
    case ACK_SEND_STATE:
      dbg(DBG_PACKET, "Sending ACK, count %i\n", s.ack_count);
      s.ack_count++;
      if (s.ack_count > kAckSendLength) {
        s.state = RX_DONE_STATE;
        node_stats::radio_to(node_stats::kRadioListen);
        call::SpiByteFifo::idle();
        post_or_run(packetReceived);
      } else {
        call::SpiByteFifo::txMode();
      }
      break;
    default:
      break;
  }
  return SUCCESS;
}

}  // namespace SpiByteFifo

void packetReceived() {
  State& s = *state;
  s.state = IDLE_STATE;
  KES_MsgPtr r = call::Receive::receive(s.rec_ptr);
  if (r != nullptr) s.rec_ptr = r;
  call::ChannelMon::startSymbolSearch();
}

void packetSent() {
  State& s = *state;
  s.send_state = IDLE_STATE;
  s.state = IDLE_STATE;
  if (vantrel_hooks.events_wanted()) {
    RadioMsgSentEvent ev;
    nmemcpy(&ev, s.send_ptr, sizeof ev);
    ev.message.crc = 1;
    vantrel_hooks.send_event(static_cast<uint16_t>(kes_state.current_node), AM_RADIOMSGSENTEVENT,
                             kes_state.kes_time, &ev);
  }
  call::Send::sendDone(s.send_ptr, SUCCESS);
}

}  // namespace DorsaHighSpeedRadioM

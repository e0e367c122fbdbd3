#include "platform/pc/frontend/vantrel_wire.h"

#include <arpa/inet.h>
#include <byteswap.h>

namespace vantrel_wire {

namespace {

// Field offsets of the header on the wire; it has no padding.
constexpr size_t kTypeAt = 0;
constexpr size_t kMoteAt = 2;
constexpr size_t kTimeAt = 4;
constexpr size_t kLengthAt = 12;

void put16(uint8_t* at, uint16_t host) {
  const uint16_t net = htons(host);
  memcpy(at, &net, sizeof net);
}

uint16_t get16(const uint8_t* at) {
  uint16_t net;
  memcpy(&net, at, sizeof net);
  return ntohs(net);
}

}  // namespace

void encode_header(const GuiMsg& msg, uint8_t out[GUI_MSG_HEADER_LENGTH]) {
  put16(out + kTypeAt, msg.msgType);
  put16(out + kMoteAt, msg.moteID);
  const uint64_t net_time = bswap_64(static_cast<uint64_t>(msg.time));
  memcpy(out + kTimeAt, &net_time, sizeof net_time);
  put16(out + kLengthAt, msg.payLoadLen);
}

GuiMsg decode_header(const uint8_t in[GUI_MSG_HEADER_LENGTH]) {
  GuiMsg msg{};
  msg.msgType = get16(in + kTypeAt);
  msg.moteID = get16(in + kMoteAt);
  uint64_t net_time;
  memcpy(&net_time, in + kTimeAt, sizeof net_time);
  msg.time = static_cast<int64_t>(bswap_64(net_time));
  msg.payLoadLen = get16(in + kLengthAt);
  return msg;
}

int event_payload_length(uint16_t type) {
  switch (type) {
    case AM_DEBUGMSGEVENT:
      return sizeof(DebugMsgEvent);
    case AM_RADIOMSGSENTEVENT:
      return sizeof(RadioMsgSentEvent);
    case AM_UARTMSGSENTEVENT:
      return sizeof(UARTMsgSentEvent);
    case AM_ADCDATAREADYEVENT:
      return sizeof(ADCDataReadyEvent);
    case AM_VANTRELINITEVENT:
      return sizeof(VantrelInitEvent);
    default:
      return -1;
  }
}

}  // namespace vantrel_wire

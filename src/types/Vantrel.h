// Records of the front-end protocol. The header travels in network byte
// order; payloads travel as their in-memory little-endian images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/KES_Msg.h"

inline constexpr uint16_t AM_DEBUGMSGEVENT = 0;
inline constexpr uint16_t AM_RADIOMSGSENTEVENT = 1;
inline constexpr uint16_t AM_UARTMSGSENTEVENT = 2;
inline constexpr uint16_t AM_ADCDATAREADYEVENT = 3;
inline constexpr uint16_t AM_VANTRELINITEVENT = 4;
inline constexpr uint16_t AM_TURNONMOTECOMMAND = 5;
inline constexpr uint16_t AM_TURNOFFMOTECOMMAND = 6;
inline constexpr uint16_t AM_RADIOMSGSENDCOMMAND = 7;
inline constexpr uint16_t AM_UARTMSGSENDCOMMAND = 8;
inline constexpr uint16_t AM_SETLINKPROBCOMMAND = 9;
inline constexpr uint16_t AM_SETADCPORTVALUECOMMAND = 10;

// Header of every message; converted field by field to its 14-byte wire form.
struct GuiMsg {
  uint16_t msgType;
  uint16_t moteID;
  int64_t time;
  uint16_t payLoadLen;
};
inline constexpr size_t GUI_MSG_HEADER_LENGTH = 14;

struct DebugMsgEvent {
  char debugMessage[512];  // one line, zero-terminated, at most 511 characters
};
struct RadioMsgSentEvent {
  KES_Msg message;
};
struct UARTMsgSentEvent {
  KES_Msg message;
};
struct ADCDataReadyEvent {
  uint8_t port;
  uint16_t data;
};
struct VantrelInitEvent {
  int32_t numMotes;
};
struct RadioMsgSendCommand {
  KES_Msg message;
};
struct UARTMsgSendCommand {
  KES_Msg message;
};
struct SetLinkProbCommand {
  uint16_t moteReceiver;
  uint32_t scaledProb;  // bit error probability times 10000
};
struct SetADCPortValueCommand {
  uint8_t port;
  uint16_t value;
};

static_assert(sizeof(DebugMsgEvent) == 512);
static_assert(sizeof(RadioMsgSentEvent) == 44 && sizeof(UARTMsgSentEvent) == 44);
static_assert(sizeof(ADCDataReadyEvent) == 4 && offsetof(ADCDataReadyEvent, data) == 2);
static_assert(sizeof(VantrelInitEvent) == 4);
static_assert(sizeof(SetLinkProbCommand) == 8 && offsetof(SetLinkProbCommand, scaledProb) == 4);
static_assert(sizeof(SetADCPortValueCommand) == 4 && offsetof(SetADCPortValueCommand, value) == 2);

// Records of the front-end protocol. The header travels in network byte
// order; payloads travel as their in-memory little-endian images.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
  uint8_t pad;  // travels, carries nothing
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
  uint16_t moteReceiver;  // the link runs from the header's node to this one
  uint8_t pad[2];
  uint32_t scaledProb;  // bit error probability times 10000
};
struct SetADCPortValueCommand {
  uint8_t port;
  uint8_t pad;
  uint16_t value;
};

// The front end's side of the events that node code raises (a radio packet
// or a UART message sent), installed by the simulator, so that node code
// reports without knowing the front end.
struct vantrel_hooks_t {
  // Whether an event raised now could reach a front end; lets a caller skip
  // building a record that nobody would receive.
  bool (*events_wanted)();
  // Sends one event; `data` is the payload record of `type`.
  void (*send_event)(uint16_t moteID, uint16_t type, long long ftime, void* data);
};
extern vantrel_hooks_t vantrel_hooks;

// The payloads travel as their memory images: every byte of a record is a
// named field or padding named as such, and the host is little-endian.
static_assert(std::endian::native == std::endian::little);
static_assert(std::has_unique_object_representations_v<KES_Msg>);
static_assert(std::has_unique_object_representations_v<ADCDataReadyEvent>);
static_assert(std::has_unique_object_representations_v<SetLinkProbCommand>);
static_assert(std::has_unique_object_representations_v<SetADCPortValueCommand>);
static_assert(sizeof(DebugMsgEvent) == 512);
static_assert(sizeof(RadioMsgSentEvent) == 44 && sizeof(UARTMsgSentEvent) == 44);
static_assert(sizeof(ADCDataReadyEvent) == 4 && offsetof(ADCDataReadyEvent, data) == 2);
static_assert(sizeof(VantrelInitEvent) == 4);
static_assert(sizeof(SetLinkProbCommand) == 8 && offsetof(SetLinkProbCommand, scaledProb) == 4);
static_assert(sizeof(SetADCPortValueCommand) == 4 && offsetof(SetADCPortValueCommand, value) == 2);

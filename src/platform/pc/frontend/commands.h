// Commands from the front end: read from each command connection as its
// bytes come, acknowledged one by one, and carried out at once (link
// probability, ADC value) or queued as a command event for their time (on,
// off, message injection).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/pc/queue/events.h"
#include "platform/pc/sim_state.h"
#include "types/KES_Msg.h"
#include "types/Vantrel.h"

// The most commands one command connection may have queued and not yet
// carried out; the command after them closes the connection. Far more than
// a front end or a script queues ahead, it bounds what one client can make
// the simulator hold.
inline constexpr int MAX_QUEUED_COMMANDS_PER_CLIENT = 100000;

// The data of a command event. A command that is carried out with payload
// bytes (a radio or UART message) has an incoming_payload_command_t, which
// holds them; the others hold no payload at all, so that a command queued
// far ahead costs a few dozen bytes whatever payload it came with.
struct incoming_command_data_t {
  GuiMsg msg;
  const char* payLoad;  // the kept payload bytes; null for a command that keeps none
  int client;           // the slot of the connection that queued it, -1 for none
  uint32_t connection;  // which of that slot's connections
};
struct incoming_payload_command_t {
  incoming_command_data_t data;            // first: the event's data is the whole record
  std::array<char, sizeof(KES_Msg)> kept;  // the most any command needs
};

// The bytes of a payload that a command of `type` is carried out with (its
// record's size); the bytes beyond them are read and dropped.
size_t command_payload_needed(uint16_t type);

using command_clock = std::chrono::steady_clock;

// A command connection as the command-reading thread reads it: the part of
// a command that has arrived so far, kept between passes so that a command
// that comes slowly holds up nobody else.
struct command_client_t {
  int fd;
  int slot;             // its place in commandClients
  uint32_t connection;  // counts the connections of the slot
  uint8_t header[GUI_MSG_HEADER_LENGTH];
  bool header_read;
  GuiMsg msg;                       // decoded once header_read
  size_t have;                      // bytes of the command read so far, header and payload
  long said;                        // `have` at its last "Reading in" line, -1 before the first
  uint8_t kept[sizeof(KES_Msg)];    // the first payload bytes, as many as it needs
  command_clock::time_point heard;  // when its latest byte came
  bool ack_owed;                    // its socket had no room for the acknowledgement
  command_clock::time_point ack_since;
};

// The buffer of each node into which the next injected message is copied
// (null stands for the node's spare buffer in external_comm_msgs_).
extern NodeTable<KES_Msg> external_comm_msgs_;
extern NodeTable<KES_MsgPtr> external_comm_buffers_;

// Starts reading a new connection in `slot`; the commands an earlier
// connection of the slot left queued no longer count against it.
void command_client_open(command_client_t* client, int fd, int slot);
// What the reading thread waits for: bytes, or room for an owed
// acknowledgement (the client's next command waits for it).
short command_client_events(const command_client_t* client);
// When a started command or an owed acknowledgement has waited too long;
// time_point::max() when nothing waits.
command_clock::time_point command_client_deadline(const command_client_t* client);
// Serves a client after the wait (`ready`: its poll events, 0 for none): reads
// and carries out what has come, writes an owed acknowledgement, drops a
// client past its deadline. -1 when the connection ended, failed, stalled or
// queued too much (the caller then closes it).
int serveCommandClient(command_client_t* client, short ready, command_clock::time_point now);
// Reads what has arrived of the client's current command without waiting
// for more; when the command is whole, carries it out and acknowledges it.
// 1 when a command was carried out, 0 when it is still incomplete, -1 when
// the connection ended or failed or the command was refused with it.
int readVantrelCommand(command_client_t* client);
// Carries out or queues one command; payLoad holds its first
// min(payLoadLen, command_payload_needed(msgType)) bytes. -1 when `from`
// (null for none) already has the most commands queued: nothing is queued
// and a line says why the connection is closed.
int processCommand(const GuiMsg* msg, const char* payLoad, command_client_t* from);

// Fills a command event with copies of the header and of the bytes of
// payLoad that the command needs.
void event_command_in_create(event_t* fevent, const GuiMsg* msg, const char* payLoad);
void event_command_in_handle(event_t* fevent, KES_state_t* state);
void event_command_cleanup(event_t* fevent);

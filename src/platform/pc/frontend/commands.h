// Commands from the front end: read one from a command connection,
// acknowledge it, and carry it out at once (link probability, ADC value) or
// queue it as a command event for its time (on, off, message injection).
#pragma once

#include <cstdint>

#include "platform/pc/lirra.h"
#include "platform/pc/queue/events.h"
#include "types/KES_Msg.h"
#include "types/Vantrel.h"

// The data of a command event; the event owns both.
struct incoming_command_data_t {
  GuiMsg* msg;
  char* payLoad;  // null when the command has no payload
};

// The buffer of each node into which the next injected message is copied
// (null stands for the node's spare buffer in external_comm_msgs_).
extern NodeTable<KES_Msg> external_comm_msgs_;
extern NodeTable<KES_MsgPtr> external_comm_buffers_;

// Reads, carries out and acknowledges one command; -1 when the connection
// ended, failed or stalled (the caller then closes it).
int readVantrelCommand(int clifd);
// Takes ownership of msg and payLoad.
void processCommand(GuiMsg* msg, char* payLoad);

void event_command_in_create(event_t* fevent, GuiMsg* msg, char* payLoad);
void event_command_in_handle(event_t* fevent, KES_state_t* state);
void event_command_cleanup(event_t* fevent);

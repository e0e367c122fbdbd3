// Lirra: the simulator's entry point, its main loop and the life cycle of
// every node.
#pragma once

#include <cstdint>

#include "platform/pc/queue/events.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace Lirra {

// The whole run: options, start-up, boot scheduling, main loop. Returns the
// exit status after the completion line; help, usage and start-up errors end
// the process themselves.
int main(int argc, char** argv);

[[noreturn]] void help(const char* progname);
[[noreturn]] void usage(const char* progname);

// Runs tasks and events until simulated time reaches max_run_time (0: no
// limit). With rate_limited, simulated time is held to rate_value times the
// wall clock.
void run_main_loop(uint64_t max_run_time, bool rate_limited, double rate_value);

}  // namespace Lirra

void event_boot_handle(event_t* fevent, KES_state_t* state);
void lirra_start_mote(uint16_t moteID);
void lirra_stop_mote(uint16_t moteID);
// Sets every module variable of the node back to zero.
void lirra_initialise_node(int node);
// Releases an event that the queue dropped because its node is off, after
// making sure that no module still points at it, so that switching nodes off
// and on does not leak their pending events. Prints nothing.
void lirra_release_dropped_event(event_t* fevent);

// Deliver a message from the front end into the current node's stack, as
// received by radio or over the UART: crc is set to 1 and the message goes
// to the active-message layer. Returns the buffer to fill next.
KES_MsgPtr LIRRA_received_radio(KES_MsgPtr packet);
KES_MsgPtr LIRRA_received_uart(KES_MsgPtr packet);

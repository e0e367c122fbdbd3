// The hardware layer's simulator side: the clock interrupt source and the
// radio's one-bit interface to the connectivity model.
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "platform/pc/queue/events.h"
#include "system/kes.h"

// Simulation ticks per clock count for each prescaler setting; scale 0 stops.
inline constexpr int32_t clockScales[8] = {-1, 122, 976, 3906, 7812, 15625, 31250, 125000};

// interval: ticks between two interrupts.
struct clock_tick_data_t : node_event_data_t {};

// Each node's live clock tick event, or null while its clock is stopped. Not
// reset with the node: after a restart the old record is still invalidated.
extern NodeTable<event_t*> clockEvents;

// Replaces the current node's clock with one interrupt every interval counts
// at the given scale; interval 0, scale 0 or a scale above 7 stop it.
void KESH_clock_set_rate(char interval, char scale);

void event_clocktick_create(event_t* fevent, int mote, int64_t eventTime, int64_t interval);
void event_clocktick_handle(event_t* fevent, KES_state_t* state);
void event_clocktick_invalidate(event_t* fevent);

// The shape of a node's interrupt routine; the wiring connects each
// interrupt that the hardware emulation raises to the routine that runs it.
using KESH_interrupt_t = void();

// Puts bit 0 of data on the air for the current node.
void KESH_rfm_tx_bit(uint8_t data);
// What the current node hears now, 0 or 1.
uint8_t KESH_rfm_rx_bit();

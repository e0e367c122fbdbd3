// What every whole-simulation benchmark starts from: no debug output, time
// zero, an empty queue, cleared radio tables and one error-free cell of
// `nodes` nodes. The nodes themselves are still to be initialised.
#pragma once

#include "platform/pc/models/rfm_model.h"
#include "platform/pc/queue/event_loop.h"
#include "platform/pc/radio/ChannelMonC.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"

inline void start_simple_cell(int nodes) {
  dbg_modes = 0;
  kes_state.num_nodes = static_cast<int16_t>(nodes);
  kes_state.kes_time = 0;
  queue_init(&kes_state.queue);
  channel_mon_forget_sleepers();  // a -fast run before left its listeners asleep
  channel_mon_let_listeners_sleep(false);
  radio_connectivity.fill(nullptr);
  spiByteEvents.fill(nullptr);
  for (int i = 0; i < KESNODES; i++) set_radio_waiting_state(i, NOT_WAITING);
  kes_state.rfm = create_simple_model();
  kes_state.rfm->init();
}

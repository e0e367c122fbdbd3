// PCRadio: the hardware side of a node's serial port. A send is reported to
// the front end at once and completes UART_SEND_DELAY ticks later, when the
// UART write event signals sendDone to the node.
#pragma once

#include <cstdint>

#include "platform/pc/queue/events.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

inline constexpr int64_t UART_SEND_DELAY = 1600;  // one message transfer, 0.4 ms

// The data record of a UART write event, a one-shot node event.
struct uart_send_done_data_t : node_event_data_t {
  KES_MsgPtr msg;  // the node's buffer; the node owns it throughout
  int32_t success;  // the result sendDone reports
};

// Starts a transfer of msg for the current node at the current time.
void KESH_uart_send(KES_MsgPtr msg);

void event_uart_write_create(event_t* uevent, int mote, long long utime, KES_MsgPtr msg,
                             result_t success);
void event_uart_write_handle(event_t* uevent, KES_state_t* state);

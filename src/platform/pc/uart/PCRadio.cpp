#include "platform/pc/uart/PCRadio.h"

#include "platform/pc/sim_state.h"
#include "types/Vantrel.h"
#include "types/dbg.h"
#include "wiring.h"

void KESH_uart_send(KES_MsgPtr msg) {
  const int64_t now = kes_state.kes_time;
  const int node = kes_state.current_node;
  // The front end sees the message when the transfer starts.
  UARTMsgSentEvent ev;
  nmemcpy(&ev, msg, sizeof ev);
  vantrel_hooks.send_event(static_cast<uint16_t>(node), AM_UARTMSGSENTEVENT, now, &ev);

  queue_insert_new(&kes_state.queue, nullptr, [&](event_t* uevent) {
    event_uart_write_create(uevent, node, now + UART_SEND_DELAY, msg, SUCCESS);
  });
  if (dbg_active(DBG_UART)) {
    char ftime[128];
    printOtherTime(ftime, sizeof ftime, now);
    dbg(DBG_UART, "Enqueueing uart_send_event at %s for mote %i", ftime, node);
  }
}

void event_uart_write_create(event_t* uevent, int mote, long long utime, KES_MsgPtr msg,
                             result_t success) {
  auto* data = event_create_node_event<uart_send_done_data_t>(
      uevent, "malloc uart send done data event.\n", mote, utime, 0, event_uart_write_handle);
  data->msg = msg;
  data->success = success;
}

void event_uart_write_handle(event_t* uevent, KES_state_t*) {
  auto* data = static_cast<uart_send_done_data_t*>(uevent->data);
  LIRRA_uart_send_done(data->msg, static_cast<result_t>(data->success));
  data->msg = nullptr;
  event_cleanup(uevent);
  dbg(DBG_UART, "UART: packet transfer complete.\n");
}

// The front end's command reader on an arbitrary byte stream.
//
// The bytes arrive on one end of a socket pair whose sending side is then
// shut, as from a front end that sends them and stops. Beyond not crashing:
// the reader takes exactly the whole commands that arrived (a 14-byte header
// and the payload length it names), acknowledges each with one zero byte and
// stops at the first one cut short; every command that becomes an event
// carries its own header and the first bytes of its own payload that it is
// carried out with, so nothing was read beyond what arrived or across a
// command's end; commands for nodes beyond the tables, and messages whose
// payload cannot hold a message, never reach the queue.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pc/frontend/commands.h"
#include "platform/pc/frontend/vantrel_wire.h"
#include "platform/pc/models/adc_model.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/queue/event_loop.h"
#include "platform/pc/queue/event_queue.h"
#include "platform/pc/sim_state.h"
#include "types/Vantrel.h"
#include "types/dbg.h"

namespace {

struct Command {
  GuiMsg header;
  const uint8_t* payload;
};

// The whole commands at the start of the bytes.
std::vector<Command> reference_commands(const uint8_t* data, size_t size) {
  std::vector<Command> out;
  size_t at = 0;
  while (size - at >= GUI_MSG_HEADER_LENGTH) {
    const GuiMsg h = vantrel_wire::decode_header(data + at);
    if (size - at - GUI_MSG_HEADER_LENGTH < h.payLoadLen) break;
    out.push_back({h, data + at + GUI_MSG_HEADER_LENGTH});
    at += GUI_MSG_HEADER_LENGTH + h.payLoadLen;
  }
  return out;
}

// Whether the reader turns the command into a queued event.
bool queued(const GuiMsg& h) {
  if (h.moteID >= KESNODES) return false;
  switch (h.msgType) {
    case AM_SETLINKPROBCOMMAND:
    case AM_SETADCPORTVALUECOMMAND:
      return false;
    case AM_RADIOMSGSENDCOMMAND:
    case AM_UARTMSGSENDCOMMAND:
      return h.payLoadLen >= sizeof(KES_Msg);
    default:
      return true;
  }
}

[[noreturn]] void fail(const char* what) {
  fprintf(stdout, "command reader: %s\n", what);
  fflush(stdout);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dbg_modes = 0;
  kes_state.num_nodes = 4;  // a small cell for the radio model's own links
  queue_init(&kes_state.queue);
  kes_state.rfm = create_simple_model();
  kes_state.rfm->init();
  kes_state.adc = create_generic_adc_model();
  kes_state.adc->init();
  kes_state.num_nodes = KESNODES;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The socket holds a whole input (libFuzzer's default limit is 4096
  // bytes) before anyone reads.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) abort();
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = write(ends[0], data + sent, size - sent);
    if (n <= 0) abort();
    sent += static_cast<size_t>(n);
  }
  shutdown(ends[0], SHUT_WR);

  // Each acknowledgement is taken as soon as its command has been read: a
  // front end that lets them pile up is dropped once its socket is full.
  command_client_t client;
  command_client_open(&client, ends[1], 0);
  size_t read = 0;
  for (int got; (got = readVantrelCommand(&client)) != -1;) {
    // Every byte is there before the reader starts, so it never waits.
    if (got != 1) fail("a command left waiting for bytes that had come");
    read++;
    uint8_t ack = 1;
    if (recv(ends[0], &ack, 1, MSG_DONTWAIT) != 1 || ack != 0)
      fail("a command without its acknowledgement of 0");
  }
  close(ends[1]);
  uint8_t extra = 0;
  const ssize_t more = recv(ends[0], &extra, 1, MSG_DONTWAIT);
  close(ends[0]);
  if (more > 0) fail("an acknowledgement without a command");

  const std::vector<Command> expected = reference_commands(data, size);
  if (read != expected.size()) {
    fprintf(stdout, "%zu read, %zu expected\n", read, expected.size());
    fail("a different number of commands read");
  }

  // The queue hands the queued commands out in time order, so they are
  // matched by their header fields and payload bytes, not by position.
  size_t queued_expected = 0;
  for (const Command& c : expected) queued_expected += queued(c.header) ? 1 : 0;
  size_t queued_seen = 0;
  while (event_t* e = queue_pop_event(&kes_state.queue)) {
    const auto* cmd = static_cast<const incoming_command_data_t*>(e->data);
    bool found = false;
    for (const Command& c : expected) {
      if (!queued(c.header) || c.header.msgType != cmd->msg.msgType ||
          c.header.moteID != cmd->msg.moteID || c.header.payLoadLen != cmd->msg.payLoadLen)
        continue;
      const size_t kept =
          std::min<size_t>(c.header.payLoadLen, command_payload_needed(c.header.msgType));
      if (kept == 0 ? cmd->payLoad == nullptr : memcmp(cmd->payLoad, c.payload, kept) == 0) {
        found = true;
        break;
      }
    }
    if (!found) fail("a queued command whose bytes did not arrive as one command");
    queued_seen++;
    event_cleanup(e);
  }
  if (queued_seen != queued_expected) fail("a different number of commands queued");
  return 0;
}

#include "platform/pc/frontend/commands.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "platform/pc/Lirra.h"
#include "platform/pc/frontend/external_comm.h"
#include "platform/pc/frontend/sockets.h"
#include "platform/pc/frontend/vantrel_wire.h"
#include "platform/pc/models/adc_model.h"
#include "platform/pc/models/rfm_model.h"
#include "types/dbg.h"

NodeTable<KES_Msg> external_comm_msgs_{};
NodeTable<KES_MsgPtr> external_comm_buffers_{};

namespace {

constexpr uint8_t kCommandAck = 0;

using Clock = std::chrono::steady_clock;

// Waits until fd can be read or written, but not past the deadline; false
// when the deadline passed first.
bool wait_ready(int fd, short what, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p = {fd, what, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read or write reports it
  }
}

// One read of at most `len` bytes: its count, 0 when the peer closed, -1 on
// failure or when nothing came before the deadline.
ssize_t read_some(int fd, uint8_t* buf, size_t len, Clock::time_point deadline) {
  for (;;) {
    if (!wait_ready(fd, POLLIN, deadline)) {
      dbg_clear(DBG_SIM, "SIM: Client socket %d sent no more of its command for %d ms.\n", fd,
                COMMAND_IO_TIMEOUT_MS);
      return -1;
    }
    const ssize_t n = recv(fd, buf, len, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  }
}

bool write_ack(int fd, Clock::time_point deadline) {
  for (;;) {
    const ssize_t n = send(fd, &kCommandAck, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == 1) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
  }
}

// Refuses a command whose payload is shorter than its record.
bool payload_fits(const GuiMsg* msg, size_t needed) {
  if (msg->payLoadLen >= needed) return true;
  dbg_clear(DBG_SIM, "SIM: Ignoring command type %d for mote %d: payload of %d bytes, %d needed.\n",
            msg->msgType, msg->moteID, msg->payLoadLen, static_cast<int>(needed));
  return false;
}

// Hands the command's message to the node's stack as if received. The
// message is copied into the node's injection buffer, and the buffer the
// stack gives back is the one the next injection fills.
void inject(int node, const incoming_command_data_t* data, KES_MsgPtr (*deliver)(KES_MsgPtr)) {
  KES_MsgPtr& buffer = external_comm_buffers_[node];
  if (buffer == nullptr) buffer = &external_comm_msgs_[node];
  memcpy(buffer, data->payLoad, std::min<size_t>(data->msg->payLoadLen, sizeof(KES_Msg)));
  buffer->group = KES_AM_GROUP;  // whatever the front end sent
  buffer = deliver(buffer);
}

void free_command(GuiMsg* msg, char* payLoad) {
  free(payLoad);
  free(msg);
}

}  // namespace

int readVantrelCommand(int clifd) {
  dbg_clear(DBG_SIM, "SIM: Reading command from client fd %d\n", clifd);
  // The whole command, acknowledgement included, must come within the
  // time-out once its first byte has arrived.
  const auto deadline = Clock::now() + std::chrono::milliseconds(COMMAND_IO_TIMEOUT_MS);

  uint8_t header[GUI_MSG_HEADER_LENGTH];
  size_t have = 0;
  while (have < GUI_MSG_HEADER_LENGTH) {
    dbg_clear(DBG_SIM, "SIM: Reading in GuiMsg header of size %d with length %d\n",
              static_cast<int>(GUI_MSG_HEADER_LENGTH), static_cast<int>(have));
    const ssize_t n = read_some(clifd, header + have, GUI_MSG_HEADER_LENGTH - have, deadline);
    if (n <= 0) {
      dbg_clear(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
      return -1;
    }
    have += static_cast<size_t>(n);
  }

  auto* msg = static_cast<GuiMsg*>(malloc(sizeof(GuiMsg)));
  *msg = vantrel_wire::decode_header(header);
  dbg_clear(DBG_SIM, "SIM: Command type %d mote %d time 0x%" PRIx64 " payloadlen %d\n",
            msg->msgType, msg->moteID, static_cast<uint64_t>(msg->time), msg->payLoadLen);
  // A command never acts in the past.
  const int64_t now = vantrel_now();
  if (msg->time < now) msg->time = now;

  char* payLoad = nullptr;
  if (msg->payLoadLen != 0) {
    payLoad = static_cast<char*>(malloc(msg->payLoadLen));
    have = 0;
    while (have < msg->payLoadLen) {
      dbg(DBG_SIM, "SIM: Reading in GuiMsg payload of size %d with length %d\n", msg->payLoadLen,
          static_cast<int>(have));
      const ssize_t n = read_some(clifd, reinterpret_cast<uint8_t*>(payLoad) + have,
                                  msg->payLoadLen - have, deadline);
      if (n <= 0) {
        dbg(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
        free_command(msg, payLoad);
        return -1;
      }
      have += static_cast<size_t>(n);
      dbg(DBG_SIM, "SIM: Read from command port, total: %d, need %d\n", static_cast<int>(have),
          static_cast<int>(msg->payLoadLen - have));
    }
  }

  processCommand(msg, payLoad);

  if (!write_ack(clifd, deadline)) {
    dbg(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
    return -1;
  }
  return 0;
}

void processCommand(GuiMsg* msg, char* payLoad) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(payLoad);
  // The two commands carried out at once leave nodes beyond the tables to
  // the models they change, which refuse them with their own lines.
  switch (msg->msgType) {
    case AM_SETLINKPROBCOMMAND: {
      SetLinkProbCommand cmd;
      if (payload_fits(msg, sizeof cmd)) {
        vantrel_wire::decode_record(bytes, msg->payLoadLen, &cmd);
        set_link_prob_value(msg->moteID, cmd.moteReceiver, cmd.scaledProb / 10000.0);
      }
      free_command(msg, payLoad);
      return;
    }
    case AM_SETADCPORTVALUECOMMAND: {
      SetADCPortValueCommand cmd;
      if (payload_fits(msg, sizeof cmd)) {
        vantrel_wire::decode_record(bytes, msg->payLoadLen, &cmd);
        set_adc_value(msg->moteID, cmd.port, cmd.value);
      }
      free_command(msg, payLoad);
      return;
    }
    default:
      break;
  }
  // The tables of nodes end at KESNODES; the header's 16 bits reach beyond.
  if (msg->moteID >= KESNODES) {
    dbg_clear(DBG_SIM, "SIM: Dropping command type %d for mote %d: motes must be below %d.\n",
              msg->msgType, msg->moteID, KESNODES);
    free_command(msg, payLoad);
    return;
  }
  if ((msg->msgType == AM_RADIOMSGSENDCOMMAND || msg->msgType == AM_UARTMSGSENDCOMMAND) &&
      !payload_fits(msg, sizeof(KES_Msg))) {
    free_command(msg, payLoad);
    return;
  }
  auto* fevent = static_cast<event_t*>(malloc(sizeof(event_t)));
  event_command_in_create(fevent, msg, payLoad);
  dbg(DBG_SIM, "SIM: Enqueuing command event 0x%" PRIxPTR "\n",
      reinterpret_cast<uintptr_t>(fevent));
  queue_insert_event(&kes_state.queue, fevent);
}

void event_command_in_create(event_t* fevent, GuiMsg* msg, char* payLoad) {
  auto* data = static_cast<incoming_command_data_t*>(malloc(sizeof(incoming_command_data_t)));
  data->msg = msg;
  data->payLoad = payLoad;
  fevent->mote = msg->moteID;
  fevent->force = msg->moteID < KESNODES ? 1 : 0;
  fevent->data = data;
  fevent->time = msg->time;
  fevent->handle = event_command_in_handle;
  fevent->cleanup = event_command_cleanup;
}

// An off node runs none of its code, so a message injected into it is lost;
// `kind` names the message in the line that says so.
static bool mote_takes_message(int node, const char* kind) {
  if (kes_state.moteOn[node]) return true;
  dbg_clear(DBG_SIM, "SIM: %s message for mote %d dropped: the mote is off.\n", kind, node);
  return false;
}

void event_command_in_handle(event_t* fevent, KES_state_t*) {
  const auto* data = static_cast<const incoming_command_data_t*>(fevent->data);
  const GuiMsg* msg = data->msg;
  const int node = fevent->mote;
  dbg_clear(DBG_SIM, "SIM: Handling incoming command type %d for mote %d\n", msg->msgType, node);
  switch (msg->msgType) {
    case AM_TURNONMOTECOMMAND:
      dbg_clear(DBG_SIM, "SIM: Turning on mote %d\n", node);
      lirra_start_mote(static_cast<uint16_t>(node));
      break;
    case AM_TURNOFFMOTECOMMAND:
      dbg_clear(DBG_SIM, "SIM: Turning off mote %d\n", node);
      lirra_stop_mote(static_cast<uint16_t>(node));
      break;
    case AM_RADIOMSGSENDCOMMAND:
      if (!mote_takes_message(node, "Radio")) break;
      dbg_clear(DBG_SIM, "SIM: Enqueueing radio message for mote %d (payloadlen %d)\n", node,
                msg->payLoadLen);
      inject(node, data, LIRRA_received_radio);
      break;
    case AM_UARTMSGSENDCOMMAND:
      if (!mote_takes_message(node, "UART")) break;
      dbg_clear(DBG_SIM, "SIM: Enqueueing UART message for mote %d (payloadlen %d)\n", node,
                msg->payLoadLen);
      inject(node, data, LIRRA_received_uart);
      break;
    default:
      dbg_clear(DBG_SIM, "SIM: Unrecognizable command type received from Orvane %i\n",
                msg->msgType);
      break;
  }
  event_cleanup(fevent);
}

void event_command_cleanup(event_t* fevent) {
  auto* data = static_cast<incoming_command_data_t*>(fevent->data);
  free_command(data->msg, data->payLoad);
  event_total_cleanup(fevent);
}

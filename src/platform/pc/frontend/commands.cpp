#include "platform/pc/frontend/commands.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/pc/Lirra.h"
#include "platform/pc/frontend/external_comm.h"
#include "platform/pc/frontend/fd_io.h"
#include "platform/pc/frontend/sockets.h"
#include "platform/pc/frontend/vantrel_wire.h"
#include "platform/pc/models/adc_model.h"
#include "platform/pc/models/rfm_model.h"
#include "types/dbg.h"

NodeTable<KES_Msg> external_comm_msgs_{};
NodeTable<KES_MsgPtr> external_comm_buffers_{};

namespace {

constexpr uint8_t kCommandAck = 0;
constexpr auto kCommandIoTimeout = std::chrono::milliseconds(COMMAND_IO_TIMEOUT_MS);

// Commands each slot's connection has queued that are not yet carried out:
// the connection's number in the high half, the count in the low half, so
// that the simulation thread counts a command off only while the connection
// that queued it still holds the slot.
std::atomic<uint64_t> queuedCommands[MAX_CLIENT_CONNECTIONS];

int queued_by(int slot) { return static_cast<int>(queuedCommands[slot].load() & 0xFFFFFFFFu); }

void count_off(int slot, uint32_t connection) {
  if (slot < 0) return;
  std::atomic<uint64_t>& word = queuedCommands[slot];
  uint64_t seen = word.load();
  while ((seen >> 32) == connection && (seen & 0xFFFFFFFFu) > 0 &&
         !word.compare_exchange_weak(seen, seen - 1)) {
  }
}

enum class Ack { written, no_room, failed };

Ack write_ack(int fd) {
  const ssize_t n = fd_io::send_now(fd, &kCommandAck, 1);
  if (n == 1) return Ack::written;
  return n == 0 || n == fd_io::kWouldBlock ? Ack::no_room : Ack::failed;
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
  memcpy(buffer, data->payLoad, std::min<size_t>(data->msg.payLoadLen, sizeof(KES_Msg)));
  buffer->group = KES_AM_GROUP;  // whatever the front end sent
  buffer = deliver(buffer);
}

void start_next_command(command_client_t* c) {
  c->header_read = false;
  c->have = 0;
  c->said = -1;
}

// The payload bytes a command is carried out with.
size_t kept_of(const GuiMsg* msg) {
  return std::min<size_t>(msg->payLoadLen, command_payload_needed(msg->msgType));
}

// Memory for a command event or its data, which the event's cleanup
// releases with free, as the queue releases every event. A command the run
// cannot hold would be acknowledged and lost, so the run ends instead.
void* allocate_for_command(size_t bytes) {
  void* memory = malloc(bytes);
  if (memory != nullptr) return memory;
  dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Out of memory for a command from the front end.\n");
  exit(-1);
}

}  // namespace

// A command's kept bytes fit the record that holds them, and the record
// begins with the data the event points at, which is what free releases.
static_assert(sizeof(SetLinkProbCommand) <= sizeof(KES_Msg) &&
              sizeof(SetADCPortValueCommand) <= sizeof(KES_Msg));
static_assert(std::is_standard_layout_v<incoming_payload_command_t> &&
              offsetof(incoming_payload_command_t, data) == 0);

size_t command_payload_needed(uint16_t type) {
  switch (type) {
    case AM_RADIOMSGSENDCOMMAND:
    case AM_UARTMSGSENDCOMMAND:
      return sizeof(KES_Msg);
    case AM_SETLINKPROBCOMMAND:
      return sizeof(SetLinkProbCommand);
    case AM_SETADCPORTVALUECOMMAND:
      return sizeof(SetADCPortValueCommand);
    default:
      return 0;
  }
}

void command_client_open(command_client_t* c, int fd, int slot) {
  *c = command_client_t{};
  c->fd = fd;
  c->slot = slot;
  // Only the reading thread changes a slot's connection number.
  c->connection = static_cast<uint32_t>(queuedCommands[slot].load() >> 32) + 1;
  queuedCommands[slot].store(static_cast<uint64_t>(c->connection) << 32);
  start_next_command(c);
}

short command_client_events(const command_client_t* c) {
  return c->ack_owed ? POLLOUT : POLLIN | POLLPRI;
}

command_clock::time_point command_client_deadline(const command_client_t* c) {
  if (c->ack_owed) return c->ack_since + kCommandIoTimeout;
  if (c->have > 0) return c->heard + kCommandIoTimeout;
  return command_clock::time_point::max();
}

int serveCommandClient(command_client_t* c, short ready, command_clock::time_point now) {
  const int clifd = c->fd;
  if (c->ack_owed) {
    if ((ready & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0) {
      const Ack ack = write_ack(clifd);
      if (ack == Ack::failed) {
        dbg(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
        return -1;
      }
      c->ack_owed = ack == Ack::no_room;
    }
    if (c->ack_owed && now >= command_client_deadline(c)) {
      dbg(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
      return -1;
    }
    return 0;
  }
  if ((ready & (POLLIN | POLLHUP)) != 0 && readVantrelCommand(c) < 0) return -1;
  if ((ready & (POLLPRI | POLLERR | POLLNVAL)) != 0) return -1;
  // A command begun and then left: its sender is dropped, and nobody else
  // has waited for it.
  if (c->have > 0 && now >= command_client_deadline(c)) {
    dbg_clear(DBG_SIM, "SIM: Client socket %d sent no more of its command for %d ms.\n", clifd,
              COMMAND_IO_TIMEOUT_MS);
    if (c->header_read)
      dbg(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
    else
      dbg_clear(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
    return -1;
  }
  return 0;
}

int readVantrelCommand(command_client_t* c) {
  // A payload is read as it comes and only its first bytes are kept. One
  // thread reads commands.
  static uint8_t payloadBytes[UINT16_MAX];
  const int clifd = c->fd;
  if (c->have == 0 && c->said < 0)
    dbg_clear(DBG_SIM, "SIM: Reading command from client fd %d\n", clifd);

  if (!c->header_read) {
    while (c->have < GUI_MSG_HEADER_LENGTH) {
      // Each line once, however often the client's bytes stop short.
      if (c->said != static_cast<long>(c->have)) {
        dbg_clear(DBG_SIM, "SIM: Reading in GuiMsg header of size %d with length %d\n",
                  static_cast<int>(GUI_MSG_HEADER_LENGTH), static_cast<int>(c->have));
        c->said = static_cast<long>(c->have);
      }
      const ssize_t n =
          fd_io::recv_now(clifd, c->header + c->have, GUI_MSG_HEADER_LENGTH - c->have);
      if (n == fd_io::kWouldBlock) return 0;
      if (n <= 0) {
        dbg_clear(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
        return -1;
      }
      c->have += static_cast<size_t>(n);
      c->heard = command_clock::now();
    }
    c->header_read = true;
    c->msg = vantrel_wire::decode_header(c->header);
    dbg_clear(DBG_SIM, "SIM: Command type %d mote %d time 0x%" PRIx64 " payloadlen %d\n",
              c->msg.msgType, c->msg.moteID, static_cast<uint64_t>(c->msg.time), c->msg.payLoadLen);
    // A command never acts in the past.
    const int64_t now = vantrel_now();
    if (c->msg.time < now) c->msg.time = now;
  }

  const size_t length = c->msg.payLoadLen;
  const size_t keep = kept_of(&c->msg);
  while (c->have - GUI_MSG_HEADER_LENGTH < length) {
    const size_t got = c->have - GUI_MSG_HEADER_LENGTH;
    if (c->said != static_cast<long>(c->have)) {
      dbg(DBG_SIM, "SIM: Reading in GuiMsg payload of size %d with length %d\n",
          static_cast<int>(length), static_cast<int>(got));
      c->said = static_cast<long>(c->have);
    }
    const ssize_t n = fd_io::recv_now(clifd, payloadBytes, length - got);
    if (n == fd_io::kWouldBlock) return 0;
    if (n <= 0) {
      dbg(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
      return -1;
    }
    if (got < keep)
      memcpy(c->kept + got, payloadBytes, std::min(static_cast<size_t>(n), keep - got));
    c->have += static_cast<size_t>(n);
    c->heard = command_clock::now();
    const size_t total = c->have - GUI_MSG_HEADER_LENGTH;
    dbg(DBG_SIM, "SIM: Read from command port, total: %d, need %d\n", static_cast<int>(total),
        static_cast<int>(length - total));
  }

  start_next_command(c);
  if (processCommand(&c->msg, reinterpret_cast<const char*>(c->kept), c) < 0) return -1;

  switch (write_ack(clifd)) {
    case Ack::written:
      break;
    case Ack::no_room:  // written once the client reads its acknowledgements
      c->ack_owed = true;
      c->ack_since = command_clock::now();
      break;
    case Ack::failed:
      dbg(DBG_SIM, "SIM: Closing client socket %d.\n", clifd);
      return -1;
  }
  return 1;
}

int processCommand(const GuiMsg* msg, const char* payLoad, command_client_t* from) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(payLoad);
  // The two commands carried out at once leave nodes beyond the tables to
  // the models they change, which refuse them with their own lines.
  switch (msg->msgType) {
    case AM_SETLINKPROBCOMMAND: {
      SetLinkProbCommand cmd;
      if (payload_fits(msg, sizeof cmd)) {
        vantrel_wire::decode_record(bytes, kept_of(msg), &cmd);
        set_link_prob_value(msg->moteID, cmd.moteReceiver, cmd.scaledProb / 10000.0);
      }
      return 0;
    }
    case AM_SETADCPORTVALUECOMMAND: {
      SetADCPortValueCommand cmd;
      if (payload_fits(msg, sizeof cmd)) {
        vantrel_wire::decode_record(bytes, kept_of(msg), &cmd);
        set_adc_value(msg->moteID, cmd.port, cmd.value);
      }
      return 0;
    }
    default:
      break;
  }
  // The tables of nodes end at KESNODES; the header's 16 bits reach beyond.
  if (msg->moteID >= KESNODES) {
    dbg_clear(DBG_SIM, "SIM: Dropping command type %d for mote %d: motes must be below %d.\n",
              msg->msgType, msg->moteID, KESNODES);
    return 0;
  }
  if ((msg->msgType == AM_RADIOMSGSENDCOMMAND || msg->msgType == AM_UARTMSGSENDCOMMAND) &&
      !payload_fits(msg, sizeof(KES_Msg)))
    return 0;
  if (from != nullptr && queued_by(from->slot) >= MAX_QUEUED_COMMANDS_PER_CLIENT) {
    dbg_clear(DBG_SIM | DBG_ERROR,
              "SIM: Closing client socket %d: it already has %d commands waiting for their "
              "time, the most a client may queue.\n",
              from->fd, queued_by(from->slot));
    return -1;
  }
  auto* fevent = static_cast<event_t*>(allocate_for_command(sizeof(event_t)));
  event_command_in_create(fevent, msg, payLoad);
  if (from != nullptr) {
    auto* data = static_cast<incoming_command_data_t*>(fevent->data);
    data->client = from->slot;
    data->connection = from->connection;
    // Counted before the simulation thread can carry it out and count it off.
    queuedCommands[from->slot].fetch_add(1);
  }
  dbg(DBG_SIM, "SIM: Enqueuing command event 0x%" PRIxPTR "\n",
      reinterpret_cast<uintptr_t>(fevent));
  queue_insert_event(&kes_state.queue, fevent);
  return 0;
}

void event_command_in_create(event_t* fevent, const GuiMsg* msg, const char* payLoad) {
  const size_t kept = kept_of(msg);
  incoming_command_data_t* data;
  if (kept > 0) {
    auto* with_payload = static_cast<incoming_payload_command_t*>(
        allocate_for_command(sizeof(incoming_payload_command_t)));
    memcpy(with_payload->kept.data(), payLoad, kept);
    data = &with_payload->data;
    data->payLoad = with_payload->kept.data();
  } else {
    data = static_cast<incoming_command_data_t*>(
        allocate_for_command(sizeof(incoming_command_data_t)));
    data->payLoad = nullptr;
  }
  data->msg = *msg;
  data->client = -1;
  data->connection = 0;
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
  const GuiMsg* msg = &data->msg;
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
  const auto* data = static_cast<const incoming_command_data_t*>(fevent->data);
  count_off(data->client, data->connection);
  event_total_cleanup(fevent);
}

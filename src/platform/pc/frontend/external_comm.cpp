#include "platform/pc/frontend/external_comm.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/pc/frontend/fd_io.h"
#include "platform/pc/frontend/vantrel_wire.h"
#include "platform/pc/signals.h"
#include "platform/pc/sim_state.h"

int GUI_enabled = 0;
std::atomic<int> socketsInitialized{0};
std::mutex eventClientsLock;
// Never destroyed: the process ends (exit) while a thread may still wait on
// it, and destroying a condition waits for its waiters.
std::condition_variable& eventClientsCond = *new std::condition_variable;
client_table& eventClients = *new client_table(eventClientsLock, eventClientsCond);
vantrel_hooks_t vantrel_hooks = {vantrel_events_wanted, sendVantrelEvent};

namespace {

thread_local bool frontend_thread = false;

// One event is written and acknowledged on every client before the next
// one, from whichever thread, starts: messages and acknowledgements of two
// events never interleave on a connection.
std::mutex eventSendLock;

// The event clients that the event being sent goes to, slot by slot, as
// copied from eventClients when it began (-1 once served); guarded by
// eventClientsLock. A connection that ends while it is listed here leaves
// its slot for closeAfterSend, open and shut down, for the sender to close
// when it is done with it: closed at once, its number could be given to a
// new connection while the sender still writes to it.
int sendingTo[MAX_CLIENT_CONNECTIONS] = {-1, -1, -1, -1};
// Never destroyed, like the tables of clients.
std::array<unique_fd, MAX_CLIENT_CONNECTIONS>& closeAfterSend =
    *new std::array<unique_fd, MAX_CLIENT_CONNECTIONS>;

// Waits until the connection can be read or written. On the simulation
// thread the wait wakes every 100 ms to act on a signal that ends the run,
// which may have come just before the wait began and so interrupted
// nothing; it acts only once the front end has kept it waiting, since the
// wait may be in the middle of a line that a front end answering in time
// lets the handler finish. The front end's threads leave signals to the
// simulation thread and simply wait.
void wait_for(int clifd, short what) {
  const bool simulation_thread = !on_frontend_thread();
  for (;;) {
    pollfd p = {clifd, what, 0};
    const int n = poll(&p, 1, simulation_thread ? 100 : -1);
    if (n > 0 || (n < 0 && errno != EINTR)) return;  // the call itself reports a failure
    // A signal that interrupts the wait is left until the front end has
    // kept the run waiting a whole round: an answer already on its way
    // lets the line it answers reach standard output first.
    if (n == 0 && simulation_thread) lirra_check_signal();
  }
}

bool send_all(int clifd, const uint8_t* bytes, size_t len) {
  while (len > 0) {
    wait_for(clifd, POLLOUT);
    const ssize_t n = fd_io::send_now(clifd, bytes, len);
    if (n == fd_io::kWouldBlock) continue;
    if (n < 0) return false;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// What became of an event on one connection.
enum class Delivery {
  answered,  // sent and acknowledged
  closed,    // sent, and the peer closed instead of answering: counts as answered
  failed,    // the send or the read failed
};

// The acknowledgement: one byte, whatever its value.
Delivery read_ack(int clifd) {
  for (;;) {
    wait_for(clifd, POLLIN);
    uint8_t ack;
    const ssize_t n = fd_io::recv_now(clifd, &ack, 1);
    if (n > 0) return Delivery::answered;
    if (n == 0) return Delivery::closed;
    if (n != fd_io::kWouldBlock) return Delivery::failed;
  }
}

Delivery deliver(const uint8_t* bytes, size_t len, int clifd) {
  return send_all(clifd, bytes, len) ? read_ack(clifd) : Delivery::failed;
}

}  // namespace

void mark_frontend_thread() { frontend_thread = true; }

bool on_frontend_thread() { return frontend_thread; }

int64_t vantrel_now() {
  return on_frontend_thread() ? vantrel_published::time.load(std::memory_order_relaxed)
                              : kes_state.kes_time;
}

int16_t vantrel_current_node() {
  return on_frontend_thread() ? vantrel_published::node.load(std::memory_order_relaxed)
                              : kes_state.current_node;
}

bool vantrel_events_wanted() {
  return socketsInitialized.load(std::memory_order_relaxed) != 0 &&
         (GUI_enabled != 0 || eventClients.count() > 0);
}

// The text is formatted only when a front end can take it.
void dbg_send_to_front_end(KES_dbg_mode mode, const char* format, va_list args) {
  if ((mode & DBG_SIM) != 0 || !vantrel_events_wanted()) return;
  DebugMsgEvent record{};
  vsnprintf(record.debugMessage, sizeof record.debugMessage, format, args);
  sendVantrelEvent(static_cast<uint16_t>(vantrel_current_node()), AM_DEBUGMSGEVENT, vantrel_now(),
                   &record);
}

void sendVantrelEvent(uint16_t moteID, uint16_t type, long long ftime, void* data) {
  if (socketsInitialized.load() == 0) return;
  const int payload_length = vantrel_wire::event_payload_length(type);
  if (payload_length < 0) return;

  std::lock_guard<std::mutex> sending(eventSendLock);
  int clients[MAX_CLIENT_CONNECTIONS];
  {
    std::unique_lock<std::mutex> lock(eventClientsLock);
    for (;;) {
      int count = 0;
      for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) {
        clients[i] = eventClients.fd(i);
        count += clients[i] >= 0;
      }
      if (count > 0) {
        for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) sendingTo[i] = clients[i];
        break;
      }
      if (GUI_enabled == 0) return;
      // With -gui the run stalls here until a front end connects.
      eventClientsCond.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      if (!on_frontend_thread()) lirra_check_signal();
      lock.lock();
    }
  }

  uint8_t message[GUI_MSG_HEADER_LENGTH + sizeof(DebugMsgEvent)];
  const GuiMsg header = {type, moteID, static_cast<int64_t>(ftime),
                         static_cast<uint16_t>(payload_length)};
  vantrel_wire::encode_header(header, message);
  memcpy(message + GUI_MSG_HEADER_LENGTH, data, static_cast<size_t>(payload_length));
  const size_t length = GUI_MSG_HEADER_LENGTH + static_cast<size_t>(payload_length);

  for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) {
    const int clifd = clients[i];
    if (clifd < 0) continue;
    // A peer that closed instead of answering is finished with: its slot is
    // freed now rather than at the next event.
    const bool delivered = deliver(message, length, clifd) == Delivery::answered;
    // Closed once the slot is free and the lock released, so that a new
    // connection given the same number is never taken for this one.
    unique_fd ended;
    {
      std::lock_guard<std::mutex> guard(eventClientsLock);
      ended = std::move(closeAfterSend[i]);
      if (!delivered && eventClients.fd(i) == clifd) ended = eventClients.take(i);
      sendingTo[i] = -1;
    }
  }
}

void dropEventClient(int slot, int clifd) {
  unique_fd ended;  // closed once the lock is released
  std::lock_guard<std::mutex> guard(eventClientsLock);
  if (eventClients.fd(slot) != clifd) return;  // dropped by a sender meanwhile
  ended = eventClients.take(slot);
  if (sendingTo[slot] == clifd) {
    // Ends the sender's wait on it, under the lock, before the sender can
    // close it; the sender closes it.
    shutdown(clifd, SHUT_RDWR);
    closeAfterSend[slot] = std::move(ended);
  }
}

void waitForGuiConnection() {
  dbg_clear(DBG_SIM, "SIM: Waiting for connection from GUI...\n");
  std::unique_lock<std::mutex> lock(eventClientsLock);
  for (;;) {
    bool found = false;
    for (int slot = 0; slot < MAX_CLIENT_CONNECTIONS; slot++) {
      const int fd = eventClients.fd(slot);
      if (fd < 0) continue;
      dbg_clear(DBG_SIM, "SIM: Got client connection fd %d\n", fd);
      found = true;
    }
    if (found) return;
    // Wakes now and then so that a SIGINT still ends the wait.
    eventClientsCond.wait_for(lock, std::chrono::milliseconds(100));
    lock.unlock();
    lirra_check_signal();
    lock.lock();
  }
}

namespace {

// Reads and drops what a connection holds now; false once the peer has
// closed its side or the connection has failed.
bool drop_pending_bytes(int clifd) {
  char sink[4096];
  for (;;) {
    const ssize_t got = fd_io::recv_now(clifd, sink, sizeof sink);
    if (got > 0) continue;
    return got == fd_io::kWouldBlock;
  }
}

}  // namespace

void closeEventClients(int timeout_ms) {
  pollfd polls[MAX_CLIENT_CONNECTIONS];
  unique_fd fds[MAX_CLIENT_CONNECTIONS];
  int count = 0;
  {
    std::lock_guard<std::mutex> guard(eventClientsLock);
    for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) {
      if (eventClients.fd(i) < 0) continue;
      fds[count] = eventClients.take(i);
      polls[count] = {fds[count].get(), POLLIN, 0};
      count++;
    }
  }
  for (int i = 0; i < count; i++) shutdown(fds[i].get(), SHUT_WR);

  const auto deadline = fd_io::clock::now() + std::chrono::milliseconds(timeout_ms);
  int open = count;
  // The deadline bounds the loop too: a client that keeps writing would
  // otherwise keep it going.
  while (open > 0 && fd_io::clock::now() < deadline) {
    const int ready = fd_io::poll_until(polls, static_cast<nfds_t>(count), deadline);
    if (ready <= 0) break;
    for (int i = 0; i < count; i++) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      if (drop_pending_bytes(polls[i].fd)) continue;
      polls[i].fd = -1;  // poll passes over it from now on
      open--;
    }
  }
  // A client that did not close in time: what it wrote so far is read, so
  // that the close as fds goes is still an orderly one.
  for (int i = 0; i < count; i++) drop_pending_bytes(fds[i].get());
}

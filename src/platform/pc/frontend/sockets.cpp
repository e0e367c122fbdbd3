#include "platform/pc/frontend/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/pc/frontend/commands.h"
#include "platform/pc/frontend/peer_user.h"
#include "platform/pc/signals.h"
#include "types/dbg.h"

unique_fd& commandServerSocket = *new unique_fd;
unique_fd& eventServerSocket = *new unique_fd;
std::mutex commandClientsLock;
// The conditions are never destroyed: the process ends (exit) while the
// command-reading thread may still wait on one, and destroying a condition
// waits for its waiters.
std::condition_variable& commandClientsCond = *new std::condition_variable;
client_table& commandClients = *new client_table(commandClientsLock, commandClientsCond);
int vantrelCommandPort = COMMAND_PORT;
int vantrelEventPort = EVENT_PORT;

namespace {

// How many of the front end's threads have printed their start-up line. The
// main thread waits for each line before it goes on, so that the lines come
// at the same place of the output in every run.
// Never destroyed, like the other conditions: the process may end while a
// thread is still on its way out of announce_started.
std::mutex& startedLock = *new std::mutex;
std::condition_variable& startedCond = *new std::condition_variable;
int threadsStarted = 0;

void announce_started() {
  std::lock_guard<std::mutex> guard(startedLock);
  threadsStarted++;
  startedCond.notify_all();
}

void wait_until_started(int count) {
  std::unique_lock<std::mutex> lock(startedLock);
  startedCond.wait(lock, [count] { return threadsStarted >= count; });
}

// Wakes the command-reading thread from its wait when a command client is
// added, so that a new client is served at once rather than after the wait.
// Never closed, like the listening sockets.
struct wake_pipe_t {
  unique_fd read_end;
  unique_fd write_end;
};
wake_pipe_t& commandWakePipe = *new wake_pipe_t;

void wake_command_reader() {
  const char byte = 0;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] ssize_t n = write(commandWakePipe.write_end.get(), &byte, 1);
}

void drain_wake_pipe() {
  char bytes[64];
  while (read(commandWakePipe.read_end.get(), bytes, sizeof bytes) > 0) {
  }
}

// Failures of accept that concern only the connection being accepted, or a
// shortage that passes.
bool accept_failure_is_transient(int err) {
  switch (err) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// A new connection, or none when accepting failed or the peer is a process
// of another user: the ports are open to every user of the machine, and only
// ours (and root) may watch or steer the run. A refused peer is closed at
// once, before a byte of it is read.
unique_fd accept_from_our_user(int servfd) {
  unique_fd client = acceptConnection(servfd);
  if (client && !peer_may_connect(client.get(), boundPort(servfd))) client.reset();
  return client;
}

void clientAcceptThreadFunc() {
  mark_frontend_thread();
  dbg_clear(DBG_SIM, "SIM: clientAcceptThread running.\n");
  announce_started();
  // The two listening sockets, then the event clients by slot: an event
  // connection that ends is noticed at once, even while no event is sent,
  // so that its slot is free for the next front end. Only the end of the
  // connection is asked for; acknowledgements written ahead stay unread.
  constexpr int kPolled = 2 + MAX_CLIENT_CONNECTIONS;
  // Refusals still to be said wake the thread when they are due.
  int say_in_ms = -1;
  for (;;) {
    pollfd fds[kPolled] = {{commandServerSocket.get(), POLLIN, 0},
                           {eventServerSocket.get(), POLLIN, 0}};
    {
      std::lock_guard<std::mutex> guard(eventClientsLock);
      for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++)
        fds[2 + i] = {eventClients.fd(i), POLLRDHUP, 0};
    }
    if (poll(fds, kPolled, say_in_ms) < 0) {
      if (errno != EINTR) {
        dbg_clear(DBG_SIM | DBG_ERROR, "SIM: clientAcceptThreadFunc: error in poll(): %s\n",
                  strerror(errno));
        usleep(100000);
      }
      continue;
    }
    // Ended connections first: only this thread adds clients, so a slot that
    // still holds the polled number still holds the polled connection.
    for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) {
      const pollfd& p = fds[2 + i];
      if (p.fd >= 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) dropEventClient(i, p.fd);
    }
    if (fds[0].revents != 0) {
      unique_fd client = accept_from_our_user(commandServerSocket.get());
      if (client) {
        commandClients.add(std::move(client));
        wake_command_reader();
      }
    }
    if (fds[1].revents != 0) {
      unique_fd client = accept_from_our_user(eventServerSocket.get());
      if (client) eventClients.add(std::move(client));
    }
    say_in_ms = say_refused_connections(refusal_clock::now());
  }
}

void commandReadThreadFunc() {
  mark_frontend_thread();
  dbg_clear(DBG_SIM, "SIM: commandReadThread running.\n");
  announce_started();
  // Slot by slot, the commands as far as they have come: each client's
  // bytes are read as they arrive, so that one that stops in the middle of
  // a command holds up only itself.
  command_client_t readers[MAX_CLIENT_CONNECTIONS];
  for (command_client_t& reader : readers) reader.fd = -1;
  for (;;) {
    // Slot i of the table is entry i of fds; the wake pipe comes last.
    pollfd fds[MAX_CLIENT_CONNECTIONS + 1];
    {
      std::unique_lock<std::mutex> lock(commandClientsLock);
      for (;;) {
        int count = 0;
        for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) {
          const int clifd = commandClients.fd(i);
          fds[i] = {clifd, 0, 0};
          if (clifd < 0) continue;
          // A slot the accept thread has filled since the last pass.
          if (readers[i].fd != clifd) command_client_open(&readers[i], clifd, i);
          fds[i].events = command_client_events(&readers[i]);
          count++;
        }
        if (count > 0) break;
        commandClientsCond.wait(lock);
      }
    }
    auto wake = command_clock::now() + std::chrono::milliseconds(COMMAND_POLL_TIMEOUT_MS);
    for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++)
      if (fds[i].fd >= 0) wake = std::min(wake, command_client_deadline(&readers[i]));
    fds[MAX_CLIENT_CONNECTIONS] = {commandWakePipe.read_end.get(), POLLIN, 0};
    if (fd_io::poll_until(fds, MAX_CLIENT_CONNECTIONS + 1, wake) < 0) {
      dbg_clear(DBG_SIM, "SIM: commandReadThreadFunc: error in select(): %s\n", strerror(errno));
      continue;
    }
    if (fds[MAX_CLIENT_CONNECTIONS].revents != 0) drain_wake_pipe();
    const auto now = command_clock::now();
    std::lock_guard<std::mutex> guard(commandClientsLock);
    for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) {
      // Only this thread frees command slots, so a polled slot still holds
      // the same connection; a slot filled meanwhile waits for the next pass.
      if (fds[i].fd < 0 || commandClients.fd(i) != fds[i].fd) continue;
      // Clients without news are served too: their deadlines may have passed.
      if (serveCommandClient(&readers[i], fds[i].revents, now) < 0) {
        commandClients.drop(i);
        readers[i].fd = -1;
      }
    }
  }
}

}  // namespace

bool frontEndConnected() { return commandClients.count() > 0 || eventClients.count() > 0; }

int boundPort(int servfd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(servfd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

unique_fd createServerSocket(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  unique_fd server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int servfd = server.get();
  if (!server) {
    dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Could not create server socket: %s\n", strerror(errno));
    exit(-1);
  }
  const int on = 1;
  setsockopt(servfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  while (bind(servfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Could not bind server socket to port %d: %s\n", port,
              strerror(errno));
    dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Perhaps another copy of VANTREL is already running?\n");
    dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Will retry in 10 seconds.\n");
    fflush(stdout);
    for (int tenth = 0; tenth < 100; tenth++) {
      lirra_check_signal();
      usleep(100000);
    }
  }
  if (listen(servfd, 1) < 0) {
    dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Could not listen on server socket: %s\n", strerror(errno));
    exit(-1);
  }
  dbg_clear(DBG_SIM, "SIM: Created server socket listening on port %d.\n", port);
  return server;
}

unique_fd acceptConnection(int servfd) {
  unique_fd client(accept4(servfd, nullptr, nullptr, SOCK_CLOEXEC));
  if (client) return client;
  const int err = errno;
  if (accept_failure_is_transient(err)) {
    // Out of descriptors the connection stays pending; give others a moment
    // to close theirs instead of spinning on it.
    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) usleep(100000);
    return client;
  }
  dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Could not accept connection: %s\n", strerror(err));
  exit(-1);
}

void initializeSockets() {
  dbg_clear(DBG_SIM, "SIM: Initializing sockets\n");
  {
    std::lock_guard<std::mutex> command_guard(commandClientsLock);
    commandClients.clear();
  }
  {
    std::lock_guard<std::mutex> event_guard(eventClientsLock);
    eventClients.clear();
  }
  commandServerSocket = createServerSocket(vantrelCommandPort);
  eventServerSocket = createServerSocket(vantrelEventPort);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    dbg_clear(DBG_SIM | DBG_ERROR, "SIM: Could not create the command wake-up pipe: %s\n",
              strerror(errno));
    exit(-1);
  }
  commandWakePipe.read_end.reset(ends[0]);
  commandWakePipe.write_end.reset(ends[1]);
  // The signals that end a run belong to the simulation thread, which
  // prints their line; the front end's threads never take them.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::thread(clientAcceptThreadFunc).detach();
  wait_until_started(1);
  std::thread(commandReadThreadFunc).detach();
  wait_until_started(2);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  socketsInitialized.store(1);
}

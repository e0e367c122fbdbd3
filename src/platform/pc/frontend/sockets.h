// The front end's listening sockets, the table of command clients and the
// two threads that serve the front end: the accept thread, which adds
// connections (event clients to event reporting's table), and the
// command-reading thread, which reads commands from command clients.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/pc/frontend/client_table.h"
#include "platform/pc/frontend/external_comm.h"
#include "platform/pc/frontend/fd_io.h"

inline constexpr int COMMAND_PORT = 10584;
inline constexpr int EVENT_PORT = 10585;
// How long a command client may leave a started command without another
// byte, or an acknowledgement unwritten for want of room (it reads none). A
// client that takes longer is dropped, so that it does not keep its slot.
inline constexpr int COMMAND_IO_TIMEOUT_MS = 2000;
// How long the command-reading thread waits for bytes before it looks at
// its table again.
inline constexpr int COMMAND_POLL_TIMEOUT_MS = 5000;

// Never closed: the accept thread polls them until the process ends.
extern unique_fd& commandServerSocket;
extern unique_fd& eventServerSocket;
// Held by the command-reading thread for a whole command; no thread takes it
// while it holds another lock.
extern std::mutex commandClientsLock;
extern std::condition_variable& commandClientsCond;  // a command client was added
extern client_table& commandClients;

// Ports the listening sockets bind to. Only tests change them (0 picks a free
// port, which boundPort then tells).
extern int vantrelCommandPort;
extern int vantrelEventPort;
int boundPort(int servfd);

// Opens both ports and starts both threads; sets socketsInitialized.
void initializeSockets();
// A listening socket on 127.0.0.1; waits, retrying every 10 seconds, while
// the port is taken. Ends the process on any other failure.
unique_fd createServerSocket(int port);
// The new connection, or none after a failure that leaves the listening
// socket usable (the peer gave up, a signal, no descriptor left for the
// moment).
unique_fd acceptConnection(int servfd);

// True while a front end is connected to either port.
bool frontEndConnected();

// The front end's listening sockets, the table of command clients and the
// two threads that serve the front end: the accept thread, which adds
// connections (event clients to event reporting's table), and the
// command-reading thread, which reads commands from command clients.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/pc/frontend/external_comm.h"

inline constexpr int COMMAND_PORT = 10584;
inline constexpr int EVENT_PORT = 10585;
// How long a command client may leave a started command without another
// byte, or an acknowledgement unwritten for want of room (it reads none). A
// client that takes longer is dropped, so that it does not keep its slot.
inline constexpr int COMMAND_IO_TIMEOUT_MS = 2000;
// How long the command-reading thread waits for bytes before it looks at
// its table again.
inline constexpr int COMMAND_POLL_TIMEOUT_MS = 5000;

extern int commandServerSocket;
extern int eventServerSocket;
extern int commandClients[MAX_CLIENT_CONNECTIONS];
// Held by the command-reading thread for a whole command; no thread takes it
// while it holds another lock.
extern std::mutex commandClientsLock;
extern std::condition_variable& commandClientsCond;  // a command client was added
// Connections in commandClients, kept beside the table under its lock so
// that other threads can ask without taking the lock.
extern std::atomic<int> commandClientCount;

// Ports the listening sockets bind to. Only tests change them (0 picks a free
// port, which boundPort then tells).
extern int vantrelCommandPort;
extern int vantrelEventPort;
int boundPort(int servfd);

// Opens both ports and starts both threads; sets socketsInitialized.
void initializeSockets();
// A listening socket on 127.0.0.1; waits, retrying every 10 seconds, while
// the port is taken. Ends the process on any other failure.
int createServerSocket(int port);
// The new connection, or -1 after a failure that leaves the listening socket
// usable (the peer gave up, a signal, no descriptor left for the moment).
int acceptConnection(int servfd);
// Puts the connection in the first free slot, or closes it when the table is
// full. The caller holds the table's lock.
void addClient(int* clientSockets, int clifd);

// True while a front end is connected to either port.
bool frontEndConnected();

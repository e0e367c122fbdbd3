// Who is at the other end of a front-end connection. The ports listen on
// the loopback interface, so every peer is a process of this machine, but
// not always one of the simulator's user; the kernel's table of TCP sockets
// names the user that owns the connecting socket. It is asked through the
// socket diagnostics (one lookup), or read from /proc/net/tcp and
// /proc/net/tcp6 (IPv4 reached through IPv6) where those are not there.
#pragma once

#include <chrono>
#include <cstdint>

// One end of an IPv4 connection: the address as sockaddr_in holds it (network
// byte order) and the port in host byte order.
struct tcp_endpoint {
  uint32_t addr;
  uint16_t port;
};

// The user id that owns the socket listed with local end `local` and remote
// end `remote` in `table` (the text of /proc/net/tcp, or of /proc/net/tcp6
// when ipv6), or -1 when no such socket is listed or it no longer belongs to
// a process: a socket that its program has closed is still listed for a
// while, shown as root's.
long tcp_table_owner(const char* table, bool ipv6, tcp_endpoint local, tcp_endpoint remote);

// The user id of the process at the other end of the accepted connection
// clifd, or -1 when it cannot be told.
long peer_uid(int clifd);

// True when the peer of clifd, accepted on `port`, may use the simulator: a
// process of the simulator's own user or of root. Otherwise the refusal is
// noted (below), and the caller closes the connection.
bool peer_may_connect(int clifd, int port);

// Refused connections are said at the start of a line of standard output,
// never inside a line that another thread is still printing, and a flood of
// them costs few lines: a user's first refusal on a port has its line, and
// the number of those after it is said at most once a (wall-clock) second.
using refusal_clock = std::chrono::steady_clock;
// A connection on `port` of user uid (-1 when its user cannot be told) was
// refused.
void note_refused_connection(long uid, int port);
// Prints the refusal lines that are due, if standard output is at the start
// of a line; the milliseconds until there may be more to say, -1 when none
// waits.
int say_refused_connections(refusal_clock::time_point now);
// Prints every refusal not said yet. For the end of the run, by the thread
// that prints its last line, with standard output locked.
void say_remaining_refusals();

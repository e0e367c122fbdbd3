#include "platform/pc/frontend/peer_user.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/pc/frontend/fd_io.h"
#include "types/dbg.h"

namespace {

// The prefix of an IPv4 address mapped into IPv6 (::ffff:0:0/96) as the
// table prints it: three 32-bit words in hexadecimal, each in host order.
constexpr char kMappedPrefix[] = "0000000000000000FFFF0000";

// An "ADDR:PORT" field of the table, ADDR being 8 hex digits (IPv4) or 32
// (IPv6, of which only mapped IPv4 addresses are of interest).
bool parse_endpoint(const char* text, size_t len, bool ipv6, tcp_endpoint* out) {
  const size_t addr_digits = ipv6 ? 32 : 8;
  if (len != addr_digits + 5 || text[addr_digits] != ':') return false;
  const char* v4 = text;
  if (ipv6) {
    if (strncmp(text, kMappedPrefix, sizeof kMappedPrefix - 1) != 0) return false;
    v4 = text + 24;
  }
  char word[9];
  memcpy(word, v4, 8);
  word[8] = '\0';
  char port[5];
  memcpy(port, text + addr_digits + 1, 4);
  port[4] = '\0';
  char* end;
  out->addr = static_cast<uint32_t>(strtoul(word, &end, 16));
  if (*end != '\0') return false;
  out->port = static_cast<uint16_t>(strtoul(port, &end, 16));
  return *end == '\0';
}

bool same(tcp_endpoint a, tcp_endpoint b) { return a.addr == b.addr && a.port == b.port; }

// The whole of a small file of /proc; empty when it cannot be read.
std::string read_proc_file(const char* path) {
  std::string text;
  const unique_fd file(open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return text;
  char buf[16384];
  for (;;) {
    const ssize_t n = read(file.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// What the kernel's socket diagnostics say of one socket: its user id, -1
// when it is not listed or no longer belongs to a process, -2 when the
// diagnostics cannot be asked (then the table in /proc is read instead).
// One exact lookup, where reading /proc/net/tcp walks the whole machine's
// table of connections and can take milliseconds.
long diag_owner(int family, tcp_endpoint local, tcp_endpoint remote) {
  const unique_fd diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag) return -2;
  const int fd = diag.get();
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = static_cast<uint8_t>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0U;
  ask.request.id.idiag_sport = htons(local.port);
  ask.request.id.idiag_dport = htons(remote.port);
  if (family == AF_INET) {
    ask.request.id.idiag_src[0] = local.addr;
    ask.request.id.idiag_dst[0] = remote.addr;
  } else {  // IPv4 mapped into IPv6
    ask.request.id.idiag_src[2] = ask.request.id.idiag_dst[2] = htonl(0xFFFF);
    ask.request.id.idiag_src[3] = local.addr;
    ask.request.id.idiag_dst[3] = remote.addr;
  }
  ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  long uid = -2;
  if (sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof ask)) {
    alignas(nlmsghdr) char answer[8192];
    ssize_t n;
    do {
      n = recv(fd, answer, sizeof answer, 0);
    } while (n < 0 && errno == EINTR);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    if (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(reply, static_cast<size_t>(n))) {
      if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
        // Inode 0: closed by its program, and then shown as root's.
        uid = found->idiag_inode == 0 ? -1 : static_cast<long>(found->idiag_uid);
      } else if (reply->nlmsg_type == NLMSG_ERROR &&
                 reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // No such socket, or no diagnostics for TCP here.
        const int err = -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
        uid = err == ENOENT ? -1 : -2;
      }
    }
  }
  return uid;
}

}  // namespace

long tcp_table_owner(const char* table, bool ipv6, tcp_endpoint local, tcp_endpoint remote) {
  // Fields of a line: "sl:", local, remote, state, tx:rx queues, timer,
  // retransmits, uid, timeout, inode, ...; the first line is the heading.
  const char* line = strchr(table, '\n');
  while (line != nullptr) {
    line++;
    const char* next = strchr(line, '\n');
    const size_t line_len = next != nullptr ? static_cast<size_t>(next - line) : strlen(line);
    const char* fields[10];
    size_t lens[10];
    int count = 0;
    for (size_t i = 0; i < line_len && count < 10;) {
      while (i < line_len && (line[i] == ' ' || line[i] == '\t')) i++;
      if (i == line_len) break;
      fields[count] = line + i;
      while (i < line_len && line[i] != ' ' && line[i] != '\t') i++;
      lens[count] = static_cast<size_t>(line + i - fields[count]);
      count++;
    }
    tcp_endpoint l, r;
    if (count == 10 && parse_endpoint(fields[1], lens[1], ipv6, &l) &&
        parse_endpoint(fields[2], lens[2], ipv6, &r) && same(l, local) && same(r, remote)) {
      char* end;
      const long uid = strtol(fields[7], &end, 10);
      const unsigned long long inode = strtoull(fields[9], nullptr, 10);
      // Inode 0: the program has closed the socket, whose user is then
      // shown as root, whoever it was.
      if (end != fields[7] + lens[7] || uid < 0 || inode == 0) return -1;
      return uid;
    }
    line = next;
  }
  return -1;
}

long peer_uid(int clifd) {
  sockaddr_in peer{}, self{};
  socklen_t peer_len = sizeof peer, self_len = sizeof self;
  if (getpeername(clifd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      getsockname(clifd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0 ||
      peer.sin_family != AF_INET || self.sin_family != AF_INET)
    return -1;
  // The connecting socket's own ends are the other way round.
  const tcp_endpoint local = {peer.sin_addr.s_addr, ntohs(peer.sin_port)};
  const tcp_endpoint remote = {self.sin_addr.s_addr, ntohs(self.sin_port)};
  for (const int family : {AF_INET, AF_INET6}) {
    const long uid = diag_owner(family, local, remote);
    if (uid >= 0) return uid;
    if (uid == -2) {
      const char* path = family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
      const long listed =
          tcp_table_owner(read_proc_file(path).c_str(), family == AF_INET6, local, remote);
      if (listed >= 0) return listed;
    }
  }
  return -1;
}

namespace {

constexpr KES_dbg_mode kRefusalMode = DBG_SIM | DBG_ERROR;
constexpr auto kSayEvery = std::chrono::seconds(1);
// How soon to look again when a line of another thread is open.
constexpr int kLineOpenRetryMs = 20;
constexpr long kUnknownUser = -1;
constexpr long kOtherUsers = -2;  // refused once the table was full
constexpr int kUsersKept = 32;

// A user whose connections on one port were refused.
struct refused_user_t {
  bool used;
  long uid;  // a user id, kUnknownUser or kOtherUsers
  int port;
  bool first_unsaid;               // the line of its first refusal is still to come
  uint64_t unsaid;                 // refusals after the first not yet said
  refusal_clock::time_point said;  // when its last line was printed
};

// Taken under standard output's lock, never the other way round: a line is
// printed with both held.
std::mutex refusalsLock;
refused_user_t refusedUsers[kUsersKept];
refused_user_t refusedOthers = {true, kOtherUsers, 0, false, 0, {}};

bool has_something_to_say() {
  if (refusedOthers.unsaid > 0) return true;
  for (const refused_user_t& u : refusedUsers)
    if (u.used && (u.first_unsaid || u.unsaid > 0)) return true;
  return false;
}

void say_first_refusal(const refused_user_t& u) {
  if (u.uid == kUnknownUser)
    dbg_clear(kRefusalMode, "SIM: Refusing connection on port %d: its user cannot be told.\n",
              u.port);
  else
    dbg_clear(kRefusalMode,
              "SIM: Refusing connection on port %d from user %ld: not the simulator's user.\n",
              u.port, u.uid);
}

void say_count(const refused_user_t& u) {
  const char* plural = u.unsaid == 1 ? "" : "s";
  if (u.uid == kUnknownUser)
    dbg_clear(kRefusalMode,
              "SIM: Refused %" PRIu64 " more connection%s on port %d whose user cannot be told.\n",
              u.unsaid, plural, u.port);
  else if (u.uid == kOtherUsers)
    dbg_clear(kRefusalMode, "SIM: Refused %" PRIu64 " more connection%s of other users.\n",
              u.unsaid, plural);
  else
    dbg_clear(kRefusalMode,
              "SIM: Refused %" PRIu64 " more connection%s on port %d from user %ld.\n", u.unsaid,
              plural, u.port, u.uid);
}

}  // namespace

bool peer_may_connect(int clifd, int port) {
  const long uid = peer_uid(clifd);
  if (uid >= 0 && (uid == 0 || uid == static_cast<long>(geteuid()))) return true;
  note_refused_connection(uid < 0 ? kUnknownUser : uid, port);
  return false;
}

void note_refused_connection(long uid, int port) {
  if (!dbg_active(kRefusalMode)) return;
  std::lock_guard<std::mutex> guard(refusalsLock);
  for (refused_user_t& u : refusedUsers) {
    if (!u.used) {
      u = {true, uid, port, true, 0, {}};
      return;
    }
    if (u.uid == uid && u.port == port) {
      u.unsaid++;
      return;
    }
  }
  refusedOthers.unsaid++;
}

int say_refused_connections(refusal_clock::time_point now) {
  {
    std::lock_guard<std::mutex> guard(refusalsLock);
    if (!has_something_to_say()) return -1;
  }
  flockfile(stdout);
  if (dbg_line_open.load(std::memory_order_relaxed)) {
    funlockfile(stdout);
    return kLineOpenRetryMs;
  }
  long wait_ms = -1;
  {
    std::lock_guard<std::mutex> guard(refusalsLock);
    auto say_due = [&](refused_user_t& u) {
      if (u.first_unsaid) {
        say_first_refusal(u);
        u.first_unsaid = false;
        u.said = now;
      } else if (u.unsaid > 0 && now - u.said >= kSayEvery) {
        say_count(u);
        u.unsaid = 0;
        u.said = now;
      }
      if (u.unsaid == 0) return;
      const auto due = std::chrono::ceil<std::chrono::milliseconds>(u.said + kSayEvery - now);
      const long ms = std::max<long>(1, static_cast<long>(due.count()));
      if (wait_ms < 0 || ms < wait_ms) wait_ms = ms;
    };
    for (refused_user_t& u : refusedUsers)
      if (u.used) say_due(u);
    say_due(refusedOthers);
  }
  funlockfile(stdout);
  return static_cast<int>(wait_ms);
}

void say_remaining_refusals() {
  std::lock_guard<std::mutex> guard(refusalsLock);
  if (!has_something_to_say()) return;
  // The run's last lines start on a line of their own.
  if (dbg_line_open.load(std::memory_order_relaxed)) putchar('\n');
  auto say_rest = [](refused_user_t& u) {
    if (u.first_unsaid) say_first_refusal(u);
    if (u.unsaid > 0) say_count(u);
    u.first_unsaid = false;
    u.unsaid = 0;
  };
  for (refused_user_t& u : refusedUsers)
    if (u.used) say_rest(u);
  say_rest(refusedOthers);
}

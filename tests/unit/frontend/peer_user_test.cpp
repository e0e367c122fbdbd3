// Telling the user behind a front-end connection from the kernel's table of
// TCP sockets.
#include "platform/pc/frontend/peer_user.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "types/dbg.h"

namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A client at 127.0.0.1:40000 (9C40) connected to the command port 10584
// (2958), as /proc/net/tcp lists its sockets: the listening one, the
// simulator's end and the client's end.
std::string table(const std::string& client_line) {
  return "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode\n"
         "   0: 0100007F:2958 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  "
         "      0 5124 1 0000000000000000 100 0 0 10 0\n"
         "   1: 0100007F:2958 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000  "
         "      0 5125 1 0000000000000000 20 4 30 10 -1\n" +
         client_line;
}

TEST(PeerUser, OwnerOfTheConnectingSocket) {
  const tcp_endpoint client = {kLoopback, 40000}, server = {kLoopback, 10584};
  struct Case {
    const char* what;
    std::string text;
    bool ipv6;
    long uid;
  } cases[] = {
      {"another user's client",
       table("   2: 0100007F:9C40 0100007F:2958 01 00000000:00000000 00:00000000 00000000  "
             "1001        0 6001 1 0000000000000000 20 4 30 10 -1\n"),
       false, 1001},
      {"root's client, last line without a line end",
       table("   2: 0100007F:9C40 0100007F:2958 01 00000000:00000000 00:00000000 00000000     "
             "0        0 6001 1 0000000000000000 20 4 30 10 -1"),
       false, 0},
      // Closed by its program, the socket is listed as root's; whose it was
      // is no longer known.
      {"closed client",
       table("   2: 0100007F:9C40 0100007F:2958 05 00000000:00000000 00:00000000 00000000     "
             "0        0 0 3 0000000000000000\n"),
       false, -1},
      {"client to another port",
       table("   2: 0100007F:9C40 0100007F:2959 01 00000000:00000000 00:00000000 00000000  "
             "1001        0 6001 1 0000000000000000 20 4 30 10 -1\n"),
       false, -1},
      {"no client at all", table(""), false, -1},
      {"IPv6 socket reaching the IPv4 port",
       "  sl  local_address                         remote_address                        st "
       "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
       "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:2958 01 "
       "00000000:00000000 00:00000000 00000000  1002        0 7001 1 0000000000000000 20 4 30 "
       "10 -1\n",
       true, 1002},
      {"IPv6 socket of a true IPv6 address",
       "  sl  local_address                         remote_address                        st "
       "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
       "   0: 00000000000000000000000001000000:9C40 0000000000000000FFFF00000100007F:2958 01 "
       "00000000:00000000 00:00000000 00000000  1002        0 7001 1 0000000000000000 20 4 30 "
       "10 -1\n",
       true, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tcp_table_owner(c.text.c_str(), c.ipv6, client, server), c.uid) << c.what;
}

// The real table, through a real connection from this process.
TEST(PeerUser, OwnConnectionIsOurs) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = kLoopback;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int accepted = accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(peer_uid(accepted), static_cast<long>(geteuid()));
  EXPECT_TRUE(peer_may_connect(accepted, ntohs(addr.sin_port)));
  close(accepted);
  close(client);
  close(server);
}

// A flood of refusals as the accept thread notes and says them: a line for
// the first refusal of each user on each port, then a count at most once a
// second, nothing while another thread's line is open, and at the end of the
// run whatever is left.
TEST(RefusedConnections, FirstLineThenCountsAtLineStartsAtMostOnceASecond) {
  lirra_test::setup_sim(1, DBG_ERROR);
  const refusal_clock::time_point t0 = refusal_clock::now();
  struct Step {
    int at_ms;
    std::vector<std::pair<long, int>> refused;  // user (-1: cannot be told) and port
    bool line_open;
    const char* said;
    int wake_ms;  // what say_refused_connections answers
  } steps[] = {
      {0,
       {{1001, 10584}},
       false,
       "SIM: Refusing connection on port 10584 from user 1001: not the simulator's user.\n",
       -1},
      {100,
       {{1001, 10584}, {1001, 10584}, {-1, 10585}},
       false,
       "SIM: Refusing connection on port 10585: its user cannot be told.\n",
       900},
      {200,
       {{1001, 10585}},
       false,
       "SIM: Refusing connection on port 10585 from user 1001: not the simulator's user.\n",
       800},
      {999, {}, false, "", 1},
      {1000,
       {{-1, 10585}},
       false,
       "SIM: Refused 2 more connections on port 10584 from user 1001.\n",
       100},
      // Another thread is in the middle of a line: nothing is printed, and
      // the accept thread looks again soon.
      {1100, {{1002, 10584}}, true, "", 20},
      {1120,
       {},
       false,
       "SIM: Refused 1 more connection on port 10585 whose user cannot be told.\n"
       "SIM: Refusing connection on port 10584 from user 1002: not the simulator's user.\n",
       -1},
      {1500, {{1001, 10584}, {1002, 10584}}, false, "", 500},
      {1600, {}, false, "", 400},
      {2000, {}, false, "SIM: Refused 1 more connection on port 10584 from user 1001.\n", 120},
      {2120,
       {{1002, 10584}},
       false,
       "SIM: Refused 2 more connections on port 10584 from user 1002.\n",
       -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at_ms);
    for (const auto& [uid, port] : step.refused) note_refused_connection(uid, port);
    dbg_line_open.store(step.line_open);
    lirra_test::StdoutCapture out;
    out.start();
    EXPECT_EQ(say_refused_connections(t0 + std::chrono::milliseconds(step.at_ms)), step.wake_ms);
    EXPECT_EQ(out.text(), step.said);
  }

  // The run ends before the next count is due: it is said then.
  note_refused_connection(1001, 10584);
  note_refused_connection(1003, 10584);
  lirra_test::StdoutCapture out;
  out.start();
  say_remaining_refusals();
  EXPECT_EQ(out.text(),
            "SIM: Refused 1 more connection on port 10584 from user 1001.\n"
            "SIM: Refusing connection on port 10584 from user 1003: not the simulator's user.\n");
}

// Users beyond those the table keeps are counted together; none is lost.
TEST(RefusedConnections, UsersBeyondTheTableAreCountedTogether) {
  lirra_test::setup_sim(1, DBG_ERROR);
  const refusal_clock::time_point t0 = refusal_clock::now();
  for (long uid = 2000; uid < 2040; uid++) note_refused_connection(uid, 10584);
  lirra_test::StdoutCapture out;
  out.start();
  EXPECT_EQ(say_refused_connections(t0), -1);
  const std::string said = out.text();
  std::string expected;
  for (long uid = 2000; uid < 2032; uid++)
    expected += "SIM: Refusing connection on port 10584 from user " + std::to_string(uid) +
                ": not the simulator's user.\n";
  expected += "SIM: Refused 8 more connections of other users.\n";
  EXPECT_EQ(said, expected);
}

// With no category on that shows them, refusals cost nothing and leave
// nothing to say at the end.
TEST(RefusedConnections, NothingIsKeptWhenTheLinesAreOff) {
  lirra_test::setup_sim(1, DBG_NONE);
  note_refused_connection(1001, 10584);
  EXPECT_EQ(say_refused_connections(refusal_clock::now()), -1);
  dbg_modes = DBG_ERROR;
  lirra_test::StdoutCapture out;
  out.start();
  say_remaining_refusals();
  EXPECT_EQ(out.text(), "");
}

}  // namespace

// The front end's threads on free ports: an event reaches a connected client
// whole, and the simulation waits for its acknowledgement.
#include "platform/pc/frontend/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fixtures.h"
#include "platform/pc/frontend/external_comm.h"
#include "platform/pc/frontend/vantrel_wire.h"

namespace {

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

bool read_all(int fd, uint8_t* buf, size_t len) {
  while (len > 0) {
    const ssize_t n = recv(fd, buf, len, 0);
    if (n <= 0) return false;
    buf += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    lirra_test::setup_sim(4, DBG_USR1);
    vantrelCommandPort = 0;  // free ports: tests never meet the real ones
    vantrelEventPort = 0;
    initializeSockets();
  }
  // Connects an event client and waits until the accept thread has it.
  int event_client() {
    const int before = eventClients.count();
    const int fd = connect_to(boundPort(eventServerSocket.get()));
    for (int i = 0; i < 500 && eventClients.count() == before; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(eventClients.count(), before + 1);
    return fd;
  }
};

TEST_F(Sockets, LongDebugLineArrivesCutAndIsAcknowledged) {
  const int fd = event_client();
  kes_state.current_node = 3;
  kes_state.kes_time = 4000000;
  uint8_t message[GUI_MSG_HEADER_LENGTH + sizeof(DebugMsgEvent)];
  bool acknowledged = false;
  std::thread front_end([&] {
    ASSERT_TRUE(read_all(fd, message, sizeof message));
    acknowledged = true;
    const uint8_t ack = 'k';
    ASSERT_EQ(send(fd, &ack, 1, 0), 1);
  });
  const std::string line(600, 'x');
  lirra_test::StdoutCapture out;
  out.start();
  dbg(DBG_USR1, "%s\n", line.c_str());
  const std::string printed = out.text();
  // dbg returns only after the acknowledgement.
  EXPECT_TRUE(acknowledged);
  front_end.join();

  EXPECT_EQ(printed, "3: " + line + "\n");  // standard output gets it whole
  const GuiMsg header = vantrel_wire::decode_header(message);
  EXPECT_EQ(header.msgType, AM_DEBUGMSGEVENT);
  EXPECT_EQ(header.moteID, 3);
  EXPECT_EQ(header.time, 4000000);
  EXPECT_EQ(header.payLoadLen, 512);
  const char* text = reinterpret_cast<const char*>(message + GUI_MSG_HEADER_LENGTH);
  EXPECT_EQ(std::string(text), std::string(511, 'x'));
  close(fd);
}

TEST_F(Sockets, SimLinesAreNotForwardedAndAClientThatLeftIsDropped) {
  const int fd = event_client();
  // Forwarded, this line would wait for an acknowledgement that never comes.
  dbg(DBG_USR1 | DBG_SIM, "not forwarded\n");
  close(fd);
  // A closed peer answers the first event with no byte, which counts as an
  // answer, or with a reset; by the second the send fails and it is dropped.
  dbg(DBG_USR1, "to a closed client\n");
  dbg(DBG_USR1, "to a closed client\n");
  EXPECT_EQ(eventClients.count(), 0);
  EXPECT_FALSE(vantrel_events_wanted());
}

// While an event waits for one front end's answer (a paused front end),
// another that leaves frees its slot at once, so that a new one gets in; its
// connection is closed once the event is done with it.
TEST_F(Sockets, ClientThatLeavesWhileAnEventWaitsFreesItsSlotAtOnce) {
  const int paused = event_client();
  const int leaving = event_client();
  int leaving_here;  // the simulator's end of the leaving connection
  {
    std::lock_guard<std::mutex> guard(eventClientsLock);
    leaving_here = eventClients.fd(1);
  }
  std::thread sender([] { dbg(DBG_USR1, "held\n"); });
  uint8_t message[GUI_MSG_HEADER_LENGTH + sizeof(DebugMsgEvent)];
  ASSERT_TRUE(read_all(paused, message, sizeof message));  // and no answer yet
  close(leaving);
  for (int i = 0; i < 500 && eventClients.count() != 1; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(eventClients.count(), 1);
  const int next = event_client();

  const uint8_t ack = 0;
  ASSERT_EQ(send(paused, &ack, 1, 0), 1);
  sender.join();
  EXPECT_EQ(fcntl(leaving_here, F_GETFD), -1);
  EXPECT_EQ(eventClients.count(), 2);
  close(paused);
  close(next);
}

}  // namespace

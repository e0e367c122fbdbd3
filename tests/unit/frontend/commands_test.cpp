// Commands as the command-reading thread hands them over: refused ones leave
// everything as it was, the immediate ones act at once, the others are
// queued for their time.
#include "platform/pc/frontend/commands.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/pc/frontend/sockets.h"
#include "platform/pc/frontend/vantrel_wire.h"
#include "platform/pc/models/adc_model.h"

namespace {

using lirra_test::StdoutCapture;

// processCommand as the reader hands a command over: the header and the
// payload's first bytes (at least those that the record needs).
int process(uint16_t type, uint16_t mote, int64_t time, std::vector<uint8_t> payload,
            command_client_t* from = nullptr) {
  const GuiMsg msg{type, mote, time, static_cast<uint16_t>(payload.size())};
  return processCommand(&msg, reinterpret_cast<const char*>(payload.data()), from);
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    lirra_test::setup_sim(4, DBG_SIM);
    kes_state.adc = create_generic_adc_model();
    kes_state.adc->init();
  }
};

TEST_F(Commands, RefusedCommandsQueueNothingAndSayWhy) {
  struct Case {
    uint16_t type, mote;
    size_t payload;
    const char* line;
  } cases[] = {
      {AM_TURNONMOTECOMMAND, 1000, 0,
       "SIM: Dropping command type 5 for mote 1000: motes must be below 1000.\n"},
      {AM_RADIOMSGSENDCOMMAND, 65535, 44,
       "SIM: Dropping command type 7 for mote 65535: motes must be below 1000.\n"},
      {AM_SETADCPORTVALUECOMMAND, 1, 2,
       "SIM: Ignoring command type 10 for mote 1: payload of 2 bytes, 4 needed.\n"},
      {AM_SETLINKPROBCOMMAND, 1, 4,
       "SIM: Ignoring command type 9 for mote 1: payload of 4 bytes, 8 needed.\n"},
      {AM_RADIOMSGSENDCOMMAND, 2, 43,
       "SIM: Ignoring command type 7 for mote 2: payload of 43 bytes, 44 needed.\n"},
      {AM_UARTMSGSENDCOMMAND, 2, 0,
       "SIM: Ignoring command type 8 for mote 2: payload of 0 bytes, 44 needed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StdoutCapture out;
    out.start();
    process(c.type, c.mote, 0, std::vector<uint8_t>(c.payload, 0x11));
    EXPECT_EQ(out.text(), c.line);
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  }
  // The short ADC command set nothing.
  for (int port = 0; port < ADC_NUM_PORTS_PER_NODE; port++) EXPECT_EQ(adcValues[1][port], 0xFFFF);
}

// The immediate commands hand a node beyond the tables to their model, which
// refuses it with its own line (the ADC model's has no line end).
TEST_F(Commands, ImmediateCommandsLeaveNodesBeyondTheTablesToTheirModel) {
  dbg_modes = DBG_SIM | DBG_ERROR;
  struct Case {
    uint16_t type, mote;
    std::vector<uint8_t> payload;
    const char* line;
  } cases[] = {
      {AM_SETADCPORTVALUECOMMAND, 1000, {7, 0, 1, 0},
       "0: GENERIC_ADC_MODEL: trying to set value with invalid parameters: [moteID = 1000] "
       "[port = 7]"},
      {AM_SETADCPORTVALUECOMMAND, 65535, {255, 0, 1, 0},
       "0: GENERIC_ADC_MODEL: trying to set value with invalid parameters: [moteID = 65535] "
       "[port = 255]"},
      {AM_SETLINKPROBCOMMAND, 1000, {1, 0, 0, 0, 0x10, 0x27, 0, 0},
       "0: RFM: ZUX: Setting loss prob 1000->1 to 1.000\n"
       "0: RFM: link 1000->1 ignored, nodes must be below 1000.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StdoutCapture out;
    out.start();
    process(c.type, c.mote, 0, c.payload);
    EXPECT_EQ(out.text(), c.line);
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  }
}

TEST_F(Commands, AdcValueIsWhatTheNodeThenReads) {
  process(AM_SETADCPORTVALUECOMMAND, 3, 40000000, {1, 0xAA, 0x00, 0x02});
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));  // at once, whatever the time
  EXPECT_EQ(kes_state.adc->read(3, 1, 0), 512);
}

TEST_F(Commands, QueuedCommandsActAtTheirTime) {
  kes_state.kes_time = 1000;
  process(AM_TURNONMOTECOMMAND, 2, 40000000, {});
  process(3, 1, 0, {});  // an event's type code; refused when handled
  ASSERT_EQ(queue_peek_event_time(&kes_state.queue), 0);

  StdoutCapture out;
  out.start();
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_EQ(out.text(),
            "SIM: Handling incoming command type 3 for mote 1\n"
            "SIM: Unrecognizable command type received from Orvane 3\n");
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 40000000);
  event_t* on = queue_pop_event(&kes_state.queue);
  EXPECT_EQ(on->mote, 2);
  EXPECT_EQ(on->force, 1);  // handled though the node is off
  event_cleanup(on);
}

// A command connection on one end of a socket pair; the test is the front
// end at the other.
class CommandClient : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    command_client_open(&client_, fds_[0], 1);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void front_end_writes(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  static std::vector<uint8_t> command(uint16_t type, uint16_t mote, size_t payload_length,
                                      uint8_t first_byte = 0) {
    std::vector<uint8_t> bytes(GUI_MSG_HEADER_LENGTH + payload_length, 0xEE);
    vantrel_wire::encode_header({type, mote, 0, static_cast<uint16_t>(payload_length)},
                                bytes.data());
    for (size_t i = 0; i < std::min<size_t>(payload_length, 44); i++)
      bytes[GUI_MSG_HEADER_LENGTH + i] = static_cast<uint8_t>(first_byte + i);
    return bytes;
  }
  static void release_next_event() {
    event_t* fevent = queue_pop_event(&kes_state.queue);
    ASSERT_NE(fevent, nullptr);
    event_cleanup(fevent);
  }
  int fds_[2] = {-1, -1};
  command_client_t client_;
};

// However long its payload, a queued command holds only the header and the
// message image that it is carried out with.
TEST_F(CommandClient, QueuedCommandKeepsOnlyTheBytesItIsCarriedOutWith) {
  struct Case {
    uint16_t type;
    size_t payload;
    size_t kept;  // 0: no payload kept
  } cases[] = {
      {AM_TURNONMOTECOMMAND, 65535, 0},
      {AM_TURNOFFMOTECOMMAND, 1000, 0},
      {AM_RADIOMSGSENDCOMMAND, 65535, 44},
      {AM_UARTMSGSENDCOMMAND, 45, 44},
      {3, 2000, 0},  // an event's type code: refused when handled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    front_end_writes(command(c.type, 2, c.payload, 0x40));
    ASSERT_EQ(readVantrelCommand(&client_), 1);
    event_t* fevent = queue_pop_event(&kes_state.queue);
    ASSERT_NE(fevent, nullptr);
    const auto* data = static_cast<incoming_command_data_t*>(fevent->data);
    EXPECT_EQ(data->msg.payLoadLen, c.payload);  // as its lines say it
    if (c.kept == 0) {
      EXPECT_EQ(data->payLoad, nullptr);
    } else {
      ASSERT_NE(data->payLoad, nullptr);
      for (size_t i = 0; i < c.kept; i++)
        EXPECT_EQ(static_cast<uint8_t>(data->payLoad[i]), 0x40 + i);
    }
    // Record, header and message image: one small block, and a smaller one
    // still without a message.
    EXPECT_LT(malloc_usable_size(fevent->data), c.kept == 0 ? 64u : 128u);
    event_cleanup(fevent);
  }
}

TEST_F(CommandClient, AClientMayQueueOnlySoManyCommands) {
  dbg_modes = DBG_ERROR;
  for (int i = 0; i < MAX_QUEUED_COMMANDS_PER_CLIENT; i++)
    ASSERT_EQ(process(AM_TURNONMOTECOMMAND, 0, 4000000, {}, &client_), 0) << i;
  // Commands carried out at once, or refused, queue nothing and still pass.
  EXPECT_EQ(process(AM_SETADCPORTVALUECOMMAND, 0, 0, {1, 0, 2, 0}, &client_), 0);
  EXPECT_EQ(process(AM_TURNONMOTECOMMAND, 1000, 0, {}, &client_), 0);

  lirra_test::StdoutCapture out;
  out.start();
  EXPECT_EQ(process(AM_TURNOFFMOTECOMMAND, 0, 0, {}, &client_), -1);
  EXPECT_EQ(out.text(), "SIM: Closing client socket " + std::to_string(fds_[0]) +
                            ": it already has 100000 commands waiting for their time, the most "
                            "a client may queue.\n");
  // The refused command is not queued; one released (carried out, or
  // dropped) makes room for one.
  release_next_event();
  EXPECT_EQ(process(AM_TURNOFFMOTECOMMAND, 0, 0, {}, &client_), 0);
  EXPECT_EQ(process(AM_TURNOFFMOTECOMMAND, 0, 0, {}, &client_), -1);

  // The next connection of the slot starts afresh, and what the last one
  // left queued is never counted off its room.
  command_client_t next;
  command_client_open(&next, fds_[0], 1);
  for (int i = 0; i < MAX_QUEUED_COMMANDS_PER_CLIENT; i++)
    ASSERT_EQ(process(AM_TURNONMOTECOMMAND, 0, 8000000, {}, &next), 0) << i;
  for (int i = 0; i < 10; i++) release_next_event();
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 4000000);  // those were the last one's
  EXPECT_EQ(process(AM_TURNONMOTECOMMAND, 0, 0, {}, &next), -1);
}

// A started command that gets no further drops its sender once it has
// waited the time-out since its last byte, and not before; a client between
// commands waits for ever.
TEST_F(CommandClient, StalledCommandDropsItsSenderAtItsDeadline) {
  EXPECT_EQ(command_client_deadline(&client_), command_clock::time_point::max());
  const std::vector<uint8_t> on = command(AM_TURNONMOTECOMMAND, 0, 0);
  front_end_writes({on.begin(), on.begin() + 5});
  const command_clock::time_point before = command_clock::now();
  ASSERT_EQ(serveCommandClient(&client_, POLLIN, before), 0);
  const command_clock::time_point deadline = command_client_deadline(&client_);
  const auto timeout = std::chrono::milliseconds(COMMAND_IO_TIMEOUT_MS);
  EXPECT_GE(deadline, before + timeout);
  EXPECT_LE(deadline, command_clock::now() + timeout);
  EXPECT_EQ(serveCommandClient(&client_, 0, deadline - std::chrono::milliseconds(1)), 0);

  lirra_test::StdoutCapture out;
  out.start();
  EXPECT_EQ(serveCommandClient(&client_, 0, deadline), -1);
  const std::string fd = std::to_string(fds_[0]);
  EXPECT_EQ(out.text(), "SIM: Client socket " + fd +
                            " sent no more of its command for 2000 ms.\nSIM: Closing client "
                            "socket " +
                            fd + ".\n");
}

// A front end that reads no acknowledgements: the one without room is
// written once there is room, and the client's next command waits for it;
// unwritten for the time-out, it drops the client.
TEST_F(CommandClient, AcknowledgementWithoutRoomWaitsForRoom) {
  const uint8_t junk[4096] = {};
  while (send(fds_[0], junk, sizeof junk, MSG_DONTWAIT) > 0) {
  }
  while (send(fds_[0], junk, 1, MSG_DONTWAIT) > 0) {
  }
  front_end_writes(command(AM_TURNONMOTECOMMAND, 0, 0));
  ASSERT_EQ(readVantrelCommand(&client_), 1);
  EXPECT_EQ(command_client_events(&client_), POLLOUT);
  const command_clock::time_point deadline = command_client_deadline(&client_);
  EXPECT_EQ(serveCommandClient(&client_, POLLOUT, deadline - std::chrono::milliseconds(1)), 0);
  EXPECT_EQ(command_client_events(&client_), POLLOUT);  // still no room

  uint8_t sink[4096];
  while (recv(fds_[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  EXPECT_EQ(serveCommandClient(&client_, POLLOUT, deadline - std::chrono::milliseconds(1)), 0);
  EXPECT_EQ(command_client_events(&client_), POLLIN | POLLPRI);
  uint8_t ack = 1;
  EXPECT_EQ(recv(fds_[1], &ack, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(ack, 0);

  while (send(fds_[0], junk, sizeof junk, MSG_DONTWAIT) > 0) {
  }
  while (send(fds_[0], junk, 1, MSG_DONTWAIT) > 0) {
  }
  front_end_writes(command(AM_TURNONMOTECOMMAND, 1, 0));
  ASSERT_EQ(readVantrelCommand(&client_), 1);
  lirra_test::StdoutCapture out;
  out.start();
  EXPECT_EQ(serveCommandClient(&client_, 0, command_client_deadline(&client_)), -1);
  EXPECT_EQ(out.text(), "0: SIM: Closing client socket " + std::to_string(fds_[0]) + ".\n");
}

}  // namespace

// The front-end protocol's bytes against the shared table of examples, and a
// command read from a connection however its bytes are split.
#include "platform/pc/frontend/vantrel_wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "frontend/json_reader.h"
#include "platform/pc/frontend/commands.h"

namespace {

using Bytes = std::vector<uint8_t>;
using json_reader::Value;

const Value& examples() {
  static const Value table = json_reader::read_file(LIRRA_TEST_DATA "/wire_examples.json");
  return table;
}

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

KES_Msg message_of(const Value& f) {
  KES_Msg m{};
  m.addr = static_cast<uint16_t>(f["addr"].number);
  m.type = static_cast<uint8_t>(f["type"].number);
  m.group = static_cast<uint8_t>(f["group"].number);
  m.length = static_cast<uint8_t>(f["length"].number);
  const Bytes data = from_hex(f["data"].text);
  memcpy(m.data, data.data(), data.size());
  m.crc = static_cast<uint16_t>(f["crc"].number);
  m.strength = static_cast<uint16_t>(f["strength"].number);
  m.ack = static_cast<uint8_t>(f["ack"].number);
  m.time = static_cast<uint16_t>(f["time"].number);
  m.sendSecurityMode = static_cast<uint8_t>(f["sendSecurityMode"].number);
  m.receiveSecurityMode = static_cast<uint8_t>(f["receiveSecurityMode"].number);
  return m;
}

template <class Record>
Bytes bytes_of(const Record& r) {
  Bytes out(sizeof r);
  vantrel_wire::encode_record(r, out.data());
  return out;
}

// The payload a record's fields make, padding zero.
Bytes encode_fields(const std::string& record, const Value& f) {
  if (record == "DebugMsgEvent") {
    DebugMsgEvent r{};
    strncpy(r.debugMessage, f["debugMessage"].text.c_str(), sizeof r.debugMessage - 1);
    return bytes_of(r);
  }
  if (record == "RadioMsgSentEvent" || record == "UARTMsgSentEvent" ||
      record == "RadioMsgSendCommand" || record == "UARTMsgSendCommand")
    return bytes_of(message_of(f["message"]));
  if (record == "ADCDataReadyEvent") {
    ADCDataReadyEvent r{};
    r.port = static_cast<uint8_t>(f["port"].number);
    r.data = static_cast<uint16_t>(f["data"].number);
    return bytes_of(r);
  }
  if (record == "VantrelInitEvent")
    return bytes_of(VantrelInitEvent{static_cast<int32_t>(f["numMotes"].number)});
  if (record == "SetLinkProbCommand") {
    SetLinkProbCommand r{};
    r.moteReceiver = static_cast<uint16_t>(f["moteReceiver"].number);
    r.scaledProb = static_cast<uint32_t>(f["scaledProb"].number);
    return bytes_of(r);
  }
  if (record == "SetADCPortValueCommand") {
    SetADCPortValueCommand r{};
    r.port = static_cast<uint8_t>(f["port"].number);
    r.value = static_cast<uint16_t>(f["value"].number);
    return bytes_of(r);
  }
  if (record == "TurnOnMoteCommand" || record == "TurnOffMoteCommand") return {};
  ADD_FAILURE() << "record " << record << " unknown to the test";
  return {};
}

// A payload decoded into its record and written back with its padding
// cleared: equal to encode_fields when every field decoded right.
Bytes decode_fields(const std::string& record, const Bytes& payload) {
  auto decode = [&](auto r) {
    EXPECT_TRUE(vantrel_wire::decode_record(payload.data(), payload.size(), &r)) << record;
    return r;
  };
  if (record == "DebugMsgEvent") {
    DebugMsgEvent r = decode(DebugMsgEvent{});
    DebugMsgEvent clean{};
    memcpy(clean.debugMessage, r.debugMessage, strnlen(r.debugMessage, sizeof r.debugMessage - 1));
    return bytes_of(clean);
  }
  if (record == "RadioMsgSentEvent" || record == "UARTMsgSentEvent" ||
      record == "RadioMsgSendCommand" || record == "UARTMsgSendCommand") {
    KES_Msg m = decode(KES_Msg{});
    m.pad = 0;
    return bytes_of(m);
  }
  if (record == "ADCDataReadyEvent") {
    ADCDataReadyEvent r = decode(ADCDataReadyEvent{});
    r.pad = 0;
    return bytes_of(r);
  }
  if (record == "VantrelInitEvent") return bytes_of(decode(VantrelInitEvent{}));
  if (record == "SetLinkProbCommand") {
    SetLinkProbCommand r = decode(SetLinkProbCommand{});
    r.pad[0] = r.pad[1] = 0;
    return bytes_of(r);
  }
  if (record == "SetADCPortValueCommand") {
    SetADCPortValueCommand r = decode(SetADCPortValueCommand{});
    r.pad = 0;
    return bytes_of(r);
  }
  return {};
}

GuiMsg header_of(const Value& h) {
  return GuiMsg{static_cast<uint16_t>(h["msgType"].number),
                static_cast<uint16_t>(h["moteID"].number), h["time"].number,
                static_cast<uint16_t>(h["payLoadLen"].number)};
}

TEST(VantrelWire, TimesTravelBigEndian) {
  for (const Value& t : examples()["times"].items) {
    uint8_t out[GUI_MSG_HEADER_LENGTH];
    vantrel_wire::encode_header(GuiMsg{0, 0, t["ticks"].number, 0}, out);
    EXPECT_EQ(Bytes(out + 4, out + 12), from_hex(t["hex"].text)) << t["ticks"].number;
    EXPECT_EQ(vantrel_wire::decode_header(out).time, t["ticks"].number);
  }
}

TEST(VantrelWire, EventPayloadLengthsFollowTheTypeTable) {
  for (const Value& t : examples()["types"].items) {
    const int expected =
        t["direction"].text == "event" ? static_cast<int>(t["payload_length"].number) : -1;
    EXPECT_EQ(vantrel_wire::event_payload_length(static_cast<uint16_t>(t["code"].number)), expected)
        << t["name"].text;
  }
  EXPECT_EQ(vantrel_wire::event_payload_length(11), -1);
}

TEST(VantrelWire, MessagesEncodeAndDecodeAsTheExamplesShow) {
  for (const Value& m : examples()["messages"].items) {
    SCOPED_TRACE(m["name"].text);
    const Bytes wire = from_hex(m["hex"].text);
    ASSERT_GE(wire.size(), GUI_MSG_HEADER_LENGTH);
    const GuiMsg expected = header_of(m["header"]);
    const bool decode_only = m.has("decode_only") && m["decode_only"].boolean;

    uint8_t header[GUI_MSG_HEADER_LENGTH];
    vantrel_wire::encode_header(expected, header);
    if (!decode_only) {
      EXPECT_EQ(Bytes(header, header + GUI_MSG_HEADER_LENGTH),
                Bytes(wire.begin(), wire.begin() + GUI_MSG_HEADER_LENGTH));
    }
    const GuiMsg decoded = vantrel_wire::decode_header(wire.data());
    EXPECT_EQ(decoded.msgType, expected.msgType);
    EXPECT_EQ(decoded.moteID, expected.moteID);
    EXPECT_EQ(decoded.time, expected.time);
    EXPECT_EQ(decoded.payLoadLen, expected.payLoadLen);

    const Bytes payload(wire.begin() + GUI_MSG_HEADER_LENGTH, wire.end());
    EXPECT_EQ(payload.size(), expected.payLoadLen);
    if (!m.has("record")) continue;
    const std::string record = m["record"].text;
    const Bytes from_fields = encode_fields(record, m["fields"]);
    if (!decode_only) {
      EXPECT_EQ(from_fields, payload);
    }
    EXPECT_EQ(decode_fields(record, payload), from_fields);
  }
}

TEST(VantrelWire, ShortPayloadIsNotReadBeyondItsEnd) {
  SetLinkProbCommand r{};
  const uint8_t four[4] = {7, 0, 0, 0};
  EXPECT_FALSE(vantrel_wire::decode_record(four, sizeof four, &r));
}

// readVantrelCommand on one end of a connection whose other end writes a
// command in two pieces: nothing is done with the first, and the second
// completes it.
class CommandRead : public ::testing::Test {
 protected:
  void SetUp() override {
    lirra_test::setup_sim(4);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    command_client_open(&client_, fds_[0], 0);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
  command_client_t client_;
};

TEST_F(CommandRead, ReadsACommandSplitAtEveryByte) {
  const Value* radio = nullptr;
  for (const Value& m : examples()["messages"].items)
    if (m["name"].text == "radio message for node 2") radio = &m;
  ASSERT_NE(radio, nullptr);
  const Bytes wire = from_hex((*radio)["hex"].text);

  for (size_t cut = 1; cut < wire.size(); cut++) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(write(fds_[1], wire.data(), cut), static_cast<ssize_t>(cut));
    EXPECT_EQ(readVantrelCommand(&client_), 0);
    uint8_t ack;
    EXPECT_EQ(recv(fds_[1], &ack, 1, MSG_DONTWAIT), -1);  // not acknowledged yet
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
    const size_t rest = wire.size() - cut;
    ASSERT_EQ(write(fds_[1], wire.data() + cut, rest), static_cast<ssize_t>(rest));
    EXPECT_EQ(readVantrelCommand(&client_), 1);
    EXPECT_EQ(recv(fds_[1], &ack, 1, MSG_DONTWAIT), 1);

    event_t* fevent = queue_pop_event(&kes_state.queue);
    ASSERT_NE(fevent, nullptr);
    const auto* data = static_cast<incoming_command_data_t*>(fevent->data);
    EXPECT_EQ(data->msg.msgType, AM_RADIOMSGSENDCOMMAND);
    EXPECT_EQ(fevent->mote, 2);
    EXPECT_EQ(Bytes(data->payLoad, data->payLoad + data->msg.payLoadLen),
              Bytes(wire.begin() + GUI_MSG_HEADER_LENGTH, wire.end()));
    event_cleanup(fevent);
  }
}

TEST_F(CommandRead, ConnectionClosedMidCommandLosesOnlyThatCommand) {
  const uint8_t part[9] = {0, 5, 0, 1, 0, 0, 0, 0, 0};
  ASSERT_EQ(write(fds_[1], part, sizeof part), 9);
  shutdown(fds_[1], SHUT_WR);
  EXPECT_EQ(readVantrelCommand(&client_), -1);
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
}

}  // namespace

// The front-end protocol's wire decoding on arbitrary bytes.
//
// Input: a 14-byte header followed by a payload. Beyond not crashing: the
// decoded header encodes back to the same 14 bytes (every field read in
// network order, nothing lost); every record type decodes from the payload
// only when the payload holds the whole record, and then holds exactly the
// payload's first bytes; no decoding reads past the bytes that arrived (the
// payload is copied to a buffer of exactly its size, so the address
// sanitizer sees any read beyond it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pc/frontend/vantrel_wire.h"
#include "types/Vantrel.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stdout, "wire: %s\n", what);
  fflush(stdout);
  abort();
}

template <class Record>
void check_record(const std::vector<uint8_t>& payload) {
  Record record;
  const bool decoded = vantrel_wire::decode_record(payload.data(), payload.size(), &record);
  if (decoded != (payload.size() >= sizeof record)) fail("record refused or taken wrongly");
  if (!decoded) return;
  uint8_t again[sizeof record];
  vantrel_wire::encode_record(record, again);
  if (memcmp(again, payload.data(), sizeof record) != 0) fail("record differs from its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < GUI_MSG_HEADER_LENGTH) return 0;
  std::vector<uint8_t> header(data, data + GUI_MSG_HEADER_LENGTH);
  const GuiMsg msg = vantrel_wire::decode_header(header.data());
  uint8_t again[GUI_MSG_HEADER_LENGTH];
  vantrel_wire::encode_header(msg, again);
  if (memcmp(again, header.data(), GUI_MSG_HEADER_LENGTH) != 0) fail("header does not round-trip");
  if (msg.payLoadLen != ((data[12] << 8) | data[13])) fail("payload length not big-endian");

  const int expected = vantrel_wire::event_payload_length(msg.msgType);
  if (msg.msgType <= AM_VANTRELINITEVENT ? expected <= 0 : expected != -1)
    fail("event payload length for the type");

  const std::vector<uint8_t> payload(data + GUI_MSG_HEADER_LENGTH, data + size);
  check_record<DebugMsgEvent>(payload);
  check_record<RadioMsgSentEvent>(payload);
  check_record<UARTMsgSentEvent>(payload);
  check_record<ADCDataReadyEvent>(payload);
  check_record<VantrelInitEvent>(payload);
  check_record<RadioMsgSendCommand>(payload);
  check_record<UARTMsgSendCommand>(payload);
  check_record<SetLinkProbCommand>(payload);
  check_record<SetADCPortValueCommand>(payload);
  return 0;
}

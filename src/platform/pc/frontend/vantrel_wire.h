// The bytes of the front-end protocol: a 14-byte header in network byte
// order, then a payload that is the memory image of its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "types/Vantrel.h"

namespace vantrel_wire {

// Writes the header's 14 bytes.
void encode_header(const GuiMsg& msg, uint8_t out[GUI_MSG_HEADER_LENGTH]);
GuiMsg decode_header(const uint8_t in[GUI_MSG_HEADER_LENGTH]);

// Payload bytes that an event of `type` carries; -1 for a type that is not
// an event.
int event_payload_length(uint16_t type);

template <class Record>
void encode_record(const Record& record, uint8_t* out) {
  static_assert(std::has_unique_object_representations_v<Record>);
  memcpy(out, &record, sizeof record);
}

// Reads a record from a payload of `len` bytes. A payload shorter than the
// record is refused rather than read past its end; longer ones are cut.
template <class Record>
bool decode_record(const uint8_t* in, size_t len, Record* out) {
  static_assert(std::has_unique_object_representations_v<Record>);
  if (len < sizeof *out) return false;
  memcpy(out, in, sizeof *out);
  return true;
}

}  // namespace vantrel_wire

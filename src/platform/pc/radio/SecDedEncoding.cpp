#include "platform/pc/radio/SecDedEncoding.h"

#include "interfaces/RadioEncoding.h"
#include "types/dbg.h"
#include "wiring.h"

namespace SecDedEncoding {

PerNode<State> state;

namespace {

// Check bits in the check byte that each data bit d0..d7 contributes to.
constexpr uint8_t kCheckColumn[8] = {0x5B, 0x58, 0x52, 0x51, 0x4A, 0x49, 0x13, 0x0B};
// Syndrome of each data bit d0..d7 in the 13-bit word; the five check bits
// have 1, 2, 4, 8 and 0x10.
constexpr uint8_t kSyndromeColumn[8] = {0x1F, 0x1C, 0x1A, 0x19, 0x16, 0x15, 0x0B, 0x07};

// One data nibble spread over a byte: bit 2i carries the bit, 2i+1 its complement.
uint8_t spread(uint8_t nibble) {
  uint8_t out = 0;
  for (int i = 0; i < 4; i++) {
    const int b = (nibble >> i) & 1;
    out |= static_cast<uint8_t>(b << (2 * i));
    out |= static_cast<uint8_t>((b ^ 1) << (2 * i + 1));
  }
  return out;
}

uint8_t gather(uint8_t spread_byte) {
  uint8_t nibble = 0;
  for (int i = 0; i < 4; i++) nibble |= static_cast<uint8_t>(((spread_byte >> (2 * i)) & 1) << i);
  return nibble;
}

uint8_t syndrome(uint16_t w) {
  uint8_t s = 0;
  for (int i = 0; i < 5; i++)
    if (w & (1 << i)) s ^= static_cast<uint8_t>(1 << i);
  for (int k = 0; k < 8; k++)
    if (w & (1 << (5 + k))) s ^= kSyndromeColumn[k];
  return s;
}

}  // namespace

CodeBytes radio_encode_thread(uint8_t d) {
  uint8_t p = 0;
  for (int k = 0; k < 8; k++)
    if (d & (1 << k)) p ^= kCheckColumn[k];
  // Filler bits keep runs of zeros short where the neighbouring check bits are 0.
  if ((p & 0x40) == 0) p |= 0x80;
  if ((p & 0x50) == 0) p |= 0x20;
  if ((p & 0x0A) == 0) p |= 0x04;
  return CodeBytes{p, spread(static_cast<uint8_t>(d >> 4)), spread(static_cast<uint8_t>(d & 0xF))};
}

Decoded radio_decode_thread(uint8_t check, uint8_t high, uint8_t low) {
  const uint8_t v = static_cast<uint8_t>(gather(low) | (gather(high) << 4));
  const uint8_t c =
      static_cast<uint8_t>((check & 3) | ((check & 0x18) >> 1) | ((check & 0x40) >> 2));
  uint16_t w = static_cast<uint16_t>(v * 32 + c);
  const uint8_t s = syndrome(w);
  int8_t error = 1;
  if (s == 0) {
    error = -1;
  } else if (s == 1 || s == 2 || s == 4 || s == 8 || s == 0x10) {
    w ^= s;
    error = -1;
  } else {
    for (int k = 0; k < 8; k++) {
      if (s == kSyndromeColumn[k]) {
        w ^= static_cast<uint16_t>(1 << (5 + k));
        error = 0;
        break;
      }
    }
  }
  return Decoded{static_cast<uint8_t>(w >> 5), error};
}

namespace Code {

result_t encode(char d) {
  State& s = *state;
  if (s.state != IDLE_STATE) return FAIL;
  s.state = ENCODING_BYTE;
  s.data1 = d;
  const CodeBytes code = radio_encode_thread(static_cast<uint8_t>(d));
  s.state = IDLE_STATE;
  call::Code::encodeDone(static_cast<char>(code.check));
  call::Code::encodeDone(static_cast<char>(code.high));
  call::Code::encodeDone(static_cast<char>(code.low));
  return SUCCESS;
}

result_t encode_flush() { return SUCCESS; }

result_t decode(char d1) {
  State& s = *state;
  switch (s.state) {
    case IDLE_STATE:
      s.data1 = d1;
      s.state = DECODING_BYTE_1;
      return SUCCESS;
    case DECODING_BYTE_1:
      s.data2 = d1;
      s.state = DECODING_BYTE_2;
      return SUCCESS;
    case DECODING_BYTE_2: {
      s.data3 = d1;
      s.state = DECODING_BYTE_3;
      const auto p = static_cast<uint8_t>(s.data1);
      const auto h = static_cast<uint8_t>(s.data2);
      const auto l = static_cast<uint8_t>(s.data3);
      const Decoded out = radio_decode_thread(p, h, l);
      s.state = IDLE_STATE;
      dbg(DBG_ENCODE, "Decoded 0x%x to 0x%hhx with error %i\n",
          static_cast<unsigned>((p << 16) | (h << 8) | l), out.byte, out.error);
      call::Code::decodeDone(static_cast<char>(out.byte), static_cast<char>(out.error));
      return SUCCESS;
    }
    default:
      return FAIL;
  }
}

}  // namespace Code
}  // namespace SecDedEncoding

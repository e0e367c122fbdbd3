// SecDedEncoding: every byte on the air travels as three code bytes, a check
// byte and two bytes carrying each data bit with its complement. Decoding
// corrects one wrong bit and recognises two.
#pragma once

#include <cstdint>

#include "interfaces/RadioEncoding.h"
#include "platform/pc/per_node.h"
#include "system/kes.h"

namespace SecDedEncoding {

inline constexpr char IDLE_STATE = 0;
inline constexpr char DECODING_BYTE_3 = 1;  // three code bytes in, decoding
inline constexpr char DECODING_BYTE_2 = 2;  // two code bytes in
inline constexpr char DECODING_BYTE_1 = 3;  // one code byte in
inline constexpr char ENCODING_BYTE = 4;

struct State {
  char data1;  // byte being encoded; decoding: the check byte
  char data2;  // decoding: the high byte
  char data3;  // decoding: the low byte
  char state;
};
extern PerNode<State> state;

struct CodeBytes {
  uint8_t check;
  uint8_t high;
  uint8_t low;
};
struct Decoded {
  uint8_t byte;
  // -1 no data bit wrong; 0 one data bit corrected; 1 beyond correction.
  int8_t error;
};

// The code itself, without state or signals.
CodeBytes radio_encode_thread(uint8_t d);
Decoded radio_decode_thread(uint8_t check, uint8_t high, uint8_t low);

namespace Code {
result_t encode(char d);
result_t encode_flush();
result_t decode(char d1);
}  // namespace Code

}  // namespace SecDedEncoding

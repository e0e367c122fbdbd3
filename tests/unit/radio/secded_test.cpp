// SEC-DED line code: the three code bytes of every data byte, the correction
// of one wrong bit, the detection of two, and the per-node decoding state
// machine that takes one received code byte at a time.
#include <array>
#include <cstdint>
#include <utility>

#include "fixtures.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/radio/SecDedEncoding.h"

using namespace lirra_test;
namespace SD = SecDedEncoding;
namespace Radio = DorsaHighSpeedRadioM;

namespace {

std::array<uint8_t, 3> code_of(uint8_t d) {
  const SD::CodeBytes c = SD::radio_encode_thread(d);
  return {c.check, c.high, c.low};
}

SD::Decoded decode_of(const std::array<uint8_t, 3>& c) {
  return SD::radio_decode_thread(c[0], c[1], c[2]);
}

// The 13 bits the decoder reads, as (code byte, bit): the five check bits of
// the check byte and the data bits at the even positions of the other two.
std::array<std::pair<int, int>, 13> read_bits() {
  std::array<std::pair<int, int>, 13> bits{};
  int n = 0;
  for (int b : {0, 1, 3, 4, 6}) bits[n++] = {0, b};
  for (int byte = 1; byte <= 2; byte++)
    for (int b = 0; b < 8; b += 2) bits[n++] = {byte, b};
  return bits;
}

TEST(SecDedCode, KnownCodeTriples) {
  struct Case {
    uint8_t data;
    std::array<uint8_t, 3> code;
  };
  const Case cases[] = {
      {0x00, {0xA4, 0xAA, 0xAA}},
      {0xFF, {0x9B, 0x55, 0x55}},
      {0x01, {0x5B, 0xAA, 0xA9}},
      {0x7D, {0x48, 0x95, 0x59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(code_of(c.data), c.code);
  }
}

TEST(SecDedCode, EveryByteRoundTripsWithoutError) {
  for (int d = 0; d < 256; d++) {
    const SD::Decoded out = decode_of(code_of(static_cast<uint8_t>(d)));
    EXPECT_EQ(out.byte, d);
    EXPECT_EQ(out.error, -1) << "byte " << d;
  }
}

// Every single wrong bit among the 24 code bits of every byte. Check bits
// sit at positions 0, 1, 3, 4 and 6 of the check byte (2, 5 and 7 are
// filler); data bits at the even positions of the high and low bytes, their
// complements at the odd ones.
TEST(SecDedCode, EverySingleWrongBitIsCorrectedOrIgnored) {
  for (int d = 0; d < 256; d++) {
    const std::array<uint8_t, 3> clean = code_of(static_cast<uint8_t>(d));
    const SD::Decoded clean_out = decode_of(clean);
    for (int byte = 0; byte < 3; byte++) {
      for (int bit = 0; bit < 8; bit++) {
        SCOPED_TRACE(testing::Message() << "byte " << d << " code byte " << byte << " bit " << bit);
        std::array<uint8_t, 3> code = clean;
        code[byte] = static_cast<uint8_t>(code[byte] ^ (1 << bit));
        const SD::Decoded out = decode_of(code);
        const bool check_bit =
            byte == 0 && (bit == 0 || bit == 1 || bit == 3 || bit == 4 || bit == 6);
        const bool data_bit = byte != 0 && bit % 2 == 0;
        if (data_bit) {
          EXPECT_EQ(out.byte, d);
          EXPECT_EQ(out.error, 0);
        } else if (check_bit) {
          EXPECT_EQ(out.byte, d);
          EXPECT_EQ(out.error, -1);
        } else {
          EXPECT_EQ(out.byte, clean_out.byte);
          EXPECT_EQ(out.error, clean_out.error);
        }
      }
    }
  }
}

TEST(SecDedCode, EveryDoubleWrongBitAmongTheReadBitsIsReported) {
  const auto bits = read_bits();
  for (int d = 0; d < 256; d++) {
    const std::array<uint8_t, 3> clean = code_of(static_cast<uint8_t>(d));
    for (size_t i = 0; i < bits.size(); i++) {
      for (size_t j = i + 1; j < bits.size(); j++) {
        std::array<uint8_t, 3> code = clean;
        code[bits[i].first] = static_cast<uint8_t>(code[bits[i].first] ^ (1 << bits[i].second));
        code[bits[j].first] = static_cast<uint8_t>(code[bits[j].first] ^ (1 << bits[j].second));
        EXPECT_EQ(decode_of(code).error, 1) << "byte " << d << " bits " << i << "," << j;
      }
    }
  }
}

TEST(SecDedCode, DamagedAndSilentTriples) {
  struct Case {
    std::array<uint8_t, 3> code;
    uint8_t byte;
    int error;
  };
  const Case cases[] = {
      {{0x48, 0x95, 0x58}, 0x7D, 0},   // 0x7D with data bit 0 wrong
      {{0x48, 0x95, 0x5C}, 0x7E, 1},   // two data bits wrong: passed on uncorrected
      {{0x00, 0x00, 0x00}, 0x00, -1},  // a silent channel
  };
  for (const Case& c : cases) {
    const SD::Decoded out = decode_of(c.code);
    EXPECT_EQ(out.byte, c.byte);
    EXPECT_EQ(out.error, c.error);
  }
}

// The module as the packet radio uses it: encode hands the three code bytes
// to the radio's ring, decode collects a triple and reports the byte.
class SecDedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_sim(1, DBG_ENCODE);
    SD::state.reset(0);
    Radio::state.reset(0);
  }
  SD::State& sd() { return SD::state.of(0); }
  Radio::State& radio() { return Radio::state.of(0); }
};

TEST_F(SecDedModule, EncodeSignalsTheThreeCodeBytesInOrder) {
  ASSERT_EQ(SD::Code::encode(0x7D), SUCCESS);
  EXPECT_EQ(radio().enc_count, 3);
  EXPECT_EQ(radio().buf_end, 3);
  EXPECT_EQ(static_cast<uint8_t>(radio().encoded_buffer[0]), 0x48);
  EXPECT_EQ(static_cast<uint8_t>(radio().encoded_buffer[1]), 0x95);
  EXPECT_EQ(static_cast<uint8_t>(radio().encoded_buffer[2]), 0x59);
  EXPECT_EQ(sd().state, SD::IDLE_STATE);
  EXPECT_EQ(SD::Code::encode_flush(), SUCCESS);
  EXPECT_EQ(radio().enc_count, 3);
}

TEST_F(SecDedModule, DecodeCollectsATripleAndRefusesToEncodeMeanwhile) {
  radio().state = Radio::RX_STATE;
  radio().rec_ptr = &radio().buffer;
  StdoutCapture out;
  out.start();

  ASSERT_EQ(SD::Code::decode(static_cast<char>(0x48)), SUCCESS);
  EXPECT_EQ(sd().state, SD::DECODING_BYTE_1);
  EXPECT_EQ(SD::Code::encode(0x11), FAIL);
  ASSERT_EQ(SD::Code::decode(static_cast<char>(0x95)), SUCCESS);
  EXPECT_EQ(sd().state, SD::DECODING_BYTE_2);
  EXPECT_EQ(SD::Code::encode(0x11), FAIL);
  EXPECT_EQ(radio().enc_count, 0);  // the refused encodes signalled nothing
  EXPECT_EQ(radio().rec_count, 0);  // nothing decoded before the third byte
  ASSERT_EQ(SD::Code::decode(static_cast<char>(0x58)), SUCCESS);
  EXPECT_EQ(sd().state, SD::IDLE_STATE);

  // The next triple starts afresh: a clean code of 0x00.
  for (uint8_t b : {0xA4, 0xAA, 0xAA}) ASSERT_EQ(SD::Code::decode(static_cast<char>(b)), SUCCESS);

  EXPECT_EQ(out.text(),
            "0: Decoded 0x489558 to 0x7d with error 0\n"
            "0: Decoded 0xa4aaaa to 0x0 with error -1\n");
  // Both bytes reached the radio's receive buffer through decodeDone.
  EXPECT_EQ(radio().rec_count, 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&radio().buffer);
  EXPECT_EQ(bytes[0], 0x7D);
  EXPECT_EQ(bytes[1], 0x00);
}

TEST_F(SecDedModule, DecodeFailsWhileEncoding) {
  sd().state = SD::ENCODING_BYTE;
  EXPECT_EQ(SD::Code::decode(0x48), FAIL);
  EXPECT_EQ(sd().state, SD::ENCODING_BYTE);
  EXPECT_EQ(sd().data1, 0);
}

}  // namespace

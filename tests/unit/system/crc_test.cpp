// The packet radio's CRC step, folded over whole byte strings: CRC-16 with
// polynomial 0x1021, most significant bit first, initial value 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/pc/radio/DorsaHighSpeedRadioM.h"

namespace {

uint16_t crc_of(const std::string& bytes) {
  int16_t crc = 0;
  for (char c : bytes) crc = DorsaHighSpeedRadioM::add_crc_byte(c, crc);
  return static_cast<uint16_t>(crc);
}

TEST(CrcStep, FoldsToCrc16Xmodem) {
  struct Case {
    std::string bytes;
    uint16_t crc;
  };
  const Case cases[] = {
      {"123456789", 0x31C3},  // the published check value
      {"", 0x0000},
      // Bytes with the top bit set reach the step as negative chars.
      {"\xFF", 0x1EF0},
      {std::string("\x80\xFF\x00\xA5", 4), 0xF714},
  };
  for (const Case& c : cases) EXPECT_EQ(crc_of(c.bytes), c.crc) << "length " << c.bytes.size();
}

}  // namespace

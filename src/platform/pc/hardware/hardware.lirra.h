// The node's pins, as port bit accesses on the emulated registers.
#pragma once

#include <cstdint>

#include "platform/pc/hardware/hardware.h"

// Where the pins are: the LEDs on port A, the radio's transmit line on port
// B, its control lines on port D. The transmit line's direction is set on a
// port of its own, which has no register here.
inline constexpr uint8_t kLedPort = kPortA;
inline constexpr uint8_t kRedLedBit = 2;
inline constexpr uint8_t kYellowLedBit = 0;
inline constexpr uint8_t kGreenLedBit = 1;
inline constexpr uint8_t kRfmTxdPort = kPortB;
inline constexpr uint8_t kRfmTxdDirectionPort = 0x39;
inline constexpr uint8_t kRfmTxdBit = 3;
inline constexpr uint8_t kRfmCtlPort = kPortD;
inline constexpr uint8_t kRfmCtl0Bit = 7;
inline constexpr uint8_t kRfmCtl1Bit = 6;

inline void KESH_SET_RED_LED_PIN() { set_io_bit(kLedPort, kRedLedBit); }
inline void KESH_CLR_RED_LED_PIN() { clear_io_bit(kLedPort, kRedLedBit); }
inline void KESH_SET_YELLOW_LED_PIN() { set_io_bit(kLedPort, kYellowLedBit); }
inline void KESH_CLR_YELLOW_LED_PIN() { clear_io_bit(kLedPort, kYellowLedBit); }
inline void KESH_SET_GREEN_LED_PIN() { set_io_bit(kLedPort, kGreenLedBit); }
inline void KESH_CLR_GREEN_LED_PIN() { clear_io_bit(kLedPort, kGreenLedBit); }
inline void KESH_CLR_RFM_TXD_PIN() { clear_io_bit(kRfmTxdPort, kRfmTxdBit); }
inline void KESH_MAKE_RFM_TXD_INPUT() { clear_io_bit(kRfmTxdDirectionPort, kRfmTxdBit); }
inline void KESH_SET_RFM_CTL0_PIN() { set_io_bit(kRfmCtlPort, kRfmCtl0Bit); }
inline void KESH_CLR_RFM_CTL0_PIN() { clear_io_bit(kRfmCtlPort, kRfmCtl0Bit); }
inline void KESH_SET_RFM_CTL1_PIN() { set_io_bit(kRfmCtlPort, kRfmCtl1Bit); }

// The node's pins, as port bit accesses on the emulated registers.
#pragma once

#include "platform/pc/hardware/hardware.h"

inline void KESH_SET_RED_LED_PIN() { set_io_bit(0x34, 2); }
inline void KESH_CLR_RED_LED_PIN() { clear_io_bit(0x34, 2); }
inline void KESH_SET_YELLOW_LED_PIN() { set_io_bit(0x34, 0); }
inline void KESH_CLR_YELLOW_LED_PIN() { clear_io_bit(0x34, 0); }
inline void KESH_SET_GREEN_LED_PIN() { set_io_bit(0x34, 1); }
inline void KESH_CLR_GREEN_LED_PIN() { clear_io_bit(0x34, 1); }
inline void KESH_CLR_RFM_TXD_PIN() { clear_io_bit(0x37, 3); }
inline void KESH_MAKE_RFM_TXD_INPUT() { clear_io_bit(0x39, 3); }
inline void KESH_SET_RFM_CTL0_PIN() { set_io_bit(0x43, 7); }
inline void KESH_CLR_RFM_CTL0_PIN() { clear_io_bit(0x43, 7); }
inline void KESH_SET_RFM_CTL1_PIN() { set_io_bit(0x43, 6); }

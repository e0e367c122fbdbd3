// Emulated I/O registers, shared by all nodes, and the port accesses on them.
#pragma once

#include <cstdint>

// The ports with a register of their own; every other port shares
// register_default.
inline constexpr uint8_t kStatusPort = 0x00;  // status_register
inline constexpr uint8_t kPortA = 0x34;       // register_A
inline constexpr uint8_t kPortB = 0x37;       // register_B
inline constexpr uint8_t kPortC = 0x40;       // register_C
inline constexpr uint8_t kPortD = 0x43;       // register_D
inline constexpr uint8_t kPortE = 0x70;       // register_E

struct KESH_pc_hardware_t {
  int8_t status_register;
  int8_t register_A;
  int8_t register_B;
  int8_t register_C;
  int8_t register_D;
  int8_t register_E;
  int8_t register_default;  // every port without a register of its own
};

extern KESH_pc_hardware_t KESH_pc_hardware;

// Visits every node once, leaving the last one current.
void init_hardware();
int16_t set_io_bit(uint8_t port, uint8_t bit);
int16_t clear_io_bit(uint8_t port, uint8_t bit);
uint8_t inp_emulate(uint8_t port);

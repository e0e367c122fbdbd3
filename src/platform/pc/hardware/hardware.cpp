#include "platform/pc/hardware/hardware.h"

#include "platform/pc/lirra.h"
#include "types/dbg.h"

KESH_pc_hardware_t KESH_pc_hardware;

static int8_t* port_register(uint8_t port) {
  switch (port) {
    case 0x00:
      return &KESH_pc_hardware.status_register;
    case 0x34:
      return &KESH_pc_hardware.register_A;
    case 0x37:
      return &KESH_pc_hardware.register_B;
    case 0x40:
      return &KESH_pc_hardware.register_C;
    case 0x43:
      return &KESH_pc_hardware.register_D;
    case 0x70:
      return &KESH_pc_hardware.register_E;
    default:
      return &KESH_pc_hardware.register_default;
  }
}

void init_hardware() {
  for (int i = 0; i < kes_state.num_nodes; i++) {
    kes_switch_to_node(i);
    KESH_pc_hardware.status_register = static_cast<int8_t>(0xFF);
  }
}

int16_t set_io_bit(uint8_t port, uint8_t bit) {
  int8_t* reg = port_register(port);
  dbg(DBG_HARD, "Set bit %i of port %u\n", bit, port);
  if (bit < 8) *reg = static_cast<int8_t>(*reg | (1 << bit));  // an 8-bit register
  return *reg;
}

// Clearing is traced but leaves the register as it is; nothing reads the
// output registers back.
int16_t clear_io_bit(uint8_t port, uint8_t bit) {
  dbg(DBG_HARD, "Clear bit %i of port %u\n", bit, port);
  return 0xFF;
}

uint8_t inp_emulate(uint8_t port) {
  if (port == 0) return static_cast<uint8_t>(KESH_pc_hardware.status_register);
  dbg(DBG_HARD, "inp(%u)\n", port);
  return 0xFF;
}

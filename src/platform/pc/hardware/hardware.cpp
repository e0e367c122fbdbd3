#include "platform/pc/hardware/hardware.h"

#include "platform/pc/sim_state.h"
#include "types/dbg.h"

KESH_pc_hardware_t KESH_pc_hardware;

static int8_t* port_register(uint8_t port) {
  switch (port) {
    case kStatusPort:
      return &KESH_pc_hardware.status_register;
    case kPortA:
      return &KESH_pc_hardware.register_A;
    case kPortB:
      return &KESH_pc_hardware.register_B;
    case kPortC:
      return &KESH_pc_hardware.register_C;
    case kPortD:
      return &KESH_pc_hardware.register_D;
    case kPortE:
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
  if (port == kStatusPort) return static_cast<uint8_t>(KESH_pc_hardware.status_register);
  dbg(DBG_HARD, "inp(%u)\n", port);
  return 0xFF;
}

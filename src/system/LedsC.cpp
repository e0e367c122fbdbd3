#include "system/LedsC.h"

#include "platform/pc/hardware/hardware.lirra.h"
#include "platform/pc/stats/node_stats.h"
#include "types/dbg.h"

namespace LedsC {

PerNode<State> state;

namespace Leds {

result_t init() {
  atomic_t s = atomic_start();
  state->ledsOn = 0;
  dbg(DBG_BOOT, "LEDS: initialized.\n");
  KESH_SET_RED_LED_PIN();
  KESH_SET_YELLOW_LED_PIN();
  KESH_SET_GREEN_LED_PIN();
  atomic_end(s);
  return SUCCESS;
}

// Every command prints its line, then changes the pin and the state together.
static result_t led_on(const char* line, void (*clear_pin)(), uint8_t bit) {
  dbg(DBG_LED, "%s", line);
  atomic_t s = atomic_start();
  clear_pin();
  state->ledsOn |= bit;
  node_stats::leds_to(state->ledsOn);
  atomic_end(s);
  return SUCCESS;
}

static result_t led_off(const char* line, void (*set_pin)(), uint8_t bit) {
  dbg(DBG_LED, "%s", line);
  atomic_t s = atomic_start();
  set_pin();
  state->ledsOn &= static_cast<uint8_t>(~bit);
  node_stats::leds_to(state->ledsOn);
  atomic_end(s);
  return SUCCESS;
}

result_t redOn() { return led_on("LEDS: Red on.\n", KESH_CLR_RED_LED_PIN, RED_BIT); }
result_t redOff() { return led_off("LEDS: Red off.\n", KESH_SET_RED_LED_PIN, RED_BIT); }
result_t greenOn() { return led_on("LEDS: Green on.\n", KESH_CLR_GREEN_LED_PIN, GREEN_BIT); }
result_t greenOff() { return led_off("LEDS: Green off.\n", KESH_SET_GREEN_LED_PIN, GREEN_BIT); }
result_t yellowOn() { return led_on("LEDS: Yellow on.\n", KESH_CLR_YELLOW_LED_PIN, YELLOW_BIT); }
result_t yellowOff() { return led_off("LEDS: Yellow off.\n", KESH_SET_YELLOW_LED_PIN, YELLOW_BIT); }

}  // namespace Leds
}  // namespace LedsC

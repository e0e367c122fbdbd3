#include "apps/lirra/IntToLedsM.h"

#include "apps/lirra/wiring.h"
#include "interfaces/Leds.h"
#include "interfaces/Output.h"
#include "interfaces/StdControl.h"
#include "system/sched.h"

namespace IntToLedsM {

namespace StdControl {
result_t init() {
  call::Leds::init();
  call::Leds::redOff();
  call::Leds::yellowOff();
  call::Leds::greenOff();
  return SUCCESS;
}
result_t start() { return SUCCESS; }
result_t stop() { return SUCCESS; }
}  // namespace StdControl

namespace Output {

result_t output(uint16_t, uint16_t, bool, int counter) {
  if (counter & 1)
    call::Leds::redOn();
  else
    call::Leds::redOff();
  if (counter & 2)
    call::Leds::greenOn();
  else
    call::Leds::greenOff();
  if (counter & 4)
    call::Leds::yellowOn();
  else
    call::Leds::yellowOff();
  KES_post(outputDone);
  return SUCCESS;
}

void removeCmd(uint16_t) {}
void removeAll() {}

}  // namespace Output

void outputDone() { call::Output::outputComplete(SUCCESS); }

}  // namespace IntToLedsM

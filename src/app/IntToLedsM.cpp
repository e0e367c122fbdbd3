#include "app/IntToLedsM.h"

#include <type_traits>

#include "app/RfmToIntM.h"
#include "app/VorlaneM.h"
#include "interfaces/Output.h"
#include "system/LedsC.h"
#include "system/sched.h"

namespace IntToLedsM {

namespace call {
namespace Leds {
static result_t init() { return LedsC::Leds::init(); }
static result_t redOn() { return LedsC::Leds::redOn(); }
static result_t redOff() { return LedsC::Leds::redOff(); }
static result_t greenOn() { return LedsC::Leds::greenOn(); }
static result_t greenOff() { return LedsC::Leds::greenOff(); }
static result_t yellowOn() { return LedsC::Leds::yellowOn(); }
static result_t yellowOff() { return LedsC::Leds::yellowOff(); }
}  // namespace Leds
namespace Output {
// The users of this module's Output, in wiring order.
static result_t outputComplete(result_t success) {
  const result_t a = VorlaneM::Output::outputComplete(success);
  return rcombine(a, RfmToIntM::Output::outputComplete(success));
}
}  // namespace Output
}  // namespace call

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

static_assert(std::is_same_v<decltype(output), ::Output::output_t>);
static_assert(std::is_same_v<decltype(removeCmd), ::Output::removeCmd_t>);
static_assert(std::is_same_v<decltype(removeAll), ::Output::removeAll_t>);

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

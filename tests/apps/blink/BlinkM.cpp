#include "BlinkM.h"

#include "interfaces/Leds.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "wiring.h"

namespace BlinkM {

PerNode<State> state;

namespace StdControl {

result_t init() {
  call::Leds::init();
  return call::TimerControl::init();
}

result_t start() {
  call::TimerControl::start();
  return call::Timer::start(TIMER_REPEAT, PERIOD);
}

result_t stop() { return call::Timer::stop(); }

}  // namespace StdControl

namespace Timer {

result_t fired() {
  state->lit = !state->lit;
  return state->lit ? call::Leds::redOn() : call::Leds::redOff();
}

}  // namespace Timer

}  // namespace BlinkM

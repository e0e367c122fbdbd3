// BlinkM's wiring: its start-up, its timer, the LEDs, and no active-message
// type, so every message reaches the message layer's default handlers.
#pragma once

#include <cstdint>

#include "BlinkM.h"
#include "interfaces/Leds.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "system/ADCC.h"
#include "system/AMStandard.h"
#include "system/LedsC.h"
#include "system/TimerM.h"
#include "system/kes.h"
#include "types/KES_Msg.h"
#include "wiring_check.h"

namespace BlinkM {
inline constexpr uint8_t BLINK_TIMER_ID = 0;
}  // namespace BlinkM
static_assert(BlinkM::BLINK_TIMER_ID != AMStandard::ACTIVITY_TIMER_ID &&
              BlinkM::BLINK_TIMER_ID < TimerM::NUM_TIMERS);

// Application.StdControl -> BlinkM.StdControl
namespace Application::StdControl {
inline result_t init() { return BlinkM::StdControl::init(); }
inline result_t start() { return BlinkM::StdControl::start(); }
inline result_t stop() { return BlinkM::StdControl::stop(); }
}  // namespace Application::StdControl
static_assert(of_type<StdControl::init_t, Application::StdControl::init, BlinkM::StdControl::init>);
static_assert(
    of_type<StdControl::start_t, Application::StdControl::start, BlinkM::StdControl::start>);
static_assert(of_type<StdControl::stop_t, Application::StdControl::stop, BlinkM::StdControl::stop>);

// BlinkM.Leds -> LedsC.Leds
namespace BlinkM::call::Leds {
inline result_t init() { return LedsC::Leds::init(); }
inline result_t redOn() { return LedsC::Leds::redOn(); }
inline result_t redOff() { return LedsC::Leds::redOff(); }
}  // namespace BlinkM::call::Leds
static_assert(of_type<Leds::init_t, BlinkM::call::Leds::init, LedsC::Leds::init>);
static_assert(of_type<Leds::redOn_t, BlinkM::call::Leds::redOn, LedsC::Leds::redOn>);
static_assert(of_type<Leds::redOff_t, BlinkM::call::Leds::redOff, LedsC::Leds::redOff>);

// BlinkM.TimerControl -> TimerM.StdControl
namespace BlinkM::call::TimerControl {
inline result_t init() { return TimerM::StdControl::init(); }
inline result_t start() { return TimerM::StdControl::start(); }
}  // namespace BlinkM::call::TimerControl
static_assert(
    of_type<StdControl::init_t, BlinkM::call::TimerControl::init, TimerM::StdControl::init>);
static_assert(
    of_type<StdControl::start_t, BlinkM::call::TimerControl::start, TimerM::StdControl::start>);

// BlinkM.Timer -> TimerM.Timer[BlinkM::BLINK_TIMER_ID]
namespace BlinkM::call::Timer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(BLINK_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(BLINK_TIMER_ID); }
}  // namespace BlinkM::call::Timer
namespace Application::Timer {
inline result_t fired(uint8_t id) {
  switch (id) {
    case BlinkM::BLINK_TIMER_ID:
      return BlinkM::Timer::fired();
    default:
      return TimerM::Timer::default_fired(id);
  }
}
}  // namespace Application::Timer
static_assert(of_type<Timer::start_t, BlinkM::call::Timer::start>);
static_assert(of_type<Timer::stop_t, BlinkM::call::Timer::stop>);
static_assert(of_type<Timer::fired_t, BlinkM::Timer::fired>);

// No active-message type.
namespace Application::SendMsg {
inline result_t sendDone(uint8_t id, KES_MsgPtr msg, result_t success) {
  return AMStandard::SendMsg::default_sendDone(id, msg, success);
}
}  // namespace Application::SendMsg
namespace Application::ReceiveMsg {
inline KES_MsgPtr receive(uint8_t id, KES_MsgPtr msg) {
  return AMStandard::ReceiveMsg::default_receive(id, msg);
}
}  // namespace Application::ReceiveMsg

// No conversion, and nothing to say at the end of a run.
namespace Application::ADC {
inline result_t dataReady(uint8_t port, uint16_t data) {
  return ADCC::ADC::default_dataReady(port, data);
}
}  // namespace Application::ADC

namespace Application {
inline void reset(int node) { BlinkM::state.reset(node); }
inline void finish() {}
}  // namespace Application

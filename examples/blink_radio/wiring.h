// blink_radio's part of the node software's wiring: who is connected to whom.
// The modules know only the interfaces they provide and use; this file
// connects them, to each other and to the node OS, in blocks that read
// `User.Interface -> Provider.Interface`. Under each block, the interface
// checks: every function named has the operation's type, so a wrong
// signature fails the build here rather than a run.
//
// The node OS reaches the application only through what this file defines
// in namespace Application: StdControl (a node's start-up), Timer::fired(id)
// and SendMsg::sendDone / ReceiveMsg::receive(type, ...) for the timer ids
// and message types the modules use, and reset(node).
//
// Both modules include this file; the node OS's units include it through
// the build (lirra_add_application's WIRING).
#pragma once

#include <cstdint>

#include "CounterM.h"
#include "CounterMsg.h"
#include "ShowM.h"
#include "interfaces/Leds.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "system/AMStandard.h"
#include "system/LedsC.h"
#include "system/TimerM.h"
#include "system/kes.h"
#include "types/KES_Msg.h"
#include "wiring_check.h"

// The timer id CounterM takes from TimerM; the message layer keeps its own.
namespace CounterM {
inline constexpr uint8_t COUNTER_TIMER_ID = 0;
}  // namespace CounterM
static_assert(CounterM::COUNTER_TIMER_ID != AMStandard::ACTIVITY_TIMER_ID &&
              CounterM::COUNTER_TIMER_ID < TimerM::NUM_TIMERS);

// ---------------------------------------------------------------------------
// Start-up

// Application.StdControl -> ShowM, CounterM
// The LEDs are set up before the message layer and the timers start.
namespace Application::StdControl {
inline result_t init() { return rcombine(ShowM::StdControl::init(), CounterM::StdControl::init()); }
inline result_t start() {
  return rcombine(ShowM::StdControl::start(), CounterM::StdControl::start());
}
inline result_t stop() { return rcombine(ShowM::StdControl::stop(), CounterM::StdControl::stop()); }
}  // namespace Application::StdControl
static_assert(of_type<StdControl::init_t, Application::StdControl::init, ShowM::StdControl::init,
                      CounterM::StdControl::init>);
static_assert(of_type<StdControl::start_t, Application::StdControl::start, ShowM::StdControl::start,
                      CounterM::StdControl::start>);
static_assert(of_type<StdControl::stop_t, Application::StdControl::stop, ShowM::StdControl::stop,
                      CounterM::StdControl::stop>);

// CounterM.CommControl -> AMStandard.Control
namespace CounterM::call::CommControl {
inline result_t init() { return AMStandard::Control::init(); }
inline result_t start() { return AMStandard::Control::start(); }
inline result_t stop() { return AMStandard::Control::stop(); }
}  // namespace CounterM::call::CommControl
static_assert(
    of_type<StdControl::init_t, CounterM::call::CommControl::init, AMStandard::Control::init>);
static_assert(
    of_type<StdControl::start_t, CounterM::call::CommControl::start, AMStandard::Control::start>);
static_assert(
    of_type<StdControl::stop_t, CounterM::call::CommControl::stop, AMStandard::Control::stop>);

// ---------------------------------------------------------------------------
// The LEDs

// CounterM.Leds -> LedsC.Leds
namespace CounterM::call::Leds {
inline result_t redOn() { return LedsC::Leds::redOn(); }
inline result_t redOff() { return LedsC::Leds::redOff(); }
}  // namespace CounterM::call::Leds
static_assert(of_type<Leds::redOn_t, CounterM::call::Leds::redOn, LedsC::Leds::redOn>);
static_assert(of_type<Leds::redOff_t, CounterM::call::Leds::redOff, LedsC::Leds::redOff>);

// ShowM.Leds -> LedsC.Leds
namespace ShowM::call::Leds {
inline result_t init() { return LedsC::Leds::init(); }
inline result_t redOn() { return LedsC::Leds::redOn(); }
inline result_t redOff() { return LedsC::Leds::redOff(); }
inline result_t greenOn() { return LedsC::Leds::greenOn(); }
inline result_t greenOff() { return LedsC::Leds::greenOff(); }
inline result_t yellowOn() { return LedsC::Leds::yellowOn(); }
inline result_t yellowOff() { return LedsC::Leds::yellowOff(); }
}  // namespace ShowM::call::Leds
static_assert(of_type<Leds::init_t, ShowM::call::Leds::init, LedsC::Leds::init>);
static_assert(of_type<Leds::redOn_t, ShowM::call::Leds::redOn, LedsC::Leds::redOn>);
static_assert(of_type<Leds::redOff_t, ShowM::call::Leds::redOff, LedsC::Leds::redOff>);
static_assert(of_type<Leds::greenOn_t, ShowM::call::Leds::greenOn, LedsC::Leds::greenOn>);
static_assert(of_type<Leds::greenOff_t, ShowM::call::Leds::greenOff, LedsC::Leds::greenOff>);
static_assert(of_type<Leds::yellowOn_t, ShowM::call::Leds::yellowOn, LedsC::Leds::yellowOn>);
static_assert(of_type<Leds::yellowOff_t, ShowM::call::Leds::yellowOff, LedsC::Leds::yellowOff>);

// ---------------------------------------------------------------------------
// The timer

// CounterM.Timer -> TimerM.Timer[CounterM::COUNTER_TIMER_ID]
// Other ids reach the timer service's default handler.
namespace CounterM::call::Timer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(COUNTER_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(COUNTER_TIMER_ID); }
}  // namespace CounterM::call::Timer
namespace Application::Timer {
inline result_t fired(uint8_t id) {
  switch (id) {
    case CounterM::COUNTER_TIMER_ID:
      return CounterM::Timer::fired();
    default:
      return TimerM::Timer::default_fired(id);
  }
}
}  // namespace Application::Timer
static_assert(of_type<Timer::start_t, CounterM::call::Timer::start>);
static_assert(of_type<Timer::stop_t, CounterM::call::Timer::stop>);
static_assert(of_type<Timer::fired_t, CounterM::Timer::fired>);

// ---------------------------------------------------------------------------
// The message type

// CounterM.Send -> AMStandard.SendMsg[AM_COUNTERMSG]
// ShowM.ReceiveCounter -> AMStandard.ReceiveMsg[AM_COUNTERMSG]
// Other types reach the message layer's default handlers.
namespace CounterM::call::Send {
inline result_t send(uint16_t address, uint8_t length, KES_MsgPtr msg) {
  return AMStandard::SendMsg::send(AM_COUNTERMSG, address, length, msg);
}
}  // namespace CounterM::call::Send
namespace Application::SendMsg {
inline result_t sendDone(uint8_t id, KES_MsgPtr msg, result_t success) {
  switch (id) {
    case AM_COUNTERMSG:
      return CounterM::Send::sendDone(msg, success);
    default:
      return AMStandard::SendMsg::default_sendDone(id, msg, success);
  }
}
}  // namespace Application::SendMsg
namespace Application::ReceiveMsg {
inline KES_MsgPtr receive(uint8_t id, KES_MsgPtr msg) {
  switch (id) {
    case AM_COUNTERMSG:
      return ShowM::ReceiveCounter::receive(msg);
    default:
      return AMStandard::ReceiveMsg::default_receive(id, msg);
  }
}
}  // namespace Application::ReceiveMsg
static_assert(of_type<SendMsg::send_t, CounterM::call::Send::send>);
static_assert(of_type<SendMsg::sendDone_t, CounterM::Send::sendDone>);
static_assert(of_type<ReceiveMsg::receive_t, ShowM::ReceiveCounter::receive>);

// ---------------------------------------------------------------------------
// A node's start

// Every module that keeps state; a node starts from zero each time.
namespace Application {
inline void reset(int node) {
  CounterM::state.reset(node);
  ShowM::state.reset(node);
}
}  // namespace Application

// The collection protocol's part of the node software's wiring: its
// start-up, what CollectM uses of the node OS (the LEDs, the converter, the
// message layer's two types, two timers, the node's generator) and what
// the node OS reaches of it in namespace Application, in the form of the
// node OS's wiring (wiring.h at the top of the sources): one block per
// connection, the forwarders inline, the interface checks beneath each
// block. See src/apps/lirra/wiring.h for what every application's wiring
// gives the node OS.
#pragma once

#include <cstdint>

#include "apps/collect/CollectM.h"
#include "apps/collect/CollectMsg.h"
#include "interfaces/ADC.h"
#include "interfaces/Leds.h"
#include "interfaces/Random.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "system/ADCC.h"
#include "system/AMStandard.h"
#include "system/LedsC.h"
#include "system/RandomLFSR.h"
#include "system/TimerM.h"
#include "system/kes.h"
#include "types/KES_Msg.h"
#include "wiring_check.h"

// The timer ids this application takes from TimerM; the message layer keeps
// its own activity timer.
namespace CollectM {
inline constexpr uint8_t TICK_TIMER_ID = 0;
inline constexpr uint8_t RETRY_TIMER_ID = 2;
}  // namespace CollectM
static_assert(CollectM::TICK_TIMER_ID != AMStandard::ACTIVITY_TIMER_ID &&
              CollectM::RETRY_TIMER_ID != AMStandard::ACTIVITY_TIMER_ID &&
              CollectM::TICK_TIMER_ID != CollectM::RETRY_TIMER_ID);
static_assert(CollectM::TICK_TIMER_ID < TimerM::NUM_TIMERS &&
              CollectM::RETRY_TIMER_ID < TimerM::NUM_TIMERS);

// ---------------------------------------------------------------------------
// Start-up

// Application.StdControl -> CollectM.StdControl
namespace Application::StdControl {
inline result_t init() { return CollectM::StdControl::init(); }
inline result_t start() { return CollectM::StdControl::start(); }
inline result_t stop() { return CollectM::StdControl::stop(); }
}  // namespace Application::StdControl
static_assert(
    of_type<StdControl::init_t, Application::StdControl::init, CollectM::StdControl::init>);
static_assert(
    of_type<StdControl::start_t, Application::StdControl::start, CollectM::StdControl::start>);
static_assert(
    of_type<StdControl::stop_t, Application::StdControl::stop, CollectM::StdControl::stop>);

// CollectM.CommControl -> AMStandard.Control
namespace CollectM::call::CommControl {
inline result_t init() { return AMStandard::Control::init(); }
inline result_t start() { return AMStandard::Control::start(); }
inline result_t stop() { return AMStandard::Control::stop(); }
}  // namespace CollectM::call::CommControl
static_assert(
    of_type<StdControl::init_t, CollectM::call::CommControl::init, AMStandard::Control::init>);
static_assert(
    of_type<StdControl::start_t, CollectM::call::CommControl::start, AMStandard::Control::start>);
static_assert(
    of_type<StdControl::stop_t, CollectM::call::CommControl::stop, AMStandard::Control::stop>);

// ---------------------------------------------------------------------------
// The LEDs, the converter and the generator

// CollectM.Leds -> LedsC.Leds
namespace CollectM::call::Leds {
inline result_t init() { return LedsC::Leds::init(); }
inline result_t redOn() { return LedsC::Leds::redOn(); }
inline result_t redOff() { return LedsC::Leds::redOff(); }
inline result_t greenOn() { return LedsC::Leds::greenOn(); }
inline result_t greenOff() { return LedsC::Leds::greenOff(); }
inline result_t yellowOn() { return LedsC::Leds::yellowOn(); }
inline result_t yellowOff() { return LedsC::Leds::yellowOff(); }
}  // namespace CollectM::call::Leds
static_assert(of_type<Leds::init_t, CollectM::call::Leds::init, LedsC::Leds::init>);
static_assert(of_type<Leds::redOn_t, CollectM::call::Leds::redOn, LedsC::Leds::redOn>);
static_assert(of_type<Leds::redOff_t, CollectM::call::Leds::redOff, LedsC::Leds::redOff>);
static_assert(of_type<Leds::greenOn_t, CollectM::call::Leds::greenOn, LedsC::Leds::greenOn>);
static_assert(of_type<Leds::greenOff_t, CollectM::call::Leds::greenOff, LedsC::Leds::greenOff>);
static_assert(of_type<Leds::yellowOn_t, CollectM::call::Leds::yellowOn, LedsC::Leds::yellowOn>);
static_assert(of_type<Leds::yellowOff_t, CollectM::call::Leds::yellowOff, LedsC::Leds::yellowOff>);

// CollectM.ADC -> ADCC.ADC
// ADCC.ADC.dataReady -> Application.ADC -> CollectM.ADC
namespace CollectM::call::ADC {
inline result_t getData(uint8_t port) { return ADCC::ADC::getData(port); }
}  // namespace CollectM::call::ADC
namespace Application::ADC {
inline result_t dataReady(uint8_t port, uint16_t data) {
  return CollectM::ADC::dataReady(port, data);
}
}  // namespace Application::ADC
static_assert(of_type<::ADC::getData_t, CollectM::call::ADC::getData, ADCC::ADC::getData>);
static_assert(of_type<::ADC::dataReady_t, Application::ADC::dataReady, CollectM::ADC::dataReady>);

// CollectM.Random -> RandomLFSR.Random
//
// The node's one generator, which the radio seeds at init and the channel
// monitor's backoff draws from too; the jitter of the timers draws from it.
namespace CollectM::call::Random {
inline uint16_t rand() { return RandomLFSR::Random::rand(); }
}  // namespace CollectM::call::Random
static_assert(of_type<Random::rand_t, CollectM::call::Random::rand, RandomLFSR::Random::rand>);

// ---------------------------------------------------------------------------
// The message layer

// CollectM.SendBeacon -> AMStandard.SendMsg[AM_COLLECT_BEACON]
// CollectM.SendReading -> AMStandard.SendMsg[AM_COLLECT_READING]
// CollectM.ReceiveBeacon -> AMStandard.ReceiveMsg[AM_COLLECT_BEACON]
// CollectM.ReceiveReading -> AMStandard.ReceiveMsg[AM_COLLECT_READING]
//
// Send-done and receive for any other type reach the message layer's
// default handlers.
namespace CollectM::call::SendBeacon {
inline result_t send(uint16_t address, uint8_t length, KES_MsgPtr msg) {
  return AMStandard::SendMsg::send(AM_COLLECT_BEACON, address, length, msg);
}
}  // namespace CollectM::call::SendBeacon
namespace CollectM::call::SendReading {
inline result_t send(uint16_t address, uint8_t length, KES_MsgPtr msg) {
  return AMStandard::SendMsg::send(AM_COLLECT_READING, address, length, msg);
}
}  // namespace CollectM::call::SendReading
namespace Application::SendMsg {
inline result_t sendDone(uint8_t id, KES_MsgPtr msg, result_t success) {
  switch (id) {
    case AM_COLLECT_BEACON:
      return CollectM::SendBeacon::sendDone(msg, success);
    case AM_COLLECT_READING:
      return CollectM::SendReading::sendDone(msg, success);
    default:
      return AMStandard::SendMsg::default_sendDone(id, msg, success);
  }
}
}  // namespace Application::SendMsg
namespace Application::ReceiveMsg {
inline KES_MsgPtr receive(uint8_t id, KES_MsgPtr msg) {
  switch (id) {
    case AM_COLLECT_BEACON:
      return CollectM::ReceiveBeacon::receive(msg);
    case AM_COLLECT_READING:
      return CollectM::ReceiveReading::receive(msg);
    default:
      return AMStandard::ReceiveMsg::default_receive(id, msg);
  }
}
}  // namespace Application::ReceiveMsg
static_assert(of_type<::SendMsg::send_t, CollectM::call::SendBeacon::send,
                      CollectM::call::SendReading::send>);
static_assert(of_type<::SendMsg::sendDone_t, CollectM::SendBeacon::sendDone,
                      CollectM::SendReading::sendDone>);
static_assert(of_type<::ReceiveMsg::receive_t, CollectM::ReceiveBeacon::receive,
                      CollectM::ReceiveReading::receive>);

// ---------------------------------------------------------------------------
// The timers

// CollectM.TickTimer -> TimerM.Timer[CollectM::TICK_TIMER_ID]
// CollectM.RetryTimer -> TimerM.Timer[CollectM::RETRY_TIMER_ID]
namespace CollectM::call::TickTimer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(TICK_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(TICK_TIMER_ID); }
}  // namespace CollectM::call::TickTimer
namespace CollectM::call::RetryTimer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(RETRY_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(RETRY_TIMER_ID); }
}  // namespace CollectM::call::RetryTimer
namespace Application::Timer {
inline result_t fired(uint8_t id) {
  switch (id) {
    case CollectM::TICK_TIMER_ID:
      return CollectM::TickTimer::fired();
    case CollectM::RETRY_TIMER_ID:
      return CollectM::RetryTimer::fired();
    default:
      return TimerM::Timer::default_fired(id);
  }
}
}  // namespace Application::Timer
static_assert(
    of_type<::Timer::start_t, CollectM::call::TickTimer::start, CollectM::call::RetryTimer::start>);
static_assert(
    of_type<::Timer::stop_t, CollectM::call::TickTimer::stop, CollectM::call::RetryTimer::stop>);
static_assert(of_type<::Timer::fired_t, CollectM::TickTimer::fired, CollectM::RetryTimer::fired>);

// ---------------------------------------------------------------------------
// A node's start and the end of a run

namespace Application {
inline void reset(int node) { CollectM::state.reset(node); }
inline void finish() { CollectM::finish(); }
}  // namespace Application

// The session protocol's part of the node software's wiring: its start-up,
// the connections between its modules, what they use from the node OS (the
// LEDs, the message layer, the timers) and what the node OS reaches of them
// through the names below, in the same form as the node OS's wiring
// (wiring.h at the top of the sources): one block per connection, the
// forwarders inline, the interface checks beneath each block.
//
// What every application's wiring gives the node OS, in namespace
// Application:
//
// - StdControl::init, start, stop: the node's start-up, which the simulator
//   runs when a node boots and stops;
// - Timer::fired(id): the expiries of the timer ids the application uses;
// - SendMsg::sendDone(type, ...) and ReceiveMsg::receive(type, msg): the
//   message layer's send-done and receive for the active-message types it
//   uses;
// - ADC::dataReady(port, data): the result of every conversion the
//   application started with the converter's getData;
// - reset(node): the reset of its modules' state when a node is started;
// - finish(): the end of a run, once for every node that is on, with that
//   node current.
//
// A timer id, message type or conversion that no module here uses reaches
// the node OS's default handler. The application's modules include this file; the node OS
// sees it through the one its build names (lirra_add_application's WIRING).
#pragma once

#include <cstdint>

#include "apps/lirra/IntMsg.h"
#include "apps/lirra/IntToLedsM.h"
#include "apps/lirra/IntToRfmM.h"
#include "apps/lirra/RfmToIntM.h"
#include "apps/lirra/VorlaneM.h"
#include "interfaces/ADC.h"
#include "interfaces/Leds.h"
#include "interfaces/Output.h"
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

// The timer ids this application takes from TimerM; the message layer keeps
// its own activity timer.
namespace IntToRfmM {
inline constexpr uint8_t RESEND_TIMER_ID = 0;
}  // namespace IntToRfmM
namespace RfmToIntM {
inline constexpr uint8_t SESSION_TIMER_ID = 2;
}  // namespace RfmToIntM
static_assert(IntToRfmM::RESEND_TIMER_ID != AMStandard::ACTIVITY_TIMER_ID &&
              RfmToIntM::SESSION_TIMER_ID != AMStandard::ACTIVITY_TIMER_ID &&
              IntToRfmM::RESEND_TIMER_ID != RfmToIntM::SESSION_TIMER_ID);
static_assert(IntToRfmM::RESEND_TIMER_ID < TimerM::NUM_TIMERS &&
              RfmToIntM::SESSION_TIMER_ID < TimerM::NUM_TIMERS);

// ---------------------------------------------------------------------------
// Start-up

// Application.StdControl -> VorlaneM, IntToLedsM, IntToRfmM, RfmToIntM
//
// The order is the node's boot output: the LEDs are set up and switched off
// before the sender's init brings up the timers, the UART and the radio.
// IntToRfmM and RfmToIntM each pass init, start and stop on to the message
// layer, which runs each of them twice; its second stop finds the activity
// timer stopped already, so a node's stop combines to FAIL.
namespace Application::StdControl {
inline result_t init() {
  result_t r = VorlaneM::StdControl::init();
  r = rcombine(r, IntToLedsM::StdControl::init());
  r = rcombine(r, IntToRfmM::StdControl::init());
  return rcombine(r, RfmToIntM::StdControl::init());
}
inline result_t start() {
  result_t r = VorlaneM::StdControl::start();
  r = rcombine(r, IntToLedsM::StdControl::start());
  r = rcombine(r, IntToRfmM::StdControl::start());
  return rcombine(r, RfmToIntM::StdControl::start());
}
inline result_t stop() {
  result_t r = VorlaneM::StdControl::stop();
  r = rcombine(r, IntToLedsM::StdControl::stop());
  r = rcombine(r, IntToRfmM::StdControl::stop());
  return rcombine(r, RfmToIntM::StdControl::stop());
}
}  // namespace Application::StdControl
static_assert(of_type<StdControl::init_t, Application::StdControl::init, VorlaneM::StdControl::init,
                      IntToLedsM::StdControl::init, IntToRfmM::StdControl::init,
                      RfmToIntM::StdControl::init>);
static_assert(of_type<StdControl::start_t, Application::StdControl::start,
                      VorlaneM::StdControl::start, IntToLedsM::StdControl::start,
                      IntToRfmM::StdControl::start, RfmToIntM::StdControl::start>);
static_assert(of_type<StdControl::stop_t, Application::StdControl::stop, VorlaneM::StdControl::stop,
                      IntToLedsM::StdControl::stop, IntToRfmM::StdControl::stop,
                      RfmToIntM::StdControl::stop>);

// ---------------------------------------------------------------------------
// Between the modules, and to the LEDs and the message layer

// RfmToIntM.Output -> IntToLedsM.Output, IntToRfmM.Output
// VorlaneM.Output -> IntToLedsM.Output, IntToRfmM.Output (its events only)
//
// Every value is shown on the LEDs and handed to the sender, so output is
// FAIL exactly when the sender refuses the value. Each provider's
// outputComplete reaches VorlaneM, then RfmToIntM.
namespace RfmToIntM::call::Output {
inline result_t output(uint16_t value, uint16_t dest, bool onetime, int counter) {
  const result_t a = IntToLedsM::Output::output(value, dest, onetime, counter);
  return rcombine(a, IntToRfmM::Output::output(value, dest, onetime, counter));
}
inline void removeCmd(uint16_t val) {
  IntToLedsM::Output::removeCmd(val);
  IntToRfmM::Output::removeCmd(val);
}
inline void removeAll() {
  IntToLedsM::Output::removeAll();
  IntToRfmM::Output::removeAll();
}
}  // namespace RfmToIntM::call::Output
namespace IntToLedsM::call::Output {
inline result_t outputComplete(result_t success) {
  const result_t a = VorlaneM::Output::outputComplete(success);
  return rcombine(a, RfmToIntM::Output::outputComplete(success));
}
}  // namespace IntToLedsM::call::Output
namespace IntToRfmM::call::Output {
inline result_t outputComplete(result_t success) {
  const result_t a = VorlaneM::Output::outputComplete(success);
  return rcombine(a, RfmToIntM::Output::outputComplete(success));
}
}  // namespace IntToRfmM::call::Output
static_assert(of_type<Output::output_t, RfmToIntM::call::Output::output, IntToLedsM::Output::output,
                      IntToRfmM::Output::output>);
static_assert(of_type<Output::removeCmd_t, RfmToIntM::call::Output::removeCmd,
                      IntToLedsM::Output::removeCmd, IntToRfmM::Output::removeCmd>);
static_assert(of_type<Output::removeAll_t, RfmToIntM::call::Output::removeAll,
                      IntToLedsM::Output::removeAll, IntToRfmM::Output::removeAll>);
static_assert(of_type<Output::outputComplete_t, IntToLedsM::call::Output::outputComplete,
                      IntToRfmM::call::Output::outputComplete, VorlaneM::Output::outputComplete,
                      RfmToIntM::Output::outputComplete>);

// IntToLedsM.Leds -> LedsC.Leds
namespace IntToLedsM::call::Leds {
inline result_t init() { return LedsC::Leds::init(); }
inline result_t redOn() { return LedsC::Leds::redOn(); }
inline result_t redOff() { return LedsC::Leds::redOff(); }
inline result_t greenOn() { return LedsC::Leds::greenOn(); }
inline result_t greenOff() { return LedsC::Leds::greenOff(); }
inline result_t yellowOn() { return LedsC::Leds::yellowOn(); }
inline result_t yellowOff() { return LedsC::Leds::yellowOff(); }
}  // namespace IntToLedsM::call::Leds
static_assert(of_type<Leds::init_t, IntToLedsM::call::Leds::init, LedsC::Leds::init>);
static_assert(of_type<Leds::redOn_t, IntToLedsM::call::Leds::redOn, LedsC::Leds::redOn>);
static_assert(of_type<Leds::redOff_t, IntToLedsM::call::Leds::redOff, LedsC::Leds::redOff>);
static_assert(of_type<Leds::greenOn_t, IntToLedsM::call::Leds::greenOn, LedsC::Leds::greenOn>);
static_assert(of_type<Leds::greenOff_t, IntToLedsM::call::Leds::greenOff, LedsC::Leds::greenOff>);
static_assert(of_type<Leds::yellowOn_t, IntToLedsM::call::Leds::yellowOn, LedsC::Leds::yellowOn>);
static_assert(
    of_type<Leds::yellowOff_t, IntToLedsM::call::Leds::yellowOff, LedsC::Leds::yellowOff>);

// IntToRfmM.SubControl -> AMStandard.Control
// RfmToIntM.CommControl -> AMStandard.Control
namespace IntToRfmM::call::SubControl {
inline result_t init() { return AMStandard::Control::init(); }
inline result_t start() { return AMStandard::Control::start(); }
inline result_t stop() { return AMStandard::Control::stop(); }
}  // namespace IntToRfmM::call::SubControl
namespace RfmToIntM::call::CommControl {
inline result_t init() { return AMStandard::Control::init(); }
inline result_t start() { return AMStandard::Control::start(); }
inline result_t stop() { return AMStandard::Control::stop(); }
}  // namespace RfmToIntM::call::CommControl
static_assert(of_type<StdControl::init_t, IntToRfmM::call::SubControl::init,
                      RfmToIntM::call::CommControl::init, AMStandard::Control::init>);
static_assert(of_type<StdControl::start_t, IntToRfmM::call::SubControl::start,
                      RfmToIntM::call::CommControl::start, AMStandard::Control::start>);
static_assert(of_type<StdControl::stop_t, IntToRfmM::call::SubControl::stop,
                      RfmToIntM::call::CommControl::stop, AMStandard::Control::stop>);

// IntToRfmM.Send -> AMStandard.SendMsg[AM_INTMSG]
// RfmToIntM.ReceiveIntMsg -> AMStandard.ReceiveMsg[AM_INTMSG]
//
// Each type reaches the one user given here; send-done and receive for any
// other type reach the message layer's default handlers.
namespace IntToRfmM::call::Send {
inline result_t send(uint16_t address, uint8_t length, KES_MsgPtr msg) {
  return AMStandard::SendMsg::send(AM_INTMSG, address, length, msg);
}
}  // namespace IntToRfmM::call::Send
namespace Application::SendMsg {
inline result_t sendDone(uint8_t id, KES_MsgPtr msg, result_t success) {
  switch (id) {
    case AM_INTMSG:
      return IntToRfmM::Send::sendDone(msg, success);
    default:
      return AMStandard::SendMsg::default_sendDone(id, msg, success);
  }
}
}  // namespace Application::SendMsg
namespace Application::ReceiveMsg {
inline KES_MsgPtr receive(uint8_t id, KES_MsgPtr msg) {
  switch (id) {
    case AM_INTMSG:
      return RfmToIntM::ReceiveIntMsg::receive(msg);
    default:
      return AMStandard::ReceiveMsg::default_receive(id, msg);
  }
}
}  // namespace Application::ReceiveMsg
static_assert(of_type<SendMsg::send_t, IntToRfmM::call::Send::send>);
static_assert(of_type<SendMsg::sendDone_t, IntToRfmM::Send::sendDone>);
static_assert(of_type<ReceiveMsg::receive_t, RfmToIntM::ReceiveIntMsg::receive>);

// ---------------------------------------------------------------------------
// The timers

// IntToRfmM.ResendTimer -> TimerM.Timer[IntToRfmM::RESEND_TIMER_ID]
// RfmToIntM.Timer -> TimerM.Timer[RfmToIntM::SESSION_TIMER_ID]
//
// Each id's expiries reach the one user given here; other ids reach the
// default handler.
namespace IntToRfmM::call::ResendTimer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(RESEND_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(RESEND_TIMER_ID); }
}  // namespace IntToRfmM::call::ResendTimer
namespace RfmToIntM::call::Timer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(SESSION_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(SESSION_TIMER_ID); }
}  // namespace RfmToIntM::call::Timer
namespace Application::Timer {
inline result_t fired(uint8_t id) {
  switch (id) {
    case IntToRfmM::RESEND_TIMER_ID:
      return IntToRfmM::ResendTimer::fired();
    case RfmToIntM::SESSION_TIMER_ID:
      return RfmToIntM::Timer::fired();
    default:
      return TimerM::Timer::default_fired(id);
  }
}
}  // namespace Application::Timer
static_assert(
    of_type<Timer::start_t, IntToRfmM::call::ResendTimer::start, RfmToIntM::call::Timer::start>);
static_assert(
    of_type<Timer::stop_t, IntToRfmM::call::ResendTimer::stop, RfmToIntM::call::Timer::stop>);
static_assert(of_type<Timer::fired_t, IntToRfmM::ResendTimer::fired, RfmToIntM::Timer::fired>);

// ---------------------------------------------------------------------------
// The converter and the end of a run, which no module here uses

namespace Application::ADC {
inline result_t dataReady(uint8_t port, uint16_t data) {
  return ADCC::ADC::default_dataReady(port, data);
}
}  // namespace Application::ADC
namespace Application {
inline void finish() {}
}  // namespace Application

// ---------------------------------------------------------------------------
// A node's start

// The state of every module here that keeps any; VorlaneM and IntToLedsM
// keep none.
namespace Application {
inline void reset(int node) {
  IntToRfmM::state.reset(node);
  RfmToIntM::state.reset(node);
}
}  // namespace Application

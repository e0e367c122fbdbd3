// The node software's wiring: every connection between its modules, and
// between them and the simulator's entries into the node (start-up, injected
// messages, the clock interrupt, the UART's completion), and nothing else. A
// module knows only the interfaces it provides and uses, besides what any
// module may call, none of which names a module: the node OS (tasks, atomic
// sections), the hardware layer and simulation state beneath it (KESH_,
// kes_state), the debug output and the front end's event hooks. It calls out
// through its nested namespace `call`
// (`IntToRfmM::call::Send::send`), and this file defines every such
// forwarder, each as one line to the provider. Read it as the table of
// connections, `User.Interface -> Provider.Interface`, one block each:
//
// - a command goes from the user's forwarder to the provider, an event from
//   the provider's forwarder back to the user; both stand in the block of
//   their connection;
// - a fan-out calls its modules in the order of its heading, always all of
//   them, and combines their results with rcombine;
// - a parameterised interface (a timer id, an active-message type)
//   dispatches on its number with a switch, whose default is the provider's
//   default handler;
// - under each block, the interface checks: one line per operation naming
//   every function on it, forwarders and module operations alike, so a wrong
//   signature fails the build.
//
// The forwarders are inline, so a call through the wiring is a plain call of
// the provider. Only the modules' source files, the simulator's entry
// (Lirra, which starts the application) and the hardware emulation that
// enters the node (hpl, PCRadio) include this file; no header does.
#pragma once

#include <type_traits>

#include "apps/lirra/IntMsg.h"
#include "apps/lirra/IntToLedsM.h"
#include "apps/lirra/IntToRfmM.h"
#include "apps/lirra/RfmToIntM.h"
#include "apps/lirra/VorlaneM.h"
#include "interfaces/BareSendMsg.h"
#include "interfaces/ChannelMon.h"
#include "interfaces/Clock.h"
#include "interfaces/Leds.h"
#include "interfaces/Output.h"
#include "interfaces/PowerManagement.h"
#include "interfaces/RadioCoordinator.h"
#include "interfaces/RadioEncoding.h"
#include "interfaces/RadioTiming.h"
#include "interfaces/Random.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/SendMsg.h"
#include "interfaces/SpiByteFifo.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "platform/pc/hardware/HPLClock.h"
#include "platform/pc/hardware/HPLPowerManagementM.h"
#include "platform/pc/hardware/hpl.h"
#include "platform/pc/radio/ChannelMonC.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/radio/RadioTimingC.h"
#include "platform/pc/radio/SecDedEncoding.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/uart/UARTNoCRCPacketM.h"
#include "system/AMStandard.h"
#include "system/CrcFilter.h"
#include "system/LedsC.h"
#include "system/RandomLFSR.h"
#include "system/TimerM.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

// Whether every function named has the interface operation's type Op.
template <class Op, auto&... f>
inline constexpr bool of_type = (std::is_same_v<std::remove_reference_t<decltype(f)>, Op> && ...);

// ---------------------------------------------------------------------------
// The application's start-up

// Lirra.StdControl -> VorlaneM, IntToLedsM, IntToRfmM, RfmToIntM
//
// The order is the node's boot output: the LEDs are set up and switched off
// before the sender's init brings up the timers, the UART and the radio.
// IntToRfmM and RfmToIntM each pass init, start and stop on to the message
// layer, which runs each of them twice; its second stop finds the activity
// timer stopped already, so a node's stop combines to FAIL.
namespace Lirra::call::StdControl {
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
}  // namespace Lirra::call::StdControl
static_assert(of_type<StdControl::init_t, Lirra::call::StdControl::init, VorlaneM::StdControl::init,
                      IntToLedsM::StdControl::init, IntToRfmM::StdControl::init,
                      RfmToIntM::StdControl::init>);
static_assert(of_type<StdControl::start_t, Lirra::call::StdControl::start,
                      VorlaneM::StdControl::start, IntToLedsM::StdControl::start,
                      IntToRfmM::StdControl::start, RfmToIntM::StdControl::start>);
static_assert(of_type<StdControl::stop_t, Lirra::call::StdControl::stop, VorlaneM::StdControl::stop,
                      IntToLedsM::StdControl::stop, IntToRfmM::StdControl::stop,
                      RfmToIntM::StdControl::stop>);

// Lirra.RadioReceiveMsg -> AMStandard.RadioReceive
// Lirra.UARTReceiveMsg -> AMStandard.UARTReceive
// The front end's injected messages enter the node here.
namespace Lirra::call {
namespace RadioReceiveMsg {
inline KES_MsgPtr receive(KES_MsgPtr msg) { return AMStandard::RadioReceive::receive(msg); }
}  // namespace RadioReceiveMsg
namespace UARTReceiveMsg {
inline KES_MsgPtr receive(KES_MsgPtr msg) { return AMStandard::UARTReceive::receive(msg); }
}  // namespace UARTReceiveMsg
}  // namespace Lirra::call
static_assert(of_type<ReceiveMsg::receive_t, Lirra::call::RadioReceiveMsg::receive,
                      AMStandard::RadioReceive::receive>);
static_assert(of_type<ReceiveMsg::receive_t, Lirra::call::UARTReceiveMsg::receive,
                      AMStandard::UARTReceive::receive>);

// ---------------------------------------------------------------------------
// The application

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
namespace AMStandard::call::SendMsg {
inline result_t sendDone(uint8_t id, KES_MsgPtr msg, result_t success) {
  switch (id) {
    case AM_INTMSG:
      return IntToRfmM::Send::sendDone(msg, success);
    default:
      return AMStandard::SendMsg::default_sendDone(id, msg, success);
  }
}
}  // namespace AMStandard::call::SendMsg
namespace AMStandard::call::ReceiveMsg {
inline KES_MsgPtr receive(uint8_t id, KES_MsgPtr msg) {
  switch (id) {
    case AM_INTMSG:
      return RfmToIntM::ReceiveIntMsg::receive(msg);
    default:
      return AMStandard::ReceiveMsg::default_receive(id, msg);
  }
}
}  // namespace AMStandard::call::ReceiveMsg
// The send-done without arguments that follows every send-done: nobody uses it.
namespace AMStandard::call {
inline result_t sendDone() { return AMStandard::default_sendDone(); }
}  // namespace AMStandard::call
static_assert(of_type<SendMsg::send_t, IntToRfmM::call::Send::send>);
static_assert(of_type<SendMsg::sendDone_t, IntToRfmM::Send::sendDone>);
static_assert(of_type<ReceiveMsg::receive_t, RfmToIntM::ReceiveIntMsg::receive>);
static_assert(of_type<SendMsg::provider::send_t, AMStandard::SendMsg::send>);
static_assert(of_type<SendMsg::provider::sendDone_t, AMStandard::call::SendMsg::sendDone,
                      AMStandard::SendMsg::default_sendDone>);
static_assert(of_type<ReceiveMsg::provider::receive_t, AMStandard::call::ReceiveMsg::receive,
                      AMStandard::ReceiveMsg::default_receive>);

// ---------------------------------------------------------------------------
// The timer service

// IntToRfmM.ResendTimer -> TimerM.Timer[IntToRfmM::RESEND_TIMER_ID]
// AMStandard.ActivityTimer -> TimerM.Timer[AMStandard::ACTIVITY_TIMER_ID]
// RfmToIntM.Timer -> TimerM.Timer[RfmToIntM::SESSION_TIMER_ID]
//
// Each id's expiries reach the one user given here; ids without a user
// reach the default handler.
namespace IntToRfmM::call::ResendTimer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(RESEND_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(RESEND_TIMER_ID); }
}  // namespace IntToRfmM::call::ResendTimer
namespace AMStandard::call::ActivityTimer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(ACTIVITY_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(ACTIVITY_TIMER_ID); }
}  // namespace AMStandard::call::ActivityTimer
namespace RfmToIntM::call::Timer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(SESSION_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(SESSION_TIMER_ID); }
}  // namespace RfmToIntM::call::Timer
namespace TimerM::call::Timer {
inline result_t fired(uint8_t id) {
  switch (id) {
    case IntToRfmM::RESEND_TIMER_ID:
      return IntToRfmM::ResendTimer::fired();
    case AMStandard::ACTIVITY_TIMER_ID:
      return AMStandard::ActivityTimer::fired();
    case RfmToIntM::SESSION_TIMER_ID:
      return RfmToIntM::Timer::fired();
    default:
      return TimerM::Timer::default_fired(id);
  }
}
}  // namespace TimerM::call::Timer
static_assert(of_type<Timer::start_t, IntToRfmM::call::ResendTimer::start,
                      AMStandard::call::ActivityTimer::start, RfmToIntM::call::Timer::start>);
static_assert(of_type<Timer::stop_t, IntToRfmM::call::ResendTimer::stop,
                      AMStandard::call::ActivityTimer::stop, RfmToIntM::call::Timer::stop>);
static_assert(of_type<Timer::fired_t, IntToRfmM::ResendTimer::fired,
                      AMStandard::ActivityTimer::fired, RfmToIntM::Timer::fired>);
static_assert(of_type<Timer::provider::start_t, TimerM::Timer::start>);
static_assert(of_type<Timer::provider::stop_t, TimerM::Timer::stop>);
static_assert(
    of_type<Timer::provider::fired_t, TimerM::call::Timer::fired, TimerM::Timer::default_fired>);

// AMStandard.TimerControl -> TimerM.StdControl
namespace AMStandard::call::TimerControl {
inline result_t init() { return TimerM::StdControl::init(); }
inline result_t start() { return TimerM::StdControl::start(); }
}  // namespace AMStandard::call::TimerControl
static_assert(
    of_type<StdControl::init_t, AMStandard::call::TimerControl::init, TimerM::StdControl::init>);
static_assert(
    of_type<StdControl::start_t, AMStandard::call::TimerControl::start, TimerM::StdControl::start>);

// TimerM.Clock -> HPLClock.Clock
// hpl.SIG_OUTPUT_COMPARE2_interrupt -> HPLClock.SIG_OUTPUT_COMPARE2_interrupt
//
// Every clock tick raises the compare interrupt, once the tick is queued
// again; HPLClock's routine signals fire.
namespace TimerM::call::Clock {
inline result_t setRate(char interval, char scale) {
  return HPLClock::Clock::setRate(interval, scale);
}
inline void setInterval(uint8_t value) { HPLClock::Clock::setInterval(value); }
}  // namespace TimerM::call::Clock
namespace HPLClock::call::Clock {
inline result_t fire() { return TimerM::Clock::fire(); }
}  // namespace HPLClock::call::Clock
inline void SIG_OUTPUT_COMPARE2_interrupt() { HPLClock::SIG_OUTPUT_COMPARE2_interrupt(); }
static_assert(of_type<Clock::setRate_t, TimerM::call::Clock::setRate, HPLClock::Clock::setRate>);
static_assert(
    of_type<Clock::setInterval_t, TimerM::call::Clock::setInterval, HPLClock::Clock::setInterval>);
static_assert(of_type<Clock::fire_t, HPLClock::call::Clock::fire, TimerM::Clock::fire>);
static_assert(of_type<KESH_interrupt_t, SIG_OUTPUT_COMPARE2_interrupt,
                      HPLClock::SIG_OUTPUT_COMPARE2_interrupt>);

// TimerM.PowerManagement -> HPLPowerManagementM.PowerManagement
// AMStandard.PowerManagement -> HPLPowerManagementM.PowerManagement
namespace TimerM::call::PowerManagement {
inline uint8_t adjustPower() { return HPLPowerManagementM::PowerManagement::adjustPower(); }
}  // namespace TimerM::call::PowerManagement
namespace AMStandard::call::PowerManagement {
inline uint8_t adjustPower() { return HPLPowerManagementM::PowerManagement::adjustPower(); }
}  // namespace AMStandard::call::PowerManagement
static_assert(of_type<PowerManagement::adjustPower_t, TimerM::call::PowerManagement::adjustPower,
                      AMStandard::call::PowerManagement::adjustPower,
                      HPLPowerManagementM::PowerManagement::adjustPower>);

// ---------------------------------------------------------------------------
// The message layer over the UART and the radio

// AMStandard.UARTControl -> UARTNoCRCPacketM.Control
// AMStandard.UARTSend -> UARTNoCRCPacketM.Send
// PCRadio.LIRRA_uart_send_done -> UARTNoCRCPacketM.Send.sendDone
//
// The UART write event completes a transfer through it, UART_SEND_DELAY
// ticks after the send.
namespace AMStandard::call::UARTControl {
inline result_t init() { return UARTNoCRCPacketM::Control::init(); }
inline result_t start() { return UARTNoCRCPacketM::Control::start(); }
inline result_t stop() { return UARTNoCRCPacketM::Control::stop(); }
}  // namespace AMStandard::call::UARTControl
namespace AMStandard::call::UARTSend {
inline result_t send(KES_MsgPtr msg) { return UARTNoCRCPacketM::Send::send(msg); }
}  // namespace AMStandard::call::UARTSend
namespace UARTNoCRCPacketM::call::Send {
inline result_t sendDone(KES_MsgPtr msg, result_t success) {
  return AMStandard::UARTSend::sendDone(msg, success);
}
}  // namespace UARTNoCRCPacketM::call::Send
inline result_t LIRRA_uart_send_done(KES_MsgPtr msg, result_t success) {
  return UARTNoCRCPacketM::Send::sendDone(msg, success);
}
static_assert(of_type<StdControl::init_t, AMStandard::call::UARTControl::init,
                      UARTNoCRCPacketM::Control::init>);
static_assert(of_type<StdControl::start_t, AMStandard::call::UARTControl::start,
                      UARTNoCRCPacketM::Control::start>);
static_assert(of_type<StdControl::stop_t, AMStandard::call::UARTControl::stop,
                      UARTNoCRCPacketM::Control::stop>);
static_assert(
    of_type<BareSendMsg::send_t, AMStandard::call::UARTSend::send, UARTNoCRCPacketM::Send::send>);
static_assert(
    of_type<BareSendMsg::sendDone_t, LIRRA_uart_send_done, UARTNoCRCPacketM::call::Send::sendDone,
            UARTNoCRCPacketM::Send::sendDone, AMStandard::UARTSend::sendDone>);

// AMStandard.RadioControl -> DorsaHighSpeedRadioM.Control
// AMStandard.RadioSend -> DorsaHighSpeedRadioM.Send
// DorsaHighSpeedRadioM.Receive -> CrcFilter.LowerReceive
// CrcFilter.UpperReceive -> AMStandard.RadioReceive
namespace AMStandard::call::RadioControl {
inline result_t init() { return DorsaHighSpeedRadioM::Control::init(); }
inline result_t start() { return DorsaHighSpeedRadioM::Control::start(); }
inline result_t stop() { return DorsaHighSpeedRadioM::Control::stop(); }
}  // namespace AMStandard::call::RadioControl
namespace AMStandard::call::RadioSend {
inline result_t send(KES_MsgPtr msg) { return DorsaHighSpeedRadioM::Send::send(msg); }
}  // namespace AMStandard::call::RadioSend
namespace DorsaHighSpeedRadioM::call::Send {
inline result_t sendDone(KES_MsgPtr msg, result_t success) {
  return AMStandard::RadioSend::sendDone(msg, success);
}
}  // namespace DorsaHighSpeedRadioM::call::Send
namespace DorsaHighSpeedRadioM::call::Receive {
inline KES_MsgPtr receive(KES_MsgPtr msg) { return CrcFilter::LowerReceive::receive(msg); }
}  // namespace DorsaHighSpeedRadioM::call::Receive
namespace CrcFilter::call::UpperReceive {
inline KES_MsgPtr receive(KES_MsgPtr msg) { return AMStandard::RadioReceive::receive(msg); }
}  // namespace CrcFilter::call::UpperReceive
static_assert(of_type<StdControl::init_t, AMStandard::call::RadioControl::init,
                      DorsaHighSpeedRadioM::Control::init>);
static_assert(of_type<StdControl::start_t, AMStandard::call::RadioControl::start,
                      DorsaHighSpeedRadioM::Control::start>);
static_assert(of_type<StdControl::stop_t, AMStandard::call::RadioControl::stop,
                      DorsaHighSpeedRadioM::Control::stop>);
static_assert(of_type<BareSendMsg::send_t, AMStandard::call::RadioSend::send,
                      DorsaHighSpeedRadioM::Send::send>);
static_assert(of_type<BareSendMsg::sendDone_t, DorsaHighSpeedRadioM::call::Send::sendDone,
                      AMStandard::RadioSend::sendDone>);
static_assert(of_type<ReceiveMsg::receive_t, DorsaHighSpeedRadioM::call::Receive::receive,
                      CrcFilter::LowerReceive::receive, CrcFilter::call::UpperReceive::receive>);

// ---------------------------------------------------------------------------
// The radio stack

// DorsaHighSpeedRadioM.SpiByteFifo -> SpiByteFifoC.SpiByteFifo
namespace DorsaHighSpeedRadioM::call::SpiByteFifo {
inline result_t send(uint8_t data) { return SpiByteFifoC::SpiByteFifo::send(data); }
inline result_t idle() { return SpiByteFifoC::SpiByteFifo::idle(); }
inline result_t startReadBytes(uint16_t timing) {
  return SpiByteFifoC::SpiByteFifo::startReadBytes(timing);
}
inline result_t txMode() { return SpiByteFifoC::SpiByteFifo::txMode(); }
inline result_t rxMode() { return SpiByteFifoC::SpiByteFifo::rxMode(); }
inline result_t phaseShift() { return SpiByteFifoC::SpiByteFifo::phaseShift(); }
}  // namespace DorsaHighSpeedRadioM::call::SpiByteFifo
namespace SpiByteFifoC::call::SpiByteFifo {
inline result_t dataReady(uint8_t data) {
  return DorsaHighSpeedRadioM::SpiByteFifo::dataReady(data);
}
}  // namespace SpiByteFifoC::call::SpiByteFifo
static_assert(of_type<SpiByteFifo::send_t, DorsaHighSpeedRadioM::call::SpiByteFifo::send,
                      SpiByteFifoC::SpiByteFifo::send>);
static_assert(of_type<SpiByteFifo::idle_t, DorsaHighSpeedRadioM::call::SpiByteFifo::idle,
                      SpiByteFifoC::SpiByteFifo::idle>);
static_assert(
    of_type<SpiByteFifo::startReadBytes_t, DorsaHighSpeedRadioM::call::SpiByteFifo::startReadBytes,
            SpiByteFifoC::SpiByteFifo::startReadBytes>);
static_assert(of_type<SpiByteFifo::txMode_t, DorsaHighSpeedRadioM::call::SpiByteFifo::txMode,
                      SpiByteFifoC::SpiByteFifo::txMode>);
static_assert(of_type<SpiByteFifo::rxMode_t, DorsaHighSpeedRadioM::call::SpiByteFifo::rxMode,
                      SpiByteFifoC::SpiByteFifo::rxMode>);
static_assert(
    of_type<SpiByteFifo::phaseShift_t, DorsaHighSpeedRadioM::call::SpiByteFifo::phaseShift,
            SpiByteFifoC::SpiByteFifo::phaseShift>);
static_assert(of_type<SpiByteFifo::dataReady_t, SpiByteFifoC::call::SpiByteFifo::dataReady,
                      DorsaHighSpeedRadioM::SpiByteFifo::dataReady>);

// DorsaHighSpeedRadioM.ChannelMon -> ChannelMonC.ChannelMon
namespace DorsaHighSpeedRadioM::call::ChannelMon {
inline result_t init() { return ChannelMonC::ChannelMon::init(); }
inline result_t startSymbolSearch() { return ChannelMonC::ChannelMon::startSymbolSearch(); }
inline result_t macDelay() { return ChannelMonC::ChannelMon::macDelay(); }
}  // namespace DorsaHighSpeedRadioM::call::ChannelMon
namespace ChannelMonC::call::ChannelMon {
inline result_t startSymDetect() { return DorsaHighSpeedRadioM::ChannelMon::startSymDetect(); }
inline result_t idleDetect() { return DorsaHighSpeedRadioM::ChannelMon::idleDetect(); }
}  // namespace ChannelMonC::call::ChannelMon
static_assert(of_type<ChannelMon::init_t, DorsaHighSpeedRadioM::call::ChannelMon::init,
                      ChannelMonC::ChannelMon::init>);
static_assert(of_type<ChannelMon::startSymbolSearch_t,
                      DorsaHighSpeedRadioM::call::ChannelMon::startSymbolSearch,
                      ChannelMonC::ChannelMon::startSymbolSearch>);
static_assert(
    of_type<ChannelMon::stopMonitorChannel_t, ChannelMonC::ChannelMon::stopMonitorChannel>);
static_assert(of_type<ChannelMon::macDelay_t, DorsaHighSpeedRadioM::call::ChannelMon::macDelay,
                      ChannelMonC::ChannelMon::macDelay>);
static_assert(of_type<ChannelMon::startSymDetect_t, ChannelMonC::call::ChannelMon::startSymDetect,
                      DorsaHighSpeedRadioM::ChannelMon::startSymDetect>);
static_assert(of_type<ChannelMon::idleDetect_t, ChannelMonC::call::ChannelMon::idleDetect,
                      DorsaHighSpeedRadioM::ChannelMon::idleDetect>);

// DorsaHighSpeedRadioM.RadioTiming -> RadioTimingC.RadioTiming
// RadioTimingC.Radio -> DorsaHighSpeedRadioM.finishedTiming
//
// finishedTiming is no interface: the packet radio prepares the reception
// once the timing event has armed the bit clock.
namespace DorsaHighSpeedRadioM::call::RadioTiming {
inline uint16_t getTiming() { return RadioTimingC::RadioTiming::getTiming(); }
inline uint16_t currentTime() { return RadioTimingC::RadioTiming::currentTime(); }
}  // namespace DorsaHighSpeedRadioM::call::RadioTiming
namespace RadioTimingC::call::Radio {
inline result_t finishedTiming() { return DorsaHighSpeedRadioM::finishedTiming(); }
}  // namespace RadioTimingC::call::Radio
static_assert(of_type<RadioTiming::getTiming_t, DorsaHighSpeedRadioM::call::RadioTiming::getTiming,
                      RadioTimingC::RadioTiming::getTiming>);
static_assert(
    of_type<RadioTiming::currentTime_t, DorsaHighSpeedRadioM::call::RadioTiming::currentTime,
            RadioTimingC::RadioTiming::currentTime>);

// DorsaHighSpeedRadioM.Code -> SecDedEncoding.Code
namespace DorsaHighSpeedRadioM::call::Code {
inline result_t encode(char d) { return SecDedEncoding::Code::encode(d); }
inline result_t encode_flush() { return SecDedEncoding::Code::encode_flush(); }
inline result_t decode(char d) { return SecDedEncoding::Code::decode(d); }
}  // namespace DorsaHighSpeedRadioM::call::Code
namespace SecDedEncoding::call::Code {
inline result_t encodeDone(char data1) { return DorsaHighSpeedRadioM::Code::encodeDone(data1); }
inline result_t decodeDone(char data, char error) {
  return DorsaHighSpeedRadioM::Code::decodeDone(data, error);
}
}  // namespace SecDedEncoding::call::Code
static_assert(of_type<RadioEncoding::encode_t, DorsaHighSpeedRadioM::call::Code::encode,
                      SecDedEncoding::Code::encode>);
static_assert(of_type<RadioEncoding::encode_flush_t, DorsaHighSpeedRadioM::call::Code::encode_flush,
                      SecDedEncoding::Code::encode_flush>);
static_assert(of_type<RadioEncoding::decode_t, DorsaHighSpeedRadioM::call::Code::decode,
                      SecDedEncoding::Code::decode>);
static_assert(of_type<RadioEncoding::encodeDone_t, SecDedEncoding::call::Code::encodeDone,
                      DorsaHighSpeedRadioM::Code::encodeDone>);
static_assert(of_type<RadioEncoding::decodeDone_t, SecDedEncoding::call::Code::decodeDone,
                      DorsaHighSpeedRadioM::Code::decodeDone>);

// DorsaHighSpeedRadioM.Random -> RandomLFSR.Random
// ChannelMonC.Random -> RandomLFSR.Random
//
// One generator per node serves both: the radio's init seeds it, the
// channel monitor's backoff draws from it.
namespace DorsaHighSpeedRadioM::call::Random {
inline result_t init() { return RandomLFSR::Random::init(); }
}  // namespace DorsaHighSpeedRadioM::call::Random
namespace ChannelMonC::call::Random {
inline uint16_t rand() { return RandomLFSR::Random::rand(); }
}  // namespace ChannelMonC::call::Random
static_assert(
    of_type<Random::init_t, DorsaHighSpeedRadioM::call::Random::init, RandomLFSR::Random::init>);
static_assert(of_type<Random::rand_t, ChannelMonC::call::Random::rand, RandomLFSR::Random::rand>);

// DorsaHighSpeedRadioM.RadioSendCoordinator, RadioReceiveCoordinator: wired
// to nothing, so they reach the module's own defaults.
namespace DorsaHighSpeedRadioM::call {
namespace RadioSendCoordinator {
inline void startSymbol() { DorsaHighSpeedRadioM::RadioSendCoordinator::default_startSymbol(); }
inline void byte(KES_MsgPtr msg, uint8_t byteCount) {
  DorsaHighSpeedRadioM::RadioSendCoordinator::default_byte(msg, byteCount);
}
}  // namespace RadioSendCoordinator
namespace RadioReceiveCoordinator {
inline void startSymbol() { DorsaHighSpeedRadioM::RadioReceiveCoordinator::default_startSymbol(); }
inline void byte(KES_MsgPtr msg, uint8_t byteCount) {
  DorsaHighSpeedRadioM::RadioReceiveCoordinator::default_byte(msg, byteCount);
}
}  // namespace RadioReceiveCoordinator
}  // namespace DorsaHighSpeedRadioM::call
static_assert(of_type<RadioCoordinator::startSymbol_t,
                      DorsaHighSpeedRadioM::call::RadioSendCoordinator::startSymbol,
                      DorsaHighSpeedRadioM::call::RadioReceiveCoordinator::startSymbol,
                      DorsaHighSpeedRadioM::RadioSendCoordinator::default_startSymbol,
                      DorsaHighSpeedRadioM::RadioReceiveCoordinator::default_startSymbol>);
static_assert(
    of_type<RadioCoordinator::byte_t, DorsaHighSpeedRadioM::call::RadioSendCoordinator::byte,
            DorsaHighSpeedRadioM::call::RadioReceiveCoordinator::byte,
            DorsaHighSpeedRadioM::RadioSendCoordinator::default_byte,
            DorsaHighSpeedRadioM::RadioReceiveCoordinator::default_byte>);

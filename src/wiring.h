// The node OS's wiring: every connection between its modules, and between
// them and the simulator's entries into the node (start-up, injected
// messages, the clock interrupt, the UART's completion). The application
// wires its own modules in a header of its own, which this file includes
// through LIRRA_APPLICATION_WIRING (lirra_add_application defines it); the
// node OS reaches the application only through the names that header
// defines in namespace Application (its start-up, the timer ids and
// message types it uses, the converter's results, the reset of its state,
// the end of a run), never a module's. A
// module knows only the interfaces it provides and uses, besides what any
// module may call, none of which names a module: the node OS (tasks, atomic
// sections), the hardware layer and simulation state beneath it (KESH_,
// kes_state), the debug output and the front end's event hooks. It calls out
// through its nested namespace `call` (`AMStandard::call::RadioSend::send`),
// and the wirings define every such forwarder, each as one line to the
// provider. Read it as the table of connections,
// `User.Interface -> Provider.Interface`, one block each:
//
// - a command goes from the user's forwarder to the provider, an event from
//   the provider's forwarder back to the user; both stand in the block of
//   their connection;
// - a fan-out calls its modules in the order of its heading, always all of
//   them, and combines their results with rcombine;
// - a parameterised interface (a timer id, an active-message type)
//   dispatches on its number with a switch, whose default is the provider's
//   default handler; the numbers the node OS does not use itself go on to
//   the application's dispatch, whose default is that same handler;
// - under each block, the interface checks: one line per operation naming
//   every function on it, forwarders and module operations alike, so a wrong
//   signature fails the build.
//
// The forwarders are inline, so a call through the wiring is a plain call of
// the provider, the application's included: the units that include this
// file are compiled once for each application. Only the node OS's modules'
// source files, the simulator's entry (Lirra, which starts the application)
// and the hardware emulation that enters the node (hpl, PCRadio) include
// this file; no header does.
#pragma once

#include <type_traits>

#include "interfaces/ADC.h"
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
#include "system/ADCC.h"
#include "system/AMStandard.h"
#include "system/CrcFilter.h"
#include "system/LedsC.h"
#include "system/RandomLFSR.h"
#include "system/TimerM.h"
#include "system/kes.h"
#include "types/KES_Msg.h"
#include "wiring_check.h"

// The application's part of the wiring, named by its build.
#ifndef LIRRA_APPLICATION_WIRING
#error "a unit of the node OS compiled without an application: lirra_add_application builds it"
#endif
#include LIRRA_APPLICATION_WIRING

// ---------------------------------------------------------------------------
// The application's start-up

// Lirra.StdControl -> Application.StdControl
// The node's start-up is the application's (its wiring's StdControl).
namespace Lirra::call::StdControl {
inline result_t init() { return Application::StdControl::init(); }
inline result_t start() { return Application::StdControl::start(); }
inline result_t stop() { return Application::StdControl::stop(); }
}  // namespace Lirra::call::StdControl
static_assert(
    of_type<StdControl::init_t, Lirra::call::StdControl::init, Application::StdControl::init>);
static_assert(
    of_type<StdControl::start_t, Lirra::call::StdControl::start, Application::StdControl::start>);
static_assert(
    of_type<StdControl::stop_t, Lirra::call::StdControl::stop, Application::StdControl::stop>);

// Lirra's reset of a node's module state -> Application.reset
static_assert(std::is_same_v<decltype(Application::reset), void(int)>);

// Lirra's end of a run -> Application.finish
// Once for every node that is on, with that node current, before the run's
// last line; the tasks it posts are not run.
namespace Lirra::call {
inline void finish() { Application::finish(); }
}  // namespace Lirra::call
static_assert(std::is_same_v<decltype(Application::finish), void()>);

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
// The message layer's types

// AMStandard.SendMsg[type] -> Application.SendMsg
// AMStandard.ReceiveMsg[type] -> Application.ReceiveMsg
//
// Every active-message type is the application's: its wiring dispatches the
// types its modules use and hands the others to the default handlers.
namespace AMStandard::call::SendMsg {
inline result_t sendDone(uint8_t id, KES_MsgPtr msg, result_t success) {
  return Application::SendMsg::sendDone(id, msg, success);
}
}  // namespace AMStandard::call::SendMsg
namespace AMStandard::call::ReceiveMsg {
inline KES_MsgPtr receive(uint8_t id, KES_MsgPtr msg) {
  return Application::ReceiveMsg::receive(id, msg);
}
}  // namespace AMStandard::call::ReceiveMsg
// The send-done without arguments that follows every send-done: nobody uses it.
namespace AMStandard::call {
inline result_t sendDone() { return AMStandard::default_sendDone(); }
}  // namespace AMStandard::call
static_assert(of_type<SendMsg::provider::send_t, AMStandard::SendMsg::send>);
static_assert(of_type<SendMsg::provider::sendDone_t, AMStandard::call::SendMsg::sendDone,
                      Application::SendMsg::sendDone, AMStandard::SendMsg::default_sendDone>);
static_assert(of_type<ReceiveMsg::provider::receive_t, AMStandard::call::ReceiveMsg::receive,
                      Application::ReceiveMsg::receive, AMStandard::ReceiveMsg::default_receive>);

// ---------------------------------------------------------------------------
// The converter

// ADCC.ADC.dataReady -> Application.ADC.dataReady
//
// The application uses getData (ADCC::ADC::getData) through its own wiring;
// every conversion's result reaches it here.
namespace ADCC::call::ADC {
inline result_t dataReady(uint8_t port, uint16_t data) {
  return Application::ADC::dataReady(port, data);
}
}  // namespace ADCC::call::ADC
static_assert(of_type<ADC::getData_t, ADCC::ADC::getData>);
static_assert(of_type<ADC::dataReady_t, ADCC::call::ADC::dataReady, Application::ADC::dataReady,
                      ADCC::ADC::default_dataReady>);

// ---------------------------------------------------------------------------
// The timer service

// AMStandard.ActivityTimer -> TimerM.Timer[AMStandard::ACTIVITY_TIMER_ID]
// TimerM.Timer[id] -> Application.Timer for every other id
//
// The activity timer's expiries reach the message layer; the application's
// wiring dispatches the ids its modules use and hands the others to the
// default handler.
namespace AMStandard::call::ActivityTimer {
inline result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(ACTIVITY_TIMER_ID, type, interval);
}
inline result_t stop() { return TimerM::Timer::stop(ACTIVITY_TIMER_ID); }
}  // namespace AMStandard::call::ActivityTimer
namespace TimerM::call::Timer {
inline result_t fired(uint8_t id) {
  switch (id) {
    case AMStandard::ACTIVITY_TIMER_ID:
      return AMStandard::ActivityTimer::fired();
    default:
      return Application::Timer::fired(id);
  }
}
}  // namespace TimerM::call::Timer
static_assert(of_type<Timer::start_t, AMStandard::call::ActivityTimer::start>);
static_assert(of_type<Timer::stop_t, AMStandard::call::ActivityTimer::stop>);
static_assert(of_type<Timer::fired_t, AMStandard::ActivityTimer::fired>);
static_assert(of_type<Timer::provider::start_t, TimerM::Timer::start>);
static_assert(of_type<Timer::provider::stop_t, TimerM::Timer::stop>);
static_assert(of_type<Timer::provider::fired_t, TimerM::call::Timer::fired,
                      Application::Timer::fired, TimerM::Timer::default_fired>);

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

// ChannelMon: watches the channel for a start symbol and runs the backoff
// for a packet that waits to be sent.
#pragma once

#include "system/kes.h"

namespace ChannelMon {
using command_t = result_t();  // init, startSymbolSearch, stopMonitorChannel, macDelay
using event_t = result_t();    // startSymDetect, idleDetect
}  // namespace ChannelMon

// ChannelMon: watches the channel for a start symbol and runs the backoff
// for a packet that waits to be sent.
#pragma once

#include "system/kes.h"

namespace ChannelMon {
using init_t = result_t();
using startSymbolSearch_t = result_t();
using stopMonitorChannel_t = result_t();
using macDelay_t = result_t();
using startSymDetect_t = result_t();  // a start symbol was recognised
using idleDetect_t = result_t();      // the backoff of a waiting send ran out on an idle channel
}  // namespace ChannelMon

#include "system/CrcFilter.h"

#include <type_traits>

#include "interfaces/ReceiveMsg.h"
#include "system/AMStandard.h"
#include "types/dbg.h"

namespace CrcFilter {

namespace call {
namespace UpperReceive {
static KES_MsgPtr receive(KES_MsgPtr msg) { return AMStandard::RadioReceive::receive(msg); }
}  // namespace UpperReceive
}  // namespace call

namespace LowerReceive {
static_assert(std::is_same_v<decltype(receive), ::ReceiveMsg::receive_t>);

KES_MsgPtr receive(KES_MsgPtr msg) {
  if (msg->crc != 0) {
    dbg(DBG_CRC, "CrcFilter: Packet passed CRC, signaling.\n");
    return call::UpperReceive::receive(msg);
  }
  dbg(DBG_CRC, "CrcFilter: Packet failed CRC.\n");
  return msg;
}
}  // namespace LowerReceive

}  // namespace CrcFilter

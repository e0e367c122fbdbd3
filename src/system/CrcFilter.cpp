/*
 * Tests a received packet's crc field and returns either the upper handler's buffer or the one
 * passed in.
 */
#include "system/CrcFilter.h"

#include "interfaces/ReceiveMsg.h"
#include "types/dbg.h"
#include "wiring.h"

namespace CrcFilter {

namespace LowerReceive {

KES_MsgPtr receive(KES_MsgPtr msg) {
  // Any non-zero value passes, not only 1.
  if (msg->crc != 0) {
    dbg(DBG_CRC, "CrcFilter: Packet passed CRC, signaling.\n");
    return call::UpperReceive::receive(msg);
  }
  dbg(DBG_CRC, "CrcFilter: Packet failed CRC.\n");
  return msg;
}
}  // namespace LowerReceive

}  // namespace CrcFilter

// HPLPowerManagementM: the node never sleeps in the simulator.
#pragma once

#include <cstdint>

namespace HPLPowerManagementM {

inline constexpr uint8_t IDLE = 0;

namespace PowerManagement {
inline uint8_t adjustPower() { return IDLE; }
}  // namespace PowerManagement

}  // namespace HPLPowerManagementM

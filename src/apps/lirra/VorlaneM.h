// VorlaneM: the application's top module; it only takes part in start-up and
// listens for completed outputs.
#pragma once

#include "system/kes.h"

namespace VorlaneM {
namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl
namespace Output {
result_t outputComplete(result_t success);
}  // namespace Output
}  // namespace VorlaneM

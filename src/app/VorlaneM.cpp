#include "app/VorlaneM.h"

#include <type_traits>

#include "interfaces/Output.h"
#include "interfaces/StdControl.h"

namespace VorlaneM {
namespace StdControl {
static_assert(std::is_same_v<decltype(init), ::StdControl::init_t>);
result_t init() { return SUCCESS; }
result_t start() { return SUCCESS; }
result_t stop() { return SUCCESS; }
}  // namespace StdControl
namespace Output {
static_assert(std::is_same_v<decltype(outputComplete), ::Output::outputComplete_t>);
result_t outputComplete(result_t) { return SUCCESS; }
}  // namespace Output
}  // namespace VorlaneM

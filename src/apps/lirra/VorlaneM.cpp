#include "apps/lirra/VorlaneM.h"

#include "interfaces/Output.h"
#include "interfaces/StdControl.h"

namespace VorlaneM {
namespace StdControl {
result_t init() { return SUCCESS; }
result_t start() { return SUCCESS; }
result_t stop() { return SUCCESS; }
}  // namespace StdControl
namespace Output {
result_t outputComplete(result_t) { return SUCCESS; }
}  // namespace Output
}  // namespace VorlaneM

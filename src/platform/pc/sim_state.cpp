#include "platform/pc/sim_state.h"

#include <cstdio>

#include "platform/pc/models/adc_model.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/models/spatial_model.h"
#include "types/dbg.h"

KES_state_t kes_state;
namespace vantrel_published {
std::atomic<int64_t> time{0};
std::atomic<int16_t> node{0};
}  // namespace vantrel_published
uint16_t KES_LOCAL_ADDRESS = 1;
uint8_t KES_AM_GROUP = KES_DEFAULT_AM_GROUP;

void kes_state_model_init() {
  dbg_clear(DBG_SIM | DBG_BOOT, "SIM: spatial model initialized.\n");
  kes_state.space->init();
  dbg_clear(DBG_SIM | DBG_BOOT, "SIM: RFM model initialized at %i kbit/sec.\n",
            kes_state.radio_kb_rate);
  kes_state.rfm->init();
  dbg_clear(DBG_SIM | DBG_BOOT, "SIM: ADC model initialized.\n");
  kes_state.adc->init();
}

int printOtherTime(char* buf, size_t len, int64_t ftime) {
  int fraction = static_cast<int>((ftime % TICKS_PER_SECOND) * 25);
  int total_seconds = static_cast<int>(ftime / TICKS_PER_SECOND);
  int total_minutes = total_seconds / 60;
  int hours = total_minutes / 60;
  int seconds = total_seconds % 60;
  int minutes = total_minutes % 60;
  return snprintf(buf, len, "%i:%i:%i.%08i", hours, minutes, seconds, fraction);
}

int printTime(char* buf, size_t len) { return printOtherTime(buf, len, kes_state.kes_time); }

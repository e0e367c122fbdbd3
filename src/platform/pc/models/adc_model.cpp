#include "platform/pc/models/adc_model.h"

#include <cstdlib>

#include "types/dbg.h"

uint16_t adcValues[KESNODES][ADC_NUM_PORTS_PER_NODE];
std::mutex adcValuesLock;

static constexpr uint16_t kNoValue = 0xFFFF;

// Refusals of node numbers outside the tables; the lines have no line end.
static constexpr char kReadInvalid[] =
    "GENERIC_ADC_MODEL: trying to read value with invalid parameters: [moteID = %d] [port = %d]";
static constexpr char kSetInvalid[] =
    "GENERIC_ADC_MODEL: trying to set value with invalid parameters: [moteID = %d] [port = %d]";

static void random_adc_init() {}

// A random 10-bit reading.
static uint16_t random_adc_read(int, uint8_t, long long) {
  return static_cast<uint16_t>(rand() & 0x3FF);
}

static void generic_adc_init() {
  std::lock_guard<std::mutex> guard(adcValuesLock);
  for (auto& node : adcValues)
    for (auto& v : node) v = kNoValue;
}

static uint16_t generic_adc_read(int moteID, uint8_t port, long long ftime) {
  if (moteID >= KESNODES || moteID < 0) {
    dbg(DBG_ERROR, kReadInvalid, moteID, port);
    return kNoValue;
  }
  uint16_t value;
  {
    std::lock_guard<std::mutex> guard(adcValuesLock);
    value = adcValues[moteID][port];
  }
  return value == kNoValue ? random_adc_read(moteID, port, ftime) : value;
}

static const adc_model kRandomModel = {.init = random_adc_init, .read = random_adc_read};
static const adc_model kGenericModel = {.init = generic_adc_init, .read = generic_adc_read};

const adc_model* create_random_adc_model() { return &kRandomModel; }

const adc_model* create_generic_adc_model() { return &kGenericModel; }

void set_adc_value(int moteID, uint8_t port, uint16_t value) {
  if (moteID >= KESNODES || moteID < 0) {
    dbg(DBG_ERROR, kSetInvalid, moteID, port);
    return;
  }
  std::lock_guard<std::mutex> guard(adcValuesLock);
  adcValues[moteID][port] = value;
}

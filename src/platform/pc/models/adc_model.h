// ADC value models: what a node's converter reads on a port.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/pc/per_node.h"

struct adc_model {
  void (*init)();
  uint16_t (*read)(int moteID, uint8_t port, long long ftime);
};

inline constexpr int ADC_NUM_PORTS_PER_NODE = 256;
inline constexpr int ADC_LATENCY = 200;

// Value set per node and port; 0xFFFF means none is set.
extern uint16_t adcValues[KESNODES][ADC_NUM_PORTS_PER_NODE];
extern std::mutex adcValuesLock;

const adc_model* create_random_adc_model();
const adc_model* create_generic_adc_model();
void set_adc_value(int moteID, uint8_t port, uint16_t value);

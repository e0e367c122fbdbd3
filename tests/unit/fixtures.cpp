#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/pc/Lirra.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/SpiByteFifoC.h"

namespace lirra_test {

void setup_sim(int num_nodes, KES_dbg_mode modes) {
  dbg_modes = modes;
  kes_state.num_nodes = static_cast<int16_t>(num_nodes);
  kes_state.kes_time = 0;
  kes_state.current_node = 0;
  queue_init(&kes_state.queue);
}

void power_on(int node) {
  lirra_initialise_node(node);
  kes_state.moteOn[node] = true;
}

void reset_radio_tables() {
  transmitting.fill(0);
  radio_active.fill(0);
  for (int i = 0; i < KESNODES; i++) {
    spiByteEvents[i] = nullptr;
    set_radio_waiting_state(i, NOT_WAITING);
  }
}

TempDir::TempDir() {
  char name[] = "/tmp/lirra_test_XXXXXX";
  if (mkdtemp(name) == nullptr) ADD_FAILURE() << "no temporary folder";
  path_ = name;
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

std::string TempDir::write(const std::string& name, const std::string& text) const {
  const std::string path = file(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void StdoutCapture::start() {
  fflush(stdout);
  testing::internal::CaptureStdout();
  active_ = true;
}

std::string StdoutCapture::text() {
  if (!active_) return {};
  fflush(stdout);
  active_ = false;
  return testing::internal::GetCapturedStdout();
}

}  // namespace lirra_test

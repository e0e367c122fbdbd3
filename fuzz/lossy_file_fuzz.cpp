// The lossy model's file reader on arbitrary bytes.
//
// Beyond not crashing: every link the reader builds stays inside the
// per-node tables, and the graph is exactly the one a plain reading of the
// format gives (written here from the format's rules, character by
// character, with atof for the probability): each sender's list holds one
// link per receiver of its usable entries, the pair read last at the head,
// each with the probability of the pair's last entry, to the bit.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/models/adjacency_list.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"

namespace {

struct Entry {
  int from;
  int to;
  double prob;
};

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A node number as written: digits, read as a value that stops growing at
// KESNODES (every such number is unusable anyway).
int node_value(const std::string& digits) {
  long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > KESNODES) return KESNODES;
  }
  return static_cast<int>(v);
}

// The entries a plain reading finds, in file order, until the first
// malformed one.
std::vector<Entry> reference_entries(const uint8_t* data, size_t size) {
  constexpr size_t kLongest = 127;  // characters a number may have
  std::vector<Entry> out;
  size_t i = 0;
  auto at_end = [&] { return i >= size; };
  for (;;) {
    // Sender: blanks first, then digits up to a colon.
    while (!at_end() && blank(data[i])) i++;
    std::string from;
    while (!at_end() && digit(data[i])) from += static_cast<char>(data[i++]);
    if (at_end() || data[i] != ':' || from.size() > kLongest) return out;
    i++;
    // Receiver: digits, then a colon, or one blank after at least one digit.
    std::string to;
    while (!at_end() && digit(data[i])) to += static_cast<char>(data[i++]);
    if (at_end() || to.size() > kLongest) return out;
    if (!(data[i] == ':' || (blank(data[i]) && !to.empty()))) return out;
    i++;
    // Probability: digits and points, then one blank after at least one.
    std::string prob;
    while (!at_end() && (digit(data[i]) || data[i] == '.')) prob += static_cast<char>(data[i++]);
    if (at_end() || prob.size() > kLongest || prob.empty() || !blank(data[i])) return out;
    i++;
    out.push_back({node_value(from), node_value(to), atof(prob.c_str())});
  }
}

[[noreturn]] void fail(const char* what, int node) {
  // Standard output: the runs close standard error (see run.sh).
  fprintf(stdout, "lossy file: %s (node %d)\n", what, node);
  fflush(stdout);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dbg_modes = 0;
  kes_state.num_nodes = KESNODES;
  radio_connectivity.fill(nullptr);
  adjacency_list_clear();
  adjacency_list_init();
  lossy_build_graph(reinterpret_cast<const char*>(data), size);

  std::vector<std::vector<Entry>> expected(KESNODES);
  for (const Entry& e : reference_entries(data, size)) {
    if (e.from >= KESNODES || e.to >= KESNODES || e.from == e.to) continue;
    std::vector<Entry>& list = expected[e.from];
    // A repeated pair keeps the place of its first entry.
    const auto same =
        std::find_if(list.begin(), list.end(), [&](const Entry& x) { return x.to == e.to; });
    if (same != list.end())
      same->prob = e.prob;
    else
      list.insert(list.begin(), e);
  }
  for (int node = 0; node < KESNODES; node++) {
    size_t k = 0;
    for (const link_t* l = radio_connectivity[node]; l != nullptr; l = l->next_link, k++) {
      if (l < link_arena || l >= link_arena + MAX_LINKS) fail("link outside the arena", node);
      if (l->mote < 0 || l->mote >= KESNODES) fail("receiver outside the tables", node);
      if (k >= expected[node].size()) fail("more links than entries", node);
      const Entry& e = expected[node][k];
      if (l->mote != e.to) fail("wrong receiver", node);
      if (std::bit_cast<uint64_t>(l->data) != std::bit_cast<uint64_t>(e.prob))
        fail("probability differs from atof", node);
      if (l->bit != 0) fail("link starts lit", node);
    }
    if (k != expected[node].size()) fail("fewer links than entries", node);
  }
  return 0;
}

#include "system/Counters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/sim_state.h"

namespace Counters {

namespace {

constexpr int kMaxCounters = 64;

// Filled while static objects are constructed, before main: a fixed table,
// so that registering needs no other static object to exist yet.
const Counter* table[kMaxCounters];
int defined = 0;
bool sorted = false;
const char* too_many = nullptr;

void sort_once() {
  if (sorted) return;
  std::sort(table, table + defined,
            [](const Counter* a, const Counter* b) { return strcmp(a->name(), b->name()) < 0; });
  sorted = true;
}

bool well_formed(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; c++)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_')) return false;
  return true;
}

}  // namespace

Counter::Counter(const char* name, Kind kind) : name_(name), kind_(kind) {
  if (defined == kMaxCounters) {
    too_many = name;
    return;
  }
  table[defined++] = this;
  sorted = false;
}

void Counter::mark() {
  Cell& c = cells_[kes_running_node()];
  c.sum = kes_state.kes_time;
  c.samples++;
}

void Counter::format(int node, char* out, size_t size) const {
  const Cell& c = cells_[node];
  switch (kind_) {
    case Kind::count:
      snprintf(out, size, "%lld", static_cast<long long>(c.sum));
      return;
    case Kind::time:
      if (c.samples == 0) {
        snprintf(out, size, "%s", "");
      } else {
        snprintf(out, size, "%lld.%08lld", static_cast<long long>(c.sum / TICKS_PER_SECOND),
                 static_cast<long long>(c.sum % TICKS_PER_SECOND * 25));
      }
      return;
    case Kind::mean:
      if (c.samples == 0)
        snprintf(out, size, "%s", "");
      else
        snprintf(out, size, "%.6f", static_cast<double>(c.sum) / static_cast<double>(c.samples));
      return;
  }
}

int count() {
  sort_once();
  return defined;
}

const Counter& at(int i) {
  sort_once();
  return *table[i];
}

const char* bad_name() {
  if (too_many != nullptr) return too_many;
  sort_once();
  for (int i = 0; i < defined; i++) {
    if (!well_formed(table[i]->name())) return table[i]->name();
    if (i > 0 && strcmp(table[i]->name(), table[i - 1]->name()) == 0) return table[i]->name();
  }
  return nullptr;
}

}  // namespace Counters

#include "platform/pc/models/rfm_model.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/pc/signals.h"
#include "types/dbg.h"

NodeTable<link_t*> radio_connectivity{};
NodeTable<char> transmitting{};
NodeTable<int> radio_active{};
NodeTable<short> radio_heard{};
NodeTable<bool> radio_idle_state{};

double noise_prob = 0.0;
const char* lossyFileName = "lossy.nss";
std::mutex radioConnectivityLock;

// In the single cell every node hears the same thing: the number of nodes
// sending a 1 right now. One shared count answers for all of them.
int simple_ones_on_air = 0;

namespace {

// Nodes of the simple model's cell, whose pairs are linked without link
// records; 0 under the lossy model. Written by simple_init and read by
// set_link_prob_value, both under radioConnectivityLock.
int cell_nodes = 0;

// Lossy model: how many of each sender's links carry a 1 at the moment, so
// that taking a silent sender's bit off the air costs nothing.
NodeTable<int> lit_links{};

link_t* neighbors_of(int moteID) {
  std::lock_guard<std::mutex> guard(radioConnectivityLock);
  return radio_connectivity[moteID];
}

// The new head of from's list; null once the arena is full.
link_t* push_link(int from, int to, double prob) {
  link_t* link = allocate_link(to);
  if (link == nullptr) return nullptr;
  link->data = prob;
  link->next_link = radio_connectivity[from];
  radio_connectivity[from] = link;
  return link;
}

// Probability p drawn from the shared generator in steps of 1/100000.
double draw_probability() { return static_cast<double>(rand() % 100000) / 100000.0; }

}  // namespace

void static_one_cell_init() {
  const int n = kes_state.num_nodes;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (j != i) push_link(i, j, 0.0);
}

// ---- simple model ----

// The cell's n x (n - 1) links are implicit (rfm_for_each_neighbor walks
// them); the lists hold only links that set_link_prob_value adds beyond it.
static void simple_init() {
  adjacency_list_init();
  {
    std::lock_guard<std::mutex> guard(radioConnectivityLock);
    cell_nodes = kes_state.num_nodes;
  }
  simple_ones_on_air = 0;
  for (int i = 0; i < kes_state.num_nodes; i++) radio_active[i] = 0;
}

static void (*simple_first_one_listener)() = nullptr;

void simple_model_on_first_one(void (*listener)()) { simple_first_one_listener = listener; }

static void simple_transmit(int moteID, char bit) {
  if (bit != 0 && simple_ones_on_air == 0 && simple_first_one_listener != nullptr) [[unlikely]]
    simple_first_one_listener();
  transmitting[moteID] = bit;
  simple_ones_on_air += bit;
}

static void simple_stops_transmit(int moteID) {
  if (transmitting[moteID] != 0) {
    transmitting[moteID] = 0;
    simple_ones_on_air -= 1;
  }
}

static char simple_hears(int) { return simple_ones_on_air > 0 ? 1 : 0; }

static bool simple_connected(int, int) { return TRUE; }

static link_t* simple_neighbors(int moteID) { return neighbors_of(moteID); }

static bool simple_one_cell() { return TRUE; }

static const rfm_model kSimpleModel = {
    .init = simple_init,
    .transmit = simple_transmit,
    .stop_transmit = simple_stops_transmit,
    .hears = simple_hears,
    .connected = simple_connected,
    .neighbors = simple_neighbors,
    .one_cell = simple_one_cell,
};

const rfm_model* create_simple_model() { return &kSimpleModel; }

// ---- lossy model ----

namespace {

constexpr int kNumberBuffer = 128;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Characters one at a time, EOF at the end: from text already in memory, or
// from a file descriptor read a large block at a time (what lossy_init uses).
struct TextSource {
  const char* next;
  const char* end;
  int get() { return next < end ? static_cast<unsigned char>(*next++) : EOF; }
};
class BlockSource {
 public:
  explicit BlockSource(int fd) : fd_(fd) {}
  int get() {
    if (next_ == end_ && !refill()) return EOF;
    return static_cast<unsigned char>(*next_++);
  }
  bool failed() const { return failed_; }

 private:
  bool refill() {
    for (;;) {
      const ssize_t got = read(fd_, block_, sizeof block_);
      if (got > 0) {
        next_ = block_;
        end_ = block_ + got;
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      failed_ = got < 0;
      return false;
    }
  }

  int fd_;
  bool failed_ = false;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  char block_[1 << 16];
};

// The line the reader is on, counted from 1; it stops growing at the
// largest count rather than wrap.
struct LineCount {
  uint32_t line = 1;
  void newline() {
    if (line != UINT32_MAX) line++;
  }
};

// Collects one field into buf and its length into *len. Returns the
// character that ended it, or EOF when the field is malformed: an unexpected
// character, the end of the input, or more characters than the buffer holds.
enum class Field { Sender, Receiver, Probability };

template <class Source>
int read_field(Source& in, LineCount& at, Field kind, char* buf, int* len_out) {
  int len = 0;
  for (;;) {
    int c = in.get();
    if (c == EOF) return EOF;
    if (c == '\n') at.newline();
    const bool accepted = is_digit(c) || (kind == Field::Probability && c == '.');
    if (accepted) {
      if (len == kNumberBuffer - 1) return EOF;
      buf[len++] = static_cast<char>(c);
      continue;
    }
    buf[len] = '\0';
    *len_out = len;
    if (c == ':') return kind == Field::Probability ? EOF : c;
    if (is_blank(c)) {
      if (kind == Field::Sender) {
        if (len == 0) continue;  // blanks before the entry
        return EOF;
      }
      return len > 0 ? c : EOF;
    }
    return EOF;
  }
}

// A node number as written (digits only); values above KESNODES read as
// KESNODES instead of overflowing.
int parse_node(const char* text, int len) {
  int v = 0;
  for (int i = 0; i < len; i++) {
    v = v * 10 + (text[i] - '0');
    if (v > KESNODES) return KESNODES;
  }
  return v;
}

// Correctly rounded, as atof is; text without a digit reads as 0.
double read_decimal(const char* text, int len) {
  double value = 0.0;
  std::from_chars(text, text + len, value);
  return value;
}

// The probability field (digits with at most one point) as atof reads it.
// Up to 15 significant digits and 22 decimals the value is an exact integer
// divided by an exact power of ten, and that one division rounds correctly:
// the common case, which makes a file of every pair read 5% faster than
// from_chars alone. Anything else goes to from_chars.
double parse_probability(const char* text, int len) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t mantissa = 0;
  int significant = 0;
  int decimals = 0;
  bool point = false;
  bool digit = false;
  for (int i = 0; i < len; i++) {
    const char c = text[i];
    if (c == '.') {
      if (point) return read_decimal(text, len);
      point = true;
      continue;
    }
    digit = true;
    if (point) decimals++;
    if (mantissa != 0 || c != '0') significant++;
    mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    if (significant > 15 || decimals > 22) return read_decimal(text, len);
  }
  if (!digit) return 0.0;
  return static_cast<double>(mantissa) / kPow10[decimals];
}

// One entry, with its node numbers as written, for the messages about it.
struct Entry {
  char sender[kNumberBuffer];
  char receiver[kNumberBuffer];
  int mote_one;
  int mote_two;
  double loss;
  uint32_t line;  // where its sender stands
};

template <class Source>
int read_entry(Source& in, LineCount& at, Entry* e) {
  char buf[kNumberBuffer];
  int len = 0;
  if (read_field(in, at, Field::Sender, e->sender, &len) == EOF) return 0;
  // Only the blanks before the sender can hold a line end.
  e->line = at.line;
  e->mote_one = parse_node(e->sender, len);
  if (read_field(in, at, Field::Receiver, e->receiver, &len) == EOF) return 0;
  e->mote_two = parse_node(e->receiver, len);
  if (read_field(in, at, Field::Probability, buf, &len) == EOF) return 0;
  e->loss = parse_probability(buf, len);
  return 1;
}

// A regular file opened for reading, or -1: a directory, a FIFO or a device
// (which could block or never end) counts as a file that cannot be read.
int open_regular_file(const char* name) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Entries between two looks for a SIGINT while a large file is read.
constexpr int kEntriesPerSignalCheck = 65536;

// The link that the file made for a pair of nodes (its arena index, 0 for
// none yet) and the line it came from: a repeated pair finds the link it
// replaces without walking a list, whatever the size of the file.
struct PairLink {
  uint32_t link;
  uint32_t line;
};

// One PairLink for every ordered pair of nodes, zeroed, for one reading of a
// file (8 MiB; null if there is no memory for it). Huge pages where the
// system gives them: a file of every pair touches the whole table, and 4 KiB
// pages would cost it two thousand page faults.
class PairTable {
 public:
  PairTable() {
    void* p = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    mapping_ = p;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    pairs_ = reinterpret_cast<PairLink*>(aligned);
    madvise(pairs_, kBytes, MADV_HUGEPAGE);
  }
  ~PairTable() {
    if (mapping_ != nullptr) munmap(mapping_, kMapped);
  }
  PairTable(const PairTable&) = delete;
  PairTable& operator=(const PairTable&) = delete;

  PairLink* of(int from, int to) { return pairs_ ? &pairs_[from * KESNODES + to] : nullptr; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  // Whole huge pages, and room to align the start to one.
  static constexpr size_t kBytes =
      (size_t{KESNODES} * KESNODES * sizeof(PairLink) + kHugePage - 1) / kHugePage * kHugePage;
  static constexpr size_t kMapped = kBytes + kHugePage;
  void* mapping_ = nullptr;
  PairLink* pairs_ = nullptr;
};

}  // namespace

// Replaces every node's links by the entries that in yields; a repeated pair
// gives its probability to the link of the earlier entry, which keeps its
// place in the list.
template <class Source>
static void build_graph(Source& in) {
  radio_connectivity.fill(nullptr);
  radio_idle_state.fill(FALSE);
  radio_heard.fill(0);
  PairTable pairs;
  LineCount at;
  Entry e;
  for (int n = 1; read_entry(in, at, &e); n++) {
    if (n % kEntriesPerSignalCheck == 0) lirra_check_signal();
    if (e.mote_one >= KESNODES || e.mote_two >= KESNODES) {
      dbg_clear(DBG_SIM | DBG_ERROR,
                "SIM: Lossy model: link %s:%s ignored, nodes must be below %d.\n", e.sender,
                e.receiver, KESNODES);
      continue;
    }
    if (e.mote_one == e.mote_two) continue;
    PairLink* pair = pairs.of(e.mote_one, e.mote_two);
    if (pair != nullptr && pair->link != 0) {
      dbg_clear(DBG_SIM | DBG_ERROR,
                "SIM: Lossy model: link %d:%d on line %u replaces the one on line %u.\n",
                e.mote_one, e.mote_two, static_cast<unsigned>(e.line),
                static_cast<unsigned>(pair->line));
      link_arena[pair->link].data = e.loss;
      pair->line = e.line;
      continue;
    }
    link_t* link = push_link(e.mote_one, e.mote_two, e.loss);
    if (link != nullptr && pair != nullptr)
      *pair = {static_cast<uint32_t>(link - link_arena), e.line};
  }
}

void lossy_build_graph(const char* text, size_t length) {
  TextSource in{text, text + length};
  build_graph(in);
}

static void lossy_init() {
  dbg_clear(DBG_SIM, "Initializing lossy model from %s.\n", lossyFileName);
  adjacency_list_init();
  // A file that exists but cannot be read (not a regular file, or a read
  // error on the way) counts as missing; links read before an error are
  // dropped with the rest.
  const int fd = open_regular_file(lossyFileName);
  bool failed = fd < 0;
  if (!failed) {
    const auto in = std::make_unique<BlockSource>(fd);  // 64 KiB: not on the stack
    build_graph(*in);
    failed = in->failed();
    close(fd);
  }
  if (failed) {
    radio_connectivity.fill(nullptr);
    dbg(DBG_SIM, "Cannot open %s - assuming single radio cell\n", lossyFileName);
    static_one_cell_init();
    return;
  }
  dbg(DBG_BOOT, "RFM connectivity graph constructed.\n");
}

static void lossy_transmit(int moteID, char bit) {
  std::lock_guard<std::mutex> guard(radioConnectivityLock);
  transmitting[moteID] = bit;
  int lit = 0;
  for (link_t* link = radio_connectivity[moteID]; link != nullptr; link = link->next_link) {
    const double p = draw_probability();
    char b = bit;
    if (link->data > p) b = b == 0 ? 1 : 0;
    radio_active[link->mote] += b;
    radio_idle_state[link->mote] = FALSE;
    link->bit = b;
    lit += b;
  }
  lit_links[moteID] = lit;
}

static void lossy_stop_transmit(int moteID) {
  std::lock_guard<std::mutex> guard(radioConnectivityLock);
  transmitting[moteID] = 0;
  if (lit_links[moteID] == 0) return;
  for (link_t* link = radio_connectivity[moteID]; link != nullptr; link = link->next_link) {
    radio_active[link->mote] -= link->bit;
    link->bit = 0;
  }
  lit_links[moteID] = 0;
}

static char lossy_hears(int moteID) {
  char h = radio_active[moteID] > 0 ? 1 : 0;
  if (radio_idle_state[moteID]) {
    if (noise_prob > draw_probability()) h = h == 0 ? 1 : 0;
    return h;
  }
  radio_heard[moteID] = static_cast<short>((static_cast<uint16_t>(radio_heard[moteID]) << 1) | h);
  if ((radio_heard[moteID] & IDLE_STATE_MASK) == 0) radio_idle_state[moteID] = TRUE;
  return h;
}

static bool lossy_connected(int moteID1, int moteID2) {
  std::lock_guard<std::mutex> guard(radioConnectivityLock);
  dbg(DBG_TEMP, "connections for %i\n", moteID1);
  for (link_t* link = radio_connectivity[moteID1]; link != nullptr; link = link->next_link) {
    if (link->mote == moteID2 && link->data < 1.0) {
      dbg(DBG_TEMP, "connected to %i\n", moteID2);
      return TRUE;
    }
  }
  return FALSE;
}

static link_t* lossy_neighbors(int moteID) { return neighbors_of(moteID); }

static const rfm_model kLossyModel = {
    .init = lossy_init,
    .transmit = lossy_transmit,
    .stop_transmit = lossy_stop_transmit,
    .hears = lossy_hears,
    .connected = lossy_connected,
    .neighbors = lossy_neighbors,
    .one_cell = nullptr,
};

const rfm_model* create_lossy_model(const char* file) {
  if (file != nullptr) lossyFileName = file;
  return &kLossyModel;
}

void set_link_prob_value(uint16_t moteID1, uint16_t moteID2, double prob) {
  std::lock_guard<std::mutex> guard(radioConnectivityLock);
  dbg(DBG_SIM, "RFM: ZUX: Setting loss prob %d->%d to %0.3f\n", moteID1, moteID2, prob);
  if (moteID1 >= KESNODES || moteID2 >= KESNODES) {
    dbg(DBG_SIM | DBG_ERROR, "RFM: link %d->%d ignored, nodes must be below %d.\n", moteID1,
        moteID2, KESNODES);
    return;
  }
  // A pair of the simple model's cell is linked already; the cell keeps no
  // record whose probability could change, and the simple model reads none.
  if (moteID1 != moteID2 && moteID1 < cell_nodes && moteID2 < cell_nodes) return;
  for (link_t* link = radio_connectivity[moteID1]; link != nullptr; link = link->next_link) {
    if (link->mote == moteID2) {
      link->data = prob;
      return;
    }
  }
  link_t* link = allocate_link(moteID2);
  if (link == nullptr) return;
  link->next_link = radio_connectivity[moteID1];
  link->data = prob;
  radio_connectivity[moteID1] = link;
}

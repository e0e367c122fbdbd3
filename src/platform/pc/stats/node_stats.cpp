#include "platform/pc/stats/node_stats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/sim_state.h"
#include "system/Counters.h"

namespace node_stats {

NodeTable<Node> nodes{};
NodeTable<uint64_t> tasks{};

namespace {

int64_t now() { return kes_state.kes_time; }

void radio_of_to(Node& n, Radio to) {
  const int64_t t = now();
  n.radio_ticks[n.radio] += t - n.radio_since;
  n.radio = to;
  n.radio_since = t;
}

void leds_of_to(Node& n, uint8_t on) {
  const int64_t t = now();
  for (int i = 0; i < kLeds; i++) {
    const bool was = (n.leds >> i) & 1;
    const bool is = (on >> i) & 1;
    if (was && !is) n.led_ticks[i] += t - n.led_since[i];
    if (!was && is) n.led_since[i] = t;
  }
  n.leds = on;
}

}  // namespace

void radio_to(Radio to) { radio_of_to(current(), to); }
void leds_to(uint8_t on) { leds_of_to(current(), on); }

void node_started(int node) {
  Node& n = nodes[node];
  n.starts++;
  n.on_since = now();
  n.leds = 0;
  n.radio = kRadioOff;
  n.radio_since = now();
  radio_of_to(n, kRadioListen);
}

void node_stopped(int node) {
  Node& n = nodes[node];
  n.on_ticks += now() - n.on_since;
  radio_of_to(n, kRadioOff);
  leds_of_to(n, 0);
}

PowerTable default_power() {
  PowerTable p{};
  p.supply_v = 3.0;
  p.mcu_ma = 6.4;
  p.radio_ma[kRadioOff] = 0.0;
  p.radio_ma[kRadioListen] = 3.8;
  p.radio_ma[kRadioReceive] = 3.8;
  p.radio_ma[kRadioTransmit] = 12.0;
  for (double& led : p.led_ma) led = 2.2;
  return p;
}

namespace {

double* field_of(PowerTable& t, const char* name) {
  if (strcmp(name, "supply_v") == 0) return &t.supply_v;
  if (strcmp(name, "mcu_ma") == 0) return &t.mcu_ma;
  if (strcmp(name, "radio_listen_ma") == 0) return &t.radio_ma[kRadioListen];
  if (strcmp(name, "radio_receive_ma") == 0) return &t.radio_ma[kRadioReceive];
  if (strcmp(name, "radio_transmit_ma") == 0) return &t.radio_ma[kRadioTransmit];
  if (strcmp(name, "led_red_ma") == 0) return &t.led_ma[0];
  if (strcmp(name, "led_green_ma") == 0) return &t.led_ma[1];
  if (strcmp(name, "led_yellow_ma") == 0) return &t.led_ma[2];
  return nullptr;
}

constexpr const char* kPowerNames =
    "supply_v, mcu_ma, radio_listen_ma, radio_receive_ma, radio_transmit_ma, led_red_ma, "
    "led_green_ma, led_yellow_ma";

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool read_power_table(const char* path, PowerTable& table, char* error, size_t error_size) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    snprintf(error, error_size, "Cannot read power table %s: %s", path, strerror(errno));
    return false;
  }
  PowerTable t = table;
  std::string given;  // names set so far, each followed by a blank
  char buf[512];
  int line = 0;
  bool ok = true;
  while (ok && fgets(buf, sizeof buf, f) != nullptr) {
    line++;
    std::string text(buf);
    if (!text.empty() && text.back() != '\n' && !feof(f)) {
      snprintf(error, error_size, "Power table %s, line %d: line too long", path, line);
      ok = false;
      break;
    }
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    text = trim(text);
    if (text.empty()) continue;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
      snprintf(error, error_size, "Power table %s, line %d: expected name = value, got '%s'", path,
               line, text.c_str());
      ok = false;
      break;
    }
    const std::string name = trim(text.substr(0, eq));
    const std::string value = trim(text.substr(eq + 1));
    double* field = field_of(t, name.c_str());
    if (field == nullptr) {
      snprintf(error, error_size, "Power table %s, line %d: unknown name '%s' (known: %s)", path,
               line, name.c_str(), kPowerNames);
      ok = false;
      break;
    }
    if (given.find(" " + name + " ") != std::string::npos) {
      snprintf(error, error_size, "Power table %s, line %d: %s given twice", path, line,
               name.c_str());
      ok = false;
      break;
    }
    given += " " + name + " ";
    char* end = nullptr;
    errno = 0;
    const double v = value.empty() ? NAN : strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(v) || v < 0 ||
        isspace(static_cast<unsigned char>(value[0]))) {
      snprintf(error, error_size,
               "Power table %s, line %d: invalid value '%s' for %s (a number, 0 or more)", path,
               line, value.c_str(), name.c_str());
      ok = false;
      break;
    }
    *field = v;
  }
  if (ok && ferror(f)) {
    snprintf(error, error_size, "Cannot read power table %s: %s", path, strerror(errno));
    ok = false;
  }
  fclose(f);
  if (ok) table = t;
  return ok;
}

namespace {

std::string out_path;   // as given, for messages
std::string real_path;  // where the file goes: a symbolic link followed
std::string temp_path;
int temp_fd = -1;
bool write_through = false;  // a FIFO or character device, written in place

// The file a path names once its symbolic links are followed, also when the
// last link points at a file not yet made.
std::string resolve(const char* path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[4096];
    const ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = '\0';
    if (target[0] == '/') {
      p = target;
    } else {
      const size_t slash = p.rfind('/');
      p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
  }
  return p;
}

bool refuse(const char* path, int err, char* error, size_t error_size) {
  snprintf(error, error_size, "Cannot write statistics file %s: %s", path, strerror(err));
  return false;
}

}  // namespace

bool open_output(const char* path, char* error, size_t error_size) {
  out_path = path;
  real_path = resolve(path);
  struct stat st;
  if (stat(real_path.c_str(), &st) == 0) {
    // A folder would only refuse the rename at the end of the run.
    if (S_ISDIR(st.st_mode)) return refuse(path, EISDIR, error, error_size);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      // A pipe or a device such as /dev/null or a terminal is written in
      // place at the end: replacing it by a renamed file would destroy it.
      if (access(real_path.c_str(), W_OK) != 0) return refuse(path, errno, error, error_size);
      write_through = true;
      temp_fd = -2;
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      snprintf(error, error_size,
               "Cannot write statistics file %s: not a regular file, a pipe or a character device",
               path);
      return false;
    }
  }
  // Beside the file the link leads to, so the rename keeps the link.
  temp_path = real_path + ".XXXXXX";
  temp_fd = mkstemp(temp_path.data());
  if (temp_fd < 0) return refuse(path, errno, error, error_size);
  // mkstemp makes it private; the statistics are as readable as any output.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(temp_fd, 0666 & ~mask);
  return true;
}

bool output_open() { return temp_fd != -1; }

void discard_output() {
  if (temp_fd == -1) return;
  if (!write_through) {
    close(temp_fd);
    unlink(temp_path.c_str());
  }
  temp_fd = -1;
}

namespace {

// Ticks as seconds, exactly: 25 hundred-millionths to the tick.
void put_seconds(std::string& row, int64_t ticks) {
  char buf[48];
  snprintf(buf, sizeof buf, ",%lld.%08lld", static_cast<long long>(ticks / TICKS_PER_SECOND),
           static_cast<long long>(ticks % TICKS_PER_SECOND * 25));
  row += buf;
}

void put_number(std::string& row, unsigned long long v) {
  row += ',';
  row += std::to_string(v);
}

void put_mj(std::string& row, double mj) {
  char buf[48];
  snprintf(buf, sizeof buf, ",%.6f", mj);
  row += buf;
}

double secs(int64_t ticks) { return static_cast<double>(ticks) / TICKS_PER_SECOND; }

}  // namespace

namespace {

constexpr const char* kColumns =
    "node,time_on_s,starts,packets_sent,packets_received,crc_failures,acks_received,"
    "transmit_s,receive_s,listen_s,led_red_s,led_green_s,led_yellow_s,tasks,"
    "energy_mj,energy_radio_mj,energy_mcu_mj,energy_leds_mj";

}  // namespace

bool is_column(const char* name) {
  const std::string columns = std::string(",") + kColumns + ",";
  return columns.find("," + std::string(name) + ",") != std::string::npos;
}

bool write_output(int num_nodes, const PowerTable& power, char* error, size_t error_size) {
  std::string text = kColumns;
  for (int c = 0; c < Counters::count(); c++) {
    text += ',';
    text += Counters::at(c).name();
  }
  text += '\n';
  const int64_t t = now();
  for (int i = 0; i < num_nodes; i++) {
    // The figures as of now: the periods still open are closed on a copy.
    Node n = nodes[i];
    if (kes_state.moteOn[i]) {
      n.on_ticks += t - n.on_since;
      n.radio_ticks[n.radio] += t - n.radio_since;
      for (int l = 0; l < kLeds; l++)
        if ((n.leds >> l) & 1) n.led_ticks[l] += t - n.led_since[l];
    }
    text += std::to_string(i);
    put_seconds(text, n.on_ticks);
    put_number(text, n.starts);
    put_number(text, n.packets_sent);
    put_number(text, n.packets_received);
    put_number(text, n.crc_failures);
    put_number(text, n.acks_received);
    put_seconds(text, n.radio_ticks[kRadioTransmit]);
    put_seconds(text, n.radio_ticks[kRadioReceive]);
    put_seconds(text, n.radio_ticks[kRadioListen]);
    for (int l = 0; l < kLeds; l++) put_seconds(text, n.led_ticks[l]);
    put_number(text, tasks[i]);
    // mA x V x s = mJ.
    double radio = 0;
    for (int r = 0; r < kRadioStates; r++) radio += power.radio_ma[r] * secs(n.radio_ticks[r]);
    radio *= power.supply_v;
    const double mcu = power.mcu_ma * secs(n.on_ticks) * power.supply_v;
    double leds = 0;
    for (int l = 0; l < kLeds; l++) leds += power.led_ma[l] * secs(n.led_ticks[l]);
    leds *= power.supply_v;
    put_mj(text, radio + mcu + leds);
    put_mj(text, radio);
    put_mj(text, mcu);
    put_mj(text, leds);
    for (int c = 0; c < Counters::count(); c++) {
      char buf[64];
      Counters::at(c).format(i, buf, sizeof buf);
      text += ',';
      text += buf;
    }
    text += '\n';
  }
  if (write_through) {
    temp_fd = -1;
    const int fd = open(real_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return refuse(out_path.c_str(), errno, error, error_size);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t w = write(fd, text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const int err = w < 0 ? errno : EIO;
        close(fd);
        return refuse(out_path.c_str(), err, error, error_size);
      }
      done += static_cast<size_t>(w);
    }
    if (close(fd) != 0) return refuse(out_path.c_str(), errno, error, error_size);
    return true;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = write(temp_fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      snprintf(error, error_size, "Cannot write statistics file %s: %s", out_path.c_str(),
               strerror(w < 0 ? errno : EIO));
      discard_output();
      return false;
    }
    done += static_cast<size_t>(w);
  }
  if (fsync(temp_fd) != 0 || close(temp_fd) != 0) {
    snprintf(error, error_size, "Cannot write statistics file %s: %s", out_path.c_str(),
             strerror(errno));
    temp_fd = -1;
    unlink(temp_path.c_str());
    return false;
  }
  temp_fd = -1;
  if (rename(temp_path.c_str(), real_path.c_str()) != 0) {
    snprintf(error, error_size, "Cannot write statistics file %s: %s", out_path.c_str(),
             strerror(errno));
    unlink(temp_path.c_str());
    return false;
  }
  return true;
}

}  // namespace node_stats

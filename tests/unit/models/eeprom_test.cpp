/*
 * Checks how an EEPROM backing store is created, either in a named file or as an anonymous file in
 * /tmp. Results are judged from outside: by return value, by the exact error text captured from
 * stdout, by file size, mode and contents, and by the links in /proc/self/fd. Each test needs to
 * start with no store present, because a process accepts just one and refuses the next. The
 * failure tests then try a further creation to see whether the failed one counted.
 */
#include "platform/pc/models/eeprom.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"

using namespace lirra_test;

namespace {

// Offset just past the last of ten regions, where the closing byte lies: 10 * 524288 = 5242880, so
// a complete store is 5242881 bytes long.
constexpr off_t kTenNodes = 10LL * DEFAULT_EEPROM_SIZE;

class EepromTest : public testing::Test {
 protected:
  void SetUp() override { setup_sim(10, DBG_ERROR); }

  std::string file(const char* name) const { return dir_.file(name); }

  static std::vector<char> contents(const std::string& path) {
    // A file that cannot be opened yields an empty vector, so callers assert the size before they
    // touch an element.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempDir dir_;
};

// Names in /tmp that an anonymous store could have left behind.
std::set<std::string> anonymous_names() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    const std::string name = entry.path().filename();
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    if (name.rfind("anonymous", 0) == 0) names.insert(name);
  }
  return names;
}

// Descriptors of this process that lead to a file in /tmp that has no name
// any more: an anonymous store, made without a name or unlinked at once.
std::vector<std::string> anonymous_descriptors() {
  // Linux appends this to the link target of a descriptor whose file has been unlinked.
  const std::string suffix = " (deleted)";
  std::vector<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error_code overload keeps a descriptor that vanishes during the walk from throwing; such
    // an entry is skipped.
    const std::string target = std::filesystem::read_symlink(entry.path(), ec);
    // The 5 is the length of "/tmp/", so at least one character of a name must remain: "/tmp/
    // (deleted)" has 15 characters and is rejected.
    if (ec || target.rfind("/tmp/", 0) != 0 || target.size() <= suffix.size() + 5) continue;
    if (target.compare(target.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    // A further slash means a file in a subdirectory of /tmp, which is not counted.
    if (target.find('/', 5) == std::string::npos) targets.push_back(target);
  }
  return targets;
}

TEST_F(EepromTest, NewNamedFileHoldsEveryRegionAndAClosingZero) {
  const std::string path = file("eeprom.bin");
  // Fixes the process's mask so that the mode checked below does not depend on the environment.
  umask(022);
  StdoutCapture out;
  out.start();
  EXPECT_EQ(namedEEPROM(path.c_str(), 10, DEFAULT_EEPROM_SIZE), 0);
  EXPECT_EQ(out.text(), "");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5242881);
  EXPECT_EQ(st.st_mode & 0777, 0744u);
  const std::vector<char> bytes = contents(path);
  ASSERT_EQ(bytes.size(), 5242881u);
  EXPECT_EQ(bytes.back(), 0);
}

TEST_F(EepromTest, ReusedFileKeepsItsBytesButTheClosingOne) {
  const std::string path = file("eeprom.bin");
  // Twice the size the store needs, so that truncation or a write beyond the closing byte would
  // show.
  std::vector<char> earlier(20LL * DEFAULT_EEPROM_SIZE);
  // Values run from 1 to 251 and are never zero, so a stray zero stands out. At offset 5242880 the
  // value is 1 + 243 = 244 before the store is created.
  for (size_t i = 0; i < earlier.size(); i++) earlier[i] = static_cast<char>(1 + i % 251);
  // The temporary stream is destroyed at the end of this statement, which flushes the bytes before
  // the store opens the file.
  std::ofstream(path, std::ios::binary).write(earlier.data(), earlier.size());
  ASSERT_NE(earlier[kTenNodes], 0);

  EXPECT_EQ(namedEEPROM(path.c_str(), 10, DEFAULT_EEPROM_SIZE), 0);
  std::vector<char> expected = earlier;
  expected[kTenNodes] = 0;
  const std::vector<char> bytes = contents(path);
  // Must hold before std::mismatch, which reads as many elements from the second range as the
  // first one has.
  ASSERT_EQ(bytes.size(), expected.size());
  const auto diff = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
  EXPECT_EQ(diff.first, bytes.end()) << "first difference at offset " << diff.first - bytes.begin();
}

TEST_F(EepromTest, AnonymousStoreLivesOnlyThroughItsDescriptor) {
  const std::set<std::string> before = anonymous_names();
  StdoutCapture out;
  out.start();
  EXPECT_EQ(anonymousEEPROM(10, DEFAULT_EEPROM_SIZE), 0);
  EXPECT_EQ(out.text(), "");

  // The store's own descriptor stays open on a file that has no name any more.
  const std::vector<std::string> held = anonymous_descriptors();
  ASSERT_EQ(held.size(), 1u);
  const std::string suffix = " (deleted)";
  ASSERT_GT(held[0].size(), suffix.size());
  EXPECT_EQ(held[0].substr(held[0].size() - suffix.size()), suffix);
  EXPECT_FALSE(std::filesystem::exists(held[0].substr(0, held[0].size() - suffix.size())));
  EXPECT_EQ(anonymous_names(), before);

  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() != held[0]) continue;
    struct stat st {};
    // The entry's file name is the descriptor number; with no path left, fstat is the way to reach
    // the file.
    ASSERT_EQ(fstat(std::stoi(entry.path().filename().string()), &st), 0);
    EXPECT_EQ(st.st_size, 5242881);
    EXPECT_EQ(st.st_nlink, 0u);
  }
}

// However the first store was made, a second one of either kind is refused:
// it is reported, creates no file and leaves the first store's descriptor
// the only one.
enum class Store { Named, Anonymous };

struct SecondStoreCase {
  const char* name;
  Store first;
  Store second;
};
// Makes GoogleTest print the case name instead of the raw bytes of the struct.
void PrintTo(const SecondStoreCase& c, std::ostream* os) { *os << c.name; }

class SecondStoreTest : public EepromTest, public testing::WithParamInterface<SecondStoreCase> {
 protected:
  int create(Store kind, const std::string& path) {
    return kind == Store::Named ? namedEEPROM(path.c_str(), 10, DEFAULT_EEPROM_SIZE)
                                : anonymousEEPROM(10, DEFAULT_EEPROM_SIZE);
  }
};

TEST_P(SecondStoreTest, IsRefused) {
  const SecondStoreCase& c = GetParam();
  ASSERT_EQ(create(c.first, file("first.bin")), 0);
  // Taken after the first creation, so the comparison below covers the second attempt alone.
  const std::set<std::string> before = anonymous_names();
  const std::string second = file("second.bin");

  StdoutCapture out;
  out.start();
  EXPECT_EQ(create(c.second, second), -1);
  EXPECT_EQ(out.text(), c.second == Store::Named
                            ? "0: ERROR: Trying to initialize EEPROM twice.\n"
                              "0: ERROR: Unable to create named EEPROM region: " +
                                  second + ".\n"
                            : std::string("0: ERROR: Trying to initialize EEPROM twice.\n"
                                          "0: ERROR: Unable to create anonymous EEPROM region.\n"));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(anonymous_names(), before);
  // A second anonymous store that slipped through would raise this count, even if its file never
  // had a visible name.
  EXPECT_EQ(anonymous_descriptors().size(), c.first == Store::Anonymous ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    FirstAndSecond, SecondStoreTest,
    testing::Values(SecondStoreCase{"NamedThenNamed", Store::Named, Store::Named},
                    SecondStoreCase{"NamedThenAnonymous", Store::Named, Store::Anonymous},
                    SecondStoreCase{"AnonymousThenNamed", Store::Anonymous, Store::Named},
                    SecondStoreCase{"AnonymousThenAnonymous", Store::Anonymous, Store::Anonymous}),
    [](const testing::TestParamInfo<SecondStoreCase>& info) { return info.param.name; });

// A file that cannot be opened leaves no store behind, so a later creation
// still works.
TEST_F(EepromTest, UnopenableFileCreatesNoStore) {
  const std::string bad = file("missing/eeprom.bin");
  StdoutCapture out;
  out.start();
  EXPECT_EQ(namedEEPROM(bad.c_str(), 10, DEFAULT_EEPROM_SIZE), -1);
  EXPECT_EQ(out.text(),
            "0: ERROR: Unable to create EEPROM backing store file.\n"
            "0: ERROR: Unable to create named EEPROM region: " +
                bad + ".\n");
  // Success here shows that the failed attempt did not use up the single creation allowed.
  const std::string good = file("eeprom.bin");
  EXPECT_EQ(namedEEPROM(good.c_str(), 10, DEFAULT_EEPROM_SIZE), 0);
  EXPECT_EQ(std::filesystem::file_size(good), 5242881u);
}

// A store whose size cannot be established is reported but still counts as
// created. On /dev/full the seek never reaches the offset and the write fails:
// each is reported.
TEST_F(EepromTest, FailedSeekAndWriteStillCreateTheStore) {
  StdoutCapture out;
  out.start();
  // Called directly, this returns the descriptor itself, where the two wrappers return 0.
  const int fd = createEEPROM("/dev/full", 10, DEFAULT_EEPROM_SIZE);
  EXPECT_EQ(out.text(),
            "0: ERROR: Unable to establish EEPROM of correct size.\n"
            "0: ERROR: Unable to establish EEPROM of correct size.\n");
  EXPECT_GE(fd, 0);
  out.start();
  // Refused although the first store is incomplete. No "Unable to create" line follows, since that
  // one comes from the wrappers.
  EXPECT_EQ(createEEPROM(file("eeprom.bin").c_str(), 10, DEFAULT_EEPROM_SIZE), -1);
  EXPECT_EQ(out.text(), "0: ERROR: Trying to initialize EEPROM twice.\n");
}

}  // namespace

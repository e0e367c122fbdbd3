#include "platform/pc/models/rfm_model.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "platform/pc/models/adjacency_list.h"
#include "platform/pc/signals.h"

using namespace lirra_test;

namespace {

using Links = std::vector<std::pair<int, double>>;  // receiver, error probability

// A node's outgoing links from the head of its list.
Links links_of(int node) {
  Links out;
  for (const link_t* l = radio_connectivity[node]; l != nullptr; l = l->next_link)
    out.emplace_back(l->mote, l->data);
  return out;
}

// The first n values the shared generator gives after srand(seed).
std::vector<int> draws(unsigned seed, int n) {
  srand(seed);
  std::vector<int> out(n);
  for (int& v : out) v = rand();
  return out;
}

// A crossing of a link of probability prob inverts the bit when prob exceeds
// the draw taken as a fraction in steps of 1/100000.
char crossed(char bit, double prob, int draw) {
  return prob > (draw % 100000) / 100000.0 ? static_cast<char>(bit ^ 1) : bit;
}

class LossyModelTest : public testing::Test {
 protected:
  // Starts the lossy model of `nodes` nodes from a file holding `text`;
  // returns what the start-up printed under `modes`.
  std::string start(int nodes, const std::string& text, KES_dbg_mode modes = DBG_NONE) {
    file_ = dir_.write("lossy.nss", text);
    return start_from(nodes, file_, modes);
  }
  std::string start_from(int nodes, const std::string& file, KES_dbg_mode modes) {
    file_ = file;
    setup_sim(nodes, modes);
    model_ = create_lossy_model(file_.c_str());
    StdoutCapture out;
    out.start();
    model_->init();
    return out.text();
  }

  TempDir dir_;
  std::string file_;
  const rfm_model* model_ = nullptr;
};

// ---- the lossy file ----

TEST_F(LossyModelTest, ReadsEveryEntryOfAValidFile) {
  const std::string text =
      "0:1 0.25\n"
      "  \t\n1:2:0.5\n"  // blanks before an entry; a colon as the separator
      "2:0\t1.0\n"       // a tab as the separator
      "3:3 0.5\n"        // a node linked to itself is skipped
      "1::0.125 "        // an empty receiver reads as node 0
      ":4 0.75\n"        // an empty sender reads as node 0
      "4:1 0\n";
  const std::string out = start(5, text, DBG_SIM | DBG_BOOT);
  EXPECT_EQ(out, "Initializing lossy model from " + file_ +
                     ".\n0: RFM connectivity graph constructed.\n");
  EXPECT_EQ(links_of(0), (Links{{4, 0.75}, {1, 0.25}}));
  EXPECT_EQ(links_of(1), (Links{{0, 0.125}, {2, 0.5}}));
  EXPECT_EQ(links_of(2), (Links{{0, 1.0}}));
  EXPECT_EQ(links_of(3), Links{});
  EXPECT_EQ(links_of(4), (Links{{1, 0.0}}));
}

struct EndCase {
  const char* name;
  std::string text;
  Links node0;  // what node 0's list holds once the reading has ended
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LossyFileEndTest : public LossyModelTest, public testing::WithParamInterface<EndCase> {};

// Every entry before the one that ends the reading stays in force, nothing
// after it is read, and the graph is still reported as built.
TEST_P(LossyFileEndTest, KeepsTheEntriesReadBefore) {
  const std::string out = start(3, GetParam().text, DBG_BOOT);
  EXPECT_EQ(out, "0: RFM connectivity graph constructed.\n");
  EXPECT_EQ(links_of(0), GetParam().node0);
  EXPECT_EQ(links_of(1), Links{});
}

const std::string kFirst = "0:1 0.25\n";
const Links kFirstOnly = {{1, 0.25}};

INSTANTIATE_TEST_SUITE_P(
    Entries, LossyFileEndTest,
    testing::Values(EndCase{"LastEntryWithoutTrailingBlank", kFirst + "0:2 0.5", kFirstOnly},
                    EndCase{"EndOfFileInsideAnEntry", kFirst + "0:2", kFirstOnly},
                    EndCase{"BlankAfterSender", kFirst + "0 :2 0.5\n0:2 0.5\n", kFirstOnly},
                    EndCase{"BlankBeforeReceiver", kFirst + "0: 2 0.5\n0:2 0.5\n", kFirstOnly},
                    EndCase{"TwoBlanksBeforeProbability", kFirst + "0:2  0.5\n", kFirstOnly},
                    EndCase{"ColonAfterProbability", kFirst + "0:2 0.5:\n0:2 0.5\n", kFirstOnly},
                    EndCase{"Sign", kFirst + "0:2 -0.5\n", kFirstOnly},
                    EndCase{"Exponent", kFirst + "0:2 1e-3\n", kFirstOnly},
                    EndCase{"Comment", kFirst + "# more links\n0:2 0.5\n", kFirstOnly},
                    EndCase{"CarriageReturn", "0:1 0.25\r\n0:2 0.5\n", {}},
                    // 128 characters do not fit the number buffer; 127 do.
                    EndCase{"OverlongNumber",
                            kFirst + "0:" + std::string(127, '0') + "2 0.5\n0:2 0.5\n", kFirstOnly},
                    EndCase{"LongestNumber",
                            kFirst + "0:" + std::string(126, '0') + "2 0.5\n",
                            {{2, 0.5}, {1, 0.25}}},
                    EndCase{"LongestProbability",
                            kFirst + "0:2 0." + std::string(124, '0') + "5\n",
                            {{2, 5e-125}, {1, 0.25}}},
                    EndCase{"OverlongProbability", kFirst + "0:2 0." + std::string(126, '5') + "\n",
                            kFirstOnly}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The line names the nodes as the file writes them, however long the number.
TEST_F(LossyModelTest, SkipsEntriesNamingNodesOutsideTheTables) {
  const std::string nines(126, '9');
  const std::string out = start(3,
                                "0:1 0.25\n"
                                "1000:1 0.5\n"
                                "2:1000 0.5\n"
                                "0:5000 0.5\n"
                                "99999999999999999999:1 0.5\n"
                                "0010000::0.5\n" +
                                    ("0:" + nines + ":0.5\n") +
                                    "0:2 0.5\n"
                                    "5:1 0.5\n"  // beyond the node count but inside the tables
                                    "0:7 0.5\n",
                                DBG_SIM);
  std::string expected = "Initializing lossy model from " + file_ + ".\n";
  for (const std::string& link : std::vector<std::string>{
           "1000:1", "2:1000", "0:5000", "99999999999999999999:1", "0010000:", "0:" + nines})
    expected += "SIM: Lossy model: link " + link + " ignored, nodes must be below 1000.\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(links_of(0), (Links{{7, 0.5}, {2, 0.5}, {1, 0.25}}));
  EXPECT_EQ(links_of(1), Links{});
  EXPECT_EQ(links_of(2), Links{});
  EXPECT_EQ(links_of(5), (Links{{1, 0.5}}));
}

TEST_F(LossyModelTest, MissingFileFallsBackToOneErrorFreeCell) {
  const std::string missing = dir_.file("absent.nss");
  const std::string out = start_from(3, missing, DBG_SIM | DBG_BOOT);
  EXPECT_EQ(out, "Initializing lossy model from " + missing + ".\n0: Cannot open " + missing +
                     " - assuming single radio cell\n");
  EXPECT_EQ(links_of(0), (Links{{2, 0.0}, {1, 0.0}}));
  EXPECT_EQ(links_of(1), (Links{{2, 0.0}, {0, 0.0}}));
  EXPECT_EQ(links_of(2), (Links{{1, 0.0}, {0, 0.0}}));

  // The cell runs on the lossy operations: the sender does not hear itself.
  model_->transmit(1, 1);
  EXPECT_EQ(model_->hears(0), 1);
  EXPECT_EQ(model_->hears(2), 1);
  EXPECT_EQ(model_->hears(1), 0);
  model_->stop_transmit(1);
  EXPECT_EQ(model_->hears(0), 0);
  EXPECT_EQ(model_->hears(2), 0);
  EXPECT_TRUE(model_->connected(0, 2));
}

// A file that opens but cannot be read is treated as a missing one, without
// waiting on it: a directory, a FIFO nobody writes to, a read error.
TEST_F(LossyModelTest, UnreadableFileCountsAsMissing) {
  const std::string fifo = dir_.file("fifo.nss");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_.file(""), fifo, std::string("/proc/self/mem")}) {
    const std::string out = start_from(3, path, DBG_SIM | DBG_BOOT);
    EXPECT_EQ(out, "Initializing lossy model from " + path + ".\n0: Cannot open " + path +
                       " - assuming single radio cell\n");
    EXPECT_EQ(links_of(0), (Links{{2, 0.0}, {1, 0.0}})) << path;
    EXPECT_EQ(links_of(2), (Links{{1, 0.0}, {0, 0.0}})) << path;
    radio_connectivity.fill(nullptr);
    adjacency_list_clear();
  }
}

// The probabilities read as atof reads them, bit for bit, in the common short
// forms and in those that need atof's full rounding.
TEST_F(LossyModelTest, ProbabilityReadsExactlyAsAtof) {
  const std::vector<std::string> texts = {
      "0.1", "0.3", "1.", ".5", "0", "1.0", "0.999999999999999", "123456789012345",
      "0.0000000000000000000001",  // 22 decimals
      "0.00000000000000000000001",  // 23
      "1234567890123456",  // 16 significant digits
      "0.12345678901234567890123", "000000000000000000000000000.25", "9007199254740993",
      "1.2.3", "0.30000000000000004", "."};
  std::string file;
  Links expected;
  for (size_t i = 0; i < texts.size(); i++) {
    const int to = static_cast<int>(i) + 1;
    file += "0:" + std::to_string(to) + " " + texts[i] + "\n";
    expected.insert(expected.begin(), {to, atof(texts[i].c_str())});
  }
  start(static_cast<int>(texts.size()) + 1, file);
  const Links got = links_of(0);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    // Compared by bits: EXPECT_EQ on doubles would also pass -0.0 == 0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(got[i].second), std::bit_cast<uint64_t>(expected[i].second))
        << texts[texts.size() - 1 - i];
  }
}

// A SIGINT that arrives while a large file is read ends the run there, not
// once the whole graph is built.
TEST(LossyFileDeathTest, SigintWhileReadingEndsTheRun) {
  std::string text;
  for (int i = 0; i < 300000; i++) text += std::to_string(i % 1000) + ":" +
                                           std::to_string((i + 1) % 1000) + " 0.5\n";
  EXPECT_EXIT(
      {
        setup_sim(1000);
        adjacency_list_init();
        pending_signal = SIGINT;
        lossy_build_graph(text.data(), text.size());
        fprintf(stderr, "graph built\n");
        exit(3);
      },
      testing::ExitedWithCode(0), "^$");
}

// A pair named again gives its probability to the link of its first entry,
// which keeps its place in the list, with a line naming both entries' lines
// (an entry's line is its sender's).
TEST_F(LossyModelTest, RepeatedPairReplacesTheEarlierLink) {
  const std::string out = start(3,
                                "0:1 0.0\n"
                                "0:2 0.5\n"
                                "1:0 0.0\n"
                                "\n"
                                "0:1\n1.0\n"    // line 5, its probability on line 6
                                "  0:2 0.25 "   // line 7
                                "00:01:0.75\n"  // still line 7; the same pair as 0:1
                                "1:0 0.0\n",
                                DBG_SIM);
  EXPECT_EQ(out, "Initializing lossy model from " + file_ +
                     ".\n"
                     "SIM: Lossy model: link 0:1 on line 5 replaces the one on line 1.\n"
                     "SIM: Lossy model: link 0:2 on line 7 replaces the one on line 2.\n"
                     "SIM: Lossy model: link 0:1 on line 7 replaces the one on line 5.\n"
                     "SIM: Lossy model: link 1:0 on line 8 replaces the one on line 3.\n");
  EXPECT_EQ(links_of(0), (Links{{2, 0.25}, {1, 0.75}}));
  EXPECT_EQ(links_of(1), (Links{{0, 0.0}}));
}

// An error-free link named again as certain error inverts every bit, and a
// command that makes it error-free again repairs it: there is one link.
TEST_F(LossyModelTest, RepeatedPairIsOneLinkForHearingAndCommands) {
  start(2, "0:1 0.0\n0:1 1.0\n");
  auto heard = [&](char bit) {
    model_->transmit(0, bit);
    const int h = model_->hears(1);
    model_->stop_transmit(0);
    EXPECT_EQ(radio_active[1], 0);
    return h;
  };
  EXPECT_EQ(heard(0), 1);
  EXPECT_EQ(heard(1), 0);
  set_link_prob_value(0, 1, 0.0);
  EXPECT_EQ(links_of(0), (Links{{1, 0.0}}));
  EXPECT_EQ(heard(0), 0);
  EXPECT_EQ(heard(1), 1);
}

// ---- hearing ----

TEST(SimpleModel, EveryNodeHearsTheOrOfAllSenders) {
  setup_sim(3);
  const rfm_model* m = create_simple_model();
  m->init();
  auto heard = [&] { return std::vector<int>{m->hears(0), m->hears(1), m->hears(2)}; };
  const std::vector<int> silence = {0, 0, 0};
  const std::vector<int> one = {1, 1, 1};

  EXPECT_EQ(heard(), silence);
  m->transmit(0, 1);
  EXPECT_EQ(heard(), one);  // the sender too
  m->transmit(1, 1);
  EXPECT_EQ(heard(), one);  // two 1s are one 1
  m->stop_transmit(2);      // never transmitted
  EXPECT_EQ(heard(), one);
  m->stop_transmit(0);
  EXPECT_EQ(heard(), one);
  m->stop_transmit(0);  // a second stop takes nothing more off the air
  EXPECT_EQ(heard(), one);
  m->stop_transmit(1);
  EXPECT_EQ(heard(), silence);
  m->transmit(2, 0);
  EXPECT_EQ(heard(), silence);
  m->stop_transmit(2);
  m->stop_transmit(1);
  m->transmit(0, 1);
  EXPECT_EQ(heard(), one);
}

// The cell's pairs are walked without link records, in the order an
// all-pairs list built from node 0 up holds them: highest node first.
TEST(SimpleModel, OneCellWalksEveryOtherNodeFromTheHighestDown) {
  constexpr int kNodes = 16;
  setup_sim(kNodes);
  radio_connectivity.fill(nullptr);
  const rfm_model* m = create_simple_model();
  m->init();
  for (int i = 0; i < kNodes; i++) {
    std::vector<int> expected;
    for (int j = kNodes - 1; j >= 0; j--)
      if (j != i) expected.push_back(j);
    std::vector<int> walked;
    rfm_for_each_neighbor(m, i, [&](int j) { walked.push_back(j); });
    EXPECT_EQ(walked, expected) << "node " << i;
    EXPECT_EQ(radio_connectivity[i], nullptr) << "node " << i;
  }
  EXPECT_TRUE(m->connected(3, 3));
  EXPECT_TRUE(m->connected(0, 15));
}

// A link command on a pair of the cell changes nothing the simple model
// uses; one to the node itself or to a node beyond the count is a real link,
// walked ahead of the cell as it would sit at the head of an all-pairs list.
TEST(SimpleModel, LinksBeyondTheCellAreWalkedFirst) {
  setup_sim(4);
  radio_connectivity.fill(nullptr);
  const rfm_model* m = create_simple_model();
  m->init();
  set_link_prob_value(1, 2, 0.5);
  EXPECT_EQ(radio_connectivity[1], nullptr);
  set_link_prob_value(1, 7, 0.25);
  set_link_prob_value(1, 1, 0.0);
  set_link_prob_value(1, 7, 0.75);
  EXPECT_EQ(links_of(1), (Links{{1, 0.0}, {7, 0.75}}));
  std::vector<int> walked;
  rfm_for_each_neighbor(m, 1, [&](int j) { walked.push_back(j); });
  EXPECT_EQ(walked, (std::vector<int>{1, 7, 3, 2, 0}));
}

// The lossy model walks its lists only, also when they hold one cell.
TEST(LossyModel, WalksItsListsOnly) {
  setup_sim(3);
  radio_connectivity.fill(nullptr);
  const rfm_model* m = create_lossy_model("no such file.nss");
  m->init();
  std::vector<int> walked;
  rfm_for_each_neighbor(m, 0, [&](int j) { walked.push_back(j); });
  EXPECT_EQ(walked, (std::vector<int>{2, 1}));
  EXPECT_EQ(links_of(0), (Links{{2, 0.0}, {1, 0.0}}));
}

TEST_F(LossyModelTest, ErrorFreeLinkDeliversEveryBit) {
  start(2, "0:1 0.0\n");
  for (char bit : {1, 0, 1, 1, 0}) {
    model_->transmit(0, bit);
    EXPECT_EQ(model_->hears(1), bit);
    EXPECT_EQ(model_->hears(0), 0);
    model_->stop_transmit(0);
    EXPECT_EQ(model_->hears(1), 0);
  }
}

TEST_F(LossyModelTest, CertainErrorInvertsEveryBit) {
  start(2, "0:1 1.0\n");
  for (char bit : {0, 1, 0, 0}) {
    model_->transmit(0, bit);
    EXPECT_EQ(model_->hears(1), bit ^ 1) << "sent " << int{bit};
    // A 0 that arrived as a 1 is taken off the air again.
    model_->stop_transmit(0);
    EXPECT_EQ(radio_active[1], 0);
    EXPECT_EQ(model_->hears(1), 0);
  }
}

TEST_F(LossyModelTest, ReceiverHearsTheOrOfItsIncomingLinks) {
  start(3, "0:2 0.0\n1:2 0.0\n");
  model_->transmit(0, 1);
  model_->transmit(1, 0);
  EXPECT_EQ(model_->hears(2), 1);
  model_->stop_transmit(1);
  model_->transmit(1, 1);
  EXPECT_EQ(model_->hears(2), 1);  // two 1s are one 1
  model_->stop_transmit(0);
  EXPECT_EQ(model_->hears(2), 1);
  model_->stop_transmit(1);
  EXPECT_EQ(model_->hears(2), 0);
}

TEST_F(LossyModelTest, StopOfASilentNodeChangesNothing) {
  start(3, "0:1 0.0\n2:1 0.0\n");
  model_->transmit(0, 1);
  model_->stop_transmit(2);  // never transmitted
  EXPECT_EQ(radio_active[1], 1);
  EXPECT_EQ(model_->hears(1), 1);
  model_->stop_transmit(0);
  model_->stop_transmit(0);
  EXPECT_EQ(radio_active[1], 0);
  EXPECT_EQ(transmitting[0], 0);
}

// Each transmitted bit takes one draw per link of the sender, in list order,
// also for a link to a node beyond the node count; taking bits off the air
// and hearing on a busy receiver take none.
TEST_F(LossyModelTest, EveryLinkDrawsOncePerBitInListOrder) {
  start(3, "0:1 0.5\n0:5 0.0\n0:2 0.5\n");  // list: 2, 5, 1
  constexpr int kBits = 200;
  const std::vector<int> d = draws(2024, 3 * kBits + 1);
  srand(2024);
  for (int k = 0; k < kBits; k++) {
    const char bit = static_cast<char>(k % 3 == 0);
    model_->transmit(0, bit);
    ASSERT_EQ(model_->hears(2), crossed(bit, 0.5, d[3 * k])) << "bit " << k;
    ASSERT_EQ(radio_active[5], bit);
    ASSERT_EQ(model_->hears(1), crossed(bit, 0.5, d[3 * k + 2])) << "bit " << k;
    model_->stop_transmit(0);
    ASSERT_EQ(radio_active[1], 0);
    ASSERT_EQ(radio_active[2], 0);
    ASSERT_EQ(radio_active[5], 0);
  }
  EXPECT_EQ(rand(), d[3 * kBits]);
}

TEST_F(LossyModelTest, ReceiverIdlesAfterSixteenZeros) {
  start(2, "0:1 0.0\n");
  const std::vector<int> d = draws(9, 4);
  srand(9);

  // A fresh receiver's register is all zeros: the first 0 makes it idle.
  EXPECT_FALSE(radio_idle_state[1]);
  EXPECT_EQ(model_->hears(1), 0);
  EXPECT_TRUE(radio_idle_state[1]);
  EXPECT_EQ(model_->hears(1), 0);  // an idle receiver draws for noise (draw 0)

  // A neighbour's 0 makes it busy again; the 0 it then hears idles it at once.
  model_->transmit(0, 0);  // draw 1
  EXPECT_FALSE(radio_idle_state[1]);
  model_->stop_transmit(0);
  EXPECT_EQ(model_->hears(1), 0);
  EXPECT_TRUE(radio_idle_state[1]);

  // After a 1 it takes 16 zeros.
  model_->transmit(0, 1);  // draw 2
  EXPECT_EQ(model_->hears(1), 1);
  model_->stop_transmit(0);
  for (int i = 1; i <= 15; i++) {
    EXPECT_EQ(model_->hears(1), 0);
    EXPECT_FALSE(radio_idle_state[1]) << "after " << i << " zeros";
  }
  EXPECT_EQ(model_->hears(1), 0);
  EXPECT_TRUE(radio_idle_state[1]);
  EXPECT_EQ(rand(), d[3]);
}

// ---- changing links ----

TEST_F(LossyModelTest, SetLinkProbChangesOrAddsAtTheHead) {
  start(3, "0:1 0.25\n");
  const link_t* first = radio_connectivity[0];
  set_link_prob_value(0, 2, 0.0);
  ASSERT_EQ(links_of(0), (Links{{2, 0.0}, {1, 0.25}}));
  EXPECT_EQ(radio_connectivity[0]->next_link, first);
  EXPECT_EQ(radio_connectivity[0]->bit, 0);

  set_link_prob_value(0, 1, 1.0);
  EXPECT_EQ(links_of(0), (Links{{2, 0.0}, {1, 1.0}}));
  EXPECT_EQ(radio_connectivity[0]->next_link, first);
  set_link_prob_value(2, 0, 0.125);
  EXPECT_EQ(links_of(2), (Links{{0, 0.125}}));

  model_->transmit(0, 1);
  EXPECT_EQ(model_->hears(2), 1);
  EXPECT_EQ(model_->hears(1), 0);
  model_->stop_transmit(0);
}

TEST_F(LossyModelTest, SetLinkProbRefusesNodesOutsideTheTables) {
  start(3, "0:1 0.25\n");
  dbg_modes = DBG_SIM;
  StdoutCapture out;
  out.start();
  set_link_prob_value(0, 2, 0.5);
  set_link_prob_value(1000, 1, 0.5);
  set_link_prob_value(0, 65535, 0.25);
  EXPECT_EQ(out.text(),
            "0: RFM: ZUX: Setting loss prob 0->2 to 0.500\n"
            "0: RFM: ZUX: Setting loss prob 1000->1 to 0.500\n"
            "0: RFM: link 1000->1 ignored, nodes must be below 1000.\n"
            "0: RFM: ZUX: Setting loss prob 0->65535 to 0.250\n"
            "0: RFM: link 0->65535 ignored, nodes must be below 1000.\n");
  EXPECT_EQ(links_of(0), (Links{{2, 0.5}, {1, 0.25}}));
}

TEST_F(LossyModelTest, ConnectedNeedsALinkBelowCertainError) {
  start(4, "0:1 0.5\n0:2 1.0\n0:3 0.999\n1:3 0.5\n1:3 1.0\n", DBG_TEMP);
  const struct {
    int from, to;
    bool expected;
  } cases[] = {
      {0, 1, true},  {0, 2, false}, {0, 3, true}, {1, 0, false},  // links are directed
      {1, 3, false},                                              // the later entry replaces
      {2, 0, false}, {3, 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(model_->connected(c.from, c.to), c.expected) << c.from << "->" << c.to;

  StdoutCapture out;
  out.start();
  model_->connected(0, 1);
  model_->connected(0, 2);
  EXPECT_EQ(out.text(), "0: connections for 0\n0: connected to 1\n0: connections for 0\n");
}

}  // namespace

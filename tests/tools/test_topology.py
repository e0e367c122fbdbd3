"""lirra-topology: the model's numbers against values worked out by hand, the
files it writes (the same bytes for the same arguments, read back as written,
run by the simulator over several hops), and its refusals."""

import os
import random
import re
import subprocess
import sys
import unittest

from toolrun import TIMEOUT, ToolTestCase, run, tool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import topology  # noqa: E402

DEFAULTS = topology.Model(topology.TX_POWER_DBM, topology.EXPONENT, topology.REFERENCE_LOSS_DB,
                          topology.SIGMA_DB, topology.NOISE_FLOOR_DBM, topology.MAX_BER)
ENTRY = re.compile(r"(\d+):(\d+) (0|0\.\d{1,15})\n")


def math_dist(a, b):
    return ((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5


def entries(text):
    """{(sender, receiver): probability text}, every line checked to be an
    entry as the simulator reads one."""
    found = {}
    for line in text.splitlines(keepends=True):
        m = ENTRY.fullmatch(line)
        if not m:
            raise AssertionError(f"not an entry: {line!r}")
        found[int(m.group(1)), int(m.group(2))] = m.group(3)
    return found


class ModelTest(unittest.TestCase):
    def test_path_loss(self):
        # (distance m, exponent, dB): L0 + 10 n log10(d), below 1 m as at 1 m
        cases = [(0.0, 4, 31.7), (0.5, 4, 31.7), (1, 4, 31.7), (10, 4, 71.7),
                 (20, 4, 83.7412), (100, 4, 111.7), (10, 2, 51.7), (1000, 3, 121.7)]
        for distance, exponent, loss in cases:
            with self.subTest(distance=distance, exponent=exponent):
                model = topology.Model(0, exponent, 31.7, 0, -105, 0.008)
                self.assertAlmostEqual(model.path_loss(distance), loss, places=4)
        self.assertAlmostEqual(DEFAULTS.path_loss(10, shadowing=-2.5), 69.2)
        # 0 dBm - 71.7 dB against -105 dBm
        self.assertAlmostEqual(DEFAULTS.snr(10), 33.3)

    def test_bit_error_rate(self):
        # 1/2 exp(-g/2) at g = 10^(SNR/10)
        cases = [(-10, 0.4756147), (0, 0.3032653), (3, 0.1843760), (10, 0.003368973),
                 (15, 6.794716e-8)]
        for snr, ber in cases:
            with self.subTest(snr=snr):
                self.assertAlmostEqual(topology.Model.ber(snr) / ber, 1, places=6)
        self.assertEqual(topology.Model.ber(60), 0.0)

    def test_link_threshold(self):
        # 0.008 needs Eb/N0 = 2 ln 62.5, 9.1752 dB: 73.3 - 40 log10(d) reaches
        # it at 40.10 m.
        self.assertAlmostEqual(DEFAULTS.min_snr(), 9.17523, places=5)
        self.assertAlmostEqual(DEFAULTS.ber(DEFAULTS.min_snr()), 0.008)
        flat = topology.Model(0, 4, 31.7, 0, -105, 0.008)
        for distance, expected in [(40.0, {(0, 1): 0.0076822, (1, 0): 0.0076822}),
                                   (40.2, {})]:
            with self.subTest(distance=distance):
                found = topology.links([(0, 0), (distance, 0)], flat, random.Random(1))
                self.assertEqual({(i, j) for i, j, _ in found}, set(expected))
                for i, j, p in found:
                    self.assertAlmostEqual(p, expected[i, j], places=7)

    def test_shadowing_is_drawn_for_each_direction(self):
        # Two nodes near the edge of range, 20 seeds: with shadowing some
        # pairs hear one way only, and the two directions' losses differ.
        model = topology.Model(0, 4, 31.7, 4, -105, 0.008)
        one_way = 0
        for seed in range(20):
            found = topology.links([(0, 0), (40, 0)], model, random.Random(seed))
            one_way += len(found) == 1
            if len(found) == 2:
                self.assertNotEqual(found[0][2], found[1][2])
        self.assertGreater(one_way, 0)
        self.assertLess(one_way, 20)

    def test_hops_follow_the_links_direction(self):
        # (links, hop counts from node 0): a node that only node 0 hears is
        # not reached; a chain is counted hop by hop.
        cases = [([(1, 0, 0)], [0, None]),
                 ([(0, 1, 0)], [0, 1]),
                 ([(0, 1, 0), (1, 2, 0), (2, 3, 0), (0, 2, 0)], [0, 1, 1, 2]),
                 ([(0, 1, 0), (2, 1, 0)], [0, 1, None])]
        for found, hops in cases:
            with self.subTest(links=found):
                self.assertEqual(topology.hops_from_zero(len(hops), found), hops)

    def test_probability_text(self):
        # What the simulator reads: digits and one point, no exponent.
        cases = [(0.0, "0.0"), (0.0076821610351, "0.0076821610351"),
                 (1e-20, "0.0"), (6.794716e-8, "0.00000006794716"), (0.5, "0.5")]
        for p, text in cases:
            with self.subTest(p=p):
                self.assertEqual(topology.probability_text(p), text)


class ToolTest(ToolTestCase):
    def topology(self, *args, **kwargs):
        return run([*tool("topology.py"), *args], self.cwd, **kwargs)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def test_grid_files_and_summary(self):
        # Without shadowing 25 m and the diagonal 35.4 m are links, 50 m is
        # not: each node hears the 8 around it.
        done = self.topology("grid", "3x4", "--spacing", "25", "--sigma", "0", "-o", "g.nss",
                             "--positions", "g.csv")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(self.read("g.csv").splitlines()[:6],
                         ["node,x,y", "0,0.0,0.0", "1,25.0,0.0", "2,50.0,0.0", "3,75.0,0.0",
                          "4,0.0,25.0"])
        self.assertEqual(self.read("g.csv").splitlines()[-1], "11,75.0,50.0")
        links = entries(self.read("g.nss"))
        self.assertEqual(list(links), sorted(links))
        around = {(i, j) for i in range(12) for j in range(12) if i != j
                  and abs(i // 4 - j // 4) <= 1 and abs(i % 4 - j % 4) <= 1}
        self.assertEqual(set(links), around)
        self.assertEqual(done.stdout, "nodes: 12\nlinks: 58\nmean degree: 4.83\n"
                                      "node 0 reaches: every node (12)\n"
                                      "hops from node 0: at most 3\n")

    def test_default_grid_hears_near_neighbours_but_not_the_far_side(self):
        done = self.topology("grid", "10x10", "-o", "g.nss", "--positions", "g.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        links = entries(self.read("g.nss"))
        at = [tuple(map(float, line.split(",")[1:])) for line in self.read("g.csv").split()[1:]]
        spans = {}  # distance in spacings: (pairs, pairs with a link)
        for i in range(100):
            for j in range(100):
                if i != j:
                    steps = round(math_dist(at[i], at[j]) / topology.SPACING_M, 2)
                    pairs, linked = spans.get(steps, (0, 0))
                    spans[steps] = (pairs + 1, linked + ((i, j) in links))
        # Without shadowing 20 m gives 12.1 dB above the 9.2 dB a link needs
        # (3 sigma, 0.13% of pairs fall short), the diagonal 6.1 dB (1.5
        # sigma, 6.7%), 80 m 12 dB below it.
        self.assertGreater(spans[1.0][1], 0.99 * spans[1.0][0])  # row and column
        self.assertGreater(spans[1.41][1], 0.9 * spans[1.41][0])  # diagonal
        self.assertEqual(sum(linked for steps, (_, linked) in spans.items() if steps > 4), 0)

    def test_same_arguments_same_bytes(self):
        for placement in (["grid", "6x5"], ["random", "40", "--area", "120x90.5"]):
            with self.subTest(placement=placement[0]):
                made = []
                for seed in ("8", "8", "9"):
                    done = self.topology(*placement, "-o", "a.nss", "--positions", "a.csv",
                                         "--seed", seed)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    made.append((self.read("a.nss"), self.read("a.csv"), done.stdout))
                self.assertEqual(made[0], made[1])
                self.assertNotEqual(made[0][0], made[2][0])

    def test_positions_read_back_give_the_same_links(self):
        done = self.topology("random", "30", "--area", "80x60", "--seed", "5", "-o", "r.nss",
                             "--positions", "r.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        number = r"\d+\.\d{1,3}"
        self.assertRegex(self.read("r.csv"), rf"^node,x,y\n(\d+,{number},{number}\n){{30}}$")
        done = self.topology("positions", "r.csv", "--seed", "5", "-o", "again.nss",
                             "--positions", "again.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("again.nss"), self.read("r.nss"))
        self.assertEqual(self.read("again.csv"), self.read("r.csv"))

    def test_standard_output_carries_the_file_only(self):
        self.topology("grid", "2x3", "-o", "f.nss", "--positions", "f.csv", "--seed", "4")
        for args, made in [(["-o", "-"], "f.nss"), (["-o", "/dev/stdout"], "f.nss"),
                           (["-o", "x.nss", "--positions", "-"], "f.csv")]:
            with self.subTest(args=args):
                done = self.topology("grid", "2x3", *args, "--seed", "4")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, self.read(made))
                self.assertTrue(done.stderr.startswith("nodes: 6\nlinks: "), done.stderr)
        # Standard output redirected to the file -o names.
        with open(self.path("out.txt"), "w") as out:
            done = subprocess.run([*tool("topology.py"), "grid", "2x3", "-o", "out.txt", "--seed",
                                   "4"], cwd=self.cwd, stdout=out, stderr=subprocess.PIPE,
                                  text=True, timeout=TIMEOUT, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("out.txt"), self.read("f.nss"))
        self.assertTrue(done.stderr.startswith("nodes: 6\n"), done.stderr)

    def test_a_node_out_of_reach_is_named(self):
        with open(self.path("p.csv"), "w") as f:
            f.write("node,x,y\n2,0,30\n0,0,0\n1,15.5,-2\n3,900,900\n")
        done = self.topology("positions", "p.csv", "--sigma", "0", "-o", "p.nss")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(set(entries(self.read("p.nss"))),
                         {(0, 1), (1, 0), (0, 2), (2, 0), (1, 2), (2, 1)})
        self.assertEqual(done.stdout, "nodes: 4\nlinks: 6\nmean degree: 1.50\n"
                                      "node 0 reaches: 3 of 4 nodes (not 3)\n"
                                      "hops from node 0: at most 1\n")

    def test_bad_values(self):
        files = {
            "dup.csv": "node,x,y\n0,0,0\n1,5,5\n0,1,1\n",
            "gap.csv": "node,x,y\n0,0,0\n2,5,5\n",
            "nan.csv": "node,x,y\n0,0,0\n1,nan,5\n",
            "far.csv": "node,x,y\n0,0,0\n1,-1e7,5\n",
            "head.csv": "id,x,y\n0,0,0\n",
            "short.csv": "node,x,y\n0,0\n",
            "empty.csv": "node,x,y\n",
            "big.csv": "node,x,y\n" + "".join(f"{n},{n},0\n" for n in range(1001)),
        }
        for name, text in files.items():
            with open(self.path(name), "w") as f:
                f.write(text)
        out = ["-o", "x.nss"]
        cases = [
            (["grid", "10x", *out], "grid '10x' is not of the form AxB"),
            (["grid", "0x5", *out], "grid: 0 is outside 1 to 1000"),
            (["grid", "40x30", *out], "grid 40x30 has 1200 nodes; at most 1000"),
            (["grid", "3x3", "--spacing", "0", *out],
             "argument --spacing: 0 is not above 0 (see --help)"),
            (["grid", "3x3", "--spacing", "inf", *out],
             "argument --spacing: 'inf' is not a number (see --help)"),
            (["grid", "3x3", "--sigma", "-1", *out],
             "argument --sigma: -1 is outside 0 to 30 (see --help)"),
            (["grid", "3x3", "--max-ber", "0", *out],
             "argument --max-ber: 0 is not above 0 (see --help)"),
            (["grid", "3x3", "--max-ber", "0.6", *out],
             "argument --max-ber: 0.6 is outside 0 to 0.5 (see --help)"),
            (["grid", "3x3", "--exponent", "0.5", *out],
             "argument --exponent: 0.5 is outside 1 to 10 (see --help)"),
            (["grid", "3x3", "--tx-power", "1e400", *out],
             "argument --tx-power: 1e400 is outside -100 to 100 (see --help)"),
            (["grid", "3x3", "--seed", "-1", *out],
             "argument --seed: -1 is outside 0 to 4294967295 (see --help)"),
            (["grid", "3x3"], "the following arguments are required: -o/--output (see --help)"),
            (["random", "0", "--area", "5x5", *out],
             "argument N: 0 is outside 1 to 1000 (see --help)"),
            (["random", "5", "--area", "5", *out], "--area '5' is not of the form AxB"),
            (["random", "5", "--area", "0x5", *out], "--area: 0 is not above 0"),
            (["random", "5", "--area", "5x2e5", *out], "--area: 2e5 is outside 0 to 100000"),
            (["positions", "none.csv", *out], "none.csv: No such file or directory"),
            (["positions", "dup.csv", *out], "dup.csv:4: node 0 again (first on line 2)"),
            (["positions", "gap.csv", *out],
             "gap.csv: 2 rows, but no row for node 1; the nodes are 0 to 1, each once"),
            (["positions", "nan.csv", *out], "nan.csv:3: x 'nan' is not a number"),
            (["positions", "far.csv", *out], "far.csv:3: x -1e7 is outside -100000 to 100000"),
            (["positions", "head.csv", *out], "head.csv:1: the header must be node,x,y"),
            (["positions", "short.csv", *out], "short.csv:2: 2 fields; a row is node,x,y"),
            (["positions", "empty.csv", *out], "empty.csv: no nodes"),
            (["positions", "big.csv", *out], "big.csv:1002: more than 1000 nodes"),
            (["positions", "dup.csv", "-o", "dup.csv"], "-o dup.csv is the positions file read"),
            (["grid", "3x3", "-o", "same", "--positions", "same"],
             "-o and --positions name one file, same"),
            (["grid", "3x3", "-o", "-", "--positions", "-"],
             "-o and --positions cannot both be standard output"),
            (["grid", "3x3", "-o", "/dev/stdout", "--positions", "-"],
             "-o and --positions cannot both be standard output"),
            (["grid", "3x3", "-o", "gone/x.nss"],
             f"-o gone/x.nss: the folder {self.path('gone')} does not exist"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = sorted(os.listdir(self.cwd))
                done = self.topology(*args)
                # argparse's own lines name the placement too
                prog = f"topology {args[0]}" if message.endswith("(see --help)") else "topology"
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (2, "", f"{prog}: {message}\n"))
                self.assertEqual(sorted(os.listdir(self.cwd)), before)


class SimulatorTest(ToolTestCase):
    """A 10x10 grid the tool makes, run by the simulator: node 0's session
    reaches most nodes over a tree several hops deep, whose every edge is a
    link of the file both ways."""

    def test_ten_by_ten_grid(self):
        # At 30 m only neighbours in a row or column hear each other, and
        # with little shadowing nearly every link has its way back.
        args = ["grid", "10x10", "--spacing", "30", "--sigma", "0.5", "-o", "grid.nss"]
        done = run([*tool("topology.py"), *args], self.cwd)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("grid.nss")) as f:
            links = entries(f.read())
        result = self.lirra(["-rf=grid.nss", "-b=1", "-t=60", "100"], DBG="temp,sim")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("Initializing lossy model from grid.nss.\n", result.stdout)
        self.assertNotIn("ignored", result.stdout)
        counts = [int(m) for m in re.findall(r"(?m)^0: Counter: Value is (\d+)$", result.stdout)]
        self.assertGreaterEqual(max(counts), 80)
        # "N: Response from X, relay for X": X answered its parent N.
        parent = {int(x): int(n) for n, x, y in
                  re.findall(r"(?m)^(\d+): Response from (\d+), relay for (\d+)$", result.stdout)
                  if x == y}
        for child, up in parent.items():
            self.assertIn((up, child), links)
            self.assertIn((child, up), links)

        def depth(node):
            hops = 0
            while node != 0:
                node = parent[node]
                hops += 1
            return hops

        reached = [node for node in parent if self.path_to_zero(parent, node)]
        self.assertGreaterEqual(max(depth(node) for node in reached), 8)
        # The entries are in the order of their senders, and the simulator
        # stops reading at a malformed one: a node of the last row that
        # answered its parent shows the file read to its end.
        self.assertGreaterEqual(max(reached), 90)

    @staticmethod
    def path_to_zero(parent, node):
        seen = set()
        while node in parent and node not in seen:
            seen.add(node)
            node = parent[node]
        return node == 0


if __name__ == "__main__":
    unittest.main()

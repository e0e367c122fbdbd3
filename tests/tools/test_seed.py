"""LIRRA_SEED seeds the simulator's generator before anything draws from it."""

import ctypes
import ctypes.util
import re
import unittest

from toolrun import TICKS_PER_SECOND, ToolTestCase, generator_values

SEED_LINE = "SIM: Random generator seeded with {} (LIRRA_SEED).\n"
BOOT_LINE = re.compile(r"SIM: Time for mote (\d+) initialized to (-?\d+)\.\n")


# The front end's threads announce themselves whenever they start running,
# anywhere among the start-up lines.
THREAD_LINES = ("SIM: clientAcceptThread running.\n", "SIM: commandReadThread running.\n")


def without_thread_lines(stdout):
    return [line for line in stdout.splitlines(keepends=True) if line not in THREAD_LINES]


def seed_zero_values(count, skip=3000):
    """rand() values of seed 0: the C library's degree-63 generator (256 bytes
    of state) seeded with 1, past the spatial model's draws."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.initstate.restype = libc.setstate.restype = ctypes.c_void_p
    libc.setstate.argtypes = [ctypes.c_void_p]
    state = ctypes.create_string_buffer(256)
    before = libc.initstate(1, state, 256)
    try:
        for _ in range(skip):
            libc.rand()
        return [libc.rand() for _ in range(count)]
    finally:
        libc.setstate(before)  # the buffer goes away with this call


def boot_times(stdout):
    return [int(m.group(2)) for m in BOOT_LINE.finditer(stdout)]


class SeedTest(ToolTestCase):
    ARGS = ["-b=10", "-t=1", "6"]

    def run_seed(self, seed, dbg="sim,usr3,boot,led"):
        result = self.lirra(self.ARGS, DBG=dbg, LIRRA_SEED=seed)
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout[-2000:])
        return result.stdout

    def test_boot_times_follow_the_seed(self):
        # Unset is the C library's unseeded generator (seed 1) and prints no
        # seed line. The 3000 draws skipped are the spatial model's, so a
        # match also shows the seed was set before the first draw.
        window = 10 * TICKS_PER_SECOND
        for seed, generator_seed in [(None, 1), ("7", 7), ("4294967295", 4294967295)]:
            with self.subTest(seed=seed):
                out = self.run_seed(seed)
                draws = generator_values(generator_seed, 6)
                expected = [i + r % window for i, r in enumerate(draws)]
                self.assertEqual(boot_times(out), expected)
                seed_lines = [l for l in out.splitlines(keepends=True) if "LIRRA_SEED" in l]
                self.assertEqual(seed_lines, [] if seed is None else [SEED_LINE.format(seed)])

    def test_every_seed_is_a_run_of_its_own(self):
        # The C library takes srand(0) as srand(1): seed 0 has a generator of
        # its own instead, and 1 stays the unseeded run.
        window = 10 * TICKS_PER_SECOND
        runs = {seed: self.run_seed(seed, dbg="all,-radio,-simmem") for seed in "0123"}
        self.assertEqual(boot_times(runs["0"]),
                         [i + r % window for i, r in enumerate(seed_zero_values(6))])
        outputs = {seed: "".join(l for l in without_thread_lines(out) if "LIRRA_SEED" not in l)
                   for seed, out in runs.items()}
        self.assertEqual(len(set(outputs.values())), 4, "two seeds gave the same run")
        self.assertEqual(boot_times(runs["1"]), boot_times(self.run_seed(None)))

    def test_same_seed_same_run_other_seed_other_boots(self):
        first, again, other = self.run_seed("42"), self.run_seed("42"), self.run_seed("43")
        self.assertEqual(without_thread_lines(first), without_thread_lines(again))
        self.assertNotEqual(boot_times(first), boot_times(other))

    def test_seed_line_only_in_the_sim_category(self):
        out = self.run_seed("42", dbg="boot")
        self.assertNotIn("LIRRA_SEED", out)
        self.assertTrue(out.endswith("Simulation of 6 motes completed.\n"), out[-300:])

    def test_bad_values_are_refused(self):
        for value in ["", "-1", "abc", "12x", " 5", "4294967296", "99999999999999999999"]:
            with self.subTest(value=value):
                result = self.lirra(self.ARGS, DBG="sim", LIRRA_SEED=value)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (255, "", f"SIM: Invalid LIRRA_SEED value: {value}.\n"))


if __name__ == "__main__":
    unittest.main()

"""The per-node statistics file of -stats= and the power table of -power=:
its figures against the lines the run prints, the energy against the
currents, the file at every way a run ends, and refused input."""

import os
import re
import signal
import socket
import stat
import threading
from collections import Counter

from lirra_run import LirraTestCase, boot_ticks
from stats_file import COLUMNS, read_stats, seconds_to_ticks

CRC_LINE = re.compile(r"^(\d+): DorsaHighSpeedRadioM: (Send CRC calculated|Passed CRC|Failed CRC)",
                      re.MULTILINE)
EXIT_LINE = re.compile(r"Exiting on SIG\w+ at (\d+):(\d+):(\d+)\.(\d{8})\.\n\Z")


def crc_lines(stdout):
    """{(node, kind): count} of the radio's CRC lines."""
    return Counter(CRC_LINE.findall(stdout))


class StatsAgainstOutputTest(LirraTestCase):
    def write_lossy(self):
        """Three nodes in a line whose links flip about one bit in fifty."""
        path = os.path.join(self.cwd, "noisy.nss")
        with open(path, "w") as f:
            for a, b in ((0, 1), (1, 0), (1, 2), (2, 1), (0, 2), (2, 0)):
                f.write(f"{a}:{b} 0.02\n")
        return path

    def test_packet_counts_are_the_crc_lines(self):
        cases = [("simple", ["-t=40", "6"]), ("fast", ["-fast", "-t=40", "6"]),
                 ("lossy", ["-rf=" + self.write_lossy(), "-t=60", "3"])]
        for name, args in cases:
            with self.subTest(name):
                plain = self.run_lirra(args, dbg="crc")
                counted = self.run_lirra(["-stats=s.csv", *args], dbg="crc")
                # The file changes nothing the run prints.
                self.assertEqual(counted, plain)
                header, rows = read_stats(os.path.join(self.cwd, "s.csv"))
                self.assertEqual(header, COLUMNS + ["last_new_responder_s", "responders"])
                lines = crc_lines(counted.stdout)
                for node, row in rows.items():
                    got = (int(row["packets_sent"]), int(row["packets_received"]),
                           int(row["crc_failures"]))
                    want = (lines[(str(node), "Send CRC calculated")],
                            lines[(str(node), "Passed CRC")], lines[(str(node), "Failed CRC")])
                    self.assertEqual(got, want, f"node {node}")
                self.assertGreater(sum(int(r["packets_sent"]) for r in rows.values()), 0)
                if name == "lossy":
                    self.assertGreater(sum(int(r["crc_failures"]) for r in rows.values()), 0)
                # Only the file is left: its temporary was renamed.
                self.assertEqual(sorted(f for f in os.listdir(self.cwd) if f.startswith("s.")),
                                 ["s.csv"])

    def test_radio_times_add_up_to_the_time_on(self):
        self.run_lirra(["-stats=s.csv", "-t=30", "-s=4", "5"])
        _, rows = read_stats(os.path.join(self.cwd, "s.csv"))
        self.assertEqual(sorted(rows), [0, 1, 2, 3, 4])
        for node, row in rows.items():
            parts = sum(seconds_to_ticks(row[c]) for c in ("transmit_s", "receive_s", "listen_s"))
            self.assertEqual(parts, seconds_to_ticks(row["time_on_s"]), f"node {node}")
            self.assertLessEqual(seconds_to_ticks(row["time_on_s"]), 30 * 4_000_000)
        # A node that never booted has a row of zeros.
        self.assertEqual((rows[4]["starts"], rows[4]["time_on_s"], rows[4]["energy_mj"]),
                         ("0", "0.00000000", "0.000000"))
        self.assertEqual(rows[0]["starts"], "1")
        self.assertGreater(int(rows[0]["acks_received"]), 0)
        self.assertGreater(int(rows[0]["tasks"]), 0)

    def test_session_counters_are_the_responses_node_0_counted(self):
        result = self.run_lirra(["-stats=s.csv", "-t=30", "8"], dbg="temp")
        _, rows = read_stats(os.path.join(self.cwd, "s.csv"))
        counted = Counter(m for m in re.findall(r"^(\d+): Response from", result.stdout, re.M))
        for node, row in rows.items():
            self.assertEqual(int(row["responders"]), counted[str(node)], f"node {node}")
        self.assertEqual(rows[0]["responders"], "7")
        # Within the run, after node 0's session began about ten seconds in.
        self.assertTrue(10 < float(rows[0]["last_new_responder_s"]) < 30)
        # A node that counted no one has no time of a last one.
        quiet = [row for row in rows.values() if row["responders"] == "0"]
        self.assertTrue(quiet)
        self.assertTrue(all(row["last_new_responder_s"] == "" for row in quiet))


class EnergyTest(LirraTestCase):
    def run_with_power(self, table):
        args = ["-stats=s.csv", "-t=20", "4"]
        if table is not None:
            with open(os.path.join(self.cwd, "p.txt"), "w") as f:
                f.write(table)
            args.insert(0, "-power=p.txt")
        result = self.run_lirra(args)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        return read_stats(os.path.join(self.cwd, "s.csv"))[1]

    def test_energy_is_the_currents_times_the_state_times(self):
        # One current at a time at 1 V: each part in mJ is then that state's seconds.
        table = ("# one state at a time\n"
                 "supply_v = 1\nmcu_ma = 1\nradio_listen_ma = 0\nradio_receive_ma = 0\n"
                 "radio_transmit_ma = 1000  # mA\nled_red_ma = 0\nled_green_ma = 0\n"
                 "led_yellow_ma = 0\n")
        rows = self.run_with_power(table)
        for row in rows.values():
            self.assertAlmostEqual(float(row["energy_mcu_mj"]), float(row["time_on_s"]), places=5)
            self.assertAlmostEqual(float(row["energy_radio_mj"]),
                                   1000 * float(row["transmit_s"]), places=5)
            self.assertEqual(row["energy_leds_mj"], "0.000000")
        defaults = self.run_with_power(None)
        red = self.run_with_power("led_red_ma = 4.4\n")  # twice the default
        for node, row in defaults.items():
            total = sum(float(row[c]) for c in ("energy_radio_mj", "energy_mcu_mj",
                                                "energy_leds_mj"))
            self.assertAlmostEqual(float(row["energy_mj"]), total, places=5)
            # 3 V and the data sheet's currents.
            expected_mcu = 3.0 * 6.4 * float(row["time_on_s"])
            self.assertAlmostEqual(float(row["energy_mcu_mj"]), expected_mcu, places=4)
            expected_leds = 3.0 * 2.2 * sum(float(row[c]) for c in ("led_red_s", "led_green_s",
                                                                   "led_yellow_s"))
            self.assertAlmostEqual(float(row["energy_leds_mj"]), expected_leds, places=4)
            # A name not given keeps its default.
            self.assertEqual(red[node]["energy_radio_mj"], row["energy_radio_mj"])
            self.assertAlmostEqual(float(red[node]["energy_leds_mj"]) -
                                   float(row["energy_leds_mj"]),
                                   3.0 * 2.2 * float(row["led_red_s"]), places=4)
        self.assertGreater(float(defaults[0]["led_red_s"]), 0)


class EndingsTest(LirraTestCase):
    def test_every_signal_writes_the_file_as_of_its_end(self):
        for sig, status in ((signal.SIGINT, 0), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(sig.name):
                path = os.path.join(self.cwd, f"{sig.name}.csv")
                running = self.start_lirra([f"-stats={path}", "6"], dbg="temp")
                running.wait_for_line("0: A new session started. The sequence # is 2\n")
                running.send(sig)
                result = running.finish()
                self.assertEqual(result.returncode, status, result.stderr)
                end = EXIT_LINE.search(result.stdout)
                self.assertIsNotNone(end, result.stdout[-200:])
                h, m, s, frac = map(int, end.groups())
                end_ticks = ((h * 60 + m) * 60 + s) * 4_000_000 + frac // 25
                _, rows = read_stats(path)
                self.assertEqual(len(rows), 6)
                on = [seconds_to_ticks(r["time_on_s"]) for r in rows.values()]
                # On from its boot to the end, which none passes.
                self.assertEqual(on[0], end_ticks - boot_ticks(6)[0])
                self.assertTrue(all(t <= end_ticks for t in on))

    def test_links_pipes_and_devices_are_written_through_not_replaced(self):
        # A link keeps leading to its file; a pipe or a device such as
        # /dev/null stays what it is and gets the rows written into it.
        target = os.path.join(self.cwd, "target.csv")
        link = os.path.join(self.cwd, "link.csv")
        os.symlink("target.csv", link)
        result = self.run_lirra([f"-stats={link}", "-t=2", "2"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(len(read_stats(target)[1]), 2)

        fifo = os.path.join(self.cwd, "stats.fifo")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, encoding="ascii").read()))
        reader.start()
        result = self.run_lirra([f"-stats={fifo}", "-t=2", "3"])
        reader.join(timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(got[0].splitlines()[0].split(",")[:len(COLUMNS)], COLUMNS)
        self.assertEqual(len(got[0].splitlines()), 4)
        self.assertEqual(os.listdir(self.cwd).count("stats.fifo"), 1)
        self.assertFalse([n for n in os.listdir(self.cwd) if n.startswith("stats.fifo.")])

        sock_path = os.path.join(self.cwd, "stats.sock")
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(sock_path)
        self.addCleanup(sock.close)
        result = self.run_lirra([f"-stats={sock_path}", "-t=1", "2"])
        self.assertEqual((result.returncode, result.stderr),
                         (255, f"SIM: Cannot write statistics file {sock_path}: not a regular "
                               "file, a pipe or a character device.\n"))
        self.assertTrue(stat.S_ISSOCK(os.lstat(sock_path).st_mode))

    def test_refused_input(self):
        os.mkdir(os.path.join(self.cwd, "ro"))
        os.chmod(os.path.join(self.cwd, "ro"), 0o500)
        tables = {"bad_name.txt": "supply_v = 3\nradio_tx_ma = 12\n",
                  "bad_value.txt": "mcu_ma = -1\n", "nan.txt": "mcu_ma = nan\n",
                  "unit.txt": "mcu_ma = 5mA\n", "twice.txt": "mcu_ma = 5\nmcu_ma = 6\n",
                  "no_equals.txt": "mcu_ma 5\n"}
        for name, text in tables.items():
            with open(os.path.join(self.cwd, name), "w") as f:
                f.write(text)
        cases = [
            (["-stats=s.csv", "-power=missing.txt"],
             "SIM: Cannot read power table missing.txt: No such file or directory.\n"),
            (["-stats=s.csv", "-power=bad_name.txt"],
             "SIM: Power table bad_name.txt, line 2: unknown name 'radio_tx_ma' (known: "
             "supply_v, mcu_ma, radio_listen_ma, radio_receive_ma, radio_transmit_ma, "
             "led_red_ma, led_green_ma, led_yellow_ma).\n"),
            (["-stats=s.csv", "-power=bad_value.txt"],
             "SIM: Power table bad_value.txt, line 1: invalid value '-1' for mcu_ma "
             "(a number, 0 or more).\n"),
            (["-stats=s.csv", "-power=nan.txt"],
             "SIM: Power table nan.txt, line 1: invalid value 'nan' for mcu_ma "
             "(a number, 0 or more).\n"),
            (["-stats=s.csv", "-power=unit.txt"],
             "SIM: Power table unit.txt, line 1: invalid value '5mA' for mcu_ma "
             "(a number, 0 or more).\n"),
            (["-stats=s.csv", "-power=twice.txt"],
             "SIM: Power table twice.txt, line 2: mcu_ma given twice.\n"),
            (["-stats=s.csv", "-power=no_equals.txt"],
             "SIM: Power table no_equals.txt, line 1: expected name = value, got 'mcu_ma 5'.\n"),
            (["-power=twice.txt"], "SIM: -power= is used only with -stats=.\n"),
            (["-stats="], "SIM: -stats= needs a file name.\n"),
            (["-stats=nowhere/s.csv"],
             "SIM: Cannot write statistics file nowhere/s.csv: No such file or directory.\n"),
        ]
        cases.append((["-stats=ro"], "SIM: Cannot write statistics file ro: Is a directory.\n"))
        if os.geteuid() != 0:  # root writes anywhere
            cases.append((["-stats=ro/s.csv"],
                          "SIM: Cannot write statistics file ro/s.csv: Permission denied.\n"))
        for args, error in cases:
            with self.subTest(args):
                result = self.run_lirra([*args, "-t=1", "2"])
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (255, "", error))
                self.assertFalse(os.path.exists(os.path.join(self.cwd, "s.csv")))

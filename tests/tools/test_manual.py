"""The commands of the README and of the manual's pages, run as written, in
order, from a folder that looks like the checkout (build/, client/, tools/),
each simulator in a network namespace of its own; and the links between the
pages."""

import csv
import json
import os
import re
import shutil
import unittest

from manual import PAGES, page
from toolrun import BIN, NETNS, REPO, ToolTestCase, environment, run

COMPLETED = "Simulation of {} motes completed.\n"


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, blanks as
    hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


class LinkTest(unittest.TestCase):
    def test_every_link_between_pages_leads_somewhere(self):
        for name in PAGES:
            text = page(name).text
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                with self.subTest(page=name, link=target):
                    path, _, anchor = target.partition("#")
                    full = os.path.normpath(os.path.join(REPO, os.path.dirname(name), path or os.path.basename(name)))
                    self.assertTrue(os.path.exists(full), f"{name} links to a missing {path}")
                    if anchor:
                        with open(full, encoding="utf-8") as f:
                            headings = re.findall(r"(?m)^#+ (.*)$", f.read())
                        self.assertIn(anchor, [slug(h) for h in headings])


class CommandTest(ToolTestCase):
    def setUp(self):
        super().setUp()
        self.need_bin()
        os.symlink(os.path.dirname(os.path.abspath(BIN)), self.path("build"))
        for name in ("client", "tools"):
            os.symlink(os.path.join(REPO, name), self.path(name))

    def shell(self, script, namespace=True, **env):
        cmd = [*NETNS, "bash", "-e", "-c", script] if namespace else ["bash", "-e", "-c", script]
        done = run(cmd, self.cwd, environment(**env), timeout=240)
        self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr)
        return done

    def test_first_run(self):
        readme = page("README.md")
        build_and_run = readme.block("tools/setup && cmake -S . -B build -G Ninja && cmake --build build && DBG=")
        first = build_and_run.strip().rsplit(" && ", 1)[1]
        self.assertEqual(first, readme.inline(first))
        done = self.shell(first)
        shown = readme.block("0: A new session started.").splitlines()
        lines = done.stdout.splitlines()
        # The lines shown come in this order among the run's others.
        at = 0
        for line in shown:
            self.assertIn(line, lines[at:], f"{line!r} after line {at} of {done.stdout}")
            at = lines.index(line, at) + 1
        self.assertEqual(lines[-1], COMPLETED.format(3).strip())
        # "In one cell ...: `<command>` ends with "<line>"."
        cell, last = re.search(r'`(DBG=temp [^`]+)` ends with\s+"([^"]+)"', readme.text).groups()
        self.assertEqual(self.shell(cell).stdout.splitlines()[-2:],
                         [last, COMPLETED.format(9).strip()])

    def test_the_test_command_is_what_ci_runs(self):
        command = page("README.md").block("tools/setup && cmake -S . -B build -G Ninja -DLIRRA_WERROR=ON")
        with open(os.path.join(REPO, ".ci", "run")) as f:
            ci = f.read().splitlines()
        self.assertIn(command.strip().removeprefix("tools/setup && ") + " || exit $?", ci)

    def test_client_walkthrough_and_module(self):
        front_end = page("docs/front-end.md")
        walk = front_end.block("DBG=boot,led ./build/lirra -gui -l=1 -s=0 5 &")
        done = self.shell(walk)
        self.assertRegex(done.stdout, r"(?m)^0:0:[\d.]+ 0 debug LEDS: Red on\.$")
        # Node 2 is turned on before it is handed the two responses, and
        # counts them: 1 (red), then 2 (green). Each line is looked for as
        # the simulator prints it and as watch does: the two write into one
        # pipe, and one of them may cut the other's line.
        for text in ("LEDS: initialized.", "LEDS: Red on.", "LEDS: Green on."):
            self.assertRegex(done.stdout, rf"(?m)^(2: |0:0:[\d.]+ 2 debug ){re.escape(text)}$")
        with open(self.path("run.jsonl")) as f:
            events = [json.loads(line) for line in f]
        self.assertGreater(len(events), 0)
        self.assertTrue(all({"type", "mote", "time", "fields"} <= set(e) for e in events))

        with open(self.path("snippet.py"), "w") as f:
            f.write(front_end.block('import sys; sys.path.insert(0, "client")'))
        done = self.shell("DBG=led ./build/lirra -gui -s=0 5 > sim.out &\n"
                          "python3 snippet.py\nkill %1\n")
        self.assertRegex(done.stdout, r"^0:0:[\d.]+ 0 debug LEDS: Red on\.\n$")

    def test_runs_that_end_by_themselves_and_one_that_waits(self):
        # With nothing to simulate the run waits, until timeout ends it.
        transcript = page("docs/running.md").block("$ DBG= timeout 2 ./build/lirra -s=0 -t=1 3").splitlines()
        done = run([*NETNS, "bash", "-c", transcript[0][2:]], self.cwd)
        self.assertEqual((done.returncode, done.stderr, done.stdout),
                         (124, transcript[1] + "\n", transcript[2] + "\n"))
        # The 999,000-link file is read, and the run ends at its time limit.
        if not os.path.exists("/usr/bin/time"):
            self.skipTest("no /usr/bin/time")
        done = self.shell(page("docs/performance.md").block('python3 -c "'))
        self.assertEqual(done.stdout, COMPLETED.format(1000))
        self.assertRegex(done.stderr, r"^[\d.]+ s wall, \d+ KB max RSS\n$")

    def test_statistics_file_and_power_table_as_the_pages_give_them(self):
        done = self.shell(page("docs/running.md").block("DBG= ./build/lirra -t=30 -stats=stats.csv 5"))
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], COMPLETED.format(5).strip())
        self.assertEqual(lines[1].split()[:3], ["node", "time_on_s", "starts"])
        self.assertEqual([line.split()[0] for line in lines[2:]], ["0", "1", "2", "3", "4"])
        # Every column the page names is in the file, and no other.
        text = page("docs/running.md").text
        section = text[text.index("## Per-node statistics"):text.index("## Debug output")]
        named = set()
        for row in section.splitlines():
            if row.startswith("| `"):
                named.update(re.findall(r"`([a-z_0-9]+)`", row.split(" | ")[0]))
        with open(self.path("stats.csv"), encoding="utf-8") as f:
            header = f.readline().strip().split(",")
        self.assertEqual(set(header), named)
        # The models page's table: its supply and red LED, the rest as before.
        with open(self.path("p.txt"), "w", encoding="utf-8") as f:
            f.write(page("docs/models.md").block("# a board with brighter LEDs"))
        self.shell("DBG= ./build/lirra -power=p.txt -stats=s.csv -t=30 5")
        with open(self.path("s.csv"), encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        for row in rows:
            self.assertAlmostEqual(float(row["energy_mcu_mj"]), 3.3 * 6.4 * float(row["time_on_s"]),
                                   places=4)
            leds = 4.5 * float(row["led_red_s"]) + 2.2 * (float(row["led_green_s"]) +
                                                          float(row["led_yellow_s"]))
            self.assertAlmostEqual(float(row["energy_leds_mj"]), 3.3 * leds, places=4)
        self.assertGreater(float(rows[0]["led_red_s"]), 0)
        # The refusals the page shows word for word.
        table = section[section.index("| Refused | Standard error |"):]
        checked = 0
        for line in table.splitlines()[2:]:
            if not line.startswith("| `"):
                continue
            what, said = line.removeprefix("| ").removesuffix(" |").split(" | ")
            if "and the like" in said:
                continue
            args = [a for a in re.findall(r"`([^`]+)`", what) if a.startswith("-")]
            if "without" in what:
                args = args[:1]
                with open(self.path("p.txt"), "w", encoding="utf-8") as f:
                    f.write("mcu_ma = 5\n")
            with self.subTest(args=args):
                done = run([*NETNS, os.path.abspath(BIN), *args, "3"], self.cwd, environment(DBG=""))
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (255, "", re.findall(r"`([^`]+)`", said)[0] + "\n"))
                checked += 1
        self.assertEqual(checked, 3)

    def test_refusals_as_the_page_gives_them(self):
        # Rows of "| <what, with the argument last in backticks> | <the lines
        # of standard error in backticks, or the usage line> |".
        text = page("docs/running.md").text
        table = text[text.index("| Refused | Standard error |"):text.index("## How a run ends")]
        rows = [line.split(" | ") for line in table.splitlines()[2:] if line.startswith("| ")]
        checked = 0
        for what, said in ((w.removeprefix("| "), s.removesuffix(" |")) for w, s in rows):
            arg = re.findall(r"`([^`]+)`", what)[-1]
            args = [arg] if what.startswith("a node count") else [arg, "3"]
            with self.subTest(args=args):
                done = run([*NETNS, os.path.abspath(BIN), *args], self.cwd, environment(DBG=""))
                self.assertEqual((done.returncode, done.stdout), (255, ""))
                if said == "the usage line":
                    self.assertRegex(done.stderr, r"^Usage: ")
                else:
                    self.assertEqual(done.stderr, "".join(t + "\n" for t in re.findall(r"`([^`]+)`", said)))
                checked += 1
        self.assertEqual(checked, len(rows))
        self.assertGreater(checked, 0)

    def test_several_simulations(self):
        self.shell(page("docs/front-end.md").block("unshare -rn sh -c 'ip link set lo up &&"), namespace=False)
        with open(self.path("run1.out")) as f:
            self.assertTrue(f.read().endswith(COMPLETED.format(10)))
        with open(self.path("run1.jsonl")) as f:
            self.assertGreater(len(f.readlines()), 10)

    def test_recording_replay_traces_and_figures(self):
        recording = page("docs/recording.md")
        transcript = recording.block("$ cat session.txt").splitlines()
        commands = [line[2:] for line in transcript if line.startswith("$ ")]
        self.assertEqual(commands[0], "cat session.txt")
        with open(self.path("session.txt"), "w") as f:
            f.write("".join(line + "\n" for line in transcript[1:] if not line.startswith("$ ")))
        self.shell(commands[1])
        self.shell(recording.inline("tools/replay.py run.jsonl"))
        os.rename(self.path("run.pcap"), self.path("recorded.pcap"))
        self.shell(recording.inline("tools/lirra_pcap.py run.jsonl run.pcap"))
        with open(self.path("run.pcap"), "rb") as a, open(self.path("recorded.pcap"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.shell(recording.inline("tools/plot_recording.py run.jsonl -o figures/"), namespace=False)
        self.assertEqual(sorted(os.listdir(self.path("figures"))),
                         ["leds.png", "packets.png", "responders.png"])
        if shutil.which("tshark"):
            shark = self.shell(recording.block("tshark -X lua_script:tools/wireshark/lirra.lua -r "
                                     "run.pcap -V").splitlines()[0], HOME=self.cwd)
            self.assertIn("IntMsg", shark.stdout)

    def test_another_application(self):
        recording = page("docs/recording.md")
        self.shell(recording.block("DBG=led tools/record.py -o blink.jsonl"))
        self.assertEqual(sorted(os.listdir(self.path("blink-figures"))), ["leds.png", "packets.png"])
        with open(self.path("blink.out")) as f:
            self.assertIn("0: LEDS: Red on.\n", f.read())
        sweeps = page("docs/sweeps.md")
        self.shell(sweeps.block("tools/sweep.py run --seeds 1-2 --nodes 3,5 --time 30 -o own.csv"))
        with open(self.path("own.csv")) as f:
            rows = {(r["seed"], r["nodes"]): r for r in csv.DictReader(f)}
        self.assertEqual([rows[("1", "5")][c] for c in ("sessions", "responses", "count")],
                         ["1", "4", "4"])
        with open(self.path("blink.csv")) as f:
            blink = list(csv.DictReader(f))
        self.assertEqual(len(blink), 2)
        self.assertTrue(all(int(r["toggles"]) > 0 and r["last_on"] in ("0", "1") for r in blink),
                        blink)
        self.assertTrue(os.path.isfile(self.path("own.png")))
        self.shell(sweeps.block("tools/sweep.py run --lirra build/lirra-collect"))
        with open(self.path("collect.csv")) as f:
            collect = list(csv.DictReader(f))
        self.assertEqual(sorted((r["seed"], r["nodes"]) for r in collect),
                         [(s, n) for s in "123" for n in ("25", "9")])
        for r in collect:
            # Every node but node 0 takes a reading about every 5 s, and in one
            # cell nearly all of them reach node 0 straight away.
            self.assertGreater(int(r["delivered"]), (int(r["nodes"]) - 1) * 18, r)
            self.assertLess(float(r["latency"]), 1.0, r)
        row = self.shell(page("docs/tools.md").block("tools/sweep.py one --lirra build/tests/"
                                                     "lirra-blink")).stdout.split(",")
        self.assertEqual(row[:4], ["1", "2", "cell", "4"])
        self.assertGreater(int(row[4]), 0)
        self.assertEqual(row[-2:], ["led", "LEDS: Red on\n"])

    def test_figures_with_the_runs_statistics(self):
        recording = page("docs/recording.md")
        self.shell(recording.block("DBG=led,temp tools/record.py -o run2.jsonl -- -stats="))
        self.assertEqual(sorted(os.listdir(self.path("figures2"))),
                         ["leds.png", "nodes.png", "packets.png", "responders.png"])
        with open(self.path("run2-stats.csv")) as f:
            self.assertEqual(len(list(csv.DictReader(f))), 5)

    def test_sweep_with_per_node_rows_and_its_summary(self):
        sweeps = page("docs/sweeps.md")
        block = sweeps.block("tools/sweep.py run --seeds 1-2 --nodes 3,5 --time 20 --per-node")
        done = self.shell(block)
        shown = sweeps.block("sweep: 4 runs in runs.csv").splitlines()
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], shown[0])
        self.assertEqual(len(lines), 3)
        for line, example in zip(lines[1:], shown[1:]):
            # The same point and counts; the means differ with the machine.
            self.assertEqual(line.split(", responders")[0], example.split(", responders")[0])
        with open(self.path("runs.csv")) as f:
            self.assertEqual({r["converged"] for r in csv.DictReader(f)}, {"yes"})
        with open(self.path("nodes.csv")) as f:
            nodes = list(csv.DictReader(f))
        self.assertEqual(len(nodes), 2 * 3 + 2 * 5)
        self.assertTrue(os.path.isfile(self.path("nodes.png")))

    @unittest.skipUnless(shutil.which("tshark"), "tshark is not installed (tools/setup)")
    def test_a_decoder_of_another_application(self):
        with open(self.path("myapp.lua"), "w") as f:
            f.write(page("docs/recording.md").block('local p = Proto("myapp.report"'))
        report = bytearray(44)
        report[0:5] = b"\xff\xff\x1e\x7d\x02"  # broadcast, type 30, 2 bytes
        report[5:7] = (77).to_bytes(2, "little")
        with open(self.path("m.jsonl"), "w") as f:
            f.write('{"recording": "lirra", "version": 2}\n'
                    '{"kind": "radio", "time": 0, "node": 1, "msg": {}, "raw": "%s"}\n'
                    % report.hex())
        self.shell("tools/lirra_pcap.py m.jsonl m.pcap", namespace=False)
        shark = self.shell("tshark -X lua_script:tools/wireshark/lirra.lua -X lua_script:myapp.lua "
                           "-r m.pcap -T fields -e _ws.col.Info -e myapp.report.value",
                           namespace=False, HOME=self.cwd)
        self.assertEqual(shark.stdout, "radio message sent by node 1 to broadcast, type 30, "
                                       "2 bytes: Report 77\t77\n")

    def test_slurm_task(self):
        sweeps = page("docs/sweeps.md")
        script = sweeps.block("#!/bin/sh")
        self.assertIn("mkdir -p rows", script)
        with open(self.path("task.sh"), "w") as f:
            f.write(script)
        # The example uses the installed command; here it is the checkout's.
        os.mkdir(self.path("bin"))
        with open(os.path.join(self.path("bin"), "lirra-sweep"), "w") as f:
            f.write(f'#!/bin/sh\nexec python3 {REPO}/tools/sweep.py "$@"\n')
        os.chmod(os.path.join(self.path("bin"), "lirra-sweep"), 0o755)
        path = self.path("bin") + os.pathsep + os.environ.get("PATH", "")
        # One task of the array, then the merge as the page says.
        self.shell("sh task.sh", namespace=False, SLURM_ARRAY_TASK_ID="0", PATH=path,
                   LIRRA_BIN=os.path.abspath(BIN))
        merge = re.search(r"and afterwards `([^`]+)`", sweeps.text).group(1)
        self.shell(merge, namespace=False, PATH=path)
        with open(self.path("results.csv")) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[1].startswith("1,9,cell,60,8,"), lines)

    def transcript(self, block):
        """Runs each "$ " command of a block and checks that it prints the
        lines below it."""
        command, expected = None, []
        for line in block.splitlines() + ["$ "]:
            if line.startswith("$ "):
                if command:
                    self.assertEqual(self.shell(command).stdout, "".join(expected), command)
                command, expected = line[2:], []
            else:
                expected.append(line + "\n")

    def test_topologies(self):
        topology = page("docs/topology.md")
        self.shell(topology.block("tools/topology.py grid 10x10 --spacing 20 -o grid.nss"))
        with open(self.path("grid.nss")) as f:
            made = f.read()
        self.transcript(topology.block("$ tools/topology.py grid 10x10 --spacing 20 -o grid.nss"))
        with open(self.path("grid.nss")) as f:
            self.assertEqual(f.read(), made)
        self.transcript(topology.block("$ DBG=temp ./build/lirra -rf=grid.nss"))
        self.transcript(topology.block("$ tools/topology.py grid 10x10 --spacing 30"))
        # "The same grid with `--sigma 0`, every link both ways, gives 65."
        count = re.search(r"The same grid with `--sigma 0`, every\s+link both ways, gives (\d+)\.",
                          topology.text).group(1)
        self.shell("tools/topology.py grid 10x10 --spacing 20 --sigma 0 -o flat.nss")
        run_flat = self.shell("DBG=temp ./build/lirra -rf=flat.nss -b=1 -t=60 100")
        self.assertEqual(re.findall(r"(?m)^0: Counter: Value is (\d+)$", run_flat.stdout)[-1],
                         count)
        self.shell(topology.inline("tools/topology.py random 200 --area 150x150 --seed 2 "
                                   "-o r.nss --positions r.csv"))
        again = topology.inline("tools/topology.py positions r.csv --seed 2 -o again.nss")
        self.shell(again)
        with open(self.path("r.nss")) as a, open(self.path("again.nss")) as b:
            self.assertEqual(a.read(), b.read())
        big = self.shell(topology.inline("tools/topology.py random 1000 --area 500x500 -o "
                                         "big.nss"))
        self.assertIn("links: 20722\n", big.stdout)

    def test_collection_runs(self):
        collect = page("docs/collect.md")
        line = collect.block("DBG=usr1 ./build/lirra-collect -rf=tools/examples/line_of_three.nss")
        ends = collect.block("0: COLLECT: Delivered reading 9 from node 2").splitlines()
        lines = self.shell(line).stdout.splitlines()
        self.assertEqual(lines[-len(ends):], ends)
        # The grid: every reading taken reaches node 0.
        done = self.shell(collect.block('python3 -c "'))
        counts = re.findall(r"(?m)^(\d+): COLLECT: Counters: generated (\d+), forwarded \d+, "
                            r"delivered (\d+), dropped \d+\.$", done.stdout)
        self.assertEqual([int(n) for n, _, _ in counts], list(range(9)))
        taken = sum(int(g) for _, g, _ in counts)
        said = int(re.search(r"every one of the (\d+) readings", collect.text).group(1))
        self.assertEqual((taken, int(counts[0][2])), (said, said))
        self.assertIn("2: COLLECT: Parent ", done.stdout)


if __name__ == "__main__":
    unittest.main()

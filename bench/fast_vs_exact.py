#!/usr/bin/env python3
"""Node 0's final responder count, and the simulated time it was reached,
under -fast and in a normal run, for several seeds and node counts.

    python3 bench/fast_vs_exact.py --bench build/bench/app_bench --seeds 1-20 --nodes 100,300 -j 5

Each run is the one of `LIRRA_SEED=s lirra [-fast] -t=T N`, made by the
application benchmark, which reports node 0's final count and the simulated
time of its last change. Prints one row per run, then per node count and mode
the mean and standard deviation of both figures, and Welch's two-sample t
test of -fast against the normal runs (t, degrees of freedom and a
two-sided p value from the t distribution, computed here with the standard
library only)."""

import argparse
import concurrent.futures
import json
import math
import os
import statistics
import subprocess
import sys

def run(bench, seed, nodes, seconds, fast):
    """(count, seconds) of node 0's final count and when it was reached, from
    the application benchmark, which makes the run of `lirra [-fast]
    -t=seconds nodes` with LIRRA_SEED=seed."""
    flt = f"^BM_Application/{nodes}/{seconds}/{1 if fast else 0}/"
    env = dict(os.environ, LIRRA_SEED=str(seed), LIRRA_BENCH_UNTIL=str(seconds),
               LIRRA_BENCH_NODES=str(nodes))
    out = subprocess.run([bench, f"--benchmark_filter={flt}", "--benchmark_format=json"],
                         env=env, capture_output=True, text=True, check=True).stdout
    b = json.loads(out)["benchmarks"][0]
    return int(b["node0_count"]), float(b["count_reached_s"])


def welch(a, b):
    ma, mb = statistics.mean(a), statistics.mean(b)
    va, vb = statistics.variance(a), statistics.variance(b)
    se2 = va / len(a) + vb / len(b)
    if se2 == 0:  # both samples constant: no difference to test
        return 0.0, float("inf"), 1.0
    t = (ma - mb) / math.sqrt(se2)
    df = se2 ** 2 / ((va / len(a)) ** 2 / (len(a) - 1) + (vb / len(b)) ** 2 / (len(b) - 1))
    return t, df, 2 * t_tail(abs(t), df)


def t_tail(t, df):
    """P(T > t) for Student's t with df degrees of freedom, through the
    regularised incomplete beta function (continued fraction)."""
    x = df / (df + t * t)
    return 0.5 * betainc(df / 2, 0.5, x)


def betainc(a, b, x):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log(1 - x))
    if x > (a + 1) / (a + b + 2):
        return 1.0 - betainc(b, a, 1 - x)
    f, c, d = 1.0, 1.0, 0.0
    for i in range(400):
        m = i // 2
        if i == 0:
            num = 1.0
        elif i % 2 == 0:
            num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
        else:
            num = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
        d = 1.0 + num * d
        d = 1.0 / (d if abs(d) > 1e-300 else 1e-300)
        c = 1.0 + num / (c if abs(c) > 1e-300 else 1e-300)
        f *= c * d
        if abs(1.0 - c * d) < 1e-12:
            break
    return front * (f - 1.0) / a


def seed_list(text):
    lo, _, hi = text.partition("-")
    return list(range(int(lo), int(hi or lo) + 1))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--bench", default="build/bench/app_bench")
    p.add_argument("--seeds", default="1-20", help="range, e.g. 1-20")
    p.add_argument("--nodes", default="100,300", help="comma-separated node counts")
    p.add_argument("--time", type=int, default=60, help="simulated seconds per run")
    p.add_argument("-j", type=int, default=4, help="runs at a time")
    a = p.parse_args()
    if not os.access(a.bench, os.X_OK):
        sys.exit(f"fast_vs_exact: no executable at {a.bench}")
    seeds, sizes = seed_list(a.seeds), [int(n) for n in a.nodes.split(",")]

    def one(job):
        seed, nodes, fast = job
        return (job,) + run(a.bench, seed, nodes, a.time, fast)

    jobs = [(s, n, f) for n in sizes for s in seeds for f in (False, True)]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for (seed, nodes, fast), count, at in pool.map(one, jobs):
            results[seed, nodes, fast] = (count, at)
            print(f"{nodes} nodes seed {seed:2d} {'-fast ' if fast else 'normal'}: "
                  f"count {count} reached at {at:.3f} s", flush=True)
    print()
    print("nodes | mode | count mean (sd) | reached s mean (sd)")
    for n in sizes:
        for fast in (False, True):
            c = [results[s, n, fast][0] for s in seeds]
            t = [results[s, n, fast][1] for s in seeds]
            print(f"{n} | {'-fast' if fast else 'normal'} | {statistics.mean(c):.2f} "
                  f"({statistics.stdev(c):.2f}) | {statistics.mean(t):.3f} ({statistics.stdev(t):.3f})")
        for i, what in ((0, "count"), (1, "reached s")):
            x = [results[s, n, True][i] for s in seeds]
            y = [results[s, n, False][i] for s in seeds]
            t, df, pv = welch(x, y)
            print(f"{n} nodes, {what}: Welch t = {t:.3f}, df = {df:.1f}, p = {pv:.3f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How the benchmark times its contestants, on the built benchmark, for every
contestant of the hand-off and threads suites alike:

- the clock starts only once the consumer (in the threads suite, every thread) is
  in place: a process whose clock started earlier fails, and one shared CPU makes
  that certain (the producer holds the CPU, so a consumer it did not wait for is
  never in place in time), as a run made to start its clock early shows;
- a side whose calls wait for room or a value fails no attempt, and a peer's
  calls say whether its sides wait or are retried;
- nothing allocates inside the timed window, warm-up and counting rounds
  included (a counter or a token made after the clock started), but the
  contestants that say why their own calls may;
- no hand-off recorded with a time took longer than the limit.

    tests/bench/test_fair.py [BUILD_DIR]     (default build/bench)
"""

import os
import unittest

from built import bench_fails, bench_json, first_cpu

LIMIT_MS = 500


def runs():
    """Short runs of both suites: on one shared CPU, on two CPUs where there are
    two, and the threads suite at 1 x 1 and 4 x 1 on every CPU allowed. At 4 x 1
    the producers' 400000 values overfill every queue, so that even on one CPU a
    side that did not wait would fail attempts whatever the order the threads ran
    in."""
    cpus = sorted(os.sched_getaffinity(0))
    a = first_cpu()
    common = ("--rounds", "2", "--limit-ms", str(LIMIT_MS))
    out = {"hand-off, one CPU": bench_json("--cpus", f"{a},{a}", *common)}
    if len(cpus) > 1:
        out["hand-off, two CPUs"] = bench_json("--cpus", f"{cpus[0]},{cpus[1]}", *common)
    for producers, consumers in ((1, 1), (4, 1)):
        out[f"threads {producers} x {consumers}"] = bench_json(
            "--suite", "threads", "--producers", str(producers), "--consumers", str(consumers),
            "--cpus-list", ",".join(map(str, cpus)), *common)
    return out


class Timing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Each run fails, and with it this class, when its clock started early.
        cls.runs = runs()

    def each(self):
        """Every (run, contestant, index, rounds) of the runs: its timed rounds and
        its counting rounds, whose counters were opened before their clocks."""
        for run_name, run in self.runs.items():
            rounds = run["rounds"] + run["counted"]
            for i, c in enumerate(run["contestants"]):
                yield run_name, rounds, c, i

    def test_a_side_that_waits_fails_no_attempt(self):
        waiting = 0
        for run_name, rounds, c, i in self.each():
            for side, waits in enumerate(c["waits"]):
                if not waits:
                    continue
                waiting += 1
                with self.subTest(run=run_name, contestant=c["id"], side=side):
                    failures = [r["failures"][i][side] for r in rounds if i not in r["cut"]]
                    self.assertEqual(failures, [0] * len(failures))
        self.assertGreater(waiting, 0, "no contestant with a waiting side was run")

    def test_a_peers_calls_say_whether_its_sides_wait(self):
        # A side whose calls fail is retried, and its calls say so; calls that
        # wait say nothing of retrying (the programs' own builds name their rings'
        # calls instead).
        for run_name, _, c, _ in self.each():
            if "myadd" in c["calls"] or "myremove" in c["calls"]:
                continue
            with self.subTest(run=run_name, contestant=c["id"]):
                self.assertEqual("retried" in c["calls"], not all(c["waits"]), c["calls"])

    def test_nothing_allocates_in_the_timed_window(self):
        for run_name, rounds, c, i in self.each():
            if c["allocates"]:
                continue
            with self.subTest(run=run_name, contestant=c["id"]):
                self.assertEqual(c["allocations_in_warmup"], [0, 0])
                made = [r["allocations"][i] for r in rounds if i not in r["cut"]]
                self.assertEqual(made, [[0, 0]] * len(made))

    def test_no_time_recorded_over_the_limit(self):
        for run_name, rounds, c, i in self.each():
            items = self.runs[run_name]["items"]
            with self.subTest(run=run_name, contestant=c["id"]):
                times = [r["ns"][i] * items for r in rounds if r["ns"][i] is not None]
                self.assertLessEqual(max(times, default=0), LIMIT_MS * 1e6)


class FairStart(unittest.TestCase):
    def test_a_clock_started_early_ends_the_run(self):
        # The test fault start_early starts the clock without waiting: on one CPU
        # the other threads cannot be in place by then, and the run must say so.
        a = first_cpu()
        for suite, argv, says in (
                ("hand-off", ("--cpus", f"{a},{a}"),
                 "the clock started before the consumer was in place"),
                ("threads", ("--suite", "threads", "--producers", "1", "--consumers", "1",
                             "--cpus-list", str(a)),
                 "the clock started before every thread was in place")):
            with self.subTest(suite):
                status, err = bench_fails(*argv, "--rounds", "1", "--limit-ms", "100",
                                          fault="start_early")
                self.assertEqual(status, 1, err)
                self.assertIn(says, err)


if __name__ == "__main__":
    unittest.main()

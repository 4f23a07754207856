#!/usr/bin/env python3
"""The time limit, on the built benchmark: on one CPU, a spinning ping-pong takes a
time slice or more per round trip, so 800 of them run far past a 100 ms limit and
must be cut off and recorded as over the limit while the process carries on; one
through moodycamel's blocking queue hands the CPU over at each wait, takes a few
ms, and must not be cut off. Every ping-pong is reported, with its histogram or
as cut off. A step that runs on is killed at the limit, give or take a
moment, not long after it. A hand-off that took over the limit by its own clock
is cut off too, though it ended inside the slack its step is given for its
report.

    tests/bench/test_limit.py [BUILD_DIR]     (default build/bench; CTest runs it
                                              in the bench build: ctest --preset bench)
"""

import time
import unittest

from built import bench_json, first_cpu


class TimeLimit(unittest.TestCase):
    def test_a_step_past_the_limit_is_cut_off_and_the_run_goes_on(self):
        cpu = first_cpu()
        run = bench_json("--cpus", f"{cpu},{cpu}", "--suite", "latency", "--rounds", "1",
                         "--trips", "800", "--limit-ms", "100")
        names = [c["name"] for c in run["contestants"]]
        (only,) = run["rounds"]
        cut = {names[i] for i in only["cut"]}
        self.assertEqual(run["limit_ms"], 100)
        self.assertIn("latency: ring (no lock)", cut)
        self.assertNotIn("latency: moodycamel::BlockingReaderWriterQueue", cut)
        for i, name in enumerate(names):
            self.assertEqual(only["hist"][i] == [], name in cut, name)

    def test_a_step_is_cut_off_at_the_limit_not_long_after(self):
        # Ten million round trips each: every ping-pong of the warm-up round and
        # of the round runs for minutes, and each must be killed within half a
        # second of its 100 ms, the whole process within a few seconds more.
        cpu = first_cpu()
        began = time.monotonic()
        run = bench_json("--cpus", f"{cpu},{cpu}", "--suite", "latency", "--rounds", "1",
                         "--trips", "10000000", "--limit-ms", "100")
        took = time.monotonic() - began
        (only,) = run["rounds"]
        n = len(run["contestants"])
        self.assertEqual(only["cut"], list(range(n)))
        self.assertLess(took, 5 + 2 * n * (0.1 + 0.5))


    def test_a_hand_off_over_the_limit_by_its_own_clock_is_cut_off(self):
        # On one CPU the spinning ring takes whole time slices per hand-off, a few
        # ms or more: over a 2 ms limit, yet inside the step's 50 ms of slack, so
        # that only the hand-off's own clock can cut it off.
        cpu = first_cpu()
        run = bench_json("--cpus", f"{cpu},{cpu}", "--rounds", "1", "--limit-ms", "2")
        ids = [c["id"] for c in run["contestants"]]
        (only,) = run["rounds"]
        self.assertIn(ids.index("handoff_spinpair"), only["cut"])
        for i, ns in enumerate(only["ns"]):
            with self.subTest(ids[i]):
                self.assertEqual(ns is None, i in only["cut"])
                if ns is not None:
                    self.assertLessEqual(ns * run["items"], 2e6)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""What the counting rounds count of each side, on the built benchmark: its
sched_yield calls. The yielding loops yield after a failed attempt during which
neither position moved: at most once per failed attempt, and on one shared CPU,
where nothing moves until the side gives the CPU up, a side that failed yielded.
Their control, the same loops without the yield, fails attempts there too and
yields none; loops that never yield count none. The timed rounds count no system
call at all: their counters are not open. On one CPU and on two where there are two.

    tests/bench/test_counts.py [BUILD_DIR]     (default build/bench)
"""

import os
import unittest

from built import bench_json, first_cpu


class Yields(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cpus = sorted(os.sched_getaffinity(0))
        a = first_cpu()
        common = ("--rounds", "1", "--limit-ms", "500")
        cls.runs = {"one CPU": bench_json("--cpus", f"{a},{a}", *common)}
        if len(cpus) > 1:
            cls.runs["two CPUs"] = bench_json("--cpus", f"{cpus[0]},{cpus[1]}", *common)

    def counted(self, run, id_):
        """Each counting round's (yields, failures) of both sides of a contestant."""
        i = next(i for i, c in enumerate(run["contestants"]) if c["id"] == id_)
        return [(r["yields"][i], r["failures"][i]) for r in run["counted"]
                if r["ns"][i] is not None]

    def test_each_side_counts_its_own_yields(self):
        for name, run in self.runs.items():
            rounds = self.counted(run, "handoff_yield")
            self.assertTrue(rounds, name)
            if min(min(y) for y, _ in rounds) < 0:
                self.skipTest("this kernel does not let the process count its system calls")
            for yields, failures in rounds:
                with self.subTest(run=name, contestant="yielding loops"):
                    for side in (0, 1):
                        self.assertLessEqual(yields[side], failures[side])
                        if name == "one CPU" and failures[side] > 0:
                            self.assertGreater(yields[side], 0)
            # The control: the same attempts fail (on one CPU always), none yields.
            control = self.counted(run, "handoff_yield_noop")
            self.assertTrue(control, name)
            for yields, failures in control:
                with self.subTest(run=name, contestant="the same loops without the yield"):
                    self.assertEqual(yields, [0, 0])
                    if name == "one CPU":
                        self.assertGreater(min(failures), 0)
            for id_ in ("handoff_spinpair", "handoff_mutexbench"):
                for yields, _ in self.counted(run, id_):
                    with self.subTest(run=name, contestant=id_):
                        self.assertEqual(yields, [0, 0])

    def test_the_timed_rounds_count_no_system_call(self):
        # The counters, once open, stay open for the rest of a child's life and make
        # every system call cost more; the timed rounds come first and count none.
        for name, run in self.runs.items():
            for r in run["rounds"]:
                for field in ("futex", "futex_waits", "futex_wakes", "yields"):
                    with self.subTest(run=name, field=field):
                        self.assertEqual({tuple(x) for x in r[field]}, {(-1, -1)})


if __name__ == "__main__":
    unittest.main()

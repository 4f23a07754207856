#!/usr/bin/env python3
"""The time limit, on the built benchmark: on one CPU, a spinning hand-off through
a ring of 2 slots takes time slices per value, far past a 20 ms limit, so it must
be cut off and recorded as over the limit while the process carries on, every
other hand-off of the round reported with its time; one through 100001 slots
never waits and must not be cut off.

    bench/test_limit.py [BUILD_DIR]     (default build/bench)
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench")


class TimeLimit(unittest.TestCase):
    def test_a_hand_off_past_the_limit_is_cut_off_and_the_run_goes_on(self):
        cpu = sorted(os.sched_getaffinity(0))[0]
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([os.path.join(BUILD, "bin", "bench_handoff"), "--cpus", f"{cpu},{cpu}",
                            "--suite", "capacity", "--rounds", "1", "--limit-ms", "20",
                            "--json", out.name], check=True, timeout=300)
            run = json.load(out)
        names = [c["name"] for c in run["contestants"]]
        (only,) = run["rounds"]
        cut = {names[i] for i in only["cut"]}
        self.assertEqual(run["limit_ms"], 20)
        self.assertIn("capacity 2: ring (no lock)", cut)
        self.assertNotIn("capacity 100001: ring (no lock)", cut)
        for i, name in enumerate(names):
            self.assertEqual(only["ns"][i] is None, name in cut, name)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The probe's time slice, on the built benchmark: two threads spinning on one CPU
take turns of one scheduler slice each, and the probe records the median turn with
the kernel's tick rate. A turn is at least half a tick where the kernel says its
rate (the scheduler switches at ticks), and at least 0.1 ms and under a second
anywhere.

    tests/bench/test_probe.py [BUILD_DIR]     (default build/bench)
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench")


class Slice(unittest.TestCase):
    def test_the_probe_records_one_cpus_time_slice(self):
        cpu = sorted(os.sched_getaffinity(0))[0]
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([os.path.join(BUILD, "bin", "bench_handoff"), "--probe", "--cpus-list",
                            str(cpu), "--json", out.name], check=True, timeout=60)
            probe = json.load(out)
        got = probe["slice"]
        self.assertEqual(got["cpu"], cpu)
        self.assertGreater(got["ns"], 1e5, got)
        self.assertLess(got["ns"], 1e9, got)
        if got["kernel_hz"] > 0:
            self.assertGreaterEqual(got["ns"], 0.5e9 / got["kernel_hz"], got)


if __name__ == "__main__":
    unittest.main()

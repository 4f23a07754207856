#!/usr/bin/env python3
"""bench_handoff's usage, on the built benchmark: -h and --help print it to standard
output and exit 0, running nothing; an unknown option says so and exits 2. And its
suites, as --list prints them, are the runner's rows (bench/sweep.py's SUITES) and
the suites the committed results hold, no more and no fewer.

    tests/bench/test_usage.py [BUILD_DIR]     (default build/bench)
"""

import glob
import importlib.util
import os
import subprocess
import sys
import unittest

from built import BUILD, ROOT

sys.path.insert(0, os.path.join(ROOT, "bench", "report"))
import results  # noqa: E402


def bench(*argv):
    return subprocess.run([os.path.join(BUILD, "bin", "bench_handoff"), *argv],
                          capture_output=True, text=True, timeout=60)


class Usage(unittest.TestCase):
    def test_help_prints_the_usage_and_a_bad_option_fails(self):
        for flag in ("-h", "--help"):
            with self.subTest(flag):
                run = bench("--suite", "handoff", flag)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertTrue(run.stdout.startswith("usage: bench_handoff --cpus A,B"))
                self.assertIn("bench_handoff -h | --help", run.stdout)
        run = bench("--bogus")
        self.assertEqual((run.returncode, run.stdout), (2, ""))
        self.assertIn("unknown option --bogus", run.stderr)


class Suites(unittest.TestCase):
    def test_the_process_the_runner_and_the_results_name_the_same_suites(self):
        listed = [line for line in bench("--list").stdout.splitlines()
                  if line and not line.startswith(" ")]
        found = importlib.util.spec_from_file_location("sweep", os.path.join(ROOT, "bench",
                                                                              "sweep.py"))
        sweep = importlib.util.module_from_spec(found)
        found.loader.exec_module(sweep)
        # Each group's latest committed result: those of one group all hold the
        # same suites, and reading every file would be the test's whole time.
        filed = {name for prefix in results.GROUP_FILES.values()
                 for name in results.load(sorted(glob.glob(os.path.join(
                     results.RESULTS, f"{prefix}-*.json.gz")))[-1])["suites"]}
        self.assertEqual(listed, [row.name for row in sweep.SUITES])
        self.assertEqual(filed, set(listed))


if __name__ == "__main__":
    unittest.main()

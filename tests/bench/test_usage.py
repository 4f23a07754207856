#!/usr/bin/env python3
"""bench_handoff's usage, on the built benchmark: -h and --help print it to standard
output and exit 0, running nothing; an unknown option says so and exits 2.

    tests/bench/test_usage.py [BUILD_DIR]     (default build/bench)
"""

import os
import subprocess
import unittest

from built import BUILD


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


if __name__ == "__main__":
    unittest.main()

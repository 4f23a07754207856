#!/usr/bin/env python3
"""bench/run's help: -h or --help prints bench/run's own usage and exits 0 before
anything is installed or built. An installer, cmake and mount that fail, saying
they were called, stand first on PATH."""

import os
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Help(unittest.TestCase):
    def test_help_prints_the_usage_and_calls_nothing(self):
        with tempfile.TemporaryDirectory() as stubs:
            called = os.path.join(stubs, "called")
            for tool in ("apt-get", "dpkg-query", "cmake", "mount"):
                path = os.path.join(stubs, tool)
                with open(path, "w") as f:
                    f.write(f"#!/bin/sh\necho {tool} >> {called}\nexit 1\n")
                os.chmod(path, stat.S_IRWXU)
            env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
            for flag in ("--help", "-h"):
                with self.subTest(flag):
                    run = subprocess.run([os.path.join(ROOT, "bench", "run"), "--curves", flag],
                                         env=env, capture_output=True, text=True, timeout=60)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn("bench/run [--curves | --threads]", run.stdout)
                    self.assertFalse(os.path.exists(called), "called: " + (
                        open(called).read() if os.path.exists(called) else ""))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""bench/run's help: -h or --help prints bench/run's own usage and exits 0 before
anything is installed or built. An installer, cmake and mount that fail, saying
they were called, stand first on PATH. The runner's one-CPU limits: never longer than a
pinned pair's. And the runner's watch on its near pairs: a near process whose
rounds measured far is said at once and the pairs probed again."""

import contextlib
import importlib.util
import io
import os
import stat
import subprocess
import tempfile
import unittest
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sweep_module():
    found = importlib.util.spec_from_file_location("sweep", os.path.join(ROOT, "bench",
                                                                          "sweep.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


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
                    self.assertIn("bench/run [--curves | --threads | --group G]", run.stdout)
                    self.assertFalse(os.path.exists(called), "called: " + (
                        open(called).read() if os.path.exists(called) else ""))


class SharedLimits(unittest.TestCase):
    def test_a_one_cpu_process_never_gets_a_longer_limit_than_a_pinned_pair(self):
        # On a shared CPU a spinning hand-off can run to any limit, so a row's
        # limit there is its shorter one, unless --limit-ms sets one for all.
        sweep = sweep_module()
        for row in sweep.SUITES:
            if row.places is not sweep.pair_places:
                continue
            for given in (None, 70):
                with self.subTest(row=row.name, limit_ms=given):
                    where = sweep.Where("bench", [0, 1, 2], 200.0,
                                        [("near", [[0, 1]]), ("shared", [(2, 2)])], given, None)
                    places, _ = row.places(where, row, 8)
                    limits = {p.label: int(p.argv(0)[0][p.argv(0)[0].index("--limit-ms") + 1])
                              for p in places}
                    self.assertLessEqual(limits["shared"], limits["near"])
                    if given:
                        self.assertEqual(set(limits.values()), {given})
                    elif row.shared_limit_ms:
                        self.assertEqual(limits["shared"], row.shared_limit_ms)


class NearWatch(unittest.TestCase):
    def test_a_near_pair_that_measures_far_is_said_at_once_and_probed_again(self):
        sweep = sweep_module()
        # The probe again finds [2, 3] near; [0, 1] was near at the start.
        probe = {"pairs": [[0, 1, 400.0], [2, 3, 90.0], [0, 2, 420.0]]}
        clock = [0.0]
        with mock.patch.object(sweep, "run_json", return_value=probe) as probed, \
                mock.patch.object(sweep.time, "monotonic", side_effect=lambda: clock[0]):
            watch = sweep.NearWatch("bench", [0, 1, 2, 3], 200.0, [[0, 1]])

            def ran(cpus, trips, at):
                clock[0] = at
                err = io.StringIO()
                with contextlib.redirect_stderr(err):
                    watch.after({"cpus": cpus, "rounds": [{"rt": t} for t in trips]})
                return err.getvalue()
            cases = [
                ("near rounds: nothing said, not probed", [0, 1], [[100, 110]] * 3, 5.0, "", 0,
                 [[0, 1]]),
                ("far rounds: said, probed, the next process on the pair near now", [0, 1],
                 [[400, 420]] * 3, 30.0, "the near pair [0, 1] measured far: 0 of its 3 rounds", 1,
                 [[2, 3]]),
                ("far again within the probe's pause: said once, not probed", [2, 3],
                 [[400, 420]] * 3, 35.0, "", 1, [[2, 3]]),
            ]
            for why, cpus, trips, at, said, probes, pairs in cases:
                with self.subTest(why):
                    got = ran(cpus, trips, at)
                    self.assertIn(said, got)
                    self.assertEqual(bool(said), bool(got))
                    self.assertEqual(probed.call_count, probes)
                    self.assertEqual(watch.pick(0), pairs[0])
        self.assertEqual(watch.record(), {"processes": 3, "held": 1, "reprobes": 1,
                                          "longest_near_s": 5.0})
        self.assertIn("1 of the 3 near processes", watch.closing())


if __name__ == "__main__":
    unittest.main()

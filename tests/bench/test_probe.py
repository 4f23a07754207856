#!/usr/bin/env python3
"""The probe's time slice, on the built benchmark: two threads spinning on one CPU
take turns of one scheduler slice each, and the probe records the median turn with
the kernel's tick rate. A turn is at least half a tick where the kernel says its
rate (the scheduler switches at ticks), and at least 0.1 ms and under a second
anywhere; and each turn it counted is one switch of its thread, at most, even
where its recording thread is made to pause now and then (as an interrupt or the
host would pause it) while the other thread does not run.

    tests/bench/test_probe.py [BUILD_DIR]     (default build/bench)
"""

import unittest

from built import bench_json, first_cpu


class Slice(unittest.TestCase):
    def test_the_probe_records_one_cpus_time_slice(self):
        cpu = first_cpu()
        probe = bench_json("--probe", "--cpus-list", str(cpu), timeout=60)
        got = probe["slice"]
        self.assertEqual(got["cpu"], cpu)
        self.assertGreater(got["ns"], 1e5, got)
        self.assertLess(got["ns"], 1e9, got)
        if got["kernel_hz"] > 0:
            self.assertGreaterEqual(got["ns"], 0.5e9 / got["kernel_hz"], got)
        # A turn is counted only where the other thread ran: each is one of the
        # recording thread's involuntary switches, never a pause of the host or
        # an interrupt, however short the gap (a third thread on the CPU adds
        # switches, not turns).
        self.assertGreater(got["turns"], 0, got)
        self.assertLessEqual(got["turns"], got["switches"] + 1, got)

    def test_a_pause_in_which_the_other_thread_did_not_run_is_no_turn(self):
        # About 30 pauses of 200 us in the probe's 300 ms, none a switch: counted
        # as turns, they would outnumber the switches.
        got = bench_json("--probe", "--cpus-list", str(first_cpu()), timeout=60,
                         fault="probe_pauses")["slice"]
        self.assertGreater(got["turns"], 0, got)
        self.assertLessEqual(got["turns"], got["switches"] + 1, got)


if __name__ == "__main__":
    unittest.main()

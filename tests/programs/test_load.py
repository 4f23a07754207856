"""Both programs under load: squeezed onto one CPU, with every CPU kept busy by
other processes, and run many times over. Every run's output is checked as in the
whole-program tests."""

import os
import subprocess
import sys
import unittest

import test_mutexbench
import test_spinpair
from harness import SANITIZE, run_many, run_until

# Load generators stop by themselves after this long even if the test dies.
LOAD_SECONDS = 120


def one_cpu():
    cpu = min(os.sched_getaffinity(0))
    return lambda: os.sched_setaffinity(0, {cpu})


class BusyCpus:
    """One spinning process per CPU for the length of a with-block."""

    def __enter__(self):
        spin = f"import time\nend = time.monotonic() + {LOAD_SECONDS}\nwhile time.monotonic() < end: pass"
        self.procs = [subprocess.Popen([sys.executable, "-c", spin])
                      for _ in range(len(os.sched_getaffinity(0)))]
        return self

    def __exit__(self, *_):
        for proc in self.procs:
            proc.kill()
            proc.wait()


def check_spinpair_runs(test, count, **popen):
    for result in run_many("spinpair", count, timeout=60, **popen):
        test.assertEqual(result.status, 0, result.stdout)
        test_spinpair.WholeRun.check_run(test, result)


def check_mutexbench_runs(test, count, **popen):
    for result in run_many("mutexbench", count, timeout=60, **popen):
        test_mutexbench.WholeRun.check_run(test, result)


class OneCpu(unittest.TestCase):
    LABEL = "stress"
    NEEDS = ("exits",)

    def test_spinpair_on_one_cpu(self):
        check_spinpair_runs(self, 4, preexec=one_cpu())

    def test_mutexbench_on_one_cpu(self):
        check_mutexbench_runs(self, 2, preexec=one_cpu())


class AllCpusBusy(unittest.TestCase):
    # Runs alone, so that its load does not slow the rest of the suite down.
    LABEL = "stress"
    SERIAL = True

    def test_both_programs_with_every_cpu_busy(self):
        with BusyCpus():
            if SANITIZE == "thread":
                for _ in range(2):
                    test_spinpair.WholeRun.check_run(
                        self, run_until("spinpair", test_spinpair.both_sums, timeout=60))
            else:
                check_spinpair_runs(self, 4)
            check_mutexbench_runs(self, 2)


# LeakSanitizer's check at exit, run by the last thread to end, can wait for ever
# to stop the other threads when the main thread has already ended with
# pthread_exit, as spinpair's does: one run in a few thousand hangs there, one that
# has done all its work. Hundreds of runs would meet it, so the soak leaves leaks
# to the other tests, which check them in every run of theirs.
SOAK_ENVIRONMENT = {"ASAN_OPTIONS": "detect_leaks=0"} if "address" in SANITIZE else {}


class SoakSpinpair(unittest.TestCase):
    LABEL = "soak"
    PROCESSORS = 16
    NEEDS = ("exits",)

    def test_spinpair_hundreds_of_runs(self):
        for _ in range(40):
            check_spinpair_runs(self, 8, extra=SOAK_ENVIRONMENT)


class SoakMutexbench(unittest.TestCase):
    LABEL = "soak"
    PROCESSORS = 72  # all of them: 36 runs at once

    def test_mutexbench_dozens_of_runs_in_parallel(self):
        check_mutexbench_runs(self, 36)


if __name__ == "__main__":
    unittest.main()

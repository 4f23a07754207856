"""main prepares everything the workers share before it creates the first one:
with main held back after each pthread_create, every worker runs before main
goes on, so a ring or a mutex prepared after a creation is used unprepared."""

import os
import tempfile
import unittest

import test_mutexbench
import test_spinpair
from harness import run

CREATOR_HOLD_MS = 100


class PreparedBeforeWorkers(unittest.TestCase):
    """A ring initialised late crashes the first add (its positions are null); a
    mutex initialised late shows in the lock shim's count of locks taken on a
    mutex that pthread_mutex_init had not yet initialised."""

    LABEL = "fault"
    PROCESSORS = 2
    NEEDS = ("shims",)

    # program, the whole-run check, whether it takes a lock
    CASES = [
        ("mutexbench", test_mutexbench.WholeRun.check_run, True),
        ("spinpair", test_spinpair.WholeRun.check_exited_run, False),
    ]

    def test_workers_find_the_ring_and_mutex_ready(self):
        for name, check_run, locks in self.CASES:
            with self.subTest(program=name), tempfile.TemporaryDirectory() as tmp:
                report = os.path.join(tmp, "locks.txt")
                result = run(name, ["thread_shim", "lock_shim"],
                             {"THREAD_SHIM_CREATOR_HOLD": str(CREATOR_HOLD_MS),
                              "LOCK_SHIM_REPORT": report})
                check_run(self, result)
                with open(report) as f:
                    rows = test_mutexbench.lock_counts(f.read())
                self.assertEqual(bool(rows), locks, rows)
                self.assertEqual([r[4] for r in rows], [0] * len(rows),
                                 f"locks of a mutex not initialised yet: {rows}")


if __name__ == "__main__":
    unittest.main()

"""The exchange loops do what the programs say: no system call and no heap
allocation per value. A whole run moves 100000 values, so anything done per value
(or per attempt) would show as at least that many calls; a run makes a few dozen.
Under strace a free run rarely finds the ring full or empty, so the runs are
repeated with one worker held back at its start: the other then spins on a full
or an empty ring for the whole hold, and a loop that yields or sleeps there makes
thousands of calls."""

import re
import subprocess
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import environment, program

# Far above what start-up, thread creation and the messages need, far below one
# per value, or one per millisecond of a held-back worker.
BOUND = 1000
HOLD_MS = 1500

# Which pthread_create's thread is held back, and what the other side meets.
SPINPAIR_HOLDS = [(None, "free run"), (1, "consumer held back: a full ring"),
                  (2, "producer held back: an empty ring")]
MUTEXBENCH_HOLDS = [(None, "free run"), (1, "producer held back: an empty ring")]


def syscalls(name, held=None):
    """Calls per system call name over a whole run, threads included; with held,
    the thread of that pthread_create starts HOLD_MS late."""
    env = None
    if held is not None:
        env = environment(["thread_shim"], {"THREAD_SHIM_HOLD": f"{held}:{HOLD_MS}"})
    with tempfile.NamedTemporaryFile("r") as summary:
        subprocess.run(["strace", "-f", "-qq", "-c", "-o", summary.name, program(name)],
                       check=True, stdout=subprocess.DEVNULL, timeout=120, env=env)
        counts = {}
        for line in summary.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[-1] != "total" and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
        return counts


def allocations(name):
    with tempfile.NamedTemporaryFile("r") as report:
        env = environment(["alloc_shim"], {"ALLOC_SHIM_REPORT": report.name})
        subprocess.run([program(name)], env=env, check=True, stdout=subprocess.DEVNULL,
                       timeout=120)
        return int(re.search(r"allocations: (\d+)", report.read()).group(1))


class HotLoops(unittest.TestCase):
    """spinpair's syscall runs go one after the other: a held-back run's spinning
    side must have its CPU, or a loop that yields there makes fewer calls than the
    bound. mutexbench's runs, of which only one spins, and the allocation counts
    of both programs then run at once."""

    LABEL = "contract"
    PROCESSORS = 2
    NEEDS = ("shims",)

    @classmethod
    def setUpClass(cls):
        cls.cases = [("spinpair", held, why) for held, why in SPINPAIR_HOLDS]
        cls.counted = [syscalls(name, held) for name, held, _ in cls.cases]
        mutexbench = [("mutexbench", held, why) for held, why in MUTEXBENCH_HOLDS]
        with ThreadPoolExecutor(len(mutexbench) + 2) as pool:
            counting = [pool.submit(syscalls, name, held) for name, held, _ in mutexbench]
            allocating = {name: pool.submit(allocations, name)
                          for name in ("spinpair", "mutexbench")}
            cls.cases += mutexbench
            cls.counted += [f.result() for f in counting]
            cls.allocated = {name: f.result() for name, f in allocating.items()}

    def test_neither_program_makes_a_system_call_per_value(self):
        # mutexbench's futex calls are left out: a contended mutex may wait in the
        # kernel, and that is the lock the program measures, not its loop.
        for (name, _, why), counts in zip(self.cases, self.counted):
            with self.subTest(program=name, run=why):
                calls = sum(n for call, n in counts.items()
                            if not (name == "mutexbench" and call == "futex"))
                self.assertLess(calls, BOUND, counts)
                if name == "spinpair":
                    self.assertEqual(counts.get("write"), 1, "all output in one write at exit")

    def test_neither_program_allocates_per_value(self):
        for name, count in self.allocated.items():
            self.assertLess(count, 50, name)


if __name__ == "__main__":
    unittest.main()

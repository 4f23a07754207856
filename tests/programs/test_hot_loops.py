"""The exchange loops do what the programs say: no system call and no heap
allocation per value. A whole run moves 100000 values, so anything done per value
(or per attempt) would show as at least that many calls; a run makes a few dozen."""

import re
import subprocess
import tempfile
import unittest

from harness import environment, program

# Far above what start-up, thread creation and the messages need, far below one
# per value.
BOUND = 1000


def syscalls(name):
    """Calls per system call name over a whole run, threads included."""
    with tempfile.NamedTemporaryFile("r") as summary:
        subprocess.run(["strace", "-f", "-qq", "-c", "-o", summary.name, program(name)],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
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
    LABEL = "contract"
    PROCESSORS = 2
    NEEDS = ("shims",)

    def test_spinpair_makes_no_system_call_per_value(self):
        counts = syscalls("spinpair")
        self.assertLess(sum(counts.values()), BOUND, counts)
        self.assertEqual(counts.get("write"), 1, "all output in one write at exit")

    def test_mutexbench_makes_no_system_call_per_value(self):
        # A contended mutex may wait in the kernel (futex): that is the lock the
        # program measures, not its loop.
        counts = syscalls("mutexbench")
        self.assertLess(sum(n for call, n in counts.items() if call != "futex"), BOUND, counts)

    def test_neither_program_allocates_per_value(self):
        for name in ("spinpair", "mutexbench"):
            self.assertLess(allocations(name), 50, name)


if __name__ == "__main__":
    unittest.main()

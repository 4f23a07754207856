#!/usr/bin/env python3
"""The fill test, on the built benchmark: every contestant of the hand-off and the
threads suites records the values it really holds, found at start-up by filling
it from one thread. The rings hold what their programs' rings hold, the reference
exactly as many as spinpair's, and no peer fewer than the ring it is set against
(Concurrency Kit's ring and the peers that round their size up hold more, and the
moodycamel queue without tokens is the one peer known to hold less).

    tests/bench/test_capacity.py [BUILD_DIR]     (default build/bench)
"""

import unittest

from built import bench_json, first_cpu
SPINPAIR, MUTEXBENCH = 49999, 100000  # what each program's ring holds (its manual page)


def contestants(*argv):
    run = bench_json(*argv, "--rounds", "1", "--limit-ms", "100", "--cpus-list", str(first_cpu()))
    return {c["name"]: c["capacity"] for c in run["contestants"]}


class FillTest(unittest.TestCase):
    def test_every_contestant_holds_what_it_is_set_against(self):
        handoff = contestants("--suite", "handoff")
        for name, held in handoff.items():
            with self.subTest(name):
                if name.startswith("ring as mutexbench"):
                    self.assertEqual(held, MUTEXBENCH)
                elif name.startswith(("ring as spinpair", "shape: ",
                                      "boost::lockfree::spsc_queue")):
                    self.assertEqual(held, SPINPAIR)
                else:
                    self.assertGreaterEqual(held, SPINPAIR)
        threads = contestants("--suite", "threads", "--producers", "1", "--consumers", "1")
        for name, held in threads.items():
            with self.subTest(name):
                if "no tokens" in name:
                    self.assertEqual(held, 1024)
                elif "boost::lockfree::queue" in name:
                    self.assertEqual(held, 65534)  # the most its fixed-size form takes
                else:
                    self.assertGreaterEqual(held, MUTEXBENCH)


if __name__ == "__main__":
    unittest.main()

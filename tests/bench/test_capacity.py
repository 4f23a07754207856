#!/usr/bin/env python3
"""The fill test, on the built benchmark: every contestant of the hand-off and the
threads suites records the values it really holds, found at start-up by filling
it from one thread. The rings hold what their programs' rings hold, the reference
exactly as many as spinpair's, and no peer fewer than the ring it is set against
(Concurrency Kit's ring and the peers that round their size up hold more, and the
moodycamel queue without tokens is the one peer known to hold less). A second
fill of every contestant of those suites and of the capacity curve, made apart
from the fill test, finds the same.

    tests/bench/test_capacity.py [BUILD_DIR]     (default build/bench)
"""

import unittest

from built import bench_json, first_cpu
SPINPAIR, MUTEXBENCH = 49999, 100000  # what each program's ring holds (its manual page)


def contestants(*argv):
    run = bench_json(*argv, "--rounds", "1", "--limit-ms", "100", "--cpus-list", str(first_cpu()))
    return {c["name"]: c["capacity"] for c in run["contestants"]}


def fills(suite):
    """Each contestant's fill test and second fill, by id (bench_handoff --fill-check)."""
    return {c["id"]: c for c in bench_json("--suite", suite, "--fill-check")["contestants"]}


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

    def test_a_second_fill_of_the_hand_offs_queue_finds_what_the_fill_test_found(self):
        # From a thread prepared as a hand-off's are (its tokens, say), the queue
        # the hand-offs use takes as many values from the adder's own non-blocking
        # call as the fill test recorded, and gives as many back.
        for suite in ("handoff", "threads", "capacity"):
            for id_, c in fills(suite).items():
                with self.subTest(suite=suite, contestant=id_):
                    self.assertIsNotNone(c["second_fill"], "no second fill")
                    self.assertEqual(c["second_fill"], [c["capacity"]] * 2)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""A queue added as bench/README.md says, by one file and nothing else: the test's
queues (your_queue/: lamport_queue.cpp, a header-only ring of one producer and one
consumer, and tbb_try_queue.cpp, a library's queue that must be linked, which its
file names) built into a bench of its own (BENCH_EXTRA_CONTESTANTS names their
folder) must each be in every suite of one producer and one consumer, fill-tested
at the room each asks for, with its calls, as --list lists them; not in the
threads suite; and, after a short real sweep, in the report's tables and its
comparisons with the lock-free ring and the reference. The folder's third queue,
allocating_queue.cpp, joins the threads suite alone, and its threads' allocations
(one at each thread's first call) must be counted whole: every producer's and
every consumer's, from its first call on.

    tests/bench/test_your_queue.py [BUILD_DIR]     (default build/bench)

A bench tree configured with BENCH_EXTRA_CONTESTANTS naming the test's queue
already (as CI configures its own) is used as it is; any other is left alone and
the queue built into a tree of its own beside it.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from built import BUILD, ROOT

QUEUE = os.path.join(ROOT, "tests", "bench", "your_queue")
# Each of the test's queues: its id, title and calls.
QUEUES = [("lamport", "Lamport's ring (a test's queue)", "push and pop, retried at once"),
          ("tbb_try", "oneTBB's bounded queue, try calls (a test's linked queue)",
           "try_push and try_pop, retried at once")]


def names_the_queue(build):
    """Whether a bench tree was configured with the test's queue among its
    contestants."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            return any(line.startswith("BENCH_EXTRA_CONTESTANTS:") and
                       os.path.realpath(line.split("=", 1)[1].strip()) == os.path.realpath(QUEUE)
                       for line in cache)
    except OSError:
        return False


def configure_and_build(build):
    subprocess.run(["cmake", "--preset", "bench", "-B", build, f"-DBENCH_EXTRA_CONTESTANTS={QUEUE}",
                    "-DBENCH_SHAPES=OFF"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", str(len(os.sched_getaffinity(0)))],
                   check=True, stdout=subprocess.DEVNULL)


def run(build, *argv):
    """One run of that build's bench process; its result file."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([os.path.join(build, "bin", "bench_handoff"), *argv, "--json", out.name],
                       check=True, timeout=300, stdout=subprocess.DEVNULL)
        return json.load(out)


def listed(build):
    """bench_handoff --list: per suite, each contestant's (title, calls) by id (a
    ping-pong's by kind)."""
    out = subprocess.run([os.path.join(build, "bin", "bench_handoff"), "--list"], check=True,
                         capture_output=True, text=True).stdout
    suites = {}
    for line in out.splitlines():
        if not line.startswith(" "):
            suite = suites.setdefault(line, {})
            continue
        key, title, *calls = line.strip().split("\t")
        suite[key] = (title, calls[0] if calls else None)
    return suites


class YourQueue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if names_the_queue(BUILD):
            cls.build = BUILD
        else:
            cls.build = os.path.join(BUILD, "your-queue")
            configure_and_build(cls.build)
        cls.fills = {suite: run(cls.build, "--suite", suite, "--fill-check")["contestants"]
                     for suite in ("handoff", "capacity")}
        cls.suites = listed(cls.build)

    def test_each_is_in_every_pair_suite_with_its_calls_and_none_other(self):
        for key, title, calls in QUEUES:
            with self.subTest(key):
                self.assertEqual(self.suites["handoff"][key], (title, calls))
                curve = [c for i, c in self.suites["capacity"].items() if i.endswith("_" + key)]
                self.assertTrue(curve)
                for c in curve:
                    self.assertEqual(c[1], calls)
                self.assertIn(key, self.suites["latency"])
                self.assertIn(key, self.suites["load"])
                self.assertNotIn(key, self.suites["threads"])  # one producer and one consumer

    def test_each_is_fill_tested_at_the_room_it_asks_for(self):
        handoff = {c["id"]: c for c in self.fills["handoff"]}
        for key, _, _ in QUEUES:
            with self.subTest(key):
                # The hand-off's room is the reference's; a second fill finds as much.
                self.assertEqual(handoff[key]["capacity"], handoff["reference_1"]["capacity"])
                self.assertEqual(handoff[key]["second_fill"], [handoff[key]["capacity"]] * 2)
                curve = [c for c in self.fills["capacity"] if c["kind"] == key]
                # At every size of the curve, as the ring.
                self.assertEqual(sorted(c["slots"] for c in curve),
                                 sorted(c["slots"] for c in self.fills["capacity"]
                                        if c["kind"] == "ring"))
                for c in curve:
                    self.assertEqual(c["capacity"], c["slots"] - 1, c["slots"])
                    self.assertEqual(c["second_fill"], [c["slots"] - 1] * 2, c["slots"])

    def test_a_short_sweep_reports_each_against_the_ring_and_the_reference(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "sweep.json")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "sweep.py"), "--minutes",
                            "0", "--rounds", "2", "--limit-ms", "100", "--build", self.build,
                            "--out", out], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=600)
            tables = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "report",
                                                                  "report.py"), out],
                                    check=True, capture_output=True, text=True).stdout
        for _, title, _ in QUEUES:
            with self.subTest(title):
                lines = [line for line in tables.splitlines() if title in line]
                self.assertTrue(any("its time over the lock-free ring's" in line
                                    for line in lines))
                self.assertTrue(any("its time over the reference's" in line for line in lines))


    def test_every_threads_allocations_are_counted(self):
        # Each thread's first call allocates once, and each hand-off's threads
        # are new: P producers and C consumers allocate P and C times, in the
        # first hand-off (a warm-up's) and in every one after it.
        self.assertIn("allocating", self.suites["threads"])
        self.assertNotIn("allocating", self.suites["handoff"])
        cpus = ",".join(map(str, sorted(os.sched_getaffinity(0))))
        for producers, consumers in ((1, 1), (4, 1), (2, 3)):
            with self.subTest(producers=producers, consumers=consumers):
                got = run(self.build, "--suite", "threads", "--producers", str(producers),
                          "--consumers", str(consumers), "--cpus-list", cpus, "--rounds", "1",
                          "--limit-ms", "500")
                i = [c["id"] for c in got["contestants"]].index("allocating")
                self.assertEqual(got["contestants"][i]["allocations_in_warmup"],
                                 [producers, consumers])
                made = [r["allocations"][i] for r in got["rounds"] + got["counted"]
                        if i not in r["cut"]]
                self.assertTrue(made)
                self.assertEqual(made, [[producers, consumers]] * len(made))


if __name__ == "__main__":
    unittest.main()

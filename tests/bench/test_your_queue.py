#!/usr/bin/env python3
"""A queue added as bench/README.md says, by one file and nothing else: the test's
queue (your_queue/lamport_queue.cpp, one producer and one consumer) built into a
bench of its own (BENCH_EXTRA_CONTESTANTS names its folder) must be in every suite
of one producer and one consumer, fill-tested at the room each asks for, with its
calls, and listed there by --list; not in the threads suite; and, after a short
real sweep, in the report's tables and its comparisons with the lock-free ring
and the reference.

    tests/bench/test_your_queue.py [BUILD_DIR]     (default build/bench)
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from built import BUILD, ROOT, first_cpu

QUEUE = os.path.join(ROOT, "tests", "bench", "your_queue")
TITLE = "Lamport's ring (a test's queue)"
CALLS = "push and pop, retried at once"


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


class YourQueue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = os.path.join(BUILD, "your-queue")
        configure_and_build(cls.build)
        cls.fills = {suite: run(cls.build, "--suite", suite, "--fill-check")["contestants"]
                     for suite in ("handoff", "capacity", "threads")}

    def test_it_is_in_every_pair_suite_fill_tested_with_its_calls(self):
        handoff = [c for c in self.fills["handoff"] if c["id"] == "lamport"]
        self.assertEqual(len(handoff), 1)
        reference = next(c for c in self.fills["handoff"] if c["id"] == "reference_1")
        # At the hand-off's room, the reference's, both filled twice alike.
        self.assertEqual(handoff[0]["capacity"], reference["capacity"])
        self.assertEqual(handoff[0]["calls"], CALLS)
        self.assertEqual(handoff[0]["name"], TITLE)
        curve = {c["slots"]: c for c in self.fills["capacity"] if c["kind"] == "lamport"}
        sizes = {c["slots"] for c in self.fills["capacity"] if c["kind"] == "ring"}
        self.assertEqual(set(curve), sizes)
        for slots, c in curve.items():
            with self.subTest(slots=slots):
                self.assertEqual(c["capacity"], slots - 1)
                self.assertEqual(c["calls"], CALLS)
        a = first_cpu()
        latency = run(self.build, "--suite", "latency", "--cpus", f"{a},{a}", "--rounds", "1",
                      "--trips", "64", "--limit-ms", "500")
        self.assertIn("lamport", [c.get("kind") for c in latency["contestants"]])
        # One producer and one consumer only.
        self.assertNotIn("lamport", [c["id"] for c in self.fills["threads"]])

    def test_the_list_names_it_in_each_suite_it_joins(self):
        listing = subprocess.run([os.path.join(self.build, "bin", "bench_handoff"), "--list"],
                                 check=True, capture_output=True, text=True).stdout
        suites, suite = {}, None
        for line in listing.splitlines():
            if not line.startswith(" "):
                suite = line
                suites[suite] = []
            else:
                suites[suite].append(line.split("\t")[0].strip())
        self.assertIn("lamport", suites["handoff"])
        self.assertTrue(any(i.endswith("_lamport") for i in suites["capacity"]))
        self.assertIn("lamport", suites["latency"])
        self.assertNotIn("lamport", suites["threads"])

    def test_a_short_sweep_reports_it_against_the_ring_and_the_reference(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "sweep.json")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "sweep.py"), "--minutes",
                            "0", "--rounds", "2", "--limit-ms", "100", "--build", self.build,
                            "--out", out], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=600)
            tables = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "report",
                                                                  "report.py"), out],
                                    check=True, capture_output=True, text=True).stdout
        lines = [line for line in tables.splitlines() if TITLE in line]
        self.assertTrue(any("its time over the lock-free ring's" in line for line in lines))
        self.assertTrue(any("its time over the reference's" in line for line in lines))


if __name__ == "__main__":
    unittest.main()

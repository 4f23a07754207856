#!/usr/bin/env python3
"""Each control is built with the one thing it changes, read from the build: the
lock kind a hand-off control's build declares is the one the report's account
gives it, and its object calls that lock's functions and no other's (a build
with no lock calls no mutex, a mutex build calls one, a yielding build
sched_yield and its no-yield control none); the threads suite's holdings control
takes its subject's lock and holds every value of 16 producers where its subject
holds one producer's.

    tests/bench/test_controls.py [BUILD_DIR]     (default build/bench)
"""

import glob
import json
import os
import subprocess
import sys
import unittest

from built import BUILD, ROOT, bench_json

sys.path.insert(0, os.path.join(ROOT, "bench", "report"))
import handoff  # noqa: E402

# The lock kind each build the report sets against another stands on.
DECLARED = {handoff.GUARDED: "default", handoff.BLOCKING: "blocking", handoff.NOLOCK: "none",
            handoff.YIELDING: "yield", handoff.YIELD_NOOP: "yield_noop"}
MUTEXES = ("default", "adaptive", "blocking", "counted", "std_mutex", "blocking_std")


def undefined(target):
    """The symbols a build's object file calls from elsewhere."""
    objects = glob.glob(os.path.join(BUILD, "bench", "CMakeFiles", f"{target}.dir", "**", "*.o"),
                        recursive=True)
    return set(subprocess.run(["nm", "-u", objects[0]], capture_output=True, text=True,
                              check=True).stdout.split())


class Controls(unittest.TestCase):
    def test_each_build_calls_the_lock_it_declares(self):
        with open(os.path.join(BUILD, "bench", "ring_builds.json")) as f:
            builds = {b["namespace"]: b for b in json.load(f) if "lock" in b}
        for name, lock in DECLARED.items():
            with self.subTest(name):
                self.assertEqual(builds[name]["lock"], lock)
        for name, build in builds.items():
            with self.subTest(name):
                calls = undefined(build["target"])
                locks = {"pthread_mutex_lock", "pthread_mutex_unlock"} & calls
                if build["lock"] in MUTEXES and build["locks"]:
                    self.assertEqual(len(locks), 2)
                elif build["lock"] not in MUTEXES:
                    self.assertFalse(locks)
                if build["lock"] == "yield":
                    self.assertIn("sched_yield", calls)
                if build["lock"] == "yield_noop":
                    self.assertNotIn("sched_yield", calls)


    def test_the_holdings_control_differs_from_its_subject_in_what_it_holds(self):
        with open(os.path.join(BUILD, "bench", "ring_builds.json")) as f:
            builds = {b["namespace"]: b for b in json.load(f) if "lock" in b}
        roomy, subject = builds["threads_default_roomy"], builds["threads_default"]
        self.assertEqual(roomy["lock"], subject["lock"])
        held = {c["id"]: c["capacity"] for c in
                bench_json("--suite", "threads", "--fill-check")["contestants"]}
        self.assertEqual(held["threads_default"], 100000)
        self.assertGreaterEqual(held["threads_default_roomy"], 16 * 100000)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

#!/usr/bin/env python3
"""Each control is built with the one thing it changes, read from the build: the
lock kind a hand-off control's build declares is the one the report's account
gives it, and its object calls that lock's functions and no other's (a build
with no lock calls no mutex, a mutex build calls one, a yielding build
sched_yield and its no-yield control none, the copy of the mutex's algorithm
the futex itself); each step of a chain of "where the time goes" differs from
the build before it in what the step names and in nothing else (lock kind,
loops, a ring of the remover's own, yielding, the programs it stands for) and
holds as much by the fill test; the threads suite's holdings control takes its
subject's lock and holds every value of 16 producers where its subject holds
one producer's.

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
            handoff.YIELDING: "yield", handoff.YIELD_NOOP: "yield_noop",
            handoff.OWN_NONE: "none", handoff.OWN_SPIN: "spinlock",
            handoff.OWN_DEFAULT: "default", handoff.COUNTED_LOCK: "counted",
            handoff.FUTEX_TIMED: "futex_timed"}
# What each step of a chain (handoff.CHAINS) changes from the build before it.
STEPS = {(handoff.OWN_NONE, handoff.OWN_SPIN): {"lock"},
         (handoff.OWN_SPIN, handoff.OWN_DEFAULT): {"lock"},
         (handoff.OWN_DEFAULT, handoff.GUARDED): {"own_rings"},
         (handoff.GUARDED, handoff.BLOCKING): {"lock"},
         (handoff.RING, handoff.YIELD_NOOP): {"loops", "lock"},
         (handoff.YIELD_NOOP, handoff.YIELDING): {"lock"},
         (handoff.RING, handoff.SPIN_YIELD): {"yielding"}}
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
                if build["lock"] == "futex_timed":
                    self.assertIn("syscall", calls)

    def test_each_step_of_a_chain_changes_only_what_it_names(self):
        with open(os.path.join(BUILD, "bench", "ring_builds.json")) as f:
            builds = {b["namespace"]: b for b in json.load(f) if "lock" in b}
        held = {c["id"]: c["capacity"] for c in
                bench_json("--suite", "handoff", "--fill-check")["contestants"]}

        def traits(name):
            b = builds[name]
            loops = "mutexbench" if b["locks"] else "spinpair"
            return {"loops": loops, "lock": b["lock"] if b["locks"] else None,
                    "own_rings": b["own_rings"], "yielding": b["yielding"],
                    "stands_for": b["stands_for"]}
        steps = {(a, b) for chain in handoff.CHAINS.values() for a, b in zip(chain, chain[1:])}
        self.assertEqual(steps, set(STEPS))
        for (before, build), changes in STEPS.items():
            with self.subTest(before=before, build=build):
                a, b = traits(before), traits(build)
                self.assertEqual({k for k in a if a[k] != b[k]}, changes)
                self.assertEqual(held[before], held[build])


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

"""The built benchmark, for the tests of this folder: where it is (the build folder
given as the first argument, else build/bench) and one run of its process, whose
result file is read back."""

import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench")


def first_cpu():
    return sorted(os.sched_getaffinity(0))[0]


def run_bench(argv, fault=None, timeout=300, check=True):
    """One run of bench_handoff with these arguments, and with a test fault of
    measure/test_faults.h where one is named: (the finished process, with its
    standard error where check is off; its result file, where check is on)."""
    env = dict(os.environ, BENCH_TEST_FAULT=fault) if fault else None
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run([os.path.join(BUILD, "bin", "bench_handoff"), *argv, "--json",
                               out.name], check=check, timeout=timeout, env=env,
                              stderr=None if check else subprocess.PIPE, text=True)
        return done, json.load(out) if check else None


def bench_json(*argv, timeout=300, fault=None):
    """One run of bench_handoff (run_bench); its result file."""
    return run_bench(argv, fault, timeout)[1]


def bench_fails(*argv, fault, timeout=300):
    """One run of bench_handoff with a test fault (run_bench): its exit status and
    what it wrote to standard error."""
    done, _ = run_bench(argv, fault, timeout, check=False)
    return done.returncode, done.stderr

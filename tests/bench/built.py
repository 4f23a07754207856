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


def bench_json(*argv, timeout=300):
    """One run of bench_handoff with these arguments; its result file."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([os.path.join(BUILD, "bin", "bench_handoff"), *argv, "--json", out.name],
                       check=True, timeout=timeout)
        return json.load(out)

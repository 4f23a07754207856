"""What a user sees when something goes wrong, for both programs from one table:
a thread that cannot be created, and standard output that cannot be written."""

import os
import signal
import subprocess
import unittest
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from harness import (MUTEXBENCH, RUNS_FOR_TORN_OUTPUT, SANITIZE, SPINPAIR, WRITE_ERROR, parse,
                     run)


@dataclass
class Failure:
    program: str
    formats: dict
    fail: int            # which pthread_create fails
    error: str           # the message kind it prints
    before: tuple        # kinds that always come before it
    may_precede: set     # kinds of the running worker that may come before it
    repeat: int          # runs: many where a running worker's output can be torn


CREATION_FAILURES = [
    Failure("mutexbench", MUTEXBENCH, 1, "producer_error", ("creation",), set(), 4),
    Failure("mutexbench", MUTEXBENCH, 2, "consumer_error", ("creation",),
            {"producer_start", "producer_sum", "producer_failures", "producer_end"},
            RUNS_FOR_TORN_OUTPUT),
    Failure("spinpair", SPINPAIR, 1, "consumer_error", (), set(), 8),
    Failure("spinpair", SPINPAIR, 2, "producer_error", (), {"consumer_start"},
            RUNS_FOR_TORN_OUTPUT),
]


class CreationFailure(unittest.TestCase):
    """The failing creation's error line, status 255 at once (no pause), and
    nothing after the error line: the exit holds standard output's lock, so a
    worker already running has each of its messages out whole before the error
    line, or not at all. The jitter spreads the exit over the worker's output."""

    LABEL = "fault"
    PROCESSORS = 2
    NEEDS = ("shims",)

    def test_error_line_is_the_last_and_status_is_255(self):
        for case in CREATION_FAILURES:
            with self.subTest(program=case.program, failing_create=case.fail):
                extra = {"THREAD_SHIM_FAIL": str(case.fail)}
                if case.may_precede:
                    extra["THREAD_SHIM_FAIL_JITTER"] = "50"
                for _ in range(case.repeat):
                    result = run(case.program, ["thread_shim"], extra)
                    self.assertEqual(result.status, 255, result.stdout)
                    self.assertLess(result.seconds, 4.0, "exits at once, without the pause")
                    kinds = [m.kind for m in parse(result.stdout, case.formats)]
                    self.assertEqual(kinds[-1], case.error, result.stdout)
                    self.assertEqual(tuple(kinds[:len(case.before)]), case.before)
                    between = kinds[len(case.before):-1]
                    self.assertLessEqual(set(between), case.may_precede, result.stdout)
                    self.assertEqual(max(Counter(between).values(), default=1), 1, result.stdout)

    def test_unwritable_output_keeps_creation_status(self):
        for name in ("mutexbench", "spinpair"):
            with self.subTest(program=name), open("/dev/full", "wb") as full:
                result = run(name, ["thread_shim"], {"THREAD_SHIM_FAIL": "1"}, stdout=full)
                self.assertEqual(result.status, 255)


def closed_pipe():
    """A pipe whose reading end is already closed."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


# Each way standard output can fail: the output it goes to ("full": /dev/full,
# "closed pipe": a pipe whose reader has gone), the command the program runs
# under (a shell that changes what the program inherits), and the status and
# standard error expected.
LINE_BUFFERED = ("stdbuf", "-oL")
CLOSED_STDOUT = ("sh", "-c", 'exec "$0" >&-')
SIGPIPE_IGNORED = ("sh", "-c", "trap '' PIPE; exec \"$0\"")
OUTPUT_FAILURES = [
    ("/dev/full", "full", (), (1, WRITE_ERROR)),
    # Every line's write fails as it is printed, so nothing is left for the last
    # flush to fail on: only the stream's error flag tells. stdbuf preloads a
    # library, which a sanitizer refuses.
    ("/dev/full, line-buffered", "full", LINE_BUFFERED, (1, WRITE_ERROR)),
    ("closed", None, CLOSED_STDOUT, (1, WRITE_ERROR)),
    ("pipe closed by its reader", "closed pipe", (), (-signal.SIGPIPE, "")),
    ("pipe closed by its reader, SIGPIPE ignored", "closed pipe", SIGPIPE_IGNORED,
     (1, WRITE_ERROR)),
]


class WriteFailure(unittest.TestCase):
    """Output that cannot be written never ends a run as a success: a full device
    (written at exit, or line by line) or a closed descriptor gives status 1 and
    one line on standard error; a pipe whose reader has gone ends the program by
    SIGPIPE, as for any program, or, when the program was started with SIGPIPE
    ignored, gives status 1 and the line too. Every case of both programs runs at
    once (mutexbench pauses 5 s)."""

    LABEL = "fault"
    PROCESSORS = 2
    NEEDS = ("exits",)

    @staticmethod
    def run_case(name, output, wrapper):
        if output == "full":
            with open("/dev/full", "wb") as full:
                return run(name, stdout=full, wrapper=wrapper)
        if output == "closed pipe":
            pipe = closed_pipe()
            try:
                return run(name, stdout=pipe, wrapper=wrapper)
            finally:
                os.close(pipe)
        return run(name, stdout=subprocess.DEVNULL, wrapper=wrapper)

    def test_unwritable_output(self):
        cases = [(name, why, output, wrapper, expected)
                 for name in ("mutexbench", "spinpair")
                 for why, output, wrapper, expected in OUTPUT_FAILURES
                 if not (SANITIZE and wrapper == LINE_BUFFERED)]
        with ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(lambda c: self.run_case(c[0], c[2], c[3]), cases))
        for (name, why, _, _, expected), result in zip(cases, results):
            with self.subTest(program=name, output=why):
                self.assertEqual((result.status, result.stderr), expected)


if __name__ == "__main__":
    unittest.main()

"""mutexbench as a user runs it: the whole output, the report under a scripted
clock, the failure counts with one worker held back at its start, and the
mutex taken once per attempt."""

import os
import tempfile
import unittest

from harness import (MUTEXBENCH, REPORT, index, parse, run_all, run_all_programs, run_many,
                     value)

WORKER_KINDS = ("producer_start", "producer_sum", "producer_failures", "producer_end",
                "consumer_start", "consumer_sum", "consumer_failures", "consumer_end")
PRODUCER_KINDS = {"producer_start", "producer_sum", "producer_failures", "producer_end"}
NORMAL_KINDS = [k for k in MUTEXBENCH if not k.endswith("_error")]


def check_order(test, messages, *kinds):
    positions = [index(messages, kind) for kind in kinds]
    test.assertEqual(positions, sorted(positions), f"expected in order {kinds}: {messages}")


class WholeRun(unittest.TestCase):
    LABEL = "contract"
    PROCESSORS = 8  # four runs at once, two spinning workers each

    def check_run(self, result):
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.status, 0, result.stdout)
        self.assertGreaterEqual(result.seconds, 5.0, "the report follows a 5 s pause")
        messages = parse(result.stdout, MUTEXBENCH)
        kinds = [m.kind for m in messages]
        self.assertCountEqual(kinds, NORMAL_KINDS)

        # Guaranteed orders: creation first, the report last and whole, each
        # worker's and main's own lines in order, and the consumer cannot finish
        # before the producer has started.
        self.assertEqual(kinds[0], "creation")
        self.assertEqual(tuple(kinds[-len(REPORT):]), REPORT)
        check_order(self, messages, *WORKER_KINDS[:4])
        check_order(self, messages, *WORKER_KINDS[4:])
        check_order(self, messages, "main_ending", "main_end")
        check_order(self, messages, "producer_start", "consumer_sum")
        for kind in WORKER_KINDS:
            if kind.endswith("_end"):
                continue  # the end lines carry no worker number
            self.assertEqual(value(messages, kind), "1", f"worker number in {kind}")

        self.assertEqual(int(value(messages, "producer_sum", 1)), 1000000)
        self.assertEqual(int(value(messages, "consumer_sum", 1)), 1000000)
        # The ring holds all 100000 values: the producer never finds it full.
        self.assertEqual(int(value(messages, "producer_failures", 1)), 0)
        self.assertEqual(int(value(messages, "maior_errop")), 0)
        self.assertEqual(value(messages, "maior_erroc"), value(messages, "consumer_failures", 1))
        self.assertGreaterEqual(int(value(messages, "maior_erroc")), 0)

        creation = float(value(messages, "creation"))
        ends = [float(value(messages, k)) for k in ("main_end", "producer_end", "consumer_end")]
        latest = float(value(messages, "latest"))
        difference = float(value(messages, "difference"))
        self.assertIn(latest, ends)
        # The difference is the latest instant minus the creation instant plus the
        # whole seconds crossed, never negative.
        seconds = difference - (latest - creation)
        self.assertAlmostEqual(seconds, round(seconds), delta=1e-5)
        self.assertGreaterEqual(round(seconds), 0)
        self.assertGreaterEqual(difference, 0.0)
        if round(seconds) == 0 and min(ends) >= creation:
            self.assertEqual(latest, max(ends), "no boundary crossed: the largest end")

    def test_runs_print_every_line_once_in_order_with_consistent_report(self):
        for result in run_many("mutexbench", 4):
            self.check_run(result)


class ScriptedClock(unittest.TestCase):
    LABEL = "fault"
    PROCESSORS = 8
    NEEDS = ("shims",)

    # why, the scripted readings (creation, main's end, both workers' ends), and
    # what the run must print for them (the three instants, latest, difference)
    CASES = [
        ("instants of 123456, 500000 and 999999 us",
         ("7.123456", "7.500000", "7.999999"),
         ("0.123456001282", "0.500000000000", "0.999998986721",
          "0.999998986721", "0.876542985439")),
        ("main's end is the latest",
         ("100.100000", "100.900000", "100.500000"),
         ("0.100000001490", "0.899999976158", "0.500000000000",
          "0.899999976158", "0.799999952316")),
        ("a second boundary inside the run",
         ("100.900000", "101.050000", "101.100000"),
         ("0.899999976158", "0.050000000745", "0.100000001490",
          "0.100000001490", "0.200000017881")),
        ("main's fraction is larger but the workers end a second later",
         ("100.500000", "100.600000", "101.100000"),
         ("0.500000000000", "0.600000023842", "0.100000001490",
          "0.100000001490", "0.600000023842")),
    ]

    def test_report_under_scripted_readings(self):
        extras = [{"CLOCK_SHIM_MAIN": f"{creation},{main}", "CLOCK_SHIM_WORKERS": workers}
                  for _, (creation, main, workers), _ in self.CASES]
        results = run_all("mutexbench", extras, ["clock_shim"])
        for (why, _, printed), result in zip(self.CASES, results):
            with self.subTest(why):
                self.assertEqual(result.status, 0)
                messages = parse(result.stdout, MUTEXBENCH)
                got = tuple(value(messages, kind) for kind in (
                    "creation", "main_end", "producer_end", "latest", "difference"))
                self.assertEqual(got, printed)
                self.assertEqual(value(messages, "consumer_end"), printed[2])


def failures(messages):
    return {kind: int(value(messages, kind, 1 if kind.endswith("_failures") else 0))
            for kind in ("producer_failures", "consumer_failures", "maior_errop", "maior_erroc")}


class HeldStart(unittest.TestCase):
    """With one worker held back, the failure counts are known: the run itself
    then shows which side met an empty or a full ring, and the report's maxima
    must match the workers' own counts."""

    LABEL = "fault"
    PROCESSORS = 8
    NEEDS = ("shims",)
    HOLD_MS = 2000  # well inside the 5 s pause, far beyond a whole exchange

    def test_one_worker_held_back_fixes_the_failure_counts(self):
        # Both holds at once: the producer (creation 1), then the consumer (2).
        extras = [{"THREAD_SHIM_HOLD": f"{create}:{self.HOLD_MS}"} for create in (1, 2)
                  for _ in range(4)]
        results = run_all("mutexbench", extras, ["thread_shim"])
        for extra, result in zip(extras, results):
            WholeRun.check_run(self, result)
            messages = parse(result.stdout, MUTEXBENCH)
            counts = failures(messages)
            if extra["THREAD_SHIM_HOLD"].startswith("1:"):
                with self.subTest("producer held back: the consumer fails on an empty ring"):
                    self.assertGreater(counts["consumer_failures"], 0, counts)
                    self.assertEqual(counts["maior_erroc"], counts["consumer_failures"], counts)
                    self.assertEqual((counts["producer_failures"], counts["maior_errop"]), (0, 0),
                                     counts)
            else:
                with self.subTest("consumer held back: the producer fills the ring, and the "
                                  "consumer never finds it empty"):
                    # The producer put all 100000 values in before the consumer started.
                    self.assertLess(index(messages, "producer_sum"),
                                    index(messages, "consumer_start"))
                    self.assertEqual(counts, dict.fromkeys(counts, 0))


def lock_counts(report):
    """Per thread, from the lock shim's report: (is main, locks, unlocks, nested,
    locks of a mutex not yet initialised)."""
    rows = []
    for line in report.splitlines():
        role, _, locks, _, unlocks, _, nested, _, uninitialised = line.split()
        rows.append((role == "main", int(locks), int(unlocks), int(nested), int(uninitialised)))
    return rows


class LockPerAttempt(unittest.TestCase):
    """Every attempt of either worker takes mutex once, and nothing else does:
    counted by a shim around pthread_mutex_lock and unlock, each worker's locks
    are its 100000 successes, plus its printed failures, plus its two updates of
    the statistics; main's are its one update of maior_tempo. With the producer
    held back the consumer's failures are many, so a loop that took the lock on
    success only would fall short by all of them."""

    LABEL = "fault"
    PROCESSORS = 4  # two runs at once
    NEEDS = ("shims",)
    FOLDS = 2  # a worker's failure count and end reading, each under mutex

    def test_each_worker_locks_once_per_attempt(self):
        cases = [("free run", {}), ("producer held back", {"THREAD_SHIM_HOLD": "1:1000"})]
        with tempfile.TemporaryDirectory() as tmp:
            extras = [dict(extra, LOCK_SHIM_REPORT=os.path.join(tmp, f"{i}.txt"))
                      for i, (_, extra) in enumerate(cases)]
            results = run_all("mutexbench", extras, ["lock_shim", "thread_shim"])
            for (why, _), extra, result in zip(cases, extras, results):
                with self.subTest(why):
                    WholeRun.check_run(self, result)
                    counts = failures(parse(result.stdout, MUTEXBENCH))
                    if extra.get("THREAD_SHIM_HOLD"):
                        self.assertGreater(counts["consumer_failures"], 0)
                    with open(extra["LOCK_SHIM_REPORT"]) as f:
                        rows = lock_counts(f.read())
                    self.assertEqual([r for r in rows if r[0]], [(True, 1, 1, 0, 0)], rows)
                    workers = [r for r in rows if not r[0]]
                    expected = sorted(100000 + counts[kind] + self.FOLDS
                                      for kind in ("producer_failures", "consumer_failures"))
                    self.assertEqual(sorted(r[1] for r in workers), expected, rows)
                    for _, locks, unlocks, nested, uninitialised in workers:
                        self.assertEqual((unlocks, nested, uninitialised), (locks, 0, 0), rows)


def numbers(messages, kind):
    """The worker numbers of the messages of one kind, sorted."""
    return sorted(int(m.values[0]) for m in messages if m.kind == kind)


def role_failures(messages, role):
    return [int(m.values[1]) for m in messages if m.kind == f"{role}_failures"]


class MorePairs(unittest.TestCase):
    """mutexbench built with NUM_PAIRS 2 and 4 (the tests' mutexbench_pairs_N, the
    program's own sources): every worker's lines once and in order, each sum
    1000000, each maximum the largest failure count its role printed, the report
    last, exit 0. A run whose ring stops moving while its workers spin fails in
    seconds, saying how the ring stood (harness.watch_rings)."""

    LABEL = "contract"
    SWITCHES = True
    PROCESSORS = 12  # both runs at once: six pairs of spinning workers
    PAIRS = (2, 4)

    def check_pairs_run(self, result, pairs):
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.status, 0, result.stdout)
        messages = parse(result.stdout, MUTEXBENCH)
        kinds = [m.kind for m in messages]
        self.assertEqual(kinds[0], "creation")
        self.assertEqual(tuple(kinds[-len(REPORT):]), REPORT)
        self.assertEqual(len(kinds), 1 + 2 + 8 * pairs + len(REPORT), result.stdout)
        for role in ("producer", "consumer"):
            lines = [f"{role}_start", f"{role}_sum", f"{role}_failures"]
            for kind in lines:
                self.assertEqual(numbers(messages, kind), list(range(1, pairs + 1)), kind)
            for n in range(1, pairs + 1):
                at = [next(i for i, m in enumerate(messages)
                           if m.kind == kind and int(m.values[0]) == n) for kind in lines]
                self.assertEqual(at, sorted(at), f"{role} #{n}'s lines out of order")
            self.assertEqual(kinds.count(f"{role}_end"), pairs)
        check_order(self, messages, "main_ending", "main_end")
        sums = [int(m.values[1]) for m in messages if m.kind.endswith("_sum")]
        self.assertEqual(sums, [1000000] * 2 * pairs)
        for role, maximum in (("producer", "maior_errop"), ("consumer", "maior_erroc")):
            self.assertEqual(int(value(messages, maximum)), max(role_failures(messages, role)),
                             f"{maximum}: {result.stdout}")
        ends = [float(m.values[0]) for m in messages if m.kind.endswith("_end")]
        self.assertIn(float(value(messages, "latest")), ends)
        return messages

    def test_every_worker_reports_once_and_the_maxima_match(self):
        results = run_all_programs([f"mutexbench_pairs_{n}" for n in self.PAIRS], watch=True)
        for pairs, result in zip(self.PAIRS, results):
            with self.subTest(pairs=pairs):
                self.check_pairs_run(result, pairs)


class MorePairsHeld(unittest.TestCase):
    """The same builds with every consumer held back at its start: the producers
    then meet a full ring (their values outnumber its room), so each producer
    maximum must equal a positive printed count, which a producer folding its
    count into the consumers' maximum cannot give. Every worker takes mutex once
    per attempt, plus its two statistics updates, as counted by the lock shim."""

    LABEL = "fault"
    SWITCHES = True
    PROCESSORS = 12
    NEEDS = ("shims",)
    HOLD_MS = 500

    def test_producers_fail_and_each_worker_locks_once_per_attempt(self):
        pairs = MorePairs.PAIRS
        with tempfile.TemporaryDirectory() as tmp:
            # Creation order: producer #1, consumer #1, producer #2, ...
            extras = [{"THREAD_SHIM_HOLD": ",".join(f"{2 * i}:{self.HOLD_MS}"
                                                    for i in range(1, n + 1)),
                       "LOCK_SHIM_REPORT": os.path.join(tmp, f"{n}.txt")} for n in pairs]
            results = run_all_programs([f"mutexbench_pairs_{n}" for n in pairs], extras,
                                       ["lock_shim", "thread_shim"], watch=True)
            for n, extra, result in zip(pairs, extras, results):
                with self.subTest(pairs=n):
                    messages = MorePairs.check_pairs_run(self, result, n)
                    self.assertGreater(int(value(messages, "maior_errop")), 0, result.stdout)
                    with open(extra["LOCK_SHIM_REPORT"]) as f:
                        rows = lock_counts(f.read())
                    self.assertEqual([r for r in rows if r[0]], [(True, 1, 1, 0, 0)], rows)
                    workers = [r for r in rows if not r[0]]
                    expected = sorted(100000 + count + LockPerAttempt.FOLDS
                                      for role in ("producer", "consumer")
                                      for count in role_failures(messages, role))
                    self.assertEqual(sorted(r[1] for r in workers), expected, rows)
                    for _, locks, unlocks, nested, uninitialised in workers:
                        self.assertEqual((unlocks, nested, uninitialised), (locks, 0, 0), rows)


if __name__ == "__main__":
    unittest.main()

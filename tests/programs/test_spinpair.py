"""spinpair as a user runs it: many whole runs, and a worker held back at its
start."""

import unittest

from harness import SANITIZE, SPINPAIR, index, parse, run_many, run_until

NORMAL_KINDS = ["main_ending", "consumer_start", "producer_start", "consumer_sum",
                "producer_sum"]


def both_sums(stdout):
    return "Soma produzida pelo" in stdout and "Total consumido pelo" in stdout


class WholeRun(unittest.TestCase):
    LABEL = "contract"
    PROCESSORS = 16  # eight runs at once, two spinning workers each

    def check_run(self, result):
        self.assertEqual(result.stderr, "")
        messages = parse(result.stdout, SPINPAIR)
        self.assertCountEqual([m.kind for m in messages], NORMAL_KINDS)
        for kind in NORMAL_KINDS[1:]:
            self.assertEqual(messages[index(messages, kind)].values[0], "1")
        for kind in ("consumer_sum", "producer_sum"):
            self.assertEqual(int(messages[index(messages, kind)].values[1]), 1000000)

        # Each closing line follows its own start line; and neither side can
        # finish before the other has started: the consumer needs every value,
        # and the producer can run at most 49999 values ahead of the consumer.
        for first, then in (("consumer_start", "consumer_sum"),
                            ("producer_start", "producer_sum"),
                            ("producer_start", "consumer_sum"),
                            ("consumer_start", "producer_sum")):
            self.assertLess(index(messages, first), index(messages, then), result.stdout)

    def check_exited_run(self, result):
        self.assertEqual(result.status, 0, result.stdout)
        WholeRun.check_run(self, result)

    def test_many_runs_print_five_lines_and_both_sums(self):
        if SANITIZE == "thread":
            # Under ThreadSanitizer the process outlives its last thread; it is
            # judged on its output and on standard error, then killed.
            for _ in range(8):
                result = run_until("spinpair", both_sums)
                self.check_run(result)
            return
        for _ in range(8):
            for result in run_many("spinpair", 8):
                self.check_exited_run(result)


class HeldStart(unittest.TestCase):
    LABEL = "fault"
    PROCESSORS = 8
    NEEDS = ("shims",)
    HOLD_MS = 300

    def check_held(self, create):
        results = run_many("spinpair", 4, ["thread_shim"],
                           {"THREAD_SHIM_HOLD": f"{create}:{self.HOLD_MS}"})
        for result in results:
            self.assertGreaterEqual(result.seconds, self.HOLD_MS / 1000)
            WholeRun.check_exited_run(self, result)

    def test_consumer_held_back_producer_waits_on_full_ring(self):
        # The producer fills all 49999 free slots long before the consumer starts,
        # then keeps calling until slots free up.
        self.check_held(1)

    def test_producer_held_back_consumer_spins_on_empty_ring(self):
        self.check_held(2)


if __name__ == "__main__":
    unittest.main()

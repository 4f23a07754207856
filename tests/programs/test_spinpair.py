"""spinpair as a user runs it: many whole runs, creation failures, and a worker
held back at its start."""

import unittest

from harness import (RUNS_FOR_TORN_OUTPUT, SANITIZE, SPINPAIR, WriteFailureTests,
                     check_unwritable_output_keeps_creation_status, index, parse, run, run_many,
                     run_until)

NORMAL_KINDS = ["main_termina", "consumidor_inicio", "produtor_inicio", "consumidor_soma",
                "produtor_soma"]


def both_sums(stdout):
    return "Soma produzida pelo" in stdout and "Total consumido pelo" in stdout


class WholeRun(unittest.TestCase):
    def check_run(self, result):
        self.assertEqual(result.stderr, "")
        messages = parse(result.stdout, SPINPAIR)
        self.assertCountEqual([m.kind for m in messages], NORMAL_KINDS)
        for kind in NORMAL_KINDS[1:]:
            self.assertEqual(messages[index(messages, kind)].values[0], "1")
        for kind in ("consumidor_soma", "produtor_soma"):
            self.assertEqual(int(messages[index(messages, kind)].values[1]), 1000000)

        # Each closing line follows its own start line; and neither side can
        # finish before the other has started: the consumer needs every value,
        # and the producer can run at most 49999 values ahead of the consumer.
        for first, then in (("consumidor_inicio", "consumidor_soma"),
                            ("produtor_inicio", "produtor_soma"),
                            ("produtor_inicio", "consumidor_soma"),
                            ("consumidor_inicio", "produtor_soma")):
            self.assertLess(index(messages, first), index(messages, then), result.stdout)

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
                self.assertEqual(result.status, 0, result.stdout)
                self.check_run(result)


class CreationFailure(unittest.TestCase):
    def test_consumer_not_created(self):
        for result in run_many("spinpair", 8, ["thread_shim"], {"THREAD_SHIM_FAIL": "1"}):
            self.assertEqual(result.status, 255)
            self.assertEqual(result.stdout, "ERRO: impossivel criar um thread consumidor\n")

    def test_producer_not_created_keeps_consumer_message_whole(self):
        # The consumer is already running and may print its start line while main
        # exits; without a producer it can never finish. Its message must be out
        # whole before the error line, or not at all.
        for _ in range(RUNS_FOR_TORN_OUTPUT):
            result = run("spinpair", ["thread_shim"],
                         {"THREAD_SHIM_FAIL": "2", "THREAD_SHIM_FAIL_JITTER": "50"})
            self.assertEqual(result.status, 255)
            kinds = [m.kind for m in parse(result.stdout, SPINPAIR)]
            self.assertEqual(kinds.count("erro_produtor"), 1, result.stdout)
            self.assertLessEqual(kinds.count("consumidor_inicio"), 1, result.stdout)
            self.assertLessEqual(set(kinds), {"erro_produtor", "consumidor_inicio"})

    def test_unwritable_output_keeps_creation_status(self):
        check_unwritable_output_keeps_creation_status(self, "spinpair")


class WriteFailure(WriteFailureTests, unittest.TestCase):
    PROGRAM = "spinpair"


class HeldStart(unittest.TestCase):
    HOLD_MS = 300

    def check_held(self, create):
        results = run_many("spinpair", 4, ["thread_shim"],
                           {"THREAD_SHIM_HOLD": f"{create}:{self.HOLD_MS}"})
        for result in results:
            self.assertEqual(result.status, 0, result.stdout)
            self.assertGreaterEqual(result.seconds, self.HOLD_MS / 1000)
            WholeRun.check_run(self, result)

    def test_consumer_held_back_producer_waits_on_full_ring(self):
        # The producer fills all 49999 free slots long before the consumer starts,
        # then keeps calling until slots free up.
        self.check_held(1)

    def test_producer_held_back_consumer_spins_on_empty_ring(self):
        self.check_held(2)


if __name__ == "__main__":
    unittest.main()

"""mutexbench as a user runs it: the whole output, creation failures, and the
report under a scripted clock."""

import unittest
from collections import Counter

from harness import (MUTEXBENCH, REPORT, RUNS_FOR_TORN_OUTPUT, WriteFailureTests,
                     check_unwritable_output_keeps_creation_status, index, parse, run, run_all,
                     run_many, value)

WORKER_KINDS = ("produtor_inicio", "produtor_soma", "produtor_erros", "produtor_fim",
                "consumidor_inicio", "consumidor_soma", "consumidor_erros", "consumidor_fim")
PRODUCER_KINDS = {"produtor_inicio", "produtor_soma", "produtor_erros", "produtor_fim"}
NORMAL_KINDS = [k for k in MUTEXBENCH if not k.startswith("erro")]


def check_order(test, messages, *kinds):
    positions = [index(messages, kind) for kind in kinds]
    test.assertEqual(positions, sorted(positions), f"expected in order {kinds}: {messages}")


class WholeRun(unittest.TestCase):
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
        self.assertEqual(kinds[0], "criacao")
        self.assertEqual(tuple(kinds[-len(REPORT):]), REPORT)
        check_order(self, messages, *WORKER_KINDS[:4])
        check_order(self, messages, *WORKER_KINDS[4:])
        check_order(self, messages, "main_termina", "main_fim")
        check_order(self, messages, "produtor_inicio", "consumidor_soma")
        for kind in WORKER_KINDS:
            if kind.endswith("_fim"):
                continue  # the end lines carry no worker number
            self.assertEqual(value(messages, kind), "1", f"worker number in {kind}")

        self.assertEqual(int(value(messages, "produtor_soma", 1)), 1000000)
        self.assertEqual(int(value(messages, "consumidor_soma", 1)), 1000000)
        # The ring holds all 100000 values: the producer never finds it full.
        self.assertEqual(int(value(messages, "produtor_erros", 1)), 0)
        self.assertEqual(int(value(messages, "maior_errop")), 0)
        self.assertEqual(value(messages, "maior_erroc"), value(messages, "consumidor_erros", 1))
        self.assertGreaterEqual(int(value(messages, "maior_erroc")), 0)

        criacao = float(value(messages, "criacao"))
        ends = [float(value(messages, k)) for k in ("main_fim", "produtor_fim", "consumidor_fim")]
        latest = float(value(messages, "ultimo"))
        difference = float(value(messages, "diferenca"))
        self.assertIn(latest, ends)
        # The difference is the latest instant minus the creation instant plus the
        # whole seconds crossed, never negative.
        seconds = difference - (latest - criacao)
        self.assertAlmostEqual(seconds, round(seconds), delta=1e-5)
        self.assertGreaterEqual(round(seconds), 0)
        self.assertGreaterEqual(difference, 0.0)
        if round(seconds) == 0 and min(ends) >= criacao:
            self.assertEqual(latest, max(ends), "no boundary crossed: the largest end")

    def test_runs_print_every_line_once_in_order_with_consistent_report(self):
        for result in run_many("mutexbench", 4):
            self.check_run(result)


class CreationFailure(unittest.TestCase):
    def test_producer_not_created(self):
        for result in run_many("mutexbench", 4, ["thread_shim"], {"THREAD_SHIM_FAIL": "1"}):
            self.assertEqual(result.status, 255)
            self.assertLess(result.seconds, 4.0, "exits at once, without the pause")
            kinds = [m.kind for m in parse(result.stdout, MUTEXBENCH)]
            self.assertEqual(kinds, ["criacao", "erro_produtor"])

    def test_consumer_not_created_keeps_producer_messages_whole(self):
        # The producer is already running and printing while main exits. Each of
        # its messages must be out whole before the error line, or not at all;
        # the jitter spreads main's exit over the producer's output.
        for _ in range(RUNS_FOR_TORN_OUTPUT):
            result = run("mutexbench", ["thread_shim"],
                         {"THREAD_SHIM_FAIL": "2", "THREAD_SHIM_FAIL_JITTER": "50"})
            self.assertEqual(result.status, 255)
            self.assertLess(result.seconds, 4.0, "exits at once, without the pause")
            kinds = [m.kind for m in parse(result.stdout, MUTEXBENCH)]
            self.assertEqual(kinds[0], "criacao")
            self.assertEqual(kinds.count("erro_consumidor"), 1, result.stdout)
            self.assertLessEqual(set(kinds) - {"criacao", "erro_consumidor"}, PRODUCER_KINDS)
            self.assertLessEqual(Counter(kinds)["produtor_inicio"], 1, result.stdout)

    def test_unwritable_output_keeps_creation_status(self):
        check_unwritable_output_keeps_creation_status(self, "mutexbench")


class WriteFailure(WriteFailureTests, unittest.TestCase):
    PROGRAM = "mutexbench"


class ScriptedClock(unittest.TestCase):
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
        extras = [{"CLOCK_SHIM_MAIN": f"{criacao},{main}", "CLOCK_SHIM_WORKERS": workers}
                  for _, (criacao, main, workers), _ in self.CASES]
        results = run_all("mutexbench", extras, ["clock_shim"])
        for (why, _, printed), result in zip(self.CASES, results):
            with self.subTest(why):
                self.assertEqual(result.status, 0)
                messages = parse(result.stdout, MUTEXBENCH)
                got = tuple(value(messages, kind) for kind in (
                    "criacao", "main_fim", "produtor_fim", "ultimo", "diferenca"))
                self.assertEqual(got, printed)
                self.assertEqual(value(messages, "consumidor_fim"), printed[2])


if __name__ == "__main__":
    unittest.main()

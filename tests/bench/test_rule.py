#!/usr/bin/env python3
"""The conclusion rule of bench/report/claims.py on made-up results: a ratio with
one side past the time limit is a bound, printed as one and never stated as a
direction; a direction needs enough processes, an effect of at least 10% (on a
shared CPU, of at least one time slice per hand-off), and results taken at
different times; results are grouped by host profile (hosts.py), a direction
holds for every host only where two profiles state it, and --verify words a
reader's result as holding, not resolved or contradicted, with its figure set
against the stated range."""

import datetime
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                                "report"))
import claims  # noqa: E402
import curves  # noqa: E402
import handoff  # noqa: E402
import hosts  # noqa: E402
import results  # noqa: E402
import threads  # noqa: E402
from results import median_of, ratio_of  # noqa: E402

LIMIT_NS = 5000.0  # a 500 ms limit over 100000 values


class Made:
    """A result: per-process medians of a's time over b's, from rounds given as
    (a's ns or None for a cut-off, b's ns), taken in the window [start, end)."""

    def __init__(self, label, processes, start=0.0, end=60.0, slice_ns=None, boot=""):
        self.label, self.window, self.machine = label, (start, end), {"boot_id": boot}
        self.items = 100000
        self.probe = {"slice": {"ns": slice_ns}}
        self.a_per_item = [a for rounds in processes for a, _ in rounds]
        self.b_per_item = [b for rounds in processes for _, b in rounds]
        self.values = [median_of([ratio_of({"ns": [a, b], "limit_ns": LIMIT_NS}, 0, 1)
                                  for a, b in rounds]) for rounds in processes]


def claim(resolution=None):
    return claims.Claim("shared", lambda r: r.values, 1.0, "the blocking form",
                        "its time over the ring's", "takes less time than the ring",
                        "takes more time than the ring", resolution=resolution)


def processes(rounds, n=claims.MIN_PROCESSES):
    return [rounds] * n


class BoundRule(unittest.TestCase):
    def test_a_ratio_against_a_cut_off_is_a_bound_and_never_a_direction(self):
        # The ring (b) always runs past the limit: 100 ns over "at least 5000".
        cut = [Made(f"r{k}", processes([(100.0, None)] * 3), start=2.0 * claims.APART_S * k)
               for k in range(3)]
        c = claim()
        self.assertEqual([c.side(r) for r in cut], ["bound"] * 3)
        self.assertIsNone(claims.verdict(c, cut))
        stated, undecided = claims.merged([c], cut)
        self.assertEqual(stated, [])
        self.assertEqual(undecided, ["- Shared: the blocking form, its time over the ring's: only a "
                                     "bound (one side ran past the time limit in every result): "
                                     "≤ 0.02x."])
        # One cut-off round among measured ones makes that process's value a bound.
        mixed = Made("m", processes([(100.0, 200.0), (100.0, None), (100.0, 200.0)]))
        self.assertEqual(c.side(mixed), "bound")

    def test_a_direction_needs_processes_an_effect_and_different_times(self):
        c = claim()
        half = [(100.0, 200.0)]
        later = 2.0 * claims.APART_S  # b starts this long after a
        cases = [
            ("two results at different times, 0.5x", [Made("a", processes(half)),
                                                      Made("b", processes(half), later,
                                                           later + 60.0)], "below"),
            ("the same two, run at once", [Made("a", processes(half)),
                                           Made("b", processes(half), 30.0, 90.0)], None),
            ("the same two, the second starting within an hour of the first's end",
             [Made("a", processes(half)), Made("b", processes(half), claims.APART_S,
                                               claims.APART_S + 60.0)], None),
            ("the same two run at once on two machines", [
                Made("a", processes(half), boot="1"),
                Made("b", processes(half), 30.0, 90.0, boot="2")], "below"),
            ("three taken at one time, the first ending after the second began and ended",
             [Made("a", processes(half), 0.0, 10000.0), Made("b", processes(half), 100.0, 1000.0),
              Made("c", processes(half), 8000.0, 9000.0)], None),
            ("too few processes", [Made("a", processes(half, 9)),
                                   Made("b", processes(half, 9), later, later + 60.0)], None),
            ("an effect under 10%", [Made("a", processes([(95.0, 100.0)])),
                                     Made("b", processes([(95.0, 100.0)]), later, later + 60.0)],
             None),
            ("a median 0.5x with two of ten processes at 0.95x", [
                Made(k, processes(half, claims.MIN_PROCESSES - 2) + [[(95.0, 100.0)]] * 2,
                     start, start + 60.0) for k, start in (("a", 0.0), ("b", later))], None),
        ]
        for why, made, side in cases:
            with self.subTest(why):
                self.assertEqual(claims.verdict(c, made), side)

    def test_on_a_shared_cpu_a_direction_needs_one_time_slice_per_hand_off(self):
        # b takes 200 ns per item, 20 ms per hand-off; a slice of 6 ms is 30% of it.
        # Where both hand-offs take less than a slice, nothing spins one out, and
        # the ordinary rule holds.
        c = claim(lambda r: claims.slice_term(r, r.b_per_item, r.a_per_item))
        cases = [("0.8x: 4 ms less, under a slice", 160.0, 200.0, 6e6, None),
                 ("0.5x: 10 ms less, over a slice", 100.0, 200.0, 6e6, "below"),
                 ("1.2x: 4 ms more, under a slice", 240.0, 200.0, 6e6, None),
                 ("16x, both hand-offs under a slice", 32.0, 2.0, 4e6, "above"),
                 ("1.05x, both under a slice", 2.1, 2.0, 4e6, None)]
        for why, a_ns, b_ns, slice_ns, side in cases:
            with self.subTest(why):
                results = [Made(k, processes([(a_ns, b_ns)]), start, start + 60.0,
                                slice_ns=slice_ns)
                           for k, start in (("a", 0.0), ("b", 2.0 * claims.APART_S))]
                self.assertEqual(claims.verdict(c, results), side)
        # A result that recorded no slice cannot tell.
        unsliced = Made("u", processes([(100.0, 200.0)]))
        self.assertIsNone(c.side(unsliced))


class Host:
    """A made-up result as hosts.py reads it: the probe's unit costs, a boot and a
    start time, on one host type unless told otherwise."""

    def __init__(self, label, costs, boot="", start=0.0, model="made up"):
        self.label, self.window = label, (start, start + 60.0)
        self.machine = {"boot_id": boot}
        self.context = {"probe": {"costs": costs}}
        self.data = {"suites": {}}
        self.near_ns = 200.0
        self.host = {"cpu_model": model, "kernel": "0", "cpus_online": 2}


FAST = {"futex_round_trip_ns": 10000.0, "sched_yield_ns": 230.0}
SLOW = {"futex_round_trip_ns": 80000.0, "sched_yield_ns": 600.0}


class Profiles(unittest.TestCase):
    def test_results_group_by_what_they_measured_of_their_host(self):
        hour = 2.0 * claims.APART_S
        cases = [
            ("one boot is one profile, whatever its figures say",
             [Host("a", FAST, "1"), Host("b", SLOW, "1", hour)], [["a", "b"]]),
            ("two boots within 1.5x in every cost", [
                Host("a", FAST, "1"), Host("b", {"futex_round_trip_ns": 14000.0}, "2", hour)],
             [["a", "b"]]),
            ("one cost 1.5x apart makes two", [
                Host("a", FAST, "1"), Host("b", dict(FAST, sched_yield_ns=345.0), "2", hour)],
             [["a"], ["b"]]),
            ("no chain: b is near a and c, but c is 1.5x from a", [
                Host("a", {"sched_yield_ns": 200.0}, "1"),
                Host("b", {"sched_yield_ns": 260.0}, "2", hour),
                Host("c", {"sched_yield_ns": 320.0}, "3", 2 * hour)], [["a", "b"], ["c"]]),
            ("a result with no cost joins its host type's profile nearest in time", [
                Host("a", FAST, "1"), Host("b", SLOW, "2", 10 * hour),
                Host("c", {}, "", 9 * hour), Host("d", {}, "", hour, model="other")],
             [["a"], ["d"], ["c", "b"]]),
        ]
        for why, made, groups in cases:
            with self.subTest(why):
                got = hosts.Profiles(made)
                self.assertEqual([[r.label for r in got.members[p]] for p in got.letters],
                                 groups)
                self.assertEqual([r.profile for r in made],
                                 [got.letters[[r.label in g for g in groups].index(True)]
                                  for r in made])

    def test_a_direction_for_every_host_needs_two_profiles(self):
        # Each result: (profile, its per-process a over b), ten processes each.
        c = claim()
        later = 2.0 * claims.APART_S

        def made(*profiles_and_ratios):
            out = []
            for k, (p, ratio) in enumerate(profiles_and_ratios):
                r = Made(f"{p}{k}", processes([(100.0 * ratio, 100.0)]), k * later,
                         k * later + 60.0)
                r.profile = p
                out.append(r)
            return out
        cases = [
            ("two profiles agree", made(("A", 2.0), ("A", 2.0), ("C", 3.0)),
             "above", ["A", "C"], None),
            ("one profile, two times", made(("A", 2.0), ("A", 2.0)), "above", ["A"], None),
            ("another profile does not resolve it: stated for the first alone",
             made(("A", 2.0), ("A", 2.0), ("C", 1.05)), "above", ["A"], None),
            ("another points the other way: it depends on the host",
             made(("A", 2.0), ("A", 2.0), ("B", 0.3)), None, [], {"A": "above", "B": "below"}),
            ("two profiles at one time each, agreeing", made(("A", 2.0), ("B", 3.0)),
             "above", ["A", "B"], None),
            ("one profile at one time, the other against it: nothing", made(("A", 2.0), ("B", 0.3)),
             None, [], None),
        ]
        for why, results_, side, scope, split in cases:
            with self.subTest(why):
                self.assertEqual(claims.verdict(c, results_), side)
                self.assertEqual(claims.scope(c, results_), scope)
                got = claims.depends(c, results_)
                self.assertEqual(got and {p: s for p, (s, _) in got.items()}, split)

    def test_the_verdict_words_a_result_and_sets_its_figure_against_the_stated_range(self):
        c = claim()
        later = 2.0 * claims.APART_S
        stated = [Made(f"s{k}", processes([(100.0 * ratio, 100.0)]), k * later, k * later + 60.0)
                  for k, ratio in enumerate((2.0, 3.0))]
        for r, p in zip(stated, "AC"):
            r.profile = p
        cases = [("between A's and C's figures", [(250.0, 100.0)], "holds",
                  "inside the stated range"),
                 ("A's figure", [(200.0, 100.0)], "holds", "inside the stated range (A's)"),
                 ("3x off, on the stated side", [(900.0, 100.0)], "holds",
                  "outside the stated range: 3.0x above its greatest"),
                 ("the median agrees, the spread comes within 1.1x of even",
                  [(300.0, 100.0)] * 8 + [(105.0, 100.0)] * 2, "not resolved here",
                  "inside the stated range (C's)"),
                 ("the spread on the other side", [(50.0, 100.0)], "contradicted",
                  "outside the stated range: 4.0x below its least")]
        for why, rounds, word, where in cases:
            with self.subTest(why):
                if len(rounds) > 1:
                    fresh = Made("here", [[r] for r in rounds])
                else:
                    fresh = Made("here", processes(rounds))
                self.assertEqual(claims.check(c, "above", [fresh]), word)
                self.assertEqual(claims.magnitude(c, stated, fresh), where)


class Regime:
    """A made-up sweep as handoff.reference_regimes and lockstep_lines read it: the
    reference's ns per item and any other contestant's (one process each) and the
    far rounds' round trip, on one profile."""

    def __init__(self, profile, reference_ns, round_trip_ns=400.0, **others):
        self.profile, self.round_trip_ns = profile, round_trip_ns
        self.ns = dict(others, reference=reference_ns)
        self.keys = list(others)

    def suite(self, name):
        return self  # the one suite these tests read

    def index(self, name):
        return self.keys.index(name) if name in self.keys else None

    def per_item(self, name, class_, what):
        return [self.ns[name]] if class_ == "far" and name in self.ns else []

    def rounds(self, class_):
        return [(0, {"rt": [self.round_trip_ns] * 2})] if class_ == "far" else []


class ReferenceRegime(unittest.TestCase):
    def test_over_the_reference_is_dropped_where_the_reference_changed_regime(self):
        cases = [("the same regime on both profiles", [Regime("A", 8.0), Regime("C", 5.0)], {}),
                 ("in lockstep on one (half a round trip per item), not on the other",
                  [Regime("A", 8.0), Regime("B", 220.0)], {"far"}),
                 ("in lockstep on both", [Regime("A", 200.0), Regime("B", 220.0)], {}),
                 ("results not grouped by profile have no say",
                  [Regime(None, 8.0), Regime(None, 220.0)], {})]
        for why, sweeps, dropped in cases:
            with self.subTest(why):
                self.assertEqual(set(handoff.reference_regimes(sweeps)), set(dropped))

    def test_lockstep_is_put_down_to_a_control_only_where_that_control_moves(self):
        # Host B's reference is in lockstep (220 of a 400 ns round trip per item).
        ring = dict(handoff_spinpair=8.0, private_copy=8.0)
        cases = [("rp on its own line alone in lockstep there", dict(ring, split=150.0),
                  "moving rp alone to a line of its own put the hand-off in lockstep"),
                 ("not", dict(ring, split=9.0), "so the position's own line is ruled out"),
                 ("the ring itself in lockstep", dict(ring, handoff_spinpair=200.0, split=200.0),
                  "no control tells a cause apart")]
        for why, on_b, said in cases:
            with self.subTest(why):
                sweeps = [Regime("A", 8.0, **dict(ring, split=9.0)), Regime("B", 220.0, **on_b)]
                self.assertIn(said, " ".join(handoff.lockstep_lines(sweeps)))


class Cells(unittest.TestCase):
    def test_a_cell_from_a_bound_carries_its_sign(self):
        cases = [("a side of one value cut off", [[results.Bound(1.5, False), 1.2, 1.3]], "≤ 1.30"),
                 ("the other side", [[results.Bound(3.0, True)], [2.0, 4.0]], "≥ 3.00"),
                 ("no cut-off", [[1.2, 1.3, 1.4]], "1.30")]
        for why, values, text in cases:
            with self.subTest(why):
                self.assertEqual(results.fmt(results.pooled(values)), text)

    def test_a_hand_off_recorded_over_the_limit_counts_as_cut_off(self):
        # 1 ms over 100000 values: 10 ns per item; the second took 10.5.
        proc = {"limit_ms": 1, "items": 100000, "rounds": [{"ns": [5.0, 10.5], "cut": []}]}
        results.mark_limits([proc])
        (r,) = proc["rounds"]
        self.assertEqual((r["ns"], r["cut"], r["limit_ns"]), ([5.0, None], [1], 10.0))


class Shared:
    """A made-up sweep of one peer on a shared CPU: its rounds' failed attempts and
    sleeps, [producer, consumer] each."""

    def __init__(self, failures, sleeps, waits=(False, False)):
        self.contestants = [{"kind": "", "waits": list(waits)}]
        self.round = {"ns": [100.0], "failures": [failures], "sleeps": [sleeps]}

    def suite(self, name):
        return self  # the one suite these tests read

    def index(self, name):
        return 0 if name == "peer" else None

    def rounds(self, class_):
        return [(None, self.round)] if class_ == "shared" else []


class Modes(unittest.TestCase):
    def test_hand_offs_in_two_modes_are_told_from_one_spread_mode(self):
        spread = [10 ** (k / 99) for k in range(100)]  # 1 to 10 ns, evenly in log
        cases = [("two modes, 80% fast", [1.0 + k / 1000 for k in range(80)] +
                  [10.0 + k / 100 for k in range(20)], (0.8, 0.2)),
                 ("one mode spread over a decade", spread, None),
                 ("two groups only 2x apart", [1.0] * 50 + [2.0] * 50, None),
                 ("a slow tail of 5%", [1.0] * 95 + [10.0] * 5, None)]
        for why, times, shares in cases:
            with self.subTest(why):
                found = handoff.modes(times)
                self.assertEqual(found and tuple(round(share, 2) for share, _ in found), shares)


class SlicePrediction(unittest.TestCase):
    def test_only_a_contestant_whose_sides_both_spin_is_predicted_whole_slices(self):
        cases = [("retries, never sleeps", Shared([5, 7], [0, 0]), True),
                 ("retries to add, sleeps to remove", Shared([5, 0], [0, 565]), False),
                 ("waits in place, never sleeps", Shared([0, 0], [0, 0], (True, True)), True),
                 ("waits by sleeping", Shared([0, 0], [3, 4], (True, True)), False)]
        for why, sweep, spins in cases:
            with self.subTest(why):
                self.assertEqual(handoff.spins(sweep, "peer"), spins)


def made_file(folder, name, record):
    """A made-up result file in folder; its path."""
    path = os.path.join(folder, f"{name}.json")
    with open(path, "w") as f:
        json.dump(record, f)
    return path


def threads_result(folder, name, start, groups):
    """A made-up threads run of one count, 2 x 2, taken in the minute from start:
    for each (placement, CPUs, ratio) of groups, MIN_PROCESSES processes on those
    CPUs whose default mutex takes `ratio` times the peer's time."""
    processes = [{"producers": 2, "consumers": 2, "placement": placement, "cpus": cpus,
                  "items": 200000, "limit_ms": 1000, "first_pair": None,
                  "rounds": [{"ns": [100.0 * ratio, 100.0], "cut": []}] * 2}
                 for placement, cpus, ratio in groups for _ in range(claims.MIN_PROCESSES)]
    run = {"schema": 3, "group": "threads",
           "context": {"near_ns": 300, "minutes": 1, "probe": {"pairs": []},
                       "machine": {"date": datetime.datetime.fromtimestamp(start).isoformat()},
                       "host": {"cpu_model": "made up", "kernel": "0", "cpus_online": 4,
                                "pair_map": {}}},
           "suites": {"threads": {"counts": [[2, 2]], "cpus": [0, 1, 2, 3],
                                  "rounds_per_process": 2,
                                  "contestants": [{"name": "default", "kind": "default"},
                                                  {"name": "peer", "kind": "moodycamel_tokens"}],
                                  "processes": processes}}}
    return results.Result(made_file(folder, name, run))


class ThreadsClaims(unittest.TestCase):
    def test_processes_of_two_placements_are_never_pooled(self):
        # One per CPU the mutex takes twice the peer's time, with the four threads
        # on three CPUs half of it, on two CPUs twice again: each placement's claim,
        # the CPU count part of it, sees its own processes.
        more = "more threads than CPUs"
        groups = [("one per CPU", [0, 1, 2, 3], 2.0), (more, [0, 1, 2], 0.5), (more, [0, 1], 2.0)]
        with tempfile.TemporaryDirectory() as folder:
            runs = [threads_result(folder, f"t{k}", 2.0 * claims.APART_S * k, groups)
                    for k in range(1, 3)]
            got = {c.fields["placement"]: claims.verdict(c, runs) for c in threads.claims(runs)
                   if c.fields.get("b") == "moodycamel_tokens"}
        self.assertEqual(got, {"one per CPU": "above",
                               f"{more}: 4 threads on 3 CPUs": "below",
                               f"{more}: 4 threads on 2 CPUs": "above"})


def curves_result(folder, name, held):
    """A made-up curves run whose near rounds time the ring, the reference and one
    peer at 16, 64 and 65536 slots, the peer always at half the ring's time; held
    gives what the peer's fill test found it to hold at each size (the ring and the
    reference hold slots - 1)."""
    contestants = [{"kind": kind, "slots": n, "capacity": held[n] if kind == "peer" else n - 1}
                   for n in (16, 64, 65536) for kind in ("ring", "reference", "peer")]
    ns = [100.0 if c["kind"] != "peer" else 50.0 for c in contestants]
    process = {"suite": "capacity", "items": 100000, "limit_ms": 1000,
               "rounds": [{"rt": [100.0, 100.0], "ns": ns, "cut": []}]}
    run = {"schema": 3, "group": "curves",
           "context": {"near_ns": 300, "minutes": 1, "probe": {"pairs": []},
                       "layout": {"builds": {}}, "machine": {"date": "2026-12-25T10:00:00"}},
           "suites": {"capacity": {"contestants": contestants, "rounds_per_process": 1,
                                   "processes": [process] * claims.MIN_PROCESSES},
                      "locks": {"contestants": [], "rounds_per_process": 1, "processes": []},
                      "latency": {"contestants": [], "rounds_per_process": 1, "processes": []}}}
    return results.Result(made_file(folder, name, run))


def handoff_sweep(folder, name, ids, round_of):
    """A made-up hand-off sweep of near rounds: its contestants by id (a peer's
    kind empty, as the bench writes it), the reference's three instances after them, and MIN_PROCESSES processes of five
    rounds each, round_of(process, round) giving a round's fields beside its round
    trips."""
    ids = ids + [f"{results.REFERENCE}_{k}" for k in (1, 2, 3)]
    contestants = [{"id": n, "name": n, "kind": "ring" if n == handoff.RING else
                    "mutex" if n.startswith("handoff_") else ""} for n in ids]
    processes = [{"suite": "handoff", "items": 100000, "limit_ms": 1000,
                  "rounds": [dict(round_of(p, k), rt=[100.0, 100.0], cut=[])
                             for k in range(5)]}
                 for p in range(claims.MIN_PROCESSES)]
    run = {"schema": 3, "group": "handoff",
           "context": {"near_ns": 300, "minutes": 1, "probe": {"pairs": []},
                       "layout": {"builds": {}}, "machine": {"date": "2027-01-02T10:00:00"}},
           "suites": {"handoff": {"contestants": contestants, "rounds_per_process": 5,
                                  "processes": processes}}}
    return results.Result(made_file(folder, name, run))


def chain_sweep(folder, name, per_round):
    """mutexbench's chain of controls (handoff.CHAINS), each build taking
    per_round(process, round) plus its own part of CPU ns per value (both threads
    alike), so that what the rounds share moves every build at once."""
    own = {handoff.OWN_NONE: 2.0, handoff.OWN_SPIN: 62.0, handoff.OWN_DEFAULT: 130.0,
           handoff.GUARDED: 210.0}
    ids = list(own)

    def round_of(p, k):
        cpu = [[(own[n] + per_round(p, k)) * 50000] * 2 for n in ids] + [[0, 0]] * 3
        return {"ns": [100.0] * (len(ids) + 3), "items": 100000, "cpu_ns": cpu}
    return handoff_sweep(folder, name, ids, round_of)


def two_mode_sweep(folder, name):
    """The lock-free ring at 10 ns per item throughout, and a peer whose rounds fall
    in two modes, 80% at about 2 ns and 20% at 20 ns."""
    def round_of(p, k):
        peer = (20.0 if (p * 5 + k) % 5 == 0 else 2.0) * (1 + 0.01 * k)
        return {"ns": [10.0, peer, 3.0, 3.0, 3.0]}
    return handoff_sweep(folder, name, [handoff.RING, "peer"], round_of)


class WhereTheTimeGoes(unittest.TestCase):
    def test_each_part_is_a_builds_time_less_the_one_before_it(self):
        # Each process's rounds all run slow or fast together, by up to 100 ns:
        # the builds' own spreads are wide, the differences within a round exact.
        with tempfile.TemporaryDirectory() as folder:
            run = chain_sweep(folder, "s", lambda p, k: 10.0 * ((p * 7 + k * 3) % 11))
            whole, parts = handoff.chain_parts([run], handoff.GUARDED, "near")
        self.assertEqual([p[0] for p in parts], list(handoff.CHAINS[handoff.GUARDED]))
        got = [(round(ns, 6), round(lo, 6), round(hi, 6)) for _, _, ns, lo, hi in parts[1:]]
        self.assertEqual(got, [(60.0, 60.0, 60.0), (68.0, 68.0, 68.0), (80.0, 80.0, 80.0)])
        self.assertAlmostEqual(sum(ns for _, _, ns, _, _ in parts), whole)
        _, _, base, lo, hi = parts[0]
        self.assertLess(lo, base)
        self.assertGreater(hi, base)

    def test_a_chain_with_a_hand_off_cut_off_is_not_taken_apart(self):
        # A cut-off has no CPU time: left out, it would make every part a bound.
        with tempfile.TemporaryDirectory() as folder:
            run = chain_sweep(folder, "s", lambda p, k: 0.0)
            first = handoff.of(run).processes[0]["rounds"][0]
            first["ns"][1], first["cut"] = None, [1]
            self.assertIsNone(handoff.chain_parts([run], handoff.GUARDED, "near"))
            self.assertIn("not taken apart: 1 of its builds' hand-offs were cut off",
                          "\n".join(handoff.parts_table([run])))


class TwoModes(unittest.TestCase):
    def test_a_peer_in_two_modes_is_compared_mode_by_mode_and_not_as_a_mixture(self):
        with tempfile.TemporaryDirectory() as folder:
            run = two_mode_sweep(folder, "m")
            peer = [c for c in handoff.claims([run]) if c.fields.get("a") == "peer"]
            table = handoff.modes_table([run])
        near = [c for c in peer if c.where == "near"]
        self.assertTrue(near)
        self.assertTrue(all(c.dropped for c in near))
        self.assertEqual(len(table), 3, table)
        self.assertIn("| 80%, 2.0, 0.21x | 20%, 20.0, 2.00x |", table[2])


class CurvePeers(unittest.TestCase):
    def test_a_peer_is_compared_only_where_it_needs_as_many_fills(self):
        # The peer holds as many as the ring at 16 slots; twice as many at 64, so
        # half the fills per hand-off; one more at 65536, two fills of 100000
        # values each, as the ring's 65535.
        with tempfile.TemporaryDirectory() as folder:
            run = curves_result(folder, "c", {16: 15, 64: 127, 65536: 65536})
            sides = {(c.fields["b"], c.fields["slots"]): c.side(run) for c in curves.claims([run])
                     if c.fields.get("a") == "peer" and c.where == "near"}
        self.assertEqual(sides, {("ring", 16): "below", ("reference", 16): "below",
                                 ("ring", 64): None, ("reference", 64): None,
                                 ("ring", 65536): "below", ("reference", 65536): "below"})


class Schemas(unittest.TestCase):
    """Files of the older record shapes are read in the current one and filed as
    written."""

    MACHINE = {"date": "2026-12-25T10:00:00+00:00", "commit": "0123456789", "cpu_model": "made up",
               "kernel": "0", "cpus_online": 2}
    CONTEXT = {"machine": MACHINE, "probe": {"pairs": [[0, 1, 100.0]]}, "near_ns": 200,
               "minutes": 1, "rounds_per_process": 2}
    CONTESTANTS = [{"id": "handoff_spinpair", "name": "ring"}]
    # A hand-off sweep of the second shape (its suite at the top), a threads run
    # of the first (no schema; known by its keys), and a curves run of the second.
    OLDER = {
        "handoff": dict(CONTEXT, suite="sweep", schema=2, contestants=CONTESTANTS,
                        whole_process=[], processes=[{"rounds": [], "limit_ms": 100}]),
        "threads": dict(CONTEXT, threads={"counts": [[1, 1]], "cpus": [0, 1], "contestants": [],
                                          "rounds_per_process": 2,
                                          "processes": [{"rounds": [], "items": 7}]}),
        "curves": dict(CONTEXT, suite="curves", schema=2, suites={
            "locks": {"contestants": [], "rounds_per_process": 2, "processes": [{"rounds": []}]}}),
    }

    def test_older_shapes_read_as_the_current_one_and_are_filed_as_written(self):
        with tempfile.TemporaryDirectory() as folder:
            for group, record in self.OLDER.items():
                with self.subTest(group):
                    path = made_file(folder, group, record)
                    got = results.load(path)
                    self.assertEqual((got["schema"], got["group"]), (results.SCHEMA, group))
                    self.assertEqual(got["context"], self.CONTEXT)
                    suite, = got["suites"].values()
                    name = {"handoff": "handoff", "threads": "threads", "curves": "locks"}[group]
                    # Each process keeps its suite and the values its hand-offs
                    # move: its own where it says, the default where it does not.
                    self.assertEqual([(p["suite"], p["items"]) for p in suite["processes"]],
                                     [(name, 7 if group == "threads" else results.ITEMS)])
                    self.assertEqual(results.read(path), record)  # not changed by reading
                    results.RESULTS, kept = folder, results.RESULTS
                    try:
                        filed = os.path.join(folder, results.file_result(path))
                    finally:
                        results.RESULTS = kept
                    self.assertTrue(os.path.basename(filed).startswith(
                        results.GROUP_FILES[group] + "-20261225T1000-"))
                    self.assertEqual(results.read(filed), record)

    def test_the_current_shape_is_read_as_written_with_fields_it_does_not_know(self):
        record = {"schema": results.SCHEMA, "group": "handoff", "later": True,
                  "context": dict(self.CONTEXT, later=True),
                  "suites": {"handoff": {"contestants": self.CONTESTANTS, "rounds_per_process": 2,
                                         "later": 1, "processes": [
                                             {"suite": "handoff", "items": 5, "rounds": []}]}}}
        with tempfile.TemporaryDirectory() as folder:
            path = made_file(folder, "sweep", record)
            self.assertEqual(results.load(path), record)
            self.assertEqual(results.Result(path).suite("handoff").keys, ["handoff_spinpair"])


if __name__ == "__main__":
    unittest.main()

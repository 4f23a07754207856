"""The curves runs' claims and tables (bench/sweep.py --curves): the ring at
every capacity with and without mutexbench's lock, the lock kinds, and the
latency of one value there and back. Rounds are classed as in the hand-off sweep
(results.py), and conclusions follow the rule of claims.py. Every curve claim
needs builds laid out as the programs: runs from before that check state none.
A hand-off cut off at its time limit counts as the limit (results.py).
"""

import statistics

from claims import (Claim, conclusion_text, layout_checked, merged, pooled_note, run_cells,
                    slice_term)
from results import (CLASSES, SPINNING_BUILDS, UNEQUAL, UNEQUAL_NOTE, WAITING_BUILDS,
                     both_sides, cpu_of, fills, fmt, fmt_ns, is_cut, items_of, ns_of,
                     pooled, predicted_slices, ratio_of, spin_seen, title_of)

LOCK_KINDS = ("default", "adaptive", "spinlock", "std_mutex", "blocking", "blocking_std", "none")
LOCK_TITLES = {"default": "default mutex", "adaptive": "adaptive mutex", "spinlock": "spinlock",
               "std_mutex": "std::mutex",
               "blocking": "default mutex, waiting on a condition variable",
               "blocking_std": "std::mutex, waiting on a std::condition_variable",
               "none": "no-op lock (each lock and unlock does nothing)"}
CAPACITY_KINDS = ("ring", "mutex", "blocking", "yield", "reference", "moodycamel",
                  "moodycamel_blocking", "tbb", "ck", "ck_entry4", "atomic_queue", "yield_noop",
                  "spin_yield")
KIND_TITLES = {"ring": "ring, no lock", "mutex": "ring, one mutex per attempt",
               "blocking": "ring, mutex per attempt, blocking",
               "yield": "ring, no lock, yielding", "reference": "reference (boost)",
               "moodycamel": "moodycamel", "moodycamel_blocking": "moodycamel, blocking",
               "tbb": "oneTBB bounded (blocking)", "ck": "ck_ring, pointer-sized entries",
               "ck_entry4": "ck_ring", "atomic_queue": "atomic_queue (push/pop)",
               "yield_noop": "ring, the yielding loops without the yield",
               "spin_yield": "ring, spinpair's loops yielding after a failed call"}
# The ping-pong's contestants.
LATENCY_KINDS = ("ring", "mutex", "reference", "moodycamel", "moodycamel_blocking", "tbb",
                 "atomic_queue")


# The suites this module reads, one row.
CAPACITY, LOCKS, LATENCY = SUITES = ("capacity", "locks", "latency")


def held_kinds(runs, suite, order):
    """The kinds of a suite's contestants that the runs hold: those of order in
    its order, then any other in the order the runs list them."""
    held = [c["kind"] for r in runs for c in r.suite(suite).contestants]
    return [k for k in order if k in held] + [k for k in dict.fromkeys(held) if k not in order]


def capacity_kinds(runs):
    return held_kinds(runs, CAPACITY, CAPACITY_KINDS)


def latency_kinds(runs):
    return held_kinds(runs, LATENCY, LATENCY_KINDS)


def kind_title(runs, kind):
    """A kind's short title, or a peer's own as the latest run that has it gives it
    (its contestant's name less the suite's prefix)."""
    return title_of(runs, SUITES, kind, KIND_TITLES)


def capacities(runs):
    """Every size any run measured: a run without one simply has no figure there."""
    return sorted({c["slots"] for r in runs for c in r.suite(CAPACITY).contestants})


def percentile(hist, q):
    """The time (ns) below which a share q of the round trips fall: the geometric
    middle of the bin that holds it."""
    n = sum(hist.values())
    if n == 0:
        return float("nan")
    seen = 0
    for b in sorted(hist):
        seen += hist[b]
        if seen >= q * n:
            return 10 ** ((b + 0.5) / 100)
    return float("nan")


# --- Quantities ----------------------------------------------------------------

def capacity_ratio(run, class_, a, b, slots):
    ia, ib = run.suite(CAPACITY).index(a, slots), run.suite(CAPACITY).index(b, slots)
    if ia is None or ib is None:
        return []
    return run.suite(CAPACITY).per_process(class_, lambda r: ratio_of(r, ia, ib))


def capacity_cpu_ratio(run, class_, a, b, slots):
    """Per process, a's CPU time per item over b's at a size."""
    ia, ib = run.suite(CAPACITY).index(a, slots), run.suite(CAPACITY).index(b, slots)
    if ia is None or ib is None:
        return []

    def value(r):
        ca, cb = cpu_of(r, ia), cpu_of(r, ib)
        return None if ca is None or cb is None or cb == 0 else ca / cb
    return run.suite(CAPACITY).per_process(class_, value)


def capacity_ns(run, class_, who, slots, what="ns"):
    """Per process, the median wall ("ns") or CPU ("cpu") ns per item of a kind at
    a size; a cut-off counts as the limit in wall time and has no CPU time."""
    i = run.suite(CAPACITY).index(who, slots)
    if i is None:
        return []
    if what == "cpu":
        return run.suite(CAPACITY).per_process(class_, lambda r: cpu_of(r, i))
    return run.suite(CAPACITY).per_process(class_, lambda r: ns_of(r, i))


def capacity_ratio_known(runs, class_, who, slots):
    ratio = pooled([capacity_ratio(r, class_, who, "reference", slots) for r in runs])
    return ratio == ratio


def holding(run, who, slots):
    """What one run's fill test found a kind to hold at a size (None where the run
    has no such contestant; its slots less one in runs from before fill tests)."""
    i = run.suite(CAPACITY).index(who, slots)
    return None if i is None else run.suite(CAPACITY).contestants[i].get("capacity",
                                                                              slots - 1)


def held(runs, who, slots):
    """What a kind holds at a size by the runs' fill tests (the set of their
    figures: one where they agree)."""
    return {h for r in runs if (h := holding(r, who, slots)) is not None}


def capacity_cut(runs, class_, who, slots):
    """(hand-offs cut off, hand-offs) of a kind at a size, over the runs."""
    cut = total = 0
    for run in runs:
        i = run.suite(CAPACITY).index(who, slots)
        if i is None:
            continue
        for _, r in run.suite(CAPACITY).rounds(class_):
            total += 1
            cut += is_cut(r, i)
    return cut, total


def limit_ns(runs, suite=CAPACITY, class_=None):
    """The smallest time limit per item of the runs' processes in a suite (of those
    planned for one class, when given: a shared CPU may have a limit of its own)."""
    return min((r.suite(suite).limit_ns(class_) for r in runs), default=float("inf"))


def capacity_failures(run, class_, slots, side):
    i = run.suite(CAPACITY).index("mutex", slots)
    if i is None:
        return []
    return run.suite(CAPACITY).per_process(class_, lambda r: None if is_cut(r, i)
                           else r["failures"][i][side])


def lock_slots(runs):
    """The slots of the lock kinds' ring, as the runs record it (one size)."""
    sizes = {c["slots"] for r in runs for c in r.suite(LOCKS).contestants}
    if len(sizes) != 1:
        raise ValueError(f"lock kinds at {sorted(sizes)} slots")
    return sizes.pop()


def lock_value(run, class_, lock, field):
    i = run.suite(LOCKS).index(lock)
    if i is None:
        return []
    if field == "ns":
        return run.suite(LOCKS).per_process(class_, lambda r: ns_of(r, i))
    if field == "cpu":
        return run.suite(LOCKS).per_process(class_, lambda r: cpu_of(r, i))
    if field == "solo":
        return run.suite(LOCKS).per_process(class_, lambda r: r["solo_ns"][i] if r["solo_ns"][i] > 0
                               else None)
    if field in ("futex", "sleeps"):
        return run.suite(LOCKS).per_process(class_, lambda r: both_sides(r, field, i),
                               counting=field == "futex")
    raise KeyError(field)


def lock_ratio(run, class_, a, b):
    ia, ib = run.suite(LOCKS).index(a), run.suite(LOCKS).index(b)
    if ia is None or ib is None:
        return []
    return run.suite(LOCKS).per_process(class_, lambda r: ratio_of(r, ia, ib))


def lock_ns(run, class_, lock):
    """Per process, a lock kind's median wall ns per item in the lock-kind suite."""
    i = run.suite(LOCKS).index(lock)
    return [] if i is None else run.suite(LOCKS).per_process(class_, lambda r: ns_of(r, i))


def per_attempt(r, i):
    """A round's contended ns per attempt of contestant i: its time for the
    hand-off over every attempt both sides made, the failed ones included (None
    where it was cut off)."""
    if is_cut(r, i):
        return None
    producer, consumer = r["failures"][i]
    return r["ns"][i] * r["items"] / (2 * r["items"] + producer + consumer)


def contention_ratio(run, class_, slots):
    """Per process, the mutex build's contended ns per attempt at a size over its
    own uncontended ns per attempt at that size, measured in the same round (both
    sides on one thread, nobody contending). 1 would mean that contention adds
    nothing to an attempt."""
    i = run.suite(CAPACITY).index("mutex", slots)
    if i is None:
        return []
    return run.suite(CAPACITY).per_process(class_, lambda r: per_attempt(r, i) / r["solo_ns"][i]
                           if r["solo_ns"][i] > 0 and not is_cut(r, i) else None)


def histogram(run, class_, who, process=None):
    """The latency suite's pooled histogram of one contestant (all processes, or
    one); empty when the run has no such contestant."""
    latency = run.suite(LATENCY)
    i = latency.index(who)
    total = {}
    if i is None:
        return total
    for p, r in latency.rounds(class_):
        if process is None or p == process:
            for b, n in r["hist"][i]:
                total[b] = total.get(b, 0) + n
    return total


def latency_processes(run, class_):
    return sorted({p for p, _ in run.suite(LATENCY).rounds(class_)})


def latency_batched(run):
    """Whether round trips were timed several per clock pair (the clock's own
    cost is then a small part of each trip)."""
    processes = run.suite(LATENCY).processes
    return bool(processes) and all(p.get("trips_per_clock_pair", 1) > 1 for p in processes)


def latency_p50(run, class_, who, process):
    return percentile(histogram(run, class_, who, process), 0.5)


def line_trip(run, class_, process):
    rts = [t for q, r in run.suite(LATENCY).rounds(class_) if q == process for t in r["rt"]]
    return statistics.median(rts) if rts else float("nan")


def latency_over_line(run, class_, who):
    """Per process, the median round trip of a contestant over the median
    cache-line round trip of the same process's rounds: a figure, not a claim (a
    value there and back needs at least one line round trip)."""
    out = []
    for p in latency_processes(run, class_):
        p50, line = latency_p50(run, class_, who, p), line_trip(run, class_, p)
        if p50 == p50 and line == line:
            out.append(p50 / line)
    return out


def latency_ratio(run, class_, a, b):
    """Per process, a's median round trip over b's."""
    out = []
    for p in latency_processes(run, class_):
        pa, pb = latency_p50(run, class_, a, p), latency_p50(run, class_, b, p)
        if pa == pa and pb == pb:
            out.append(pa / pb)
    return out


def batched_layout(run):
    """A latency claim needs the checked layout and round trips timed in batches."""
    return run.layout_checked and latency_batched(run)


# --- Claims ----------------------------------------------------------------------

MORE, LESS = "takes more time than", "takes less time than"
# The claims made at every size: what is compared ("ns": a's time over b's,
# "cpu": a's CPU time over b's, "contention": the mutex build's hand-off time per
# attempt over a one-thread attempt, both loops' calls made on one thread: another
# loop, with no line moving, so the figure says more than contention alone), a, b,
# and the words: subject (after "at N slots, "), versus, below, above.
CAPACITY_CLAIMS = [
    ("ns", "mutex", "ring", "one mutex per attempt", "its time over the lock-free ring's",
     f"{LESS} the lock-free ring", f"{MORE} the lock-free ring"),
    ("ns", "ring", "reference", "the lock-free ring", "its time over the reference's",
     f"{LESS} the reference", f"{MORE} the reference"),
    ("contention", "mutex", None, "the mutex build's hand-off time per attempt",
     "over a one-thread attempt (both loops' calls on one thread)",
     "is below a one-thread attempt's", "is above a one-thread attempt's"),
    ("ns", "blocking", "ring", "one mutex per attempt, waiting when full or empty (blocking)",
     "its time over the lock-free ring's", f"{LESS} the lock-free ring",
     f"{MORE} the lock-free ring"),
    ("cpu", "blocking", "ring", "one mutex per attempt, blocking, in CPU time",
     "both threads' CPU time over the lock-free ring's", "uses less CPU than the lock-free ring",
     "uses more CPU than the lock-free ring"),
    ("ns", "yield", "ring", "the lock-free ring yielding", "its time over the ring spinning",
     f"{LESS} the ring spinning", f"{MORE} the ring spinning"),
    ("ns", "yield", "yield_noop", "the lock-free ring yielding",
     "its time over the same loops without the yield", f"{LESS} the same loops without the yield",
     f"{MORE} the same loops without the yield"),
    ("ns", "yield_noop", "ring", "the yielding loops without the yield",
     "its time over the ring spinning", f"{LESS} the ring spinning", f"{MORE} the ring spinning"),
    ("ns", "spin_yield", "ring", "spinpair's loops yielding after each failed call",
     "its time over the ring spinning", f"{LESS} the ring spinning", f"{MORE} the ring spinning"),
]


def curve_peers(runs, suite=CAPACITY):
    """The kinds of a curve suite's peers: every kind the runs hold there but the
    programs' ring builds and the reference."""
    own = SPINNING_BUILDS + WAITING_BUILDS + ("reference",)
    return [k for k in held_kinds(runs, suite, ()) if k not in own]


def equal_fills(a, b, slots):
    """A peer's curve claim at a size needs a run whose fill tests find the two
    needing as many fills per hand-off there (results.fills), as well as the
    checked layout: a queue that holds more fills and drains less often, on one
    CPU in whole time slices; a power-of-two queue that holds one value more than
    the ring at 65536 slots takes as many."""
    def needs(run):
        mine = fills(run.items, holding(run, a, slots))
        return layout_checked(run) and mine is not None and \
            mine == fills(run.items, holding(run, b, slots))
    return needs


# What every peer is compared with, and the words for it.
PEER_BASES = (("ring", "the lock-free ring's"), ("reference", "the reference's"))


def capacity_values(what, a, b, class_, n):
    if what == "contention":
        return lambda r: contention_ratio(r, class_, n)
    ratio = capacity_cpu_ratio if what == "cpu" else capacity_ratio
    return lambda r: ratio(r, class_, a, b, n)


def claims(runs):
    slots = capacities(runs)
    out = []
    for class_ in CLASSES:
        for what, a, b, subject, versus, below, above in CAPACITY_CLAIMS:
            if what == "contention" and class_ == "shared":
                continue  # on one CPU nothing contends: the figure is another loop's
            for n in slots:
                slice_of = (lambda r, a=a, b=b, n=n, what=what: slice_term(
                    r, capacity_ns(r, "shared", b, n, what),
                    capacity_ns(r, "shared", a, n, what))) if class_ == "shared" else None
                out.append(Claim(class_, capacity_values(what, a, b, class_, n), 1.0,
                                 subject, versus, below, above, at=(str(n), "slots"),
                                 needs=layout_checked, resolution=slice_of, a=a, b=b,
                                 measure=what, slots=n))
        # Every peer against the lock-free ring and the reference, by the same
        # rule, at the sizes where the two need as many fills per hand-off.
        for peer in curve_peers(runs):
            for b, versus in PEER_BASES:
                for n in slots:
                    slice_of = (lambda r, b=b, n=n, peer=peer: slice_term(
                        r, capacity_ns(r, "shared", b, n), capacity_ns(r, "shared", peer, n))) \
                        if class_ == "shared" else None
                    out.append(Claim(class_, capacity_values("ns", peer, b, class_, n), 1.0,
                                     kind_title(runs, peer), f"its time over {versus}",
                                     f"{LESS} {versus[:-2]}", f"{MORE} {versus[:-2]}",
                                     at=(str(n), "slots"), needs=equal_fills(peer, b, n),
                                     resolution=slice_of, a=peer, b=b, measure="ns", slots=n))
        for lock in LOCK_KINDS[1:]:
            out.append(Claim(class_, lambda r, class_=class_, lock=lock: lock_ratio(
                r, class_, lock, "default"), 1.0,
                             f"mutexbench's loops with the {LOCK_TITLES[lock]}",
                             "their time over the default mutex's",
                             "take less time than with the default mutex",
                             "take more time than with the default mutex",
                             a=lock, b="default", measure="ns",
                             needs=layout_checked, resolution=(lambda r, lock=lock: slice_term(
                                 r, lock_ns(r, "shared", "default"), lock_ns(r, "shared", lock)))
                             if class_ == "shared"
                             else None))
        out.append(Claim(class_, lambda r, class_=class_: latency_ratio(r, class_, "mutex",
                                                                         "ring"), 1.0,
                         "one value's round trip with one mutex per call (median)",
                         "over the lock-free ring's", "is below the lock-free ring's",
                         "is above the lock-free ring's", needs=batched_layout, a="mutex",
                         b="ring", measure="latency"))
        for peer in curve_peers(runs, LATENCY):
            for b, versus in PEER_BASES:
                out.append(Claim(class_, lambda r, class_=class_, peer=peer, b=b: latency_ratio(
                    r, class_, peer, b), 1.0,
                    f"one value's median round trip through {kind_title(runs, peer)}",
                    f"over {versus}", f"is below {versus}", f"is above {versus}",
                    needs=batched_layout, a=peer, b=b, measure="latency"))
    return out


def summarised(claim_list, runs):
    """The conclusions, with the per-capacity claims of one kind and class that
    point the same way merged into one line."""
    return merged(claim_list, runs, capacities(runs))


def conclusion_lines(runs):
    stated, undecided = summarised(claims(runs), runs)
    return conclusion_text(runs, stated, undecided, "run")


# --- Tables ----------------------------------------------------------------------

def runs_table(runs):
    rows = ["| run | date (UTC) | commit | host profile, fingerprint | minutes | near: round trip up to | "
            "near pairs | far pairs |", "|---|---|---|---|---:|---:|---|---|"]
    for r in runs:
        rows.append(f"{run_cells(r)} {r.near_ns:.0f} ns | "
                    f"{r.context['near_pairs']} | {r.context['far_pairs']} |")
    return rows


def spins(runs, who):
    """Whether a capacity kind spins on a shared CPU (results.spin_seen): a ring
    build by its kind; a peer where no run saw a side of it sleep there and some
    run that timed it there saw it spin. On a shared CPU each fill and drain of
    one takes a whole time slice."""
    if who in SPINNING_BUILDS + WAITING_BUILDS:
        return who in SPINNING_BUILDS
    seen = []
    for r in runs:
        shared = [x for _, x in r.suite(CAPACITY).rounds("shared")]
        for i, c in enumerate(r.suite(CAPACITY).contestants):
            if c["kind"] == who and any(x["ns"][i] is not None for x in shared):
                seen.append(spin_seen(c, i, shared))
    return None not in seen and any(seen)


def predicted_ns(runs, who, slots):
    """On one CPU, the time per item a spinning contestant's hand-off is predicted
    to take at a size from the runs' measured slice: the whole slices its capacity
    predicts (results.predicted_slices) times the slice, per item; NaN where no
    run measured the slice or the contestant does not spin."""
    slices = [r.probe["slice"]["ns"] for r in runs
              if r.probe.get("slice", {}).get("ns")]
    if not slices or not spins(runs, who):
        return float("nan")
    holds = held(runs, who, slots)
    if not holds or min(holds) <= 0:
        return float("nan")
    items = runs[0].items
    return predicted_slices(items, min(holds)) * statistics.median(slices) / items


def capacity_table(runs, class_):
    limit = limit_ns(runs, CAPACITY, class_)
    kinds = capacity_kinds(runs)
    rows = ["| slots | " + " | ".join(f"{kind_title(runs, k)} ns/item" for k in kinds) +
            " | ring / reference | mutex / reference | moodycamel / reference | mutex failures: "
            "producer, consumer | mutex: hand-off per attempt over a one-thread attempt | "
            "mutex futex calls per hand-off |",
            "|---:|" + "---:|" * (len(kinds) + 6)]
    for n in capacities(runs):
        cells = []
        for k in kinds:
            ns = pooled([capacity_ns(r, class_, k, n) for r in runs])
            cell = fmt_ns(ns, limit)
            predicted = predicted_ns(runs, k, n) if class_ == "shared" and ns == limit else None
            if predicted is not None and predicted == predicted:
                cell += f" (predicted {predicted:.0f})"
            cells.append(cell)
        cells += [fmt(pooled([capacity_ratio(r, class_, k, "reference", n) for r in runs])) +
                  (UNEQUAL if class_ == "shared" and held(runs, k, n) != held(runs, "reference", n)
                   and capacity_ratio_known(runs, class_, k, n) else "")
                  for k in ("ring", "mutex", "moodycamel")]
        p = pooled([capacity_failures(r, class_, n, 0) for r in runs])
        c = pooled([capacity_failures(r, class_, n, 1) for r in runs])
        cells.append(f"{fmt(p, 0)}, {fmt(c, 0)}")
        cells.append(fmt(pooled([contention_ratio(r, class_, n) for r in runs])))
        futex = [r.suite(CAPACITY).per_process(
                     class_, lambda x, i=r.suite(CAPACITY).index("mutex", n):
                     both_sides(x, "futex", i), counting=True) for r in runs
                 if r.suite(CAPACITY).index("mutex", n) is not None]
        cells.append(fmt(pooled(futex), 0))
        rows.append(f"| {n} | " + " | ".join(cells) + " |")
    return rows


def capacity_cpu_table(runs, class_):
    """CPU ns per item of each kind at each size, and how many hand-offs were cut
    off (those have no CPU time)."""
    kinds = capacity_kinds(runs)
    rows = ["| slots | " + " | ".join(f"{kind_title(runs, k)}" for k in kinds) + " |",
            "|---:|" + "---:|" * len(kinds)]
    for n in capacities(runs):
        cells = []
        for k in kinds:
            cpu = pooled([capacity_ns(r, class_, k, n, "cpu") for r in runs])
            cut, total = capacity_cut(runs, class_, k, n)
            cells.append(fmt(cpu, 1) + (f" ({cut} of {total} cut off)" if cut else ""))
        rows.append(f"| {n} | " + " | ".join(cells) + " |")
    return rows


def pooled_histogram(runs, class_, who):
    hist = {}
    for r in runs:
        for b, n in histogram(r, class_, who).items():
            hist[b] = hist.get(b, 0) + n
    return hist


def latency_cut(runs, class_, who):
    """(rounds cut off, rounds) of a ping-pong contestant, over the runs."""
    cut = total = 0
    for run in runs:
        i = run.suite(LATENCY).index(who)
        if i is None:
            continue
        for _, r in run.suite(LATENCY).rounds(class_):
            total += r.get("merged", 1)
            cut += r.get("cut_rounds", [0] * (i + 1))[i]
    return cut, total


def latency_table(runs, class_):
    """Pooled over the runs given, which should be timed alike (batched or not).
    Trips timed several to a clock pair enter the histogram as their batch's mean,
    which keeps the median but thins the tails: those columns say so."""
    batched = [r for r in runs if latency_batched(r)]
    per = batched[0].suite(LATENCY).processes[0]["trips_per_clock_pair"] if batched else 1
    of = f" (of {per}-trip means)" if batched else ""
    rows = [f"| contestant | round trips | p50 ns | p90 ns{of} | p99 ns{of} | p99.9 ns{of} | "
            "cache-line round trip ns | p50 over the line round trip (per-process median) |",
            "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for who in latency_kinds(runs):
        hist = pooled_histogram(runs, class_, who)
        rts = [t for r in runs for _, x in r.suite(LATENCY).rounds(class_) for t in x["rt"]]
        line = statistics.median(rts) if rts else float("nan")
        ratio = pooled([latency_over_line(r, class_, who) for r in runs])
        cut, rounds = latency_cut(runs, class_, who)
        title = kind_title(runs, who) + (f" ({cut} of {rounds} rounds over the limit)"
                                         if cut else "")
        rows.append(f"| {title} | {sum(hist.values())} | "
                    f"{fmt(percentile(hist, 0.5), 0)} | "
                    f"{fmt(percentile(hist, 0.9), 0)} | {fmt(percentile(hist, 0.99), 0)} | "
                    f"{fmt(percentile(hist, 0.999), 0)} | {fmt(line, 0)} | {fmt(ratio)} |")
    return rows


def clock_line(runs):
    """How the round trips were timed, and what a clock reading cost."""
    batched = [r for r in runs if latency_batched(r)]
    if not batched:
        return ("Each round trip was timed by its own pair of clock readings, whose "
                "cost the times include.")
    costs = [p["clock_ns"] for r in batched for p in r.suite(LATENCY).processes]
    per = batched[0].suite(LATENCY).processes[0]["trips_per_clock_pair"]
    return (f"Round trips were timed {per} per pair of clock readings, a batch's mean "
            f"standing for each of its trips; one reading cost {fmt(min(costs), 1)} to "
            f"{fmt(max(costs), 1)} ns, so the clock adds at most "
            f"{fmt(2 * max(costs) / per, 1)} ns to a trip.")


def lock_contention(run, class_, lock):
    """Per process, a lock kind's contended ns per attempt over its uncontended."""
    i = run.suite(LOCKS).index(lock)
    if i is None:
        return []
    return run.suite(LOCKS).per_process(class_, lambda r: per_attempt(r, i) / r["solo_ns"][i]
                           if r["solo_ns"][i] > 0 and not is_cut(r, i) else None)


def locks_table(runs, class_):
    rows = ["| lock | ns/item | CPU ns/item | over the default mutex | over the lock-free ring | "
            "one-thread ns per attempt | hand-off per attempt over a one-thread attempt | "
            "futex calls per hand-off | sleeps per hand-off |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for lock in [k for k in held_kinds(runs, LOCKS, LOCK_KINDS) if k in LOCK_KINDS]:
        ns = pooled([lock_value(r, class_, lock, "ns") for r in runs])
        cpu = pooled([lock_value(r, class_, lock, "cpu") for r in runs])
        solo = pooled([lock_value(r, class_, lock, "solo") for r in runs])
        rows.append(f"| {LOCK_TITLES[lock]} | {fmt_ns(ns, limit_ns(runs, 'locks'))} | "
                    f"{fmt(cpu, 1)} | "
                    f"{fmt(pooled([lock_ratio(r, class_, lock, 'default') for r in runs]))} | "
                    f"{fmt(pooled([lock_ratio(r, class_, lock, 'ring') for r in runs]))} | "
                    f"{fmt(solo, 1)} | "
                    f"{fmt(pooled([lock_contention(r, class_, lock) for r in runs]))} | "
                    f"{fmt(pooled([lock_value(r, class_, lock, 'futex') for r in runs]), 0)} | "
                    f"{fmt(pooled([lock_value(r, class_, lock, 'sleeps') for r in runs]), 0)} |")
    return rows


def current(runs):
    """The runs whose every build was laid out as the programs, or, when none is,
    all of them."""
    return [r for r in runs if r.layout_checked] or runs


def results_section(runs):
    """bench/RESULTS.md's curves part: the conclusions over every run, the tables
    over the current ones (older runs' tables: bench/report/report.py FILE)."""
    if not runs:
        return []
    shown = current(runs)
    older = [r.label for r in runs if r not in shown]
    lines = ["## Curves: capacity, lock kinds and latency", "",
             "From `bench/run --curves` (how: [bench/README.md](README.md#the-curves)). "
             f"Cells pool the per-process medians of {', '.join(r.label for r in shown)}"
             + (f"; the tables of {', '.join(older)}, taken before every build was laid out "
                "as the programs, are printed by `bench/report/report.py FILE`" if older else "")
             + ".", ""]
    lines += runs_table(runs) + ["", "### Conclusions", ""] + conclusion_lines(runs)
    if pooled_note(shown):
        lines += ["", pooled_note(shown)]
    for class_ in CLASSES:
        lines += ["", f"### Capacity, {class_}", "",
                  f"{items_of(shown)} values per hand-off at each slot count (each peer asked "
                  "for room for as many values as the ring of that size holds; some hold more, "
                  "as their fill tests in each result say); a one-thread attempt's cost is "
                  "measured at the same size in the same round, one value added and removed at "
                  "a time on one thread; a hand-off over the time limit counts as the limit "
                  "(\"≥\"; on one CPU, where a spinning hand-off takes a whole time slice per "
                  "fill and drain, beside the time its capacity and the probe's slice "
                  "predict, labelled so):", ""] + capacity_table(shown, class_) + (
                      ["", UNEQUAL_NOTE] if class_ == "shared" else [])
        lines += ["", f"CPU ns per item (both threads), {class_}:", ""]
        lines += capacity_cpu_table(shown, class_)
        lines += ["", f"![ns per item against slots, {class_}](results/capacity-{class_}.png)"]
    for class_ in CLASSES:
        lines += ["", f"### Lock kinds, {class_}", "",
                  f"mutexbench's loops at {lock_slots(shown)} slots with each kind of lock; "
                  "one-thread: both sides' calls on one thread; futex calls and sleeps "
                  "(voluntary context switches) of both sides together:", ""]
        lines += locks_table(shown, class_)
    for class_ in CLASSES:
        lines += ["", f"### Latency, {class_}", "",
                  "One value out through one queue and back through another, timed by the "
                  "sender; the cache-line round trip is measured in the same rounds, timed "
                  f"alike. {clock_line(shown)}", ""]
        lines += latency_table(shown, class_)
    lines += ["", "![round-trip time distributions](results/latency.png)"]
    return lines

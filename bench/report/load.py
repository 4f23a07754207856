"""The load runs' claims and tables (bench/sweep.py --load): each contestant fed
on a schedule, from a trickle to a burst, one value's latency (remove time minus
due time: queueing included, a late adder's values counted late) as p50, p99,
p99.9 and max, with both threads' CPU time per value. Rounds are classed as in
the hand-off sweep (results.py) and conclusions follow the rule of claims.py:
at each fixed rate, each contestant's p99 against the lock-free ring's, and its
CPU per value against the ring's.
"""

from claims import Claim, conclusion_text, merged, pooled_note, run_cells
from results import CLASSES, Bound, fmt, latest_record, pooled, title_of

SUITE = "load"  # the one suite this module reads

# The runs of each step, in order: the burst, the fractions of the burst's own
# rate, then the fixed rates (values per second) that every contestant meets.
FRACTIONS = (0.1, 0.5, 0.9)
FIXED = (1e5, 1e6, 1e7)
RUNS = ("burst",) + tuple(f"{f:.0%} of its burst" for f in FRACTIONS) + \
    tuple(f"{r / 1e6:g} M/s" for r in FIXED)
TRICKLE = 1 + len(FRACTIONS)  # the first fixed rate's run
RING = "ring"
# Shorter titles for the ring's builds.
TITLES = {"ring": "ring, no lock (as spinpair)", "yield": "ring, yielding after a failed call",
          "mutex": "ring, one mutex per call (mutexbench's lock, spinpair's ring)",
          "blocking": "ring, one mutex per call, waiting when full or empty",
          "reference": "boost::lockfree::spsc_queue (the reference)"}
PERCENTILES = (("p50_ns", "p50"), ("p99_ns", "p99"), ("p999_ns", "p99.9"), ("max_ns", "max"))
# A latency is remove time minus due time, two clock readings apart at least: one
# below this many readings' cost is given as a bound.
READINGS = 3


def of(result):
    return result.suite(SUITE)


def kinds(results):
    """Every contestant the results hold, in the order they first appear."""
    return list(dict.fromkeys(c["kind"] for r in results for c in of(r).contestants))


def title(results, kind):
    return title_of(results, (SUITE,), kind, TITLES)


def waits(results, kind):
    """What a contestant's sides do while waiting, by its record."""
    record = latest_record(results, (SUITE,), kind) or {}
    return {"spin": "retries at once", "yield": "gives the CPU up (sched_yield)",
            "sleep": "waits (asleep)"}.get(record.get("wait"), "-")


def run_value(r, i, k, field):
    """A round's value of contestant i's run k (RUNS): a latency percentile, its
    rate, or a count per value of both sides ("cpu_ns", "futex", "sleeps");
    None where the step was cut off or the count not taken."""
    runs = r["runs"][i]
    if not runs:
        return None
    x = runs[k]
    if field in ("cpu_ns", "futex", "futex_waits", "sleeps"):
        a, b = x[field]
        return None if a < 0 or b < 0 else (a + b) / x["values"]
    return x[field]


def per_process(result, class_, kind, k, field, counting=False):
    """Per process, the median over its rounds of the class of a contestant's run
    value (run_value)."""
    suite = of(result)
    i = suite.index(kind)
    if i is None:
        return []
    return suite.per_process(class_, lambda r: run_value(r, i, k, field), counting=counting)


def ratios(result, class_, a, b, k, field):
    """Per process, the median over its rounds of a's run value over b's; a round
    where either step ran past the time limit gives only a bound, of no known
    side (that step has no runs), so a result with one has no say."""
    suite = of(result)
    ia, ib = suite.index(a), suite.index(b)
    if ia is None or ib is None:
        return []

    def value(r):
        if not r["runs"][ia] or not r["runs"][ib]:
            return Bound(1.0, None)
        va, vb = run_value(r, ia, k, field), run_value(r, ib, k, field)
        return None if va is None or not vb else va / vb
    return suite.per_process(class_, value)


def claims(results):
    """At each fixed rate and class: each contestant's p99 latency over the ring's,
    and its CPU time per value over the ring's."""
    out = []
    for class_ in CLASSES:
        for k in range(TRICKLE, len(RUNS)):
            at = (f"{FIXED[k - TRICKLE]:,.0f}", "values per second")
            for kind in kinds(results):
                if kind == RING:
                    continue
                named = title(results, kind)
                out.append(Claim(class_, lambda r, c=class_, a=kind, k=k:
                                 ratios(r, c, a, RING, k, "p99_ns"), 1.0,
                                 f"{named}: p99 latency", "over the lock-free ring's",
                                 "is lower than the lock-free ring's",
                                 "is higher than the lock-free ring's", at=at, a=kind, b=RING,
                                 measure="p99", rate=FIXED[k - TRICKLE]))
                out.append(Claim(class_, lambda r, c=class_, a=kind, k=k:
                                 ratios(r, c, a, RING, k, "cpu_ns"), 1.0,
                                 f"{named}: CPU per value (both threads)",
                                 "over the lock-free ring's", "is less than the lock-free ring's",
                                 "is more than the lock-free ring's", at=at, a=kind, b=RING,
                                 measure="cpu", rate=FIXED[k - TRICKLE]))
    return out


def summarised(claim_list, results):
    return merged(claim_list, results, by_where=True)


def clock_text(results):
    """What the clock check and a reading's cost say, over the results."""
    processes = [p for r in results for p in of(r).processes]
    backwards = [p["clock_backwards"] for p in processes if p.get("clock_backwards", -1) >= 0]
    cost = pooled([[p["clock_ns"] for p in processes if "clock_ns" in p]])
    checks = processes[0].get("clock_checks", 0) if processes else 0
    order = (f"the two threads' clocks read in order across a hand-off back and forth in "
             f"{sum(b == 0 for b in backwards)} of {len(backwards)} processes ({checks} "
             f"exchanges each; {sum(backwards)} readings out of order in all)")
    return f"One clock reading costs {fmt(cost, 1)} ns; {order}.", cost


def shown(x, floor):
    """A latency, or a bound where it lies below a few clock readings' cost."""
    if x != x:
        return "-"
    return f"< {floor:.0f}" if x < floor else f"{x:,.0f}"


def cut_steps(results, class_, kind):
    """(steps over the time limit, steps) of a contestant in a class, over the
    results: a step cut off has no runs, so its figures leave it out."""
    cut = total = 0
    for r in results:
        suite = of(r)
        i = suite.index(kind)
        if i is not None:
            for _, x in suite.rounds(class_):
                total += 1
                cut += i in x["cut"]
    return cut, total


def class_table(results, class_, floor):
    rows = ["| contestant | run | rate (values/s) | p50 ns | p99 ns | p99.9 ns | max ns | "
            "CPU ns per value | futex calls per value | sleeps per value | steps over the "
            "limit (left out) |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for kind in kinds(results):
        cut, steps = cut_steps(results, class_, kind)
        for k, run in enumerate(RUNS):
            rate = pooled([per_process(r, class_, kind, k, "rate") for r in results])
            if rate != rate:
                continue
            cells = [shown(pooled([per_process(r, class_, kind, k, f) for r in results]), floor)
                     for f, _ in PERCENTILES]
            cpu = pooled([per_process(r, class_, kind, k, "cpu_ns") for r in results])
            futex = pooled([per_process(r, class_, kind, k, "futex", True) for r in results])
            sleeps = pooled([per_process(r, class_, kind, k, "sleeps") for r in results])
            rows.append(f"| {title(results, kind)} | {run} | "
                        f"{'as fast as it goes' if k == 0 else f'{rate:,.0f}'} | "
                        + " | ".join(cells) + f" | {fmt(cpu, 0)} | {fmt(futex, 3)} | "
                        f"{fmt(sleeps, 3)} | {f'{cut} of {steps}' if k == 0 else ''} |")
    return rows


def runs_table(results):
    rows = ["| run | date (UTC) | commit | host profile, fingerprint | minutes | processes | "
            "near: round trip up to |", "|---|---|---|---|---:|---:|---:|"]
    for r in results:
        rows.append(f"{run_cells(r)} {len(of(r).processes)} | {r.near_ns:.0f} ns |")
    return rows


def results_section(results):
    if not results:
        return []
    stated, undecided = summarised(claims(results), results)
    clock, cost = clock_text(results)
    floor = READINGS * cost if cost == cost else 0.0
    lines = ["## Load: latency and CPU from a trickle to a burst", "",
             "From `bench/run --load` (how: [bench/README.md](README.md#the-load)): each "
             "contestant's adder adds values on a fixed schedule (value i due at the start "
             "plus i over the rate; a late value is added at once, never skipped), the "
             "remover records each value's remove time minus its due time. Each step runs a "
             "burst (every value due at once), 10%, 50% and 90% of the burst's own rate, "
             "and 100000, 1000000 and 10000000 values per second. " + clock +
             f" Latencies below {READINGS} readings' cost are given as bounds (\"<\").", ""]
    lines += runs_table(results) + ["", "### Conclusions", ""]
    lines += conclusion_text(results, stated, undecided, "run")
    if pooled_note(results):
        lines += ["", pooled_note(results)]
    for class_ in CLASSES:
        lines += ["", f"### Load, {class_}", "",
                  "Each cell the median of the per-process medians of each round's figure; "
                  "CPU time of both threads:", ""] + class_table(results, class_, floor)
    lines += ["", "![p99 latency against the rate](results/load.png)", "",
              "![CPU per value against the rate](results/load-cpu.png)"]
    return lines

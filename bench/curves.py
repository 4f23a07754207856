"""The curves' part of bench/report.py: tables, conclusions and charts from the
result files of `bench/sweep.py --curves` (bench/results/curves-*.json).

Rounds are classified as in the hand-off sweep (near when both round trips are at
most the run's threshold, far when both are above it). Per-process values are
medians over a process's rounds of one class; a conclusion follows report.py's
rule: it points one way only where, in every committed run, the per-process
p10..p90 lies wholly on that side of its threshold.
"""

import functools
import glob
import os
import statistics
import tempfile

import report
from sweep import round_class

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESULTS = os.path.join(ROOT, "bench", "results")
LOCK_KINDS = ("default", "adaptive", "spinlock", "std_mutex")
LOCK_TITLES = {"default": "default mutex", "adaptive": "adaptive mutex", "spinlock": "spinlock",
               "std_mutex": "std::mutex"}
CAPACITY_KINDS = ("ring", "mutex", "reference", "moodycamel")
KIND_TITLES = {"ring": "ring, no lock", "mutex": "ring, one mutex per attempt",
               "reference": "reference (boost)", "moodycamel": "moodycamel"}
MIN_ROUNDS = 3  # a process's rounds of a class needed for its own median


class Run:
    def __init__(self, path):
        self.data = report.load(path)
        self.path = path
        self.near_ns = self.data["near_ns"]
        h = self.data["host"]
        self.host_id = f"{h['cpu_model']}, kernel {h['kernel']}, {h['cpus_online']} CPUs"

    @property
    def label(self):
        return report.label_of(self.path)

    def suite(self, name):
        return self.data["suites"][name]

    def index(self, suite, kind, slots=None):
        for i, c in enumerate(self.suite(suite)["contestants"]):
            if c["kind"] == kind and (slots is None or c["slots"] == slots):
                return i
        raise KeyError((suite, kind, slots))

    @functools.cache
    def rounds(self, suite, kind):
        """(process, round) for the rounds of one class."""
        out = []
        for p, proc in enumerate(self.suite(suite)["processes"]):
            for r in proc["rounds"]:
                if round_class(r["rt"], self.near_ns) == kind:
                    out.append((p, r))
        return out

    def per_process(self, suite, kind, value):
        """Per process, the median of value(round) over its rounds of the class."""
        by_process = {}
        for p, r in self.rounds(suite, kind):
            v = value(r)
            if v is not None:
                by_process.setdefault(p, []).append(v)
        need = min(MIN_ROUNDS, self.suite(suite)["rounds_per_process"])
        return [statistics.median(v) for v in by_process.values() if len(v) >= need]

    @functools.cache
    def capacities(self):
        return sorted({c["slots"] for c in self.suite("capacity")["contestants"]})

    @functools.cache
    def histogram(self, kind, who, process=None):
        """The latency suite's pooled histogram of one contestant (all processes, or one)."""
        i = self.index("latency", who)
        total = {}
        for p, r in self.rounds("latency", kind):
            if process is None or p == process:
                for b, n in r["hist"][i]:
                    total[b] = total.get(b, 0) + n
        return total

    @functools.cache
    def latency_processes(self, kind):
        return sorted({p for p, _ in self.rounds("latency", kind)})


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


def committed():
    return [Run(p) for p in sorted(glob.glob(os.path.join(RESULTS, "curves-*.json*")))]


# --- Quantities ----------------------------------------------------------------

def capacity_ratio(run, kind, a, b, slots):
    ia, ib = run.index("capacity", a, slots), run.index("capacity", b, slots)
    return run.per_process("capacity", kind, lambda r: r["ns"][ia] / r["ns"][ib])


def capacity_ns(run, kind, who, slots):
    i = run.index("capacity", who, slots)
    return run.per_process("capacity", kind, lambda r: r["ns"][i])


def capacity_failures(run, kind, slots, side):
    i = run.index("capacity", "mutex", slots)
    return run.per_process("capacity", kind, lambda r: r["failures"][i][side])


def lock_value(run, kind, lock, field):
    i = run.index("locks", lock)
    if field == "ns":
        return run.per_process("locks", kind, lambda r: r["ns"][i])
    if field == "solo":
        return run.per_process("locks", kind, lambda r: r["solo_ns"][i] if r["solo_ns"][i] > 0
                               else None)
    if field in ("futex", "sleeps"):
        return run.per_process("locks", kind, lambda r: both_sides(r, field, i))
    raise KeyError(field)


def both_sides(r, field, i):
    """A round's count for contestant i, producer and consumer together, or None
    where it was not measured."""
    producer, consumer = r[field][i]
    return None if producer < 0 else producer + consumer


def lock_ratio(run, kind, a, b):
    ia, ib = run.index("locks", a), run.index("locks", b)
    return run.per_process("locks", kind, lambda r: r["ns"][ia] / r["ns"][ib])


def contention_ratio(run, kind, slots):
    """The mutex build's ns per item at a capacity over the default lock's
    uncontended ns per attempt in the same run."""
    solo = lock_value(run, kind, "default", "solo")
    if not solo:
        return []
    base = statistics.median(solo)
    return [v / base for v in capacity_ns(run, kind, "mutex", slots)]


def latency_over_line(run, kind, who):
    """Per process, the median round trip of a contestant over the median
    cache-line round trip of the same process's rounds."""
    out = []
    for p in run.latency_processes(kind):
        rts = [t for q, r in run.rounds("latency", kind) if q == p for t in r["rt"]]
        p50 = percentile(run.histogram(kind, who, p), 0.5)
        if rts and p50 == p50:
            out.append(p50 / statistics.median(rts))
    return out


def latency_ratio(run, kind, a, b):
    out = []
    for p in run.latency_processes(kind):
        pa = percentile(run.histogram(kind, a, p), 0.5)
        pb = percentile(run.histogram(kind, b, p), 0.5)
        if pa == pa and pb == pb:
            out.append(pa / pb)
    return out


# --- Claims ----------------------------------------------------------------------

def claims(runs):
    slots = runs[0].capacities() if runs else []
    out = []
    more, less = "takes more time than", "takes less time than"
    for kind in report.CLASSES:
        for n in slots:
            out.append(report.Claim(kind, lambda r, kind=kind, n=n: capacity_ratio(r, kind, "mutex",
                                                                            "ring", n), 1.0,
                             f"at {n} slots, one mutex per attempt",
                             "its time over the lock-free ring's", f"{less} the lock-free ring",
                             f"{more} the lock-free ring"))
        for n in slots:
            out.append(report.Claim(kind, lambda r, kind=kind, n=n: capacity_ratio(r, kind, "ring",
                                                                            "reference", n), 1.0,
                             f"at {n} slots, the lock-free ring", "its time over the reference's",
                             f"{less} the reference", f"{more} the reference"))
        for n in slots:
            out.append(report.Claim(kind, lambda r, kind=kind, n=n: contention_ratio(r, kind, n), 1.0,
                             f"at {n} slots, the mutex build's time per item",
                             "over the same lock's uncontended time per attempt",
                             "is below its uncontended cost",
                             "is above its uncontended cost"))
        for lock in LOCK_KINDS[1:]:
            out.append(report.Claim(kind, lambda r, kind=kind, lock=lock: lock_ratio(r, kind, lock,
                                                                              "default"), 1.0,
                             f"mutexbench's loops with the {LOCK_TITLES[lock]}",
                             "their time over the default mutex's",
                             f"{less} with the default mutex", f"{more} with the default mutex"))
        out.append(report.Claim(kind, lambda r, kind=kind: latency_over_line(r, kind, "ring"), 1.0,
                         "one value's round trip through the lock-free rings (median)",
                         "over one cache-line round trip", "is below one cache-line round trip",
                         "is above one cache-line round trip"))
        out.append(report.Claim(kind, lambda r, kind=kind: latency_ratio(r, kind, "mutex", "ring"), 1.0,
                         "one value's round trip with one mutex per call (median)",
                         "over the lock-free ring's", "is below the lock-free ring's",
                         "is above the lock-free ring's"))
    return out


def summarised(claim_list, runs):
    """report.py's conclusions, with the per-capacity claims of one kind and class
    that point the same way merged into one line."""
    stated, undecided = [], []
    groups = {}
    for c in claim_list:
        measured = [r for r in runs if c.side(r)]
        if not measured:
            continue
        spreads = [c.spread(r) for r in measured]
        at, _, subject = c.subject.rpartition(", ") if c.subject.startswith("at ") else (
            "", "", c.subject)
        key = (c.kind, subject, c.versus, report.verdict(c, runs))
        groups.setdefault(key, []).append((c, at, spreads))
    for (kind, subject, versus, side), items in groups.items():
        c = items[0][0]
        where = [at.removeprefix("at ").removesuffix(" slots") for _, at, _ in items if at]
        every = [str(n) for n in runs[0].capacities()]
        if where == every:
            at = f"at every size from {every[0]} to {every[-1]} slots, "
        else:
            at = f"at {', '.join(where)} slots, " if where else ""
        medians = [sp["median"] for _, _, spreads in items for sp in spreads]
        lo, hi = c.figure({"median": min(medians)}), c.figure({"median": max(medians)})
        figures = lo if lo == hi else f"{lo} to {hi}"
        if side:
            p10 = min(sp["p10"] for _, _, spreads in items for sp in spreads)
            p90 = max(sp["p90"] for _, _, spreads in items for sp in spreads)
            verb = c.below if side == "below" else c.above
            stated.append(f"- {kind.capitalize()}: {at}{subject} {verb}: {figures} "
                          f"(per-process p10..p90 within {c.figure({'median': p10})}.."
                          f"{c.figure({'median': p90})}).")
        else:
            undecided.append(f"- {kind.capitalize()}: {at}{subject}, {versus}: {figures}.")
    return stated, undecided


def conclusion_lines(runs, which="committed "):
    stated, undecided = summarised(claims(runs), runs)
    return report.conclusion_text(runs, stated, undecided, "run", which)


# --- Tables ----------------------------------------------------------------------

def pooled(values_per_run):
    values = [v for vs in values_per_run for v in vs]
    return statistics.median(values) if values else float("nan")


def runs_table(runs):
    rows = ["| run | date (UTC) | commit | host | minutes | near: round trip up to | "
            "near pairs | far pairs |", "|---|---|---|---|---:|---:|---|---|"]
    for r in runs:
        m = r.data["machine"]
        rows.append(f"| {r.label} | {m['date'][:16].replace('T', ' ')} | `{m['commit'][:10]}` | "
                    f"{r.host_id} | {r.data['minutes']:g} | {r.near_ns:.0f} ns | "
                    f"{r.data['near_pairs']} | {r.data['far_pairs']} |")
    return rows


def capacity_table(runs, kind):
    rows = ["| slots | " + " | ".join(f"{KIND_TITLES[k]} ns/item" for k in CAPACITY_KINDS) +
            " | ring / reference | mutex / reference | moodycamel / reference | mutex failures: "
            "producer, consumer | mutex futex calls per hand-off |",
            "|---:|" + "---:|" * (len(CAPACITY_KINDS) + 5)]
    for n in runs[0].capacities():
        cells = [report.fmt(pooled([capacity_ns(r, kind, k, n) for r in runs]), 1)
                 for k in CAPACITY_KINDS]
        cells += [report.fmt(pooled([capacity_ratio(r, kind, k, "reference", n) for r in runs]))
                  for k in ("ring", "mutex", "moodycamel")]
        p = pooled([capacity_failures(r, kind, n, 0) for r in runs])
        c = pooled([capacity_failures(r, kind, n, 1) for r in runs])
        cells.append(f"{report.fmt(p, 0)}, {report.fmt(c, 0)}")
        futex = [r.per_process("capacity", kind, lambda x, i=r.index("capacity", "mutex", n):
                               both_sides(x, "futex", i)) for r in runs]
        cells.append(report.fmt(pooled(futex), 0))
        rows.append(f"| {n} | " + " | ".join(cells) + " |")
    return rows


def latency_table(runs, kind):
    rows = ["| contestant | round trips | p50 ns | p90 ns | p99 ns | p99.9 ns | "
            "cache-line round trip ns | p50 / line round trip |",
            "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for who in CAPACITY_KINDS:
        hist = {}
        for r in runs:
            for b, n in r.histogram(kind, who).items():
                hist[b] = hist.get(b, 0) + n
        rts = [t for r in runs for _, x in r.rounds("latency", kind) for t in x["rt"]]
        line = statistics.median(rts) if rts else float("nan")
        p50 = percentile(hist, 0.5)
        rows.append(f"| {KIND_TITLES[who]} | {sum(hist.values())} | {report.fmt(p50, 0)} | "
                    f"{report.fmt(percentile(hist, 0.9), 0)} | {report.fmt(percentile(hist, 0.99), 0)} | "
                    f"{report.fmt(percentile(hist, 0.999), 0)} | {report.fmt(line, 0)} | "
                    f"{report.fmt(p50 / line)} |")
    return rows


def locks_table(runs, kind):
    rows = ["| lock | ns/item | over the default mutex | over the lock-free ring | "
            "uncontended ns per attempt | ns/item over uncontended | futex calls per hand-off | "
            "sleeps per hand-off |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for lock in LOCK_KINDS:
        ns = pooled([lock_value(r, kind, lock, "ns") for r in runs])
        solo = pooled([lock_value(r, kind, lock, "solo") for r in runs])
        rows.append(f"| {LOCK_TITLES[lock]} | {report.fmt(ns, 1)} | "
                    f"{report.fmt(pooled([lock_ratio(r, kind, lock, 'default') for r in runs]))} | "
                    f"{report.fmt(pooled([lock_ratio(r, kind, lock, 'ring') for r in runs]))} | "
                    f"{report.fmt(solo, 1)} | {report.fmt(ns / solo)} | "
                    f"{report.fmt(pooled([lock_value(r, kind, lock, 'futex') for r in runs]), 0)} | "
                    f"{report.fmt(pooled([lock_value(r, kind, lock, 'sleeps') for r in runs]), 0)} |")
    return rows


def results_section(runs, which="committed "):
    if not runs:
        return []
    lines = ["## Curves: capacity, lock kinds and latency", "",
             "From `bench/run --curves` (how: [bench/README.md](README.md#the-curves)). "
             "Cells pool the per-process medians of every run.", ""]
    lines += runs_table(runs) + ["", "### Conclusions", ""] + conclusion_lines(runs, which)
    for kind in report.CLASSES:
        lines += ["", f"### Capacity, {kind}", "",
                  "100000 values per hand-off at each slot count (a peer gets room for as many "
                  "values as the ring of that size holds):", ""] + capacity_table(runs, kind)
        lines += ["", f"![ns per item against slots, {kind}](results/capacity-{kind}.png)"]
    for kind in report.CLASSES:
        lines += ["", f"### Lock kinds, {kind}", "",
                  "mutexbench's loops at 100001 slots with each kind of lock; uncontended: both "
                  "loops on one thread; futex calls and sleeps (voluntary context switches) of "
                  "both sides together:", ""] + locks_table(runs, kind)
    for kind in report.CLASSES:
        lines += ["", f"### Latency, {kind}", "",
                  "One value out through one queue and back through another, timed by the "
                  "sender; the cache-line round trip is measured in the same rounds:", ""]
        lines += latency_table(runs, kind)
    lines += ["", "![round-trip time distributions](results/latency.png)"]
    return lines


# --- Charts ----------------------------------------------------------------------

def charts(runs, out_dir):
    if not runs:
        return
    with tempfile.TemporaryDirectory() as tmp:
        for kind in report.CLASSES:
            table = os.path.join(tmp, f"capacity-{kind}.dat")
            with open(table, "w") as f:
                for n in runs[0].capacities():
                    values = [pooled([capacity_ns(r, kind, k, n) for r in runs])
                              for k in CAPACITY_KINDS]
                    f.write(f"{n} " + " ".join("%.3f" % v if v == v else "NaN" for v in values)
                            + "\n")
            plots = ", ".join(f"'{table}' using 1:{j + 2} with linespoints title "
                              f"'{KIND_TITLES[k]}'" for j, k in enumerate(CAPACITY_KINDS))
            report.gnuplot(f"""
set terminal pngcairo size 900,560 font 'Sans,10' noenhanced
set output '{os.path.join(out_dir, f'capacity-{kind}.png')}'
set title 'Hand-off of 100000 values against the ring size, {kind} pairs (median ns per item)'
set logscale xy
set xlabel 'slots'
set ylabel 'ns per item'
set grid
set key top right
plot {plots}
""")
        series = []
        for kind in report.CLASSES:
            for who in CAPACITY_KINDS:
                hist = {}
                for r in runs:
                    for b, n in r.histogram(kind, who).items():
                        hist[b] = hist.get(b, 0) + n
                total = sum(hist.values())
                if not total:
                    continue
                path = os.path.join(tmp, f"latency-{kind}-{who}.dat")
                with open(path, "w") as f:
                    seen = 0
                    for b in sorted(hist):
                        seen += hist[b]
                        f.write(f"{10 ** ((b + 1) / 100):.3f} {seen / total:.6f}\n")
                dash = "" if kind == "near" else " dt 2"
                series.append(f"'{path}' using 1:2 with lines lw 2{dash} title '{kind}: "
                              f"{KIND_TITLES[who]}'")
        if series:
            report.gnuplot(f"""
set terminal pngcairo size 900,560 font 'Sans,10' noenhanced
set output '{os.path.join(out_dir, 'latency.png')}'
set title 'One value there and back: share of round trips within a time'
set logscale x
set xlabel 'round trip (ns)'
set ylabel 'share of round trips'
set yrange [0:1]
set grid
set key bottom right
plot {', '.join(series)}
""")



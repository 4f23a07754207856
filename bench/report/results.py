"""Result files as the report reads them: loading (gzipped or not), the round
rule (near, far or neither), host fingerprints, and each suite of a result read
in one vocabulary (Result.suite: Suite, with what the hand-off suite and the
threads suite add), the per-process values every table and claim is built from.

The runner (sweep.py) imports the round rule and the fingerprint from here; the
report's modules import this one, and it imports none of them. A contestant or a
size that a file does not have simply has no values there.

A hand-off cut off at its process's time limit has no time; it counts as taking
the limit (ns_of), which is at most its true time. A ratio with one side cut off
is then a bound on the true ratio, on the side the true ratio lies on (the other
side, not cut off, took less than the limit); with both sides cut off there is
none (ratio_of).
"""

import datetime
import functools
import gc
import glob
import gzip
import hashlib
import json
import math
import os
import statistics

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RESULTS = os.path.join(ROOT, "bench", "results")
CLASSES = ("near", "far", "shared")
# The suites whose readers add to every suite's vocabulary (SUITE_READERS).
HANDOFF, THREADS = "handoff", "threads"
# The reference of a hand-off sweep: the median of its three instances, whose ids
# are reference_1, reference_2 and reference_3.
REFERENCE = "reference"
# The hand-off contestants' ids, by title, for files written before contestants
# carried an id; the report selects by id, so a title can be reworded freely.
TITLE_IDS = {
    "ring as spinpair (no lock)": "handoff_spinpair",
    "ring as mutexbench (mutex per attempt)": "handoff_mutexbench",
    "ring as mutexbench, blocking (condition variable)": "handoff_blocking",
    "ring as spinpair, yielding (sched_yield)": "handoff_yield",
    "shape: counted: read every call (as ring.cpp)": "counted",
    "shape: calls not inlined": "outlined",
    "shape: every global on its own cache line": "padded",
    "shape: private copy of the other side's position": "private_copy",
    "shape: counted: private copy": "private_counted",
    "shape: private copy, each side's position on its own line": "private_split",
    "shape: wrap as one conditional store": "select_wrap",
    "shape: start+wp on one line, rp on another": "split",
    "boost::lockfree::spsc_queue #1": "reference_1",
    "boost::lockfree::spsc_queue #2": "reference_2",
    "boost::lockfree::spsc_queue #3": "reference_3",
    "moodycamel::ReaderWriterQueue": "moodycamel_rwq",
    "atomic_queue (SPSC)": "atomic_queue_spsc",
    "moodycamel::BlockingReaderWriterQueue (waits to remove)": "moodycamel_blocking",
    "moodycamel::BlockingReaderWriterQueue (waits for a value)": "moodycamel_blocking",
    "moodycamel::BlockingReaderWriterCircularBuffer (waits both ways)": "moodycamel_circular",
    "tbb::concurrent_bounded_queue (waits)": "tbb_bounded",
    "ck_ring (SPSC, 65536 slots)": "ck_ring",
}
ITEMS = 100000  # values per hand-off in files of the older shapes, which did not say
# The kinds of the programs' ring builds that spin on a full or empty queue
# (retrying at once), and those that wait or yield instead: the premise of the
# whole-slice prediction on a shared CPU, for the hand-off and the curves alike.
SPINNING_BUILDS = ("ring", "mutex", "yield_noop")
WAITING_BUILDS = ("blocking", "yield", "spin_yield")


# The record's shape that sweep.py writes: a "context" of the whole run (its
# machine, host, layouts, probes and pairs) and "suites", each suite's
# contestants and processes by the suite's name; every process keeps its suite,
# the values one of its hand-offs moves and its time limit.
SCHEMA = 3
# What a run's context holds.
CONTEXT = ("machine", "host", "layout", "probe", "probe_after", "near_pairs", "far_pairs",
           "near_ns", "shared_cpus", "rounds_per_process", "minutes")
# The sweep groups (what one run of bench/run runs), each with the prefix its
# result files are filed under; the hand-off group's files keep the name they
# have always had.
GROUP_FILES = {"handoff": "sweep", "curves": "curves", "threads": "threads", "load": "load"}


def predicted_slices(items, capacity):
    """Whole time slices a hand-off of items values through a queue of that capacity
    takes on one CPU when both sides spin and the producer runs first: it fills the
    queue and spins out its slice, the consumer drains it and spins out its own,
    and so on; the last fill and drain end the hand-off within a slice."""
    return 2 * math.ceil(items / capacity) - 2


def fills(items, held):
    """The fills a hand-off of items values takes through a queue that holds held
    (None where it holds none): on one CPU a spinning hand-off takes a whole time
    slice per fill and drain, so two queues compare there where they take as many
    fills, whatever each holds."""
    return math.ceil(items / held) if held and held > 0 else None


def spin_seen(contestant, i, shared_rounds):
    """Whether both sides of contestant i spin on a full or empty queue on a shared
    CPU, the premise of the whole-slice prediction, from its rounds there (those not
    cut off): a spinning build of the ring (SPINNING_BUILDS) does and a waiting one
    does not; a peer does not where either of its threads slept (a side that sleeps
    hands the CPU over at once), and does where it failed attempts or its calls
    wait in place (atomic_queue's push and pop). None where a side slept, else
    True or False."""
    kind = contestant.get("kind")
    if kind in SPINNING_BUILDS + WAITING_BUILDS:
        return True if kind in SPINNING_BUILDS else None
    timed = [r for r in shared_rounds if r["ns"][i] is not None]
    if any(max(r["sleeps"][i]) > 0 for r in timed if "sleeps" in r):
        return None
    return any(contestant.get("waits", ())) or any(max(r["failures"][i]) > 0 for r in timed)


def items_of(results):
    """The values one hand-off moves (per producer, in threads runs), which the
    results given all share."""
    counts = {r.items for r in results}
    if len(counts) != 1:
        raise ValueError(f"hand-offs of {sorted(counts)} values among these results")
    return counts.pop()


def load(path):
    """A result file, gzipped (.json.gz, as committed) or not, in the shape of
    schema 3 whatever the schema it was written in (as_current); each file is read
    once per process, however often it is asked for."""
    return _load(os.path.realpath(path))


@functools.cache
def _load(path):
    return as_current(read(path))


def read(path):
    """A result file as written. Its record is a tree of millions of objects with
    no cycle among them, which reference counting frees and the cyclic collector
    would only walk: the collector is kept off while they are made, and they are
    then moved out of its sight (gc.freeze), so that the report's own collections
    do not walk them again and again."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as f:
        text = f.read()
    collecting = gc.isenabled()
    gc.disable()
    try:
        data = json.loads(text)
    finally:
        if collecting:
            gc.enable()
    gc.freeze()
    return data


def as_current(data):
    """A record of schema 1 or 2 in the shape of schema 3, which leaves a file as
    written on disk: their hand-off sweeps kept one suite's contestants, processes
    and whole-process trials at the top, their threads runs theirs under
    "threads", their curves runs theirs under "suites" already; their processes
    moved ITEMS values per hand-off when they do not say. A file of schema 3 is
    returned as it is, and fields a reader does not know are left for it to
    ignore."""
    if data.get("schema", 1) >= SCHEMA:
        return data
    if "suite" in data:
        group = {"sweep": "handoff"}.get(data["suite"], data["suite"])
    else:  # the first schema: known by its keys
        group = "curves" if "suites" in data else "threads" if "threads" in data else "handoff"
    if group == "curves":
        suites = {name: dict(s) for name, s in data["suites"].items()}
    elif group == "threads":
        suites = {"threads": dict(data["threads"], minutes=data.get("minutes", 0))}
    else:
        suites = {"handoff": {k: data[k] for k in ("contestants", "processes", "whole_process",
                                                   "rounds_per_process", "minutes") if k in data}}
    for name, suite in suites.items():
        moved = {} if name == "latency" else {"items": ITEMS}  # a ping-pong moves trips
        suite["processes"] = [{"suite": name} | moved | p for p in suite["processes"]]
    return {"schema": SCHEMA, "group": group,
            "context": {k: data[k] for k in CONTEXT if k in data}, "suites": suites}


def label_of(path):
    return os.path.basename(path).removesuffix(".gz").removesuffix(".json")


def quantile(values, q):
    values = sorted(values)
    if not values:
        return float("nan")
    at = q * (len(values) - 1)
    lo = int(at)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (at - lo)


def spread(values):
    return {"median": quantile(values, 0.5), "p10": quantile(values, 0.1),
            "p90": quantile(values, 0.9), "n": len(values)}


# A shared-CPU ratio between queues that hold different numbers of values, marked.
UNEQUAL = " †"
UNEQUAL_NOTE = ("† on one CPU: the two hold different numbers of values by their fill tests, "
                "and there a spinning hand-off takes whole time slices per fill and drain, so "
                "the ratio is as much of holdings as of queue.")


def fmt(x, digits=2):
    """A figure; one that is only a bound carries its sign ("≥", "≤", or "bound"
    where its values were bounds both ways)."""
    if x != x:
        return "-"
    if isinstance(x, Bound):
        sign = "≥ " if x.at_least else "≤ " if x.at_least is False else "bound "
        return f"{sign}{x:.{digits}f}"
    return f"{x:.{digits}f}"


def limit_per_item(proc):
    """A process's time limit per item in ns: its limit over the values one of its
    hand-offs moves; None for processes from before limits."""
    limit = proc.get("limit_ms")
    items = proc.get("items")
    return None if limit is None or items is None else limit * 1e6 / items


def fmt_ns(x, limit, digits=1):
    """A time per item, or "≥ limit" where the median is a cut-off's bound (a
    measured time equal to the limit to the last digit is not to be expected)."""
    return f"≥ {limit:.0f}" if x == limit else fmt(x, digits)


def pooled(values_per_result):
    """The median of every per-process value of the results given: a Bound when any
    of them is one."""
    values = [v for vs in values_per_result for v in vs]
    median = quantile(values, 0.5)
    ways = {v.at_least for v in values if isinstance(v, Bound)}
    if not ways or median != median:
        return median
    return Bound(median, ways.pop() if len(ways) == 1 else None)


def round_class(rt, near_ns):
    """A round's class: near when the round trips before and after it were both at
    most near_ns, far when both were above it, None when they disagree; shared
    (both threads on one CPU) when it has none, since only those rounds go
    without."""
    if not rt:
        return "shared"
    lo, hi = min(rt), max(rt)
    return "near" if hi <= near_ns else "far" if lo > near_ns else None


def host(machine_info, probe, near_ns):
    """What a result records of its host: the CPU model, the kernel, the number of
    CPUs, and which pairs of CPUs the probe found near and far."""
    pair_map = {"near": [], "far": []}
    for a, b, ns in probe["pairs"]:
        pair_map["near" if ns <= near_ns else "far"].append([a, b])
    return {"cpu_model": machine_info["cpu_model"], "kernel": machine_info["kernel"],
            "cpus_online": machine_info["cpus_online"], "pair_map": pair_map}


def ns_of(r, i):
    """A round's ns per item of contestant i, or, where it was cut off, the time
    limit's (at least that)."""
    ns = r["ns"][i]
    return r["limit_ns"] if ns is None else ns


def is_cut(r, i):
    return r["ns"][i] is None


class Bound(float):
    """A value that a cut-off makes a bound on the true one: the true value is at
    least it (at_least) or at most it (not at_least); at_least is None when the
    values it was taken from were bounds both ways."""

    def __new__(cls, value, at_least):
        bound = super().__new__(cls, value)
        bound.at_least = at_least
        return bound


def bounded(value, a_cut, b_cut):
    """A ratio a/b as a Bound when one side was cut off (counted as the limit, at
    most its true time): a cut makes it at least the value, b cut at most."""
    if a_cut:
        return Bound(value, True)
    if b_cut:
        return Bound(value, False)
    return value


def ratio_of(r, a, b):
    """a's time over b's in a round (a Bound when one side was cut off), or None
    when both were cut off."""
    if is_cut(r, a) and is_cut(r, b):
        return None
    return bounded(ns_of(r, a) / ns_of(r, b), is_cut(r, a), is_cut(r, b))


def median_of(values):
    """The median of values: a Bound when any of them is one, since the median of
    values some of which are bounds is itself only a bound."""
    m = statistics.median(values)
    bounds = {v.at_least for v in values if isinstance(v, Bound)}
    if not bounds:
        return m
    return Bound(m, bounds.pop() if len(bounds) == 1 else None)


def cpu_of(r, i):
    """Both threads' CPU ns per item of contestant i in a round, or None where it
    was not measured (results from before, or a hand-off cut off)."""
    cpu = r.get("cpu_ns")
    if cpu is None or cpu[i][0] < 0 or is_cut(r, i):
        return None
    return (cpu[i][0] + cpu[i][1]) / r["items"]


def counting_apart(processes):
    """Whether the processes counted futex calls in counting rounds of their own
    (the timed rounds then ran with no counter open), not, as before, in every
    round."""
    return any("counted" in proc for proc in processes)


def counting_rounds(processes):
    """What a count of futex calls is read from, per process: its counting rounds
    (counting_apart), else its rounds."""
    apart = counting_apart(processes)
    return [proc.get("counted", []) if apart else proc["rounds"] for proc in processes]


def mark_limits(processes):
    """Gives every round (counting rounds too) of each process the values its
    hand-offs move ("items") and its time limit per item (None before limits); a
    hand-off recorded with a time over the limit (one that ended inside the slack
    the bench process gave its step) is cut off, as one killed there is."""
    for proc in processes:
        for r in proc["rounds"] + proc.get("counted", []):
            r["items"] = proc.get("items")
            limit = r["limit_ns"] = limit_per_item(proc)
            if limit is None or "ns" not in r:
                continue
            over = [i for i, ns in enumerate(r["ns"]) if ns is not None and ns > limit]
            for i in over:
                r["ns"][i] = None
            if over and "cut" in r:
                r["cut"] = sorted(set(r["cut"]) | set(over))


class Result:
    """One result file: its context (machine, host, probes, layouts) and its suites,
    each read through suite(name)."""

    def __init__(self, path):
        self.data = load(path)
        self.path = path
        self.group = self.data["group"]
        self.context = self.data["context"]
        self.near_ns = self.context["near_ns"]
        self.machine = self.context["machine"]
        self.probe = self.context["probe"]
        self.layout = self.context.get("layout", {})

    @functools.cache
    def suite(self, name):
        """One suite of the result, read in one vocabulary (Suite), with what the
        hand-off suite and the threads suite add (SUITE_READERS)."""
        return SUITE_READERS.get(name, Suite)(self, name)

    @functools.cached_property
    def items(self):
        """The values one hand-off of the result's pair suites moves, as its
        processes record it (one count for all of them)."""
        counts = {p["items"] for s in self.data["suites"].values() for p in s["processes"]
                  if "items" in p and "producers" not in p}
        if len(counts) != 1:
            raise ValueError(f"{self.path}: hand-offs of {sorted(counts)} values")
        return counts.pop()

    @property
    def label(self):
        return label_of(self.path)

    @property
    def window(self):
        """When the result was taken: its start and its planned end, in seconds
        since the epoch."""
        start = datetime.datetime.fromisoformat(self.machine["date"]).timestamp()
        return start, start + 60 * float(self.context.get("minutes", 0))

    @property
    def host(self):
        """Derived for results recorded before they held one."""
        if "host" in self.context:
            return self.context["host"]
        return host(self.machine, self.probe, self.near_ns)

    @property
    def fingerprint(self):
        """The host fingerprint: CPU model, kernel, CPU count and a digest of the
        probe's map of near and far pairs. Two results with one fingerprint may
        still come from two machines of one type; the map, which the host may
        change between runs, is the only part that tells such machines apart."""
        h = self.host
        digest = hashlib.sha1(json.dumps(h["pair_map"], sort_keys=True).encode()).hexdigest()
        return (f"{h['cpu_model']}, kernel {h['kernel']}, {h['cpus_online']} CPUs, "
                f"pair map {digest[:6]}")

    @property
    def layout_checked(self):
        """Whether every timed build was checked against the program it stands for
        (results from before that check were laid out otherwise: bench/README.md)."""
        return "builds" in self.layout


class Suite:
    """One suite of a result, in the vocabulary every suite shares: its contestants
    and processes, a contestant's position by its key (index), the rounds at a
    place (rounds), per process the median of a value over its rounds there
    (per_process, per_item, ratios), the values a hand-off moves (items) and the
    processes' time limits (limit_ns). A place is a class of rounds ("near", "far"
    or "shared") for the pair suites; a contestant's key is its kind there. The
    hand-off suite adds its reference (HandoffSuite), the threads suite its places
    (ThreadsSuite)."""

    # A process's rounds at a place needed for its own median. A curves process
    # counts for a class with one round of it: its rounds are long (a capacity
    # round hands off every contestant at every size), and a host that moves its
    # CPUs classes a process's few rounds apart; the claims' rule asks for 10 such
    # processes (claims.py).
    MIN_ROUNDS = 1

    def __init__(self, result, name):
        record = self.record = result.data["suites"][name]
        self.name = name
        self.near_ns = result.near_ns
        self.contestants = record["contestants"]
        self.processes = record["processes"]
        self.rounds_per_process = record.get("rounds_per_process", self.MIN_ROUNDS)
        self.keys = [self.key_of(c) for c in self.contestants]
        self.first = {}  # each key's first position
        for i, k in enumerate(self.keys):
            self.first.setdefault(k, i)
        mark_limits(self.processes)

    @staticmethod
    def key_of(contestant):
        return contestant["kind"]

    def index(self, key, slots=None):
        """The position of the contestant with that key (and size), or None."""
        if slots is None:
            return self.first.get(key)
        for i, (k, c) in enumerate(zip(self.keys, self.contestants)):
            if k == key and (slots is None or c["slots"] == slots):
                return i
        return None

    def has(self, key):
        return key in self.first

    def place_of(self, r):
        return round_class(r["rt"], self.near_ns)

    @functools.cache
    def rounds(self, place, counting=False):
        """(process, round) for the rounds at a place (its counting rounds, for a
        count of futex calls: counting_rounds)."""
        every = counting_rounds(self.processes) if counting else \
            [p["rounds"] for p in self.processes]
        return [(p, r) for p, rounds in enumerate(every) for r in rounds
                if self.place_of(r) == place]

    def needed(self, counting):
        """The rounds a process needs at a place for its own median: one counting
        round where counting rounds stand apart."""
        if counting and counting_apart(self.processes):
            return 1
        return min(self.MIN_ROUNDS, self.rounds_per_process)

    def per_process(self, place, value, counting=False):
        """Per process, the median of value(round) over its rounds at the place
        (rounds); rounds where value is None are left out."""
        by_process = {}
        for p, r in self.rounds(place, counting):
            v = value(r)
            if v is not None:
                by_process.setdefault(p, []).append(v)
        need = self.needed(counting)
        return [median_of(v) for v in by_process.values() if len(v) >= need]

    @functools.cache
    def per_item(self, key, place, what):
        """Per process, a contestant's median per item at a place: wall ns ("ns", a
        cut-off counted as the limit), both threads' CPU ns ("cpu"), or a count
        of both sides ("failures", "sleeps", "futex", "futex_waits", "futex_wakes";
        futex calls from the counting rounds)."""
        i = self.index(key)
        if i is None:
            return []
        return self.per_process(place, lambda r: self.value(r, i, what),
                                counting=what.startswith("futex"))

    def value(self, r, i, what):
        """A round's value per item of contestant i (per_item)."""
        if what == "ns":
            return ns_of(r, i)
        if is_cut(r, i):
            return None
        if what == "cpu":
            cpu = summed_sides(r["cpu_ns"][i]) if "cpu_ns" in r else None
            return None if cpu is None else cpu / r["items"]
        if what == "failures":
            return sum(r["failures"][i]) / r["items"]
        count = both_sides(r, what, i)
        return None if count is None else count / r["items"]

    @functools.cache
    def ratios(self, a, b, place):
        """Per process, a's time over b's at a place (a Bound where one side was cut
        off; rounds with both cut off left out)."""
        ia, ib = self.index(a), self.index(b)
        if ia is None or ib is None:
            return []
        return self.per_process(place, lambda r: ratio_of(r, ia, ib))

    @functools.cached_property
    def items(self):
        """The values one hand-off moves, as the processes record it."""
        counts = {p["items"] for p in self.processes}
        if len(counts) != 1:
            raise ValueError(f"suite {self.name}: hand-offs of {sorted(counts)} values")
        return counts.pop()

    def limit_ns(self, place=None):
        """The smallest time limit per item of the processes (of those planned for
        one place, when given: a shared CPU may have a limit of its own)."""
        limits = [limit_per_item(p) for p in self.processes
                  if "limit_ms" in p and place in (None, p.get("planned"))]
        return min(limits) if limits else float("inf")


class HandoffSuite(Suite):
    """The hand-off suite: contestants by id (titles for people), and its reference,
    the median of the three instances reference_1..3, as a contestant of its own
    (REFERENCE) at every place."""

    MIN_ROUNDS = 5

    def __init__(self, result, name):
        super().__init__(result, name)
        self.titles = {n: c["name"] for n, c in zip(self.keys, self.contestants)}
        self.refs = [i for i, n in enumerate(self.keys) if n.startswith(REFERENCE + "_")]
        # Each classed round's reference time, worked out once.
        for proc in self.processes:
            for r in proc["rounds"]:
                if self.place_of(r):
                    r["reference_ns"] = statistics.median(ns_of(r, j) for j in self.refs)
                    r["reference_cut"] = sum(is_cut(r, j) for j in self.refs) >= 2

    @staticmethod
    def key_of(contestant):
        return contestant.get("id") or TITLE_IDS.get(contestant["name"], contestant["name"])

    def has(self, key):
        return key == REFERENCE or key in self.keys

    def contestant(self, key):
        return self.contestants[self.index(key)]

    def timed(self, r, key):
        """A round's (ns per item, cut off) of a contestant or of the reference; a
        cut-off counts as the limit."""
        if key == REFERENCE:
            return r["reference_ns"], r["reference_cut"]
        ns = r["ns"][self.index(key)]
        return (r["limit_ns"], True) if ns is None else (ns, False)

    def cut(self, r, key):
        return self.timed(r, key)[1]

    def ratio(self, r, a, b):
        """a's time over b's in a round (a Bound when one side was cut off), or None
        when both were cut off."""
        (ta, ca), (tb, cb) = self.timed(r, a), self.timed(r, b)
        if ca and cb:
            return None
        return bounded(ta / tb, ca, cb)

    @functools.cache
    def round_ratios(self, a, b, place):
        """(process, a's time over b's) for each round at the place that has one."""
        return [(p, x) for p, r in self.rounds(place) if (x := self.ratio(r, a, b)) is not None]

    @functools.cache
    def ratios(self, a, b, place):
        if not (self.has(a) and self.has(b)):
            return []
        return self.per_process(place, lambda r: self.ratio(r, a, b))

    @functools.cache
    def cpu_ratios(self, a, b, place):
        """Per process, the median over its rounds at the place of a's CPU time over
        b's."""
        if not (self.has(a) and self.has(b)) or REFERENCE in (a, b):
            return []
        ia, ib = self.index(a), self.index(b)

        def value(r):
            ca, cb = cpu_of(r, ia), cpu_of(r, ib)
            return None if ca is None or cb is None or cb == 0 else ca / cb
        return self.per_process(place, value)

    @functools.cache
    def per_item(self, key, place, what):
        if not self.has(key) or (what != "ns" and key == REFERENCE):
            return []
        if key == REFERENCE:
            return self.per_process(place, lambda r: r["reference_ns"])
        return super().per_item(key, place, what)

    def value(self, r, i, what):
        return cpu_of(r, i) if what == "cpu" else super().value(r, i, what)

    @functools.cache
    def whole_process_ratios(self, mode):
        return [t["spinpair_s"] / t["twin_s"]
                for t in self.record.get("whole_process", []) if t["mode"] == mode]

    @functools.cache
    def moved_shares(self, counted, side, place):
        """Per process, the median share of one side's loads of the other's position
        that found it moved, in a counted copy."""
        if counted not in self.keys:
            return []
        i, s = str(self.index(counted)), ("adder", "remover").index(side)
        return self.per_process(place,
                                lambda r: r["counts"][i][s][2] / max(r["counts"][i][s][1], 1))

    @functools.cache
    def stats(self, key, place):
        """Pooled and per-process ratios to the reference of one contestant at a
        place."""
        if not self.has(key):
            return {"pooled": spread([]), "per_process": spread([]), "processes": 0}
        pooled = [x for _, x in self.round_ratios(key, REFERENCE, place)]
        per_process = self.ratios(key, REFERENCE, place)
        return {"pooled": spread(pooled), "per_process": spread(per_process),
                "processes": len(per_process)}

    def median_ratio(self, key, place):
        return self.stats(key, place)["pooled"]["median"]

    @functools.cache
    def reference_ns(self, place):
        return spread([r["reference_ns"] for _, r in self.rounds(place)])

    @functools.cache
    def whole_process(self, mode):
        return spread(self.whole_process_ratios(mode))

    def counts(self, key, place):
        """Per side: shared loads per call and loads that found the position moved."""
        sides = {}
        rounds = self.rounds(place) if key in self.keys else []
        i = str(self.index(key)) if rounds else ""
        for s, side in enumerate(("adder", "remover")):
            loads = [r["counts"][i][s][1] / r["counts"][i][s][0] for _, r in rounds]
            moved = [r["counts"][i][s][2] / max(r["counts"][i][s][1], 1) for _, r in rounds]
            calls = [r["counts"][i][s][0] for _, r in rounds]
            sides[side] = {"loads_per_call": quantile(loads, 0.5),
                           "moved_per_load": quantile(moved, 0.5),
                           "calls": quantile(calls, 0.5)}
        return sides


class ThreadsSuite(Suite):
    """The threads suite: P producers and C consumers on one queue, one bench process
    per count, every contestant in each round. Its places are (count, placement,
    class of first pair), any of them None for every one; a process's rounds are
    all at its place."""

    MIN_ROUNDS = 2

    def __init__(self, result, name):
        super().__init__(result, name)
        self.probe = result.probe
        self.path = result.path

    @property
    def counts(self):
        return [tuple(c) for c in self.record["counts"]]

    @functools.cached_property
    def items(self):
        """The values each producer adds in a hand-off, as the processes record it."""
        counts = {p["items"] // p["producers"] for p in self.processes}
        if len(counts) != 1:
            raise ValueError(f"{self.path}: {sorted(counts)} values per producer")
        return counts.pop()

    @property
    def first_pair(self):
        """The CPUs of the first producer and the first consumer, pinned whenever
        the threads fit, and the probe's class of that pair (None on one CPU)."""
        cpus = self.record["cpus"]
        if len(cpus) < 2:
            return None
        for a, b, ns in self.probe["pairs"]:
            if {a, b} == set(cpus[:2]):
                return cpus[:2], "near" if ns <= self.near_ns else "far"
        return cpus[:2], None

    def first_class(self, proc):
        """The class of a process's first producer and consumer CPUs: a probe of
        that pair just before it, or, in runs that kept one pair throughout, the
        start's probe of the run's first pair (None on one CPU)."""
        first = proc.get("first_pair")
        if first:
            return first["class"]
        if "first_pair" in proc:
            return None
        run = self.first_pair
        return run[1] if run else None

    def placement_of(self, proc):
        """A process's placement: "one per CPU", or, with more threads than CPUs,
        how many threads on how many CPUs (a queue whose threads share CPUs behaves
        otherwise as the share changes)."""
        if proc["placement"] == "one per CPU":
            return proc["placement"]
        threads = proc["producers"] + proc["consumers"]
        cpus = len(proc.get("cpus") or self.record["cpus"])
        return f"{proc['placement']}: {threads} threads on {cpus} CPUs"

    def at(self, proc, place):
        count, placement, first = place
        return ((proc["producers"], proc["consumers"]) == tuple(count) and
                placement in (None, self.placement_of(proc)) and
                first in (None, self.first_class(proc)))

    def processes_at(self, place):
        return [p for p in self.processes if self.at(p, place)]

    @functools.cache
    def rounds(self, place, counting=False):
        apart = counting and counting_apart(self.processes)
        return [(p, r) for p, proc in enumerate(self.processes) if self.at(proc, place)
                for r in (proc.get("counted", []) if apart else proc["rounds"])]

    def placements(self, count):
        return sorted({self.placement_of(p) for p in self.processes_at((count, None, None))})

    def cut(self, count, key):
        """(hand-offs cut off, hand-offs) of a contestant at a count."""
        i = self.index(key)
        rounds = [r for _, r in self.rounds((count, None, None))]
        return (sum(is_cut(r, i) for r in rounds) if i is not None else 0), len(rounds)


# What the hand-off suite and the threads suite add to the vocabulary of every
# suite.
SUITE_READERS = {HANDOFF: HandoffSuite, THREADS: ThreadsSuite}


def latest_record(results, suites, key):
    """A contestant's record as the latest of the results holding it in one of
    suites gives it, or None."""
    for r in reversed(results):
        for name in suites:
            suite = r.suite(name)
            i = suite.index(key)
            if i is not None:
                return suite.contestants[i]
    return None


def title_of(results, suites, key, short=None):
    """A contestant's title: its short one where short has it, else its own as the
    latest result holding it gives it, less its suite's prefix ("load: ",
    "capacity 16: "), else its key."""
    if short and key in short:
        return short[key]
    record = latest_record(results, suites, key)
    return record.get("name", key).split(": ", 1)[-1] if record else key


def group_of(path):
    """The sweep group a result file is from: "handoff", "curves" or "threads"."""
    return load(path)["group"]


def filed_name(path):
    """The name a result files itself under in bench/results/: its group's prefix
    (GROUP_FILES), the UTC minute it began, a digest of its host (CPU model, kernel
    and CPU count: the fingerprint less the probe's map, which a host may change
    between runs) and its commit, as in sweep-20261225T1627-3fa2c1-4fd5a7c.json.gz;
    names sort by date within a group."""
    group = group_of(path)
    result = Result(path)
    began = datetime.datetime.fromisoformat(result.machine["date"]).strftime("%Y%m%dT%H%M")
    h = result.host
    host_id = hashlib.sha1(f"{h['cpu_model']}|{h['kernel']}|{h['cpus_online']}".encode()) \
        .hexdigest()[:6]
    commit = result.machine["commit"]
    short = commit[:7] + ("-dirty" if commit.endswith("-dirty") else "")
    return f"{GROUP_FILES[group]}-{began}-{host_id}-{short}.json.gz"


def file_result(path):
    """Copies a result as written, gzipped, into bench/results/ under its own name;
    returns that name. A name already there is left alone, and so is a result from
    a build with uncommitted changes, which no commit could reproduce."""
    name = filed_name(path)
    if name.endswith("-dirty.json.gz"):
        raise SystemExit(f"{path}: taken from a build with uncommitted changes; not filed")
    target = os.path.join(RESULTS, name)
    if os.path.exists(target):
        raise SystemExit(f"{path}: bench/results/{name} is there already")
    with gzip.open(target, "wt") as f:
        json.dump(read(path), f, separators=(",", ":"))
        f.write("\n")
    return name


def committed(group):
    """The committed results of a sweep group, oldest first."""
    files = os.path.join(RESULTS, f"{GROUP_FILES[group]}-*.json*")
    return [Result(p) for p in sorted(glob.glob(files))]


def summed_sides(count):
    """A count of both sides together: a [producer, consumer] pair (None where not
    counted), or, in threads runs of the first schema, one number already summed
    (-1 where not counted)."""
    if isinstance(count, list):
        return None if count[0] < 0 or count[1] < 0 else count[0] + count[1]
    return None if count < 0 else count


def both_sides(r, field, i):
    """A round's count of contestant i, both sides together (summed_sides), or None
    where not measured or recorded by no round of its results."""
    return summed_sides(r[field][i]) if field in r else None

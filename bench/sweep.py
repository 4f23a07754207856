#!/usr/bin/env python3
"""One sweep of the hand-off benchmark: many short bench_handoff processes spread
over time and over CPU pairs chosen on purpose, with whole-process runs of
spinpair and its twin on the reference queue interleaved between them.

    bench/sweep.py [--curves | --threads] [--minutes M] [--rounds R] [--limit-ms L]
                   [--out FILE] [--build DIR]
    bench/sweep.py --layout [--build DIR]

First it checks that every ring build it times is laid out as the program it stands
for (--layout reports them all and stops there), and measures the cache-line round
trip of every pair of the CPUs this process may use (run it under taskset to narrow
them). It then alternates between the fastest ("near") and the slowest ("far")
pairs and single CPUs that both threads share ("shared") until the time is up; on
one CPU it runs the shared class alone. Each hand-off has a time limit
(--limit-ms); one that runs past it is recorded as over the limit. Every round's
round trip before and after it, every contestant's time per item and every
whole-process time go to the result file, with the commit, compiler, flags, CPU,
kernel and date; bench/report/report.py turns result files into tables and charts.

With --curves it runs, over the same classes, the capacity sweep (the ring with
and without a lock, blocking and yielding, and the peers at every capacity), the
lock-kind sweep (mutexbench's loops under six kinds of lock, each also alone on
one thread) and the latency sweep (a ping-pong through two queues), about 25
minutes in all.

With --threads it runs P producers and C consumers on one queue instead (the
counts of thread_counts), one bench process per count, threads pinned one per CPU
while they fit, the first producer and consumer on the fastest pair, about 17
minutes.
"""

import argparse
import datetime
import gzip
import json
import math
import os
import platform
import random
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "report"))
from results import GROUP_FILES, SCHEMA, host, round_class  # noqa: E402 (the report's wing, beside this file)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NEAR_NS_FALLBACK = 250.0  # when the probe shows no clear gap between pairs
PAIRS_PER_CLASS = 3
# Rounds per process on a shared CPU, as a share of --rounds: a spinning
# contestant there runs up to the limit at small sizes, so its rounds are long.
SHARED_ROUNDS_SHARE = 0.25


def sh(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kw).stdout


def run_json(argv):
    with tempfile.NamedTemporaryFile("r", suffix=".json") as out:
        subprocess.run(argv + ["--json", out.name], check=True)
        return json.load(out)


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def compile_command(build, source_end):
    with open(os.path.join(build, "compile_commands.json")) as f:
        for entry in json.load(f):
            if entry["file"].endswith(source_end):
                argv = shlex.split(entry["command"])
                # Only the flags: no paths of this machine.
                return " ".join(a for a in argv[1:] if a.startswith("-") and not
                                a.startswith(("-I", "-o", "-MF", "-MT", "-MQ", "-c")))
    return ""


def build_flags(build):
    """Each timed ring build's compile flags, by namespace."""
    with open(os.path.join(build, "bench", "ring_builds.json")) as f:
        return {e["namespace"]: compile_command(build, e["source"]) for e in json.load(f)}


def machine(build):
    commit = sh("git", "-C", ROOT, "rev-parse", "HEAD").strip()
    dirty = sh("git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no").strip() != ""
    compiler = cache_value(build, "CMAKE_CXX_COMPILER")
    model = ""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return {
        "commit": commit + ("-dirty" if dirty else ""),
        "compiler": sh(compiler, "--version").splitlines()[0],
        "flags": {"bench": compile_command(build, "bench/rings/handoff_spinpair.cpp"),
                  "spinpair": compile_command(build, "spinpair/main.cpp"),
                  "mutexbench": compile_command(build, "mutexbench/workers.cpp"),
                  "builds": build_flags(build),
                  "link": cache_value(build, "CMAKE_EXE_LINKER_FLAGS"),
                  "ipo": cache_value(build, "CMAKE_INTERPROCEDURAL_OPTIMIZATION")},
        "cpu_model": model,
        "cpus_online": os.cpu_count(),
        "cpus_used": sorted(os.sched_getaffinity(0)),
        "kernel": platform.release(),
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "packages": peer_packages(build),
        "boot_id": boot_id(),
    }


def boot_id():
    """This boot's id from the kernel: results with two ids came from two boots, a
    fresh machine for the report's rule; "" where the kernel does not say."""
    try:
        with open("/proc/sys/kernel/random/boot_id") as f:
            return f.read().strip()
    except OSError:
        return ""


def contestant_folders(build):
    """The folders the bench build compiles contestants from: bench/contestants/,
    and the one its BENCH_EXTRA_CONTESTANTS names, where the build was configured
    with one."""
    folders = [os.path.join(ROOT, "bench", "contestants")]
    extra = cache_value(build, "BENCH_EXTRA_CONTESTANTS") if os.path.exists(
        os.path.join(build, "CMakeCache.txt")) else ""
    return folders + ([extra] if extra and os.path.isdir(extra) else [])


def peer_package_names(build):
    """The Debian packages the peers come from, each once, in the order their files
    name them: the line "// package: NAME" of each contestant's file, in every
    folder the build takes contestants from (bench/run installs them)."""
    names = []
    for folder in contestant_folders(build):
        for file in sorted(os.listdir(folder)):
            if file.endswith(".cpp"):
                with open(os.path.join(folder, file)) as f:
                    names += [line.split(":", 1)[1].strip() for line in f
                              if line.startswith("// package:")]
    return list(dict.fromkeys(names))


def peer_packages(build):
    """Each peer package's installed version, or None where it is not installed."""
    versions = {}
    for package in peer_package_names(build):
        try:
            out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                                 capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            out = ""
        versions[package] = out or None
    return versions


def data_symbols(path):
    """Every data global of a binary, from nm: demangled name -> (address, size).
    Addresses are the link-time ones; a position-independent binary is loaded at a
    page boundary, so lines counted between its globals are as at run time."""
    symbols = {}
    for line in sh("nm", "-S", "-C", path).splitlines():
        fields = line.split(maxsplit=3)
        if len(fields) == 4 and fields[2].lower() in ("b", "d"):
            symbols[fields[3]] = (int(fields[0], 16), int(fields[1], 16))
    return symbols


def ring_layout(symbols, binary, prefix="", locks=()):
    """Where one ring build's globals sit (prefix: its namespace, with "::"): the
    64-byte line of the last slot, start, wp, rp and each lock, counted from the
    first slot's, and the other globals that share the positions' line (wp's)."""
    base, buffer_bytes = symbols[prefix + "buffer"]
    address = {n: symbols[prefix + n][0] for n in ("start", "wp", "rp")}
    line = {n: a // 64 - base // 64 for n, a in address.items()}
    line["buffer_last_slot"] = (base + buffer_bytes - 4) // 64 - base // 64
    positions = address["wp"] // 64
    own = {prefix + n for n in ("buffer", "start", "wp", "rp")}

    def on_line(name):
        a, size = symbols[name]
        return a // 64 <= positions <= (a + max(size, 1) - 1) // 64

    layout = {"binary": binary, "buffer_align": base % 64, "buffer_bytes": buffer_bytes,
              "offset": {n: a - base for n, a in address.items()}, "line": line,
              "positions_line_shared_with": sorted(
                  n for n in symbols if n not in own and on_line(n))}
    if locks:
        layout["locks"] = {name: {"line": symbols[name][0] // 64 - base // 64,
                                  "on_positions_line": on_line(name)} for name in locks}
    return layout


def shape(layout):
    """What the timing depends on: where the first slot sits in its line, whether
    start, wp and rp share one line, whether a slot shares it, and, where a lock is
    placed beside the ring, whether one is on it."""
    line = layout["line"]
    shaped = {"buffer_align": layout["buffer_align"],
              "positions_on_one_line": line["start"] == line["wp"] == line["rp"],
              "slot_on_positions_line": line["buffer_last_slot"] >= line["wp"]}
    if "locks" in layout:
        shaped["lock_on_positions_line"] = any(
            lock["on_positions_line"] for lock in layout["locks"].values())
    return shaped


def layouts(build):
    """Both programs' layouts and that of every ring build the benchmark times
    (bench/CMakeLists.txt lists them in ring_builds.json), each build compared
    with each program it stands for on the program's terms: a build with a lock
    beside it standing for spinpair, or one with none beside it standing for
    mutexbench (a remover's ring of its own), is compared on the ring alone.
    Returns the layouts and the differences found."""
    programs = {}
    for name, locks in (("spinpair", ()), ("mutexbench", ("mutex",))):
        path = os.path.join(build, "bin", name)
        programs[name] = ring_layout(data_symbols(path), name, locks=locks)
    with open(os.path.join(build, "bench", "ring_builds.json")) as f:
        registry = json.load(f)
    symbols = data_symbols(os.path.join(build, "bin", "bench_handoff"))
    builds, differences = {}, []
    for entry in registry:
        layout = ring_layout(symbols, "bench_handoff", entry["namespace"] + "::", entry["locks"])
        layout["stands_for"] = entry["stands_for"]
        builds[entry["namespace"]] = layout
        for program in entry["stands_for"]:
            wanted, got = shape(programs[program]), shape(layout)
            for key, value in wanted.items():
                if key == "lock_on_positions_line" and not entry["locks"]:
                    continue  # a ring with no lock beside it (a remover's own)
                if got.get(key) != value:
                    differences.append(f"{entry['namespace']}: {key} is {got.get(key)}, "
                                       f"in {program} {value}")
    return programs, builds, differences


def check_layout(build):
    """Every ring build the benchmark times must be laid out as the programs it
    stands for, in what the timing depends on; the sweep refuses to run otherwise."""
    programs, builds, differences = layouts(build)
    if differences:
        sys.exit("the benchmark's ring builds are laid out unlike the programs they stand "
                 "for:\n  " + "\n  ".join(differences))
    return {"spinpair": programs["spinpair"], "mutexbench": programs["mutexbench"],
            "bench_handoff": builds["handoff_spinpair"], "builds": builds}


def print_layouts(build):
    """--layout: each build's layout beside the programs', and the differences."""
    programs, builds, differences = layouts(build)
    for name, layout in list(programs.items()) + list(builds.items()):
        stands = ", ".join(layout.get("stands_for", [])) or (
            "a program" if name in programs else "none: reshaped on purpose")
        locks = ", ".join(f"{n} on line {l['line']}" + (" (the positions' line)"
                                                       if l["on_positions_line"] else "")
                          for n, l in layout.get("locks", {}).items()) or "none"
        print(f"{name} (stands for {stands}): first slot at byte {layout['buffer_align']} of "
              f"its line; lines start {layout['line']['start']}, wp {layout['line']['wp']}, "
              f"rp {layout['line']['rp']}, last slot {layout['line']['buffer_last_slot']}; "
              f"locks: {locks}; also on the positions' line: "
              f"{', '.join(layout['positions_line_shared_with']) or 'nothing'}")
    print("\n".join(["", "differences:"] + differences) if differences else
          "\nevery build is laid out as the programs it stands for")
    return 1 if differences else 0


def pick_pairs(probe, near_ns=None):
    """Near and far pairs, and the round trip that tells them apart (near_ns where
    given: a probe made again keeps the sweep's threshold)."""
    pairs = sorted(probe["pairs"], key=lambda p: p[2])
    trips = [p[2] for p in pairs]
    if near_ns is None:
        near_ns, widest = NEAR_NS_FALLBACK, 1.0
        for lo, hi in zip(trips, trips[1:]):
            if lo > 0 and hi / lo > widest:
                widest, near_ns = hi / lo, math.sqrt(lo * hi)
        if widest < 1.5:
            near_ns = NEAR_NS_FALLBACK

    def distinct(candidates):
        chosen, used = [], set()
        for a, b, _ in candidates:
            if a not in used and b not in used:
                chosen.append([a, b])
                used |= {a, b}
            if len(chosen) == PAIRS_PER_CLASS:
                break
        return chosen

    # Either list may be empty: two CPUs make one pair, and a machine may have no
    # pair on the other side of the threshold.
    near = distinct([p for p in pairs if p[2] <= near_ns])
    far = distinct([p for p in reversed(pairs) if p[2] > near_ns])
    return near, far, near_ns


def shared_cpus(near, far, allowed):
    """CPUs for the shared class: one of each near pair first, then any."""
    chosen = []
    for cpu in [p[0] for p in near + far] + sorted(allowed):
        if cpu not in chosen:
            chosen.append(cpu)
    return [[c, c] for c in chosen[:PAIRS_PER_CLASS]]


def whole_process(build, mode, cpus):
    """spinpair and its twin once each, in a random order: seconds from spawn to exit."""
    programs = {"spinpair": os.path.join(build, "bin", "spinpair"),
                "twin": os.path.join(build, "bin", "spinpair_twin")}
    order = list(programs)
    random.shuffle(order)
    taken = {}
    for name in order:
        argv = [programs[name]]
        if cpus:
            argv = ["taskset", "-c", ",".join(map(str, cpus))] + argv
        began = time.perf_counter()
        proc = subprocess.run(argv, capture_output=True, text=True, timeout=120)
        taken[name] = time.perf_counter() - began
        if proc.returncode != 0 or proc.stdout.count(": 1000000\n") != 2:
            sys.exit(f"{name} failed: status {proc.returncode}\n{proc.stdout}{proc.stderr}")
    return {"mode": mode, "cpus": cpus, "order": order, "spinpair_s": round(taken["spinpair"], 6),
            "twin_s": round(taken["twin"], 6)}


class Suite:
    """A suite of the bench process, in its own name, as a sweep runs it."""

    def __init__(self, name, group, share, rounds, limit_ms, shared_limit_ms=None, extra=(),
                 shared_min_rounds=1, by_class=False, whole_turns=False, places=None,
                 trials=False):
        self.name, self.group, self.share, self.rounds = name, group, share, rounds
        self.limit_ms, self.shared_limit_ms, self.extra = limit_ms, shared_limit_ms, list(extra)
        self.shared_min_rounds, self.by_class = shared_min_rounds, by_class
        self.whole_turns, self.trials = whole_turns, trials
        self.places = places or pair_places


class Place:
    """Where a suite's bench process runs: a label for the progress line, and
    argv(turn), which gives the process's own arguments for the turn and what its
    record keeps of where it ran (worked out just before the process: a threads
    place probes its pairs then); after(process), where given, sees each process
    it ran once it has ended."""

    def __init__(self, label, argv, after=None):
        self.label, self.argv, self.after = label, argv, after


class NearWatch:
    """Whether the near pairs stay near. The host moves its virtual CPUs, so a pair
    the probe found near may measure far by the time its rounds run. After each
    process on a near pair it looks at the rounds' own round trips: where fewer than
    half of them were near, it says so at once (the first time), probes every pair
    again (at most every REPROBE_S) and runs the next near processes on the pairs
    that measure near then. It keeps how long each pair stayed near (from the
    probe that found it near to the end of the last process on it whose rounds
    were mostly near) for the result's context and the closing line."""

    REPROBE_S = 20.0

    def __init__(self, bench, allowed, near_ns, pairs):
        self.bench, self.allowed, self.near_ns = bench, allowed, near_ns
        self.pairs = [list(p) for p in pairs]
        now = time.monotonic()
        self.found = {tuple(p): now for p in self.pairs}  # when each was last found near
        self.stayed = {}  # pair -> the longest it stayed near, in s
        self.processes = self.held = self.reprobes = 0
        self.said = False
        self.last_probe = now

    def pick(self, turn):
        return self.pairs[turn % len(self.pairs)]

    def after(self, proc):
        pair = tuple(proc["cpus"])
        classes = [round_class(r["rt"], self.near_ns) for r in proc["rounds"]]
        near = sum(c == "near" for c in classes)
        self.processes += 1
        now = time.monotonic()
        if near * 2 >= len(classes) > 0:
            self.held += 1
            self.stayed[pair] = max(self.stayed.get(pair, 0.0), now - self.found.get(pair, now))
            return
        self.stayed.setdefault(pair, 0.0)
        trips = sorted(t for r in proc["rounds"] for t in r["rt"])
        if not self.said:
            self.said = True
            sys.stderr.write(
                f"\nthe near pair {list(pair)} measured far: {near} of its {len(classes)} rounds "
                f"near, round trips {trips[0]:.0f}-{trips[-1]:.0f} ns (near means up to "
                f"{self.near_ns:.0f} ns); the host moves its CPUs, so the near pairs are probed "
                f"again when this happens (at most every {self.REPROBE_S:.0f} s)\n")
        if now - self.last_probe < self.REPROBE_S:
            return
        self.last_probe = now
        self.reprobes += 1
        probe = run_json([self.bench, "--probe-pairs", "--cpus-list",
                          ",".join(map(str, self.allowed))])
        near_now, _, _ = pick_pairs(probe, self.near_ns)
        if near_now:
            self.pairs = near_now
            self.found.update({tuple(p): time.monotonic() for p in near_now})

    def record(self):
        """What the result's context keeps: near processes, those whose rounds were
        mostly near, the probes made again, and the longest a pair stayed near."""
        return {"processes": self.processes, "held": self.held, "reprobes": self.reprobes,
                "longest_near_s": round(max(self.stayed.values(), default=0.0), 1)}

    def closing(self):
        if self.processes and not self.held:
            longest = max(self.stayed.values(), default=0.0)
            return (f"no near pair stayed near: none of the {self.processes} near processes had "
                    f"mostly near rounds, the pairs probed again {self.reprobes} times; the host "
                    f"moves its CPUs (the longest a pair stayed near: {longest:.0f} s)")
        if self.said:
            return (f"near pairs: {self.held} of the {self.processes} near processes had mostly "
                    f"near rounds, the pairs probed again {self.reprobes} times")
        return ""


class Where:
    """What a suite's places are made from: the bench process, the CPUs this run may
    use, the near threshold, the classes' pairs, --limit-ms (None: the row's own)
    and the near pairs' watch (None without near pairs)."""

    def __init__(self, bench, allowed, near_ns, classes, limit_ms, near_watch):
        self.bench, self.allowed, self.near_ns = bench, allowed, near_ns
        self.classes, self.limit_ms, self.near_watch = classes, limit_ms, near_watch


def pair_places(where, row, rounds):
    """One place per class ("near", "far", "shared"): its pairs in turn (the near
    class's as the near watch picks them, where there is one), `rounds` rounds per
    process, a share of them (at least the row's fewest) on a shared CPU with the
    row's shorter limit there (unless --limit-ms set one); no field of the suite's
    own."""
    classes, limit_ms, near_watch = where.classes, where.limit_ms, where.near_watch
    def place(planned, pairs):
        shared = planned == "shared"
        count = max(min(rounds, row.shared_min_rounds),
                    round(rounds * SHARED_ROUNDS_SHARE)) if shared else rounds
        limit = row.shared_limit_ms if shared and row.shared_limit_ms and not limit_ms else \
            limit_ms or row.limit_ms

        watch = near_watch if planned == "near" else None

        def argv(turn):
            cpus = watch.pick(turn) if watch else pairs[turn % len(pairs)]
            return (["--cpus", f"{cpus[0]},{cpus[1]}", "--rounds", str(count), "--limit-ms",
                     str(limit)], {"cpus": cpus, "planned": planned, "rounds_planned": count})
        return Place(planned, argv, watch.after if watch else None)
    return [place(planned, pairs) for planned, pairs in classes], {}


def thread_counts(cpus):
    """The threads sweep's (producers, consumers): as many of each, doubling, while
    both sides fit on the CPUs one per CPU, then one step beyond (more threads than
    CPUs), and one producer with four consumers and four producers with one."""
    counts, k = [], 1
    while 2 * k <= len(cpus):
        counts.append((k, k))
        k *= 2
    counts.append((k, k))
    return counts + [c for c in ((1, 4), (4, 1)) if c not in counts]


def thread_places(where, row, rounds):
    """One place per count of threads (thread_counts), and the suite's counts and
    CPUs for its record. Where the threads are pinned
    one per CPU, the first producer and consumer (the first two CPUs of a process's
    list, the rest in order) take the fastest pair by a probe of every pair just
    before the process, and that probe's class of the pair is the process's, which
    the claims are split by where results hold both. The host moves its CPUs, so a
    pair chosen once would not keep its class; and the fastest pair keeps a run's
    processes of one class, so that each count has enough of them (the pair sweeps
    measure near against far)."""
    bench, cpus, near_ns = where.bench, where.allowed, where.near_ns
    limit_ms = where.limit_ms or row.limit_ms

    def place(producers, consumers):
        def argv(_turn):
            listed, first = cpus, None
            if 2 <= producers + consumers <= len(cpus):
                pairs = sorted(run_json([bench, "--probe-pairs", "--cpus-list",
                                         ",".join(map(str, cpus))])["pairs"], key=lambda p: p[2])
                a, b, ns = pairs[0]
                listed = [a, b] + [c for c in cpus if c not in (a, b)]
                first = {"cpus": [a, b], "round_trip_ns": ns,
                         "class": "near" if ns <= near_ns else "far"}
            return (["--producers", str(producers), "--consumers", str(consumers), "--cpus-list",
                     ",".join(map(str, listed)), "--rounds", str(rounds), "--limit-ms",
                     str(limit_ms)], {"cpus": listed, "first_pair": first})
        return Place(f"{producers} x {consumers}", argv)
    return ([place(p, c) for p, c in thread_counts(cpus)],
            {"counts": thread_counts(cpus), "cpus": cpus})


# Every suite the runner runs, one row each: its sweep group (what one run of
# bench/run runs: "handoff", "curves" with --curves, "threads" with --threads),
# its share of the group's minutes, its rounds per process (--rounds scales them:
# 40 is the default), its time limit per hand-off (or ping-pong) in ms when
# --limit-ms sets none, its limit on a shared CPU where shorter, its extra
# arguments, the fewest rounds of a process on a shared CPU (which runs a share
# of the rounds, SHARED_ROUNDS_SHARE), whether its rounds are merged by class as
# the process ends (merge_by_class), whether a turn begun finishes after the time
# is up (the threads suite's: every count then has as many processes), where its
# processes run (its places: the classes' CPU pairs, pair_places, or every count of
# threads, thread_places), and whether whole-process trials of spinpair and its
# twin run between its processes.
#
# On a shared CPU the capacity curve's spinning contestants run to any limit at
# small sizes (a whole slice per fill and drain: their figure there is a bound,
# and the report gives the time their capacity predicts), so their rounds take a
# shorter one, which keeps a shared process as short as a near or far one. The
# curves' default 25 minutes give each suite at least 10 processes of every class
# (a conclusion needs that many, bench/report/claims.py): a capacity process
# takes about 30 s, a latency one about 10 s, a lock-kind one about 1 s.
SUITES = [
    Suite("handoff", "handoff", 1.0, 40, 1000, shared_min_rounds=5, trials=True),
    Suite("capacity", "curves", 0.6, 3, 300, shared_limit_ms=100, shared_min_rounds=3),
    Suite("locks", "curves", 0.1, 10, 1000, shared_min_rounds=3),
    Suite("latency", "curves", 0.3, 10, 1000, extra=["--trips", "10000"], shared_min_rounds=3,
          by_class=True),
    Suite("threads", "threads", 1.0, 3, 3000, whole_turns=True, places=thread_places),
    Suite("load", "load", 1.0, 5, 2000, shared_min_rounds=3),
]
# Each group's default minutes, and the file it writes in the build folder
# unless --out says otherwise (the name its committed results are filed under).
GROUP_MINUTES = {"handoff": 8.0, "curves": 25.0, "threads": 17.0, "load": 10.0}
GROUP_OUT = {group: f"{prefix}.json" for group, prefix in GROUP_FILES.items()}


def suites_of(group):
    return [s for s in SUITES if s.group == group]


def run_suite(bench, row, places, minutes, between=None):
    """Bench processes of one suite over its places, in turns (each turn every
    place once, in a shuffled order), until the time is up (at least one turn; a
    turn begun finishes where the row asks for whole turns):
    its contestants and, per process, everything the process wrote but the
    contestants (its suite, items, time limit, rounds and counting rounds), where
    it ran and when it started. between(), when given, runs after each process
    and says what it did."""
    processes, contestants = [], None
    began = time.monotonic()
    deadline = began + minutes * 60
    turn = 0
    while turn == 0 or time.monotonic() < deadline:
        order = places[:]
        random.shuffle(order)
        for place in order:
            if turn > 0 and not row.whole_turns and time.monotonic() >= deadline:
                break
            argv, where = place.argv(turn)
            run = run_json([bench, "--suite", row.name] + argv + row.extra)
            if contestants is None:
                contestants = run.pop("contestants")
            elif [c["name"] for c in run.pop("contestants")] != [c["name"] for c in contestants]:
                sys.exit("the contestants changed between processes")
            processes.append(run | where | {"started_s": round(time.monotonic() - began, 1)})
            if place.after:
                place.after(processes[-1])
            extra = between() if between else ""
            done = sum(len(p["rounds"]) for p in processes)
            sys.stderr.write(f"\r  {row.name}: {(time.monotonic() - began) / 60:4.1f} / "
                             f"{minutes:.1f} min   processes {len(processes)}   rounds {done}"
                             f"{extra}   last {place.label}   ")
            sys.stderr.flush()
        turn += 1
    sys.stderr.write("\n")
    return contestants, processes


def merge_by_class(processes, near_ns):
    """A latency process's rounds merged by class: one entry per class with every
    round trip of its rounds and their histograms summed, as the report reads
    them, and per contestant the rounds it was cut off in; rounds whose two round
    trips disagree on the class are left out."""
    for proc in processes:
        merged = {}
        for r in proc["rounds"]:
            where = round_class(r["rt"], near_ns)
            if where is None:
                continue
            m = merged.setdefault(where, {"rt": [], "hist": [{} for _ in r["hist"]], "merged": 0,
                                          "cut_rounds": [0] * len(r["hist"])})
            m["rt"] += r["rt"]
            m["merged"] += 1
            for i in r.get("cut", []):
                m["cut_rounds"][i] += 1
            for total, bins in zip(m["hist"], r["hist"]):
                for b, n in bins:
                    total[b] = total.get(b, 0) + n
        proc["rounds"] = [{"rt": m["rt"], "merged": m["merged"], "cut_rounds": m["cut_rounds"],
                           "hist": [sorted([b, n] for b, n in h.items()) for h in m["hist"]]}
                          for m in merged.values()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    one = parser.add_mutually_exclusive_group()
    one.add_argument("--group", choices=list(GROUP_MINUTES), default="handoff",
                     help="the suites to run: the hand-off sweep (the default), the curves "
                     "(capacity, lock kinds, latency) or more threads")
    for group in GROUP_MINUTES:
        if group != "handoff":
            one.add_argument(f"--{group}", dest="group", action="store_const", const=group,
                             help=f"--group {group}")
    parser.add_argument("--minutes", type=float, default=None,
                        help="length of the sweep (default " + ", ".join(
                            f"{m:g} for {g}" for g, m in GROUP_MINUTES.items()) + ")")
    parser.add_argument("--rounds", type=int, default=40, help="rounds per bench process")
    parser.add_argument("--limit-ms", type=int, default=None,
                        help="time limit of one hand-off or ping-pong, in ms (default "
                        + ", ".join(f"{s.limit_ms} for {s.name}" for s in SUITES) + ")")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--out", default=None, help="result file (default: in the build folder)")
    parser.add_argument("--layout", action="store_true",
                        help="only report every ring build's layout and check it")
    parser.add_argument("--parse-only", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--peer-packages", action="store_true",
                        help="only print the peers' Debian packages (bench/run installs them)")
    args = parser.parse_args()
    if os.environ.get("BENCH_TEST_FAULT"):
        sys.exit("BENCH_TEST_FAULT is set: the bench tests' faults (measure/test_faults.h) "
                 "belong in no sweep")
    if args.peer_packages:
        sys.exit(print(" ".join(peer_package_names(args.build))))
    if args.layout:
        sys.exit(print_layouts(args.build))
    # Default times that give every class at least 10 processes (claims.py): a
    # near pair's rounds are often classed far when the host moves its CPUs, so
    # the hand-off sweep runs long enough for 10 processes with near rounds; the
    # threads sweep, for 10 processes of every count with a probe of every pair
    # before each.
    group = args.group
    minutes = args.minutes if args.minutes is not None else GROUP_MINUTES[group]
    if args.rounds <= 0 or (args.limit_ms is not None and args.limit_ms <= 0) or minutes < 0:
        parser.error("--rounds and --limit-ms must be positive, --minutes not negative")
    out = args.out or os.path.join(args.build, GROUP_OUT[group])
    if args.parse_only:
        return print(args.out or os.path.relpath(out))  # where the result goes, for bench/run
    bench = os.path.join(args.build, "bin", "bench_handoff")

    # Every result file says what it is: its shape (SCHEMA: a context of the whole
    # run, then each suite's contestants and processes by the suite's name; the
    # report reads files of older shapes by mapping them, results.as_current), and
    # its sweep group.
    context = {"machine": machine(args.build), "layout": check_layout(args.build)}
    probe = run_json([bench, "--probe"])
    allowed = sorted(os.sched_getaffinity(0))
    near, far, near_ns = pick_pairs(probe)
    shared = shared_cpus(near, far, allowed)
    context.update(host=host(context["machine"], probe, near_ns), probe=probe, near_pairs=near,
                   far_pairs=far, near_ns=round(near_ns, 1), shared_cpus=[c for c, _ in shared],
                   rounds_per_process=args.rounds, minutes=minutes)
    print(f"near pairs {near}, far pairs {far}; near means a round trip up to {near_ns:.0f} ns",
          file=sys.stderr)
    classes = [(planned, pairs) for planned, pairs in
               (("near", near), ("far", far), ("shared", shared)) if pairs]
    if all(row.places is thread_places for row in suites_of(group)):
        pass  # no classes: threads spread over the CPUs given
    elif not probe["pairs"]:
        print(f"one CPU ({allowed[0]}): only the shared class is run, both threads on that CPU",
              file=sys.stderr)
    else:
        for planned, pairs in (("near", near), ("far", far)):
            if not pairs:
                print(f"no {planned} pair among these CPUs: only "
                      f"{'far' if planned == 'near' else 'near'} and shared pairs are run (each "
                      f"round is still classed by its own round trips)", file=sys.stderr)

    # Whole-process trials: spinpair and its twin, unpinned and on each class's
    # first pair in turn.
    trials = []
    modes = [("unpinned", None)] + [(planned, sorted(set(pairs[0]))) for planned, pairs in classes]

    def whole_processes():
        for _ in range(2):
            mode, pinned = modes[len(trials) % len(modes)]
            trials.append(whole_process(args.build, mode, pinned))
        return f"   whole-process trials {len(trials)}"

    suites = {}
    watch = NearWatch(bench, allowed, near_ns, near) if near else None
    where = Where(bench, allowed, near_ns, classes, args.limit_ms, watch)
    for row in suites_of(group):
        rounds = max(1, round(row.rounds * args.rounds / 40))
        places, fields = row.places(where, row, rounds)
        suite = {"minutes": row.share * minutes, "rounds_per_process": rounds} | fields
        contestants, processes = run_suite(bench, row, places, row.share * minutes,
                                           whole_processes if row.trials else None)
        if row.by_class:
            merge_by_class(processes, near_ns)
        suites[row.name] = suite | {"contestants": contestants, "processes": processes}
        if row.trials:
            suites[row.name]["whole_process"] = trials
    if watch and watch.processes:
        context["near_watch"] = watch.record()
        closing = watch.closing()
        if closing:
            print(closing, file=sys.stderr)
    context["probe_after"] = run_json([bench, "--probe"])
    result = {"schema": SCHEMA, "group": group, "context": context, "suites": suites}
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with (gzip.open(out, "wt") if out.endswith(".gz") else open(out, "w")) as f:
        json.dump(result, f, separators=(",", ":"))
        f.write("\n")
    print(f"result: {os.path.relpath(out)}", file=sys.stderr)


if __name__ == "__main__":
    main()

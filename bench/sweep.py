#!/usr/bin/env python3
"""One sweep of the hand-off benchmark: many short bench_handoff processes spread
over time and over CPU pairs chosen on purpose, with whole-process runs of
spinpair and its twin on the reference queue interleaved between them.

    bench/sweep.py [--curves] [--minutes M] [--rounds R] [--out FILE] [--build DIR]

First it checks that the benchmark's copy of the ring is laid out as the real
spinpair's, and measures the cache-line round trip of every pair of the CPUs this
process may use (run it under taskset to narrow them). It then alternates between
the fastest ("near") and the slowest ("far") pairs until the time is up. Every
round's round trip before and after it, every contestant's time per item and every
whole-process time go to the result file, with the commit, compiler, flags, CPU,
kernel and date; bench/report.py turns result files into tables and charts.

With --curves it runs, over the same pairs, the capacity sweep (the ring with and
without a lock, the reference and moodycamel's queue at every capacity), the
lock-kind sweep (mutexbench's loops under four kinds of lock, each also alone on
one thread) and the latency sweep (a ping-pong through two queues), about 20
minutes in all.
"""

import argparse
import datetime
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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NEAR_NS_FALLBACK = 250.0  # when the probe shows no clear gap between pairs
PAIRS_PER_CLASS = 3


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
        "flags": {"bench": compile_command(build, "bench/ring_spinpair.cpp"),
                  "spinpair": compile_command(build, "spinpair/main.cpp"),
                  "link": cache_value(build, "CMAKE_EXE_LINKER_FLAGS"),
                  "ipo": cache_value(build, "CMAKE_INTERPROCEDURAL_OPTIMIZATION")},
        "cpu_model": model,
        "cpus_online": os.cpu_count(),
        "cpus_used": sorted(os.sched_getaffinity(0)),
        "kernel": platform.release(),
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
    }


def program_layout(path):
    """Where the ring's globals sit in a program, from nm: the 64-byte line of the
    last slot, start, wp and rp, counted from the first slot's, and the program's
    other globals that share the positions' line."""
    address, size = {}, {}
    for line in sh("nm", "-S", "-C", path).splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2].lower() in ("b", "d"):
            address[fields[3]] = int(fields[0], 16)
            size[fields[3]] = int(fields[1], 16)
    base = address["buffer"]
    line = {name: address[name] // 64 - base // 64 for name in ("start", "wp", "rp")}
    line["buffer_last_slot"] = (base + size["buffer"] - 4) // 64 - base // 64
    positions = address["wp"] // 64
    neighbours = sorted(n for n, a in address.items() if n not in ("buffer", "start", "wp", "rp")
                        and a // 64 <= positions <= (a + size[n] - 1) // 64)
    return {"binary": os.path.basename(path), "buffer_align": base % 64,
            "buffer_bytes": size["buffer"],
            "offset": {n: address[n] - base for n in ("start", "wp", "rp")}, "line": line,
            "positions_line_shared_with": neighbours}


def shape(layout):
    """What the timing depends on: where the first slot sits in its line, whether
    start, wp and rp share one line, and whether a slot shares it."""
    line = layout["line"]
    return {"buffer_align": layout["buffer_align"],
            "positions_on_one_line": line["start"] == line["wp"] == line["rp"],
            "slot_on_positions_line": line["buffer_last_slot"] >= line["wp"]}


def check_layout(build):
    """The benchmark's copy of spinpair's ring must be laid out as the real
    spinpair's in what the timing depends on; mutexbench's is recorded beside it."""
    bench = run_json([os.path.join(build, "bin", "bench_handoff"), "--layout"])
    real = program_layout(os.path.join(build, "bin", "spinpair"))
    if shape(bench) != shape(real):
        sys.exit(f"the benchmark's ring is laid out unlike spinpair's:\n  {bench}\n  {real}")
    return {"spinpair": real, "bench_handoff": bench,
            "mutexbench": program_layout(os.path.join(build, "bin", "mutexbench"))}


def pick_pairs(probe):
    """Near and far pairs, and the round trip that tells them apart."""
    pairs = sorted(probe["pairs"], key=lambda p: p[2])
    trips = [p[2] for p in pairs]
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


def host(machine_info, probe, near_ns):
    """What tells one host from another: the CPU, the kernel, and which pairs of
    CPUs the probe found near and far."""
    pair_map = {"near": [], "far": []}
    for a, b, ns in probe["pairs"]:
        pair_map["near" if ns <= near_ns else "far"].append([a, b])
    return {"cpu_model": machine_info["cpu_model"], "kernel": machine_info["kernel"],
            "cpus_online": machine_info["cpus_online"], "pair_map": pair_map}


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


def run_processes(bench, classes, minutes, argv, label, between=None):
    """Bench processes alternating over the classes' pairs until the time is up (at
    least two): their contestants and, per process, its pair, class and rounds.
    between(), when given, runs after each process."""
    processes, contestants = [], None
    began = time.monotonic()
    deadline = began + minutes * 60
    step = 0
    while time.monotonic() < deadline or step < 2:
        planned, pairs = classes[step % len(classes)]
        cpus = pairs[(step // len(classes)) % len(pairs)]
        run = run_json([bench, "--cpus", f"{cpus[0]},{cpus[1]}"] + argv)
        names = [c["name"] for c in run["contestants"]]
        if contestants is None:
            contestants = run["contestants"]
        elif names != [c["name"] for c in contestants]:
            sys.exit("the contestants changed between processes")
        processes.append({"cpus": cpus, "planned": planned, "started_s":
                          round(time.monotonic() - began, 1), "rounds": run["rounds"]})
        extra = between() if between else ""
        step += 1
        elapsed = time.monotonic() - began
        rounds = sum(len(p["rounds"]) for p in processes)
        sys.stderr.write(f"\r  {label}: {elapsed / 60:4.1f} / {minutes:.1f} min   processes "
                         f"{len(processes)}   rounds {rounds}{extra}   ")
        sys.stderr.flush()
    sys.stderr.write("\n")
    return contestants, processes


# The curves' sweep kinds: each one's share of --minutes, its rounds per process
# (--rounds scales them: 40 is the default) and its extra arguments.
CURVES = [("capacity", 0.5, 5, []), ("locks", 0.25, 10, []),
          ("latency", 0.25, 20, ["--trips", "10000"])]


def round_class(rt, near_ns):
    """A round's class: near when the round trips before and after it were both at
    most near_ns, far when both were above it, None when they disagree."""
    lo, hi = min(rt), max(rt)
    return "near" if hi <= near_ns else "far" if lo > near_ns else None


def merge_latency_rounds(processes, near_ns):
    """A latency process's rounds merged by class: one entry per class with every
    round trip of its rounds and their histograms summed, as the report reads
    them; rounds whose two round trips disagree on the class are left out."""
    for proc in processes:
        merged = {}
        for r in proc["rounds"]:
            kind = round_class(r["rt"], near_ns)
            if kind is None:
                continue
            m = merged.setdefault(kind, {"rt": [], "hist": [{} for _ in r["hist"]], "merged": 0})
            m["rt"] += r["rt"]
            m["merged"] += 1
            for total, bins in zip(m["hist"], r["hist"]):
                for b, n in bins:
                    total[b] = total.get(b, 0) + n
        proc["rounds"] = [{"rt": m["rt"], "merged": m["merged"],
                           "hist": [sorted([b, n] for b, n in h.items()) for h in m["hist"]]}
                          for m in merged.values()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--curves", action="store_true",
                        help="the capacity, lock-kind and latency sweeps instead")
    parser.add_argument("--minutes", type=float, default=None,
                        help="length of the sweep (default 5, or 20 with --curves)")
    parser.add_argument("--rounds", type=int, default=40, help="rounds per bench process")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--out", default=None, help="result file (default: in the build folder)")
    args = parser.parse_args()
    minutes = args.minutes if args.minutes is not None else 20.0 if args.curves else 5.0
    out = args.out or os.path.join(args.build, "curves.json" if args.curves else "sweep.json")
    bench = os.path.join(args.build, "bin", "bench_handoff")

    result = {"machine": machine(args.build), "layout": check_layout(args.build)}
    probe = run_json([bench, "--probe"])
    if not probe["pairs"]:
        sys.exit("the benchmark needs at least two CPUs to run on")
    near, far, near_ns = pick_pairs(probe)
    result.update(host=host(result["machine"], probe, near_ns), probe=probe, near_pairs=near,
                  far_pairs=far, near_ns=round(near_ns, 1), rounds_per_process=args.rounds,
                  minutes=minutes)
    print(f"near pairs {near}, far pairs {far}; near means a round trip up to {near_ns:.0f} ns",
          file=sys.stderr)
    classes = [(kind, pairs) for kind, pairs in (("near", near), ("far", far)) if pairs]
    for kind, pairs in (("near", near), ("far", far)):
        if not pairs:
            print(f"no {kind} pair among these CPUs: only {'far' if kind == 'near' else 'near'} "
                  f"pairs are run (each round is still classed by its own round trips)",
                  file=sys.stderr)

    if args.curves:
        result["suites"] = {}
        for suite, share, rounds, extra in CURVES:
            rounds = max(1, round(rounds * args.rounds / 40))
            contestants, processes = run_processes(
                bench, classes, share * minutes,
                ["--suite", suite, "--rounds", str(rounds)] + extra, suite)
            if suite == "latency":
                merge_latency_rounds(processes, near_ns)
            result["suites"][suite] = {"minutes": share * minutes, "rounds_per_process": rounds,
                                       "contestants": contestants, "processes": processes}
    else:
        trials = []
        modes = [("unpinned", None)] + [(kind, pairs[0]) for kind, pairs in classes]

        def whole_processes():
            for _ in range(2):
                mode, pinned = modes[len(trials) % len(modes)]
                trials.append(whole_process(args.build, mode, pinned))
            return f"   whole-process trials {len(trials)}"

        contestants, processes = run_processes(bench, classes, minutes,
                                               ["--rounds", str(args.rounds)], "hand-off",
                                               whole_processes)
        result.update(contestants=contestants, processes=processes, whole_process=trials)
    result["probe_after"] = run_json([bench, "--probe"])
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w") as f:
        json.dump(result, f, separators=(",", ":"))
        f.write("\n")
    print(f"result: {os.path.relpath(out)}", file=sys.stderr)


if __name__ == "__main__":
    main()

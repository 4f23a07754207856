"""The hand-off sweeps' claims and tables: one hand-off of a process's values between a
pinned producer and consumer, every contestant against the reference (the median
of three boost::lockfree::spsc_queue instances) in the same round, classed near
or far by the round trips around each round, or shared when both threads were on
one CPU (results.py)."""

import math
import os
import statistics

import claims as claims_module
from claims import (Claim, conclusion_text, depends, depends_line, heading, layout_checked,
                    slice_term, stated_line, verdict)
from results import (CLASSES, HANDOFF, REFERENCE, ROOT, UNEQUAL, UNEQUAL_NOTE, HandoffSuite,
                     both_sides, counting_apart, fills, fmt, is_cut, items_of, pooled,
                     predicted_slices, quantile, spin_seen)

# The contestants the claims and the README name, by id (results.TITLE_IDS).
RING = "handoff_spinpair"
GUARDED = "handoff_mutexbench"
PRIVATE = "private_copy"
PRIVATE_SPLIT = "private_split"
MOODYCAMEL = "moodycamel_rwq"
BLOCKING = "handoff_blocking"
YIELDING = "handoff_yield"
# The controls: each differs from what it is set against in one thing.
YIELD_NOOP = "handoff_yield_noop"  # the yielding loops without the yield
SPIN_YIELD = "handoff_spin_yield"  # spinpair's loops yielding after each failed call
NOLOCK = "handoff_nolock"  # mutexbench's loops with no lock
# mutexbench's loops with each thread on a ring of its own (only the lock shared):
# no lock, a spinlock, the default mutex.
OWN_NONE, OWN_SPIN, OWN_DEFAULT = (f"handoff_own_rings_{k}" for k in ("none", "spinlock",
                                                                      "default"))
# mutexbench's build, its hand-overs counted in place (no extra line moving), and
# the earlier copy that kept its counts on a line of their own.
COUNTED_LOCK = "handoff_mutexbench_counted_in_place"
COUNTED_LOCK_EARLIER = "handoff_mutexbench_counted"
FUTEX_TIMED = "handoff_mutexbench_futex_timed"  # a copy of its mutex, futex calls timed
# The whole-process runs: each mode and what it means.
WHOLE_MODES = (("unpinned", "unpinned"), ("near", "pinned to a near pair"),
               ("far", "pinned to a far pair"), ("shared", "pinned to one CPU"))
COUNTED = "counted"
PRIVATE_COUNTED = "private_counted"
# The ring with rp moved to a line of its own (start and wp on another), with every
# global on its own line, and the first counted: controls for lockstep, where a side
# re-reads the other side's position from a line of its own on every call.
SPLIT = "split"
PADDED = "padded"
SPLIT_COUNTED = "split_counted"
# atomic_queue's SPSC queue whose remover samples how far behind the adder it runs.
SAMPLED = "atomic_queue_spsc_sampled"
# Controls that are no queue a reader would choose: compared, never recommended.
CONTROLS_ONLY = (SPLIT, PADDED, "atomic_queue_spsc_unshuffled", SAMPLED)
MOVES = 0.15  # a ratio that moves more than this between sweeps is called out
# The subjects of the claims about mutexbench's lock, retrying and blocking.
GUARDED_SUBJECT = "one mutex per attempt (mutexbench's build of the same ring)"
BLOCKING_SUBJECT = ("one mutex per attempt, waiting on a condition variable when full or empty "
                    "(mutexbench's loops made blocking)")
BLOCKING_CPU_SUBJECT = "one mutex per attempt, waiting when full or empty, in CPU time"


SUITE = HANDOFF  # the one suite this module reads


def of(sweep):
    return sweep.suite(SUITE)


def contestants(sweeps):
    """Every contestant of any sweep by id, the reference's instances aside, in the
    order they first appear: a sweep without one simply has no figure for it."""
    shown = []
    for s in sweeps:
        shown += [n for n in of(s).keys if not n.startswith(REFERENCE + "_") and n not in shown]
    return shown


def title(sweeps, name):
    """A contestant's title, as the latest sweep that has it gives it."""
    for s in reversed(sweeps):
        if name in of(s).titles:
            return of(s).titles[name]
    return name


def sweeps_line(sweeps):
    rows = ["| sweep | date (UTC) | commit | host profile, fingerprint | minutes | processes | "
            "near rounds | far rounds | shared rounds | near: round trip up to | "
            "reference ns/item near, far, shared (median) |",
            "|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for s in sweeps:
        m = s.machine
        rows.append(f"| {s.label} | {m['date'][:16].replace('T', ' ')} | "
                    f"`{m['commit'][:10]}{'-dirty' if m['commit'].endswith('dirty') else ''}` | "
                    f"{claims_module.profile_of(s) or '-'}, {s.fingerprint} | "
                    f"{s.context['minutes']:g} | {len(of(s).processes)} | "
                    f"{len(of(s).rounds('near'))} | {len(of(s).rounds('far'))} | "
                    f"{len(of(s).rounds('shared'))} | {s.near_ns:.0f} ns | " +
                    ", ".join(fmt(of(s).reference_ns(k)['median'], 1) for k in CLASSES) + " |")
    rows.append("")
    for s in sweeps:
        m = s.machine
        checked = ("every timed build's layout checked against its program" if s.layout_checked
                   else "only the spinpair copy's layout checked (the mutex copy's lock on its "
                   "positions' line)")
        rows.append(f"- {s.label}: {m['compiler']}, CPUs {m['cpus_used'][0]}-"
                    f"{m['cpus_used'][-1]}; near pairs {s.context['near_pairs']}, far pairs "
                    f"{s.context['far_pairs']}; ring flags `{m['flags']['bench']}` (the programs: "
                    f"`{m['flags']['spinpair']}`); {checked}.")
    return rows


def ratio_table(sweeps):
    labels = [s.label for s in sweeps]
    head = ("| contestant | " + " | ".join(f"{class_} {l}" for class_ in CLASSES for l in labels) +
            " | moves more than 0.15 |")
    rows = [head, "|---|" + "---:|" * (len(CLASSES) * len(sweeps)) + "---|"]
    for name in contestants(sweeps):
        cells, moved = [], []
        for class_ in CLASSES:
            values = [of(s).median_ratio(name, class_) for s in sweeps]
            # On one CPU a spinning hand-off takes whole slices per fill and drain,
            # so where the two hold different numbers of values, so is the ratio.
            cells += [fmt(v) + (UNEQUAL if class_ == "shared" and v == v and
                                holding(s, name) != holding(s, REFERENCE) else "")
                      for s, v in zip(sweeps, values)]
            values = [v for v in values if v == v]
            if values and max(values) - min(values) > MOVES:
                moved.append(f"{class_} ({fmt(min(values))} to {fmt(max(values))})")
        bold = "**" if name == RING else ""
        rows.append(f"| {bold}{title(sweeps, name)}{bold} | " + " | ".join(cells) + " | " +
                    (", ".join(moved) or "no") + " |")
    return rows


def detail_table(sweeps, names):
    rows = ["| contestant | sweep | class | pooled median | pooled p10..p90 | rounds | "
            "per-process median | per-process p10..p90 | processes |",
            "|---|---|---|---:|---:|---:|---:|---:|---:|"]
    for name in names:
        for s in sweeps:
            for class_ in CLASSES:
                st = of(s).stats(name, class_)
                po, pp = st["pooled"], st["per_process"]
                rows.append(f"| {title(sweeps, name)} | {s.label} | {class_} | "
                            f"{fmt(po['median'])} | {fmt(po['p10'])}..{fmt(po['p90'])} | "
                            f"{po['n']} | {fmt(pp['median'])} | {fmt(pp['p10'])}..{fmt(pp['p90'])} | "
                            f"{st['processes']} |")
    return rows


def reference_spread_table(sweeps):
    rows = ["| sweep | class | #1 | #2 | #3 |", "|---|---|---:|---:|---:|"]
    for s in sweeps:
        for class_ in CLASSES:
            cells = [fmt(of(s).median_ratio(of(s).keys[j], class_)) for j in of(s).refs]
            rows.append(f"| {s.label} | {class_} | " + " | ".join(cells) + " |")
    return rows


def whole_process_table(sweeps):
    rows = ["| run | " + " | ".join(s.label for s in sweeps) + " |",
            "|---|" + "---:|" * len(sweeps)]
    for mode, what in WHOLE_MODES:
        cells = []
        for s in sweeps:
            w = of(s).whole_process(mode)
            cells.append(f"{fmt(w['median'])} ({fmt(w['p10'])}..{fmt(w['p90'])}, {w['n']} runs)")
        rows.append(f"| {what} | " + " | ".join(cells) + " |")
    return rows


def counts_table(sweeps):
    rows = ["| copy | side | sweep | class | calls per hand-off | shared loads per call | "
            "loads that found it moved |", "|---|---|---|---|---:|---:|---:|"]
    for name, title in ((COUNTED, "read every call (ring.cpp)"),
                        (SPLIT_COUNTED, "read every call, rp on a line of its own"),
                        (PRIVATE_COUNTED, "private copy")):
        if not any(name in of(s).keys for s in sweeps):
            continue
        for side, what in (("adder", "adder (loads rp)"), ("remover", "remover (loads wp)")):
            for s in sweeps:
                for class_ in CLASSES:
                    c = of(s).counts(name, class_)[side]
                    rows.append(f"| {title} | {what} | {s.label} | {class_} | {c['calls']:.0f} | "
                                f"{fmt(c['loads_per_call'], 4)} | "
                                f"{fmt(100 * c['moved_per_load'], 1)}% |")
    return rows


def layout_table(sweeps):
    rows = ["| sweep | binary | first slot's offset in its line | line of the last slot | start "
            "| wp | rp | other globals on the positions' line |",
            "|---|---|---:|---:|---:|---:|---:|---|"]
    for s in sweeps:
        for key in ("spinpair", "bench_handoff", "mutexbench"):
            l = s.layout.get(key)
            if l is None:
                continue
            shared = l.get("positions_line_shared_with")
            shared = "not recorded" if shared is None else ", ".join(
                f"`{n}`" for n in shared) or "none"
            rows.append(f"| {s.label} | `{key}` | {l['buffer_align']} | "
                        f"{l['line']['buffer_last_slot']} | {l['line']['start']} | "
                        f"{l['line']['wp']} | {l['line']['rp']} | {shared} |")
    return rows


def ratio_values(a, b, class_):
    return lambda s: of(s).ratios(a, b, class_)


def cpu_values(a, b, class_):
    return lambda s: of(s).cpu_ratios(a, b, class_)


def spins(sweep, name):
    """Whether both sides of a contestant spin on a shared CPU (results.spin_seen)."""
    suite = of(sweep)
    i = suite.index(name)
    return spin_seen(suite.contestants[i], i, [r for _, r in suite.rounds("shared")]) is True


def slices_table(sweeps):
    """On a shared CPU, every contestant's hand-off in the scheduler's time slices
    (the probe's, of each sweep that measured it), beside the whole slices its
    capacity predicts for a spinning one."""
    measured = [s for s in sweeps if s.probe.get("slice", {}).get("ns") and
                of(s).rounds("shared")]
    if not measured:
        return [], measured
    rows = ["| contestant | capacity | wall ns/item | slices per hand-off | whole slices "
            "predicted |", "|---|---:|---:|---:|---:|"]
    for name in contestants(measured):
        ours = [s for s in measured if name in of(s).keys]
        per_slice = [v * s.items / s.probe["slice"]["ns"] for s in ours
                     for v in of(s).per_item(name, "shared", "ns")]
        if not per_slice:
            continue
        wall = pooled([of(s).per_item(name, "shared", "ns") for s in ours])
        held = {of(s).contestant(name).get("capacity", -1) for s in ours}
        capacity = held.pop() if len(held) == 1 else -1
        predicted = predicted_slices(ours[0].items, capacity) if capacity > 0 and all(
            spins(s, name) for s in ours) else None
        rows.append(f"| {title(measured, name)} | {capacity if capacity > 0 else '-'} | "
                    f"{fmt(wall, 1)} | "
                    f"{fmt(quantile(per_slice, 0.5), 1)} | "
                    f"{predicted if predicted is not None else '-'} |")
    return rows, measured


def cpu_table(sweeps):
    """Wall and CPU time per item of every contestant, with futex calls and sleeps,
    pooled over the per-process medians of the sweeps that measured CPU time."""
    measured = [s for s in sweeps
                if any("cpu_ns" in r for k in CLASSES for _, r in of(s).rounds(k))]
    rows = ["| contestant | class | wall ns/item | CPU ns/item (both threads) | CPU over wall | "
            "futex calls per hand-off | sleeps per hand-off | hand-offs over the limit |",
            "|---|---|---:|---:|---:|---:|---:|---:|"]
    for name in contestants(measured):
        ours = [s for s in measured if name in of(s).keys]
        for class_ in CLASSES:
            wall = pooled([of(s).per_item(name, class_, "ns") for s in ours])
            cpu = pooled([of(s).per_item(name, class_, "cpu") for s in ours])
            if wall != wall:
                continue
            futex = pooled([of(s).per_process(class_, lambda r, s=s: both_sides(r, "futex",
                                                                          of(s).index(name)),
                                          counting=True) for s in ours])
            sleeps = pooled([of(s).per_process(class_, lambda r, s=s: both_sides(r, "sleeps",
                                                                           of(s).index(name)))
                             for s in ours])
            cut = sum(of(s).cut(r, name) for s in ours for _, r in of(s).rounds(class_))
            total = sum(len(of(s).rounds(class_)) for s in ours)
            rows.append(f"| {title(ours, name)} | {class_} | {fmt(wall, 1)} | {fmt(cpu, 1)} | "
                        f"{fmt(cpu / wall if wall else float('nan'))} | {fmt(futex, 0)} | "
                        f"{fmt(sleeps, 0)} | {cut} of {total} |")
    return rows, measured


# Where a hand-off's time goes: the contestants taken apart, in order; for each
# that is a control's X plus something, the control that is the same without it
# (its loops' own CPU time); and the counted copy of the same build, with what
# its loads that found the other thread's word moved stand for.
TAKEN_APART = (RING, GUARDED, BLOCKING, YIELDING, SPIN_YIELD)
LOOPS_OF = {GUARDED: NOLOCK, BLOCKING: NOLOCK}
MOVES_OF = {GUARDED: ((COUNTED_LOCK, COUNTED_LOCK_EARLIER), "lock hand-overs between the "
                      "threads"),
            RING: ((COUNTED,), "loads that found the other side's position moved")}


def accounted(sweeps):
    """The sweeps that can account for where the time goes: those whose probe
    measured the unit costs and whose processes counted futex calls apart."""
    return [s for s in sweeps if "costs" in s.probe and
            counting_apart(of(s).processes)]


def per_value(s, class_, name, field, counting=False):
    """Per process, a contestant's count of both sides per value (field of its
    rounds, or of its counting rounds)."""
    i = of(s).index(name)
    if i is None:
        return []
    return of(s).per_process(class_, lambda r: None if both_sides(r, field, i) is None or
                             is_cut(r, i) else both_sides(r, field, i) / r["items"],
                             counting=counting)


def time_parts(sweeps, name, class_):
    """(measured CPU ns per value of both threads, {part: (title, count per value,
    ns per value)}) of a contestant in a class, from the sweeps that account for
    it; the parts are its events times what each costs alone (the probe's unit
    costs), each where it was counted."""
    cost = {k: statistics.median(s.probe["costs"][k] for s in sweeps
                                 if s.probe["costs"].get(k) is not None)
            for k in ("lock_unlock_ns", "futex_wait_at_once_ns", "futex_wake_nobody_ns",
                      "sched_yield_ns")}
    cpu = pooled([of(s).per_item(name, class_, "cpu") for s in sweeps])
    counted = {field: pooled([per_value(s, class_, name, field, counting)
                              for s in sweeps]) for field, counting in (
        ("failures", False), ("futex_waits", True), ("futex_wakes", True), ("yields", True),
        ("sleeps", False))}
    parts = {}
    if name in LOOPS_OF:
        parts["loops"] = ("its loops with nothing of it (the control's CPU time)", None,
                          pooled([of(s).per_item(LOOPS_OF[name], class_, "cpu") for s in sweeps]))
    record = of(sweeps[0]).contestant(name)
    kind = record.get("kind")
    if kind in ("mutex", "blocking"):
        attempts = 2 + counted["failures"]
        parts["lock"] = ("lock and unlock, uncontended, per attempt", attempts,
                         attempts * cost["lock_unlock_ns"])
    waits, wakes, sleeps = counted["futex_waits"], counted["futex_wakes"], counted["sleeps"]
    if waits == waits and sleeps == sleeps:
        at_once = max(waits - sleeps, 0.0)
        parts["futex_waits"] = ("futex waits that returned at once", at_once,
                                at_once * cost["futex_wait_at_once_ns"])
    if wakes == wakes:
        parts["futex_wakes"] = ("futex wakes (each as one that wakes nobody)", wakes,
                                wakes * cost["futex_wake_nobody_ns"])
    yields = counted["yields"]
    if yields == yields and kind in ("yield", "spin_yield"):
        parts["yields"] = ("sched_yield calls (each as with nothing else to run)", yields,
                           yields * cost["sched_yield_ns"])
    capacity = record.get("capacity", -1)
    slice_ns = [s.probe.get("slice", {}).get("ns") for s in sweeps]
    items = sweeps[0].items
    whole = predicted_slices(items, capacity) if capacity > 0 else 0
    if class_ == "shared" and whole > 0 and all(slice_ns) and all(spins(s, name) for s in sweeps):
        parts["slices"] = (f"{whole} whole time slices per hand-off, spun out waiting "
                           "(predicted)", None, whole * statistics.median(slice_ns) / items)
    if name in MOVES_OF and class_ != "shared":
        copies, what = MOVES_OF[name]
        moved = moved_per_value(sweeps, class_, copies)
        line = pooled([[statistics.median(r["rt"]) for _, r in of(s).rounds(class_)]
                       for s in sweeps])
        if moved == moved:
            parts["moved"] = (f"{what}, each half a line round trip", moved, moved * line / 2)
    return cpu, parts


# Where the time goes, part by part: each contestant taken apart as a chain of
# builds, each adding one thing to the build before it; the first is the chain's
# base. A part is a build's CPU time per value (both threads) less the build's
# before it, so the parts add up to the whole. Each build's part, as the table
# names it.
CHAINS = {
    GUARDED: (OWN_NONE, OWN_SPIN, OWN_DEFAULT, GUARDED),
    BLOCKING: (GUARDED, BLOCKING),
    YIELDING: (RING, YIELD_NOOP, YIELDING),
    SPIN_YIELD: (RING, SPIN_YIELD),
}
PART_OF = {
    OWN_NONE: "mutexbench's loops, no lock, each thread on a ring of its own",
    OWN_SPIN: "a spinlock: its calls, and its line moving between the threads (rings of "
              "their own)",
    OWN_DEFAULT: "the default mutex over a spinlock: its algorithm and its futex calls "
                 "(rings of their own)",
    GUARDED: "one shared ring over rings of their own: its lines moving, and the remover "
             "finding it empty",
    BLOCKING: "waiting on a condition variable when full or empty, over retrying at once",
    YIELD_NOOP: "mutexbench's loops reading both positions around each attempt, over "
                "spinpair's loops",
    YIELDING: "sched_yield after an attempt during which neither position moved",
    SPIN_YIELD: "sched_yield after each failed call",
}


# A chain's base, where it is a build taken apart in a chain of its own (or in none).
BASE_OF = {
    GUARDED: "mutexbench's build, whole (taken apart in its own rows)",
    RING: "spinpair's build of the ring, whole (no control at its size takes it apart: a "
          "thread's ring of its own must hold the whole hand-off)",
}


def chained(sweeps, name):
    """The sweeps that hold every build of a contestant's chain."""
    return [s for s in sweeps if all(of(s).has(n) for n in CHAINS[name])]


def differences(suite, a, b, place):
    """Per process, the median over its rounds at a place of a's CPU time per value
    less b's in the same round (both threads; rounds where either has none left
    out)."""
    ia, ib = suite.index(a), suite.index(b)

    def value(r):
        ca, cb = suite.value(r, ia, "cpu"), suite.value(r, ib, "cpu")
        return None if ca is None or cb is None else ca - cb
    return suite.per_process(place, value)


def chain_parts(sweeps, name, class_):
    """(whole, [(build, its part's words, ns per value, p10, p90)]) of a contestant
    in a class: whole is its pooled median CPU time per value, each part the pooled
    median of the build's less the pooled median of the build before it (so the
    parts add up to the whole), its spread that of the per-process differences
    taken round by round. None where a sweep lacks a figure, or where a build of
    the chain was cut off at the time limit there (cut_rounds): a cut-off has no
    CPU time, so its parts would be bounds of unknown side."""
    chain = CHAINS[name]
    if cut_rounds(sweeps, name, class_):
        return None
    medians = [pooled([of(s).per_item(n, class_, "cpu") for s in sweeps]) for n in chain]
    if not sweeps or any(m != m for m in medians):
        return None
    parts = [(chain[0], BASE_OF.get(chain[0], PART_OF.get(chain[0])), medians[0],
              *(quantile([v for s in sweeps for v in of(s).per_item(chain[0], class_, "cpu")], q)
                for q in (0.1, 0.9)))]
    for before, build, m_before, m in zip(chain, chain[1:], medians, medians[1:]):
        diffs = [v for s in sweeps for v in differences(of(s), build, before, class_)]
        parts.append((build, PART_OF[build], m - m_before, quantile(diffs, 0.1),
                      quantile(diffs, 0.9)))
    return medians[-1], parts


def cut_rounds(sweeps, name, class_):
    """The hand-offs of a contestant's chain cut off at the time limit in a class."""
    return sum(is_cut(r, of(s).index(n)) for s in sweeps for n in CHAINS[name] if of(s).has(n)
               for _, r in of(s).rounds(class_))


def parts_table(sweeps):
    """Where the time goes, from controls: per contestant, class and host profile, each
    part a difference between two builds named in the row, with its spread."""
    rows = ["| contestant | class | host profile | CPU ns per value (both threads) | part "
            "(the build's CPU time less the row above's) | build | ns per value | p10..p90 "
            "per process | ns per hand-over of mutexbench's build |",
            "|---|---|---|---:|---|---|---:|---|---:|"]
    for name in CHAINS:
        for class_ in CLASSES:
            for profile, members in claims_module.by_profile(chained(sweeps, name)).items():
                got = chain_parts(members, name, class_)
                cut = cut_rounds(members, name, class_)
                if got is None and cut:
                    rows.append(f"| {title(sweeps, name)} | {class_} | {profile or '-'} | - | "
                                f"not taken apart: {cut} of its builds' hand-offs were cut off "
                                "at the time limit | | | | |")
                if got is None:
                    continue
                whole, parts = got
                moved = handovers(members, class_) if GUARDED in CHAINS[name] else float("nan")
                lead = f"| {title(sweeps, name)} | {class_} | {profile or '-'} | {fmt(whole, 1)}"
                for build, words, ns, lo, hi in parts:
                    each = ns / moved if moved == moved and moved >= 0.01 else float("nan")
                    rows.append(f"{lead} | {words} | `{build}` | {fmt(ns, 1)} | "
                                f"{fmt(lo, 1)}..{fmt(hi, 1)} | {fmt(each, 0)} |")
                    lead = "| | | |"
    return rows


def moved_per_value(sweeps, class_, copies):
    """What an instrumented copy counts as moved (its counts' third field), both
    sides, per value in a class: pooled per-process medians, each sweep read from
    the first of the copies it holds."""
    held = [(s, next(c for c in copies if of(s).has(c))) for s in sweeps
            if any(of(s).has(c) for c in copies)]
    return pooled([of(s).per_process(class_, lambda r, i=of(s).index(copy): (
        r["counts"][str(i)][0][2] + r["counts"][str(i)][1][2]) / r["items"]
        if str(i) in r.get("counts", {}) else None) for s, copy in held])


def handovers(sweeps, class_):
    """Hand-overs per value of mutexbench's build, both threads, as its counted copy
    (COUNTED_LOCK) counts them in a class."""
    return moved_per_value(sweeps, class_, (COUNTED_LOCK,))


def counted_rows(sweeps):
    """The counted copy beside the build it counts: per class and host profile, its
    time per value over the build's (per process, round by round), and the
    hand-overs it counts per value (both threads)."""
    rows = ["| class | host profile | counted copy's time over mutexbench's build (p10..p90) "
            "| hand-overs per value |", "|---|---|---|---:|"]
    held = [s for s in sweeps if of(s).has(COUNTED_LOCK) and of(s).has(GUARDED)]
    for class_ in CLASSES:
        for profile, members in claims_module.by_profile(held).items():
            ratios = [v for s in members for v in of(s).ratios(COUNTED_LOCK, GUARDED, class_)]
            if not ratios:
                continue
            moved = handovers(members, class_)
            rows.append(f"| {class_} | {profile or '-'} | {fmt(quantile(ratios, 0.5))} "
                        f"({fmt(quantile(ratios, 0.1))}..{fmt(quantile(ratios, 0.9))}) | "
                        f"{fmt(moved)} |")
    return rows


def futex_rows(sweeps):
    """The futex calls of the copy of mutexbench's mutex, timed in place: per class
    and host profile, a wait that returned at once and a wake, each its ns per
    call (pooled per-process medians of each round's total over its count, both
    sides) beside the probe's cost of the same call alone, and the copy's time per
    value over mutexbench's build."""
    rows = ["| class | host profile | futex wait that returned at once: ns in place (alone) | "
            "futex wake: ns in place (alone) | waits that slept per value | copy's time over "
            "mutexbench's build (p10..p90) |", "|---|---|---:|---:|---:|---|"]
    held = [s for s in sweeps if of(s).has(FUTEX_TIMED) and "costs" in s.probe]

    def per_call(s, class_, count, ns):
        i = str(of(s).index(FUTEX_TIMED))

        def value(r):
            sides = r.get("futex_in_place", {}).get(i)
            if sides is None:
                return None
            n = sum(side[count] for side in sides)
            return sum(side[ns] for side in sides) / n if n else None
        return of(s).per_process(class_, value)

    def slept(s, class_):
        i = str(of(s).index(FUTEX_TIMED))
        return of(s).per_process(class_, lambda r: sum(
            side[2] for side in r["futex_in_place"][i]) / r["items"]
            if i in r.get("futex_in_place", {}) else None)
    for class_ in CLASSES:
        for profile, members in claims_module.by_profile(held).items():
            ratios = [v for s in members for v in of(s).ratios(FUTEX_TIMED, GUARDED, class_)]
            if not ratios:
                continue
            alone = {k: statistics.median(s.probe["costs"][k] for s in members)
                     for k in ("futex_wait_at_once_ns", "futex_wake_nobody_ns")}
            wait = pooled([per_call(s, class_, 0, 1) for s in members])
            wake = pooled([per_call(s, class_, 4, 5) for s in members])
            rows.append(f"| {class_} | {profile or '-'} | {fmt(wait, 0)} "
                        f"({fmt(alone['futex_wait_at_once_ns'], 0)}) | {fmt(wake, 0)} "
                        f"({fmt(alone['futex_wake_nobody_ns'], 0)}) | "
                        f"{fmt(pooled([slept(s, class_) for s in members]), 3)} | "
                        f"{fmt(quantile(ratios, 0.5))} ({fmt(quantile(ratios, 0.1))}.."
                        f"{fmt(quantile(ratios, 0.9))}) |")
    return rows


def fastest_peer(sweeps, class_):
    """The peer that every sweep holds with the least time per value in a class
    (pooled per-process medians), or None."""
    held = [p for p in peers(sweeps) if all(p in of(s).keys for s in sweeps)]
    timed = [(pooled([of(s).per_item(p, class_, "ns") for s in sweeps]), p) for p in held]
    timed = [(ns, p) for ns, p in timed if ns == ns]
    return min(timed)[1] if timed else None


def time_table(sweeps):
    """Where the time goes, for the contestants a control or a counted copy
    accounts for, and the fastest peer, in each class: both threads' CPU time per
    value against the sum of its parts."""
    rows = ["| contestant | class | host profile | CPU ns per value (both threads) | part | "
            "per value | ns per value |", "|---|---|---|---:|---|---:|---:|"]
    groups = claims_module.by_profile(sweeps)
    for name, class_, (profile, members) in [
            (n, k, g) for n in TAKEN_APART for k in CLASSES for g in groups.items()] + [
            (fastest_peer(sweeps, k), k, g) for k in CLASSES for g in groups.items()]:
        if name is None or not all(name in of(s).keys for s in members):
            continue
        cpu, parts = time_parts(members, name, class_)
        if cpu != cpu:
            continue
        lead = f"| {title(sweeps, name)} | {class_} | {profile or '-'} | {fmt(cpu, 1)}"
        for part, count, ns in parts.values():
            shown = ("-" if count is None else f"{count:.1e}" if 0 < count < 0.005
                     else fmt(count))
            rows.append(f"{lead} | {part} | {shown} | {fmt(ns, 1)} |")
            lead = "| | | |"
        explained = sum(ns for _, _, ns in parts.values() if ns == ns)
        rows.append(f"| | | | | explained: {fmt(100 * explained / cpu, 0)}% of it | | "
                    f"{fmt(explained, 1)} |")
        rows.append(f"| | | | | unexplained | | {fmt(cpu - explained, 1)} |")
    return rows


# The hand-off's comparisons, one row each: what is compared ("ns": a's time over
# b's, "cpu": a's CPU time over b's), a, b, the subject, what the figure is, the
# words for below and above 1, and whether it needs builds laid out as the programs.
LESS_RING, MORE_RING = "takes less time than the lock-free ring", \
    "takes more time than the lock-free ring"
OVER_RING = "its time over the lock-free ring's"
CPU_OVER_RING, LESS_CPU, MORE_CPU = ("both threads' CPU time over the lock-free ring's",
                                     "uses less CPU than the lock-free ring",
                                     "uses more CPU than the lock-free ring")
COMPARISONS = [
    ("ns", RING, REFERENCE, "the programs' lock-free ring (spinpair's build)",
     "its time over the reference's", "takes less time than the reference",
     "takes more time than the reference", False),
    ("ns", GUARDED, RING, GUARDED_SUBJECT, OVER_RING, LESS_RING, MORE_RING, True),
    ("ns", PRIVATE, RING, "the private-copy ring", OVER_RING, LESS_RING, MORE_RING, False),
    ("cpu", GUARDED, RING, GUARDED_SUBJECT + ", in CPU time", CPU_OVER_RING, LESS_CPU, MORE_CPU,
     True),
    ("cpu", PRIVATE, RING, "the private-copy ring, in CPU time", CPU_OVER_RING, LESS_CPU,
     MORE_CPU, False),
    ("cpu", PRIVATE_SPLIT, RING, "the private-copy ring with each position on its own line, in "
     "CPU time", CPU_OVER_RING, LESS_CPU, MORE_CPU, False),
    ("ns", PRIVATE_SPLIT, RING, "the private-copy ring with each position on its own line",
     OVER_RING, LESS_RING, MORE_RING, False),
    ("ns", SPLIT, RING, "the ring with rp on a line of its own (start and wp on another)",
     OVER_RING, LESS_RING, MORE_RING, False),
    ("ns", PADDED, RING, "the ring with every global on a line of its own", OVER_RING,
     LESS_RING, MORE_RING, False),
    ("ns", BLOCKING, RING, BLOCKING_SUBJECT, OVER_RING, LESS_RING, MORE_RING, True),
    ("ns", BLOCKING, GUARDED, "one mutex per attempt, waiting when full or empty",
     "its time over retrying at once (mutexbench's loops)",
     "takes less time than retrying at once", "takes more time than retrying at once", True),
    ("cpu", BLOCKING, RING, BLOCKING_CPU_SUBJECT, CPU_OVER_RING, LESS_CPU, MORE_CPU, True),
    ("ns", YIELDING, RING, "the lock-free ring yielding after an attempt that moved nothing",
     OVER_RING, "takes less time than the lock-free ring spinning",
     "takes more time than the lock-free ring spinning", False),
    ("cpu", YIELDING, RING, "the lock-free ring yielding, in CPU time",
     "both threads' CPU time over the spinning ring's", "uses less CPU than spinning",
     "uses more CPU than spinning", False),
    ("ns", YIELD_NOOP, RING, "the yielding ring's loops without the yield (the check of both "
     "positions around every attempt, alone)", OVER_RING,
     "takes less time than the lock-free ring spinning",
     "takes more time than the lock-free ring spinning", False),
    ("ns", YIELDING, YIELD_NOOP, "the lock-free ring yielding after an attempt that moved nothing",
     "its time over the same loops without the yield",
     "takes less time than the same loops without the yield",
     "takes more time than the same loops without the yield", False),
    ("ns", SPIN_YIELD, RING, "spinpair's loops yielding after each failed call", OVER_RING,
     "takes less time than spinning", "takes more time than spinning", False),
    ("cpu", SPIN_YIELD, RING, "spinpair's loops yielding after each failed call, in CPU time",
     "both threads' CPU time over the spinning ring's", "uses less CPU than spinning",
     "uses more CPU than spinning", False),
    ("ns", GUARDED, NOLOCK, "one mutex per attempt (the lock alone)",
     "its time over mutexbench's loops with no lock",
     "takes less time than the same loops with no lock",
     "takes more time than the same loops with no lock", True),
    ("ns", NOLOCK, RING, "mutexbench's loops with no lock", OVER_RING, LESS_RING, MORE_RING,
     True),
]


def peers(sweeps):
    """Every peer the sweeps hold (a queue of bench/contestants/, not a build of the
    programs' ring), the reference's instances aside, in the order they appear."""
    return [n for n in contestants(sweeps)
            if any(n in of(s).keys and not of(s).contestant(n).get("kind")
                   for s in sweeps)]


def peer_comparisons(sweeps):
    """Each peer against the lock-free ring (in time and in CPU time) and against
    the reference: the same rows for every queue, none written for one."""
    rows = []
    for peer in peers(sweeps):
        subject = title(sweeps, peer)
        rows.append(("ns", peer, RING, subject, OVER_RING, LESS_RING, MORE_RING, False))
        rows.append(("cpu", peer, RING, f"{subject}, in CPU time", CPU_OVER_RING, LESS_CPU,
                     MORE_CPU, False))
        rows.append(("ns", peer, REFERENCE, subject, "its time over the reference's",
                     "takes less time than the reference", "takes more time than the reference",
                     False))
    return rows


def holds_both(sweep, claim):
    """Whether the sweep has both contestants a ratio claim compares (other claims:
    always)."""
    if claim.fields.get("measure") not in ("ns", "cpu"):
        return True
    return all(n in of(sweep).keys or n + "_1" in of(sweep).keys
               for n in (claim.fields["a"], claim.fields["b"]))


def holding(sweep, name):
    """What a contestant holds by the sweep's fill test (-1 where it has none);
    the reference's three instances hold alike."""
    name = REFERENCE + "_1" if name == REFERENCE else name
    if name not in of(sweep).keys:
        return -1
    return of(sweep).contestant(name).get("capacity", -1)


def equal_fills(a, b, laid_out):
    """A result measures a comparison on a shared CPU only where both need as many
    fills per hand-off by its fill tests (results.fills): there a spinning
    hand-off takes whole slices per fill and drain, so a difference of fills, not
    of queue, would decide it.
    The programs as built (mutexbench's ring against spinpair's) are compared as
    they are, the difference of their rings named in the claim."""
    def needs(sweep):
        if laid_out and not layout_checked(sweep):
            return False
        mine = fills(sweep.items, holding(sweep, a))
        return (a, b) == (GUARDED, RING) or \
            (mine is not None and mine == fills(sweep.items, holding(sweep, b)))
    return needs


def one_slice(a, b, what):
    """On a shared CPU, one time slice as a share of b's hand-off there (wall or
    CPU time, as the claim compares), where a's or b's takes a slice or more."""
    return lambda s: slice_term(s, of(s).per_item(b, "shared", what),
                                of(s).per_item(a, "shared", what))


# A reference that takes this share of a line round trip per item or more is in
# lockstep with itself: each item waits for a line to cross (half a round trip per
# item where the two sides alternate); well below it, items pass many to a line.
LOCKSTEP_SHARE = 0.25


def regime_shares(sweeps, name, class_):
    """{profile: [per sweep, its ns per item as a share of the class's line round
    trip (the medians of its rounds of the class)]} of one contestant; only
    results grouped by profile count."""
    by = {}
    for s in sweeps:
        if name != REFERENCE and name not in of(s).keys:
            continue
        ns = pooled([of(s).per_item(name, class_, "ns")])
        trips = [t for _, r in of(s).rounds(class_) for t in r["rt"]]
        if ns == ns and trips and claims_module.profile_of(s):
            by.setdefault(claims_module.profile_of(s), []).append(ns / statistics.median(trips))
    return by


def shares_text(shares):
    """A profile's shares of a round trip: "0.02" or "0.01-0.03"."""
    lo, hi = f"{min(shares):.2f}", f"{max(shares):.2f}"
    return lo if lo == hi else f"{lo}-{hi}"


def reference_regimes(sweeps):
    """{class: why}: the classes where the reference ran in lockstep (LOCKSTEP_SHARE)
    on some host profiles and not on others. A ratio over a normaliser that changes
    regime between hosts moves by that change, so there its "over the reference"
    claims are not stated (the comparisons with the lock-free ring stand). Only
    results grouped by profile (the committed ones) count."""
    out = {}
    for class_ in ("near", "far"):
        by = regime_shares(sweeps, REFERENCE, class_)
        lockstep = {p for p, v in by.items() if statistics.median(v) >= LOCKSTEP_SHARE}
        if lockstep and lockstep != set(by):
            out[class_] = ("the reference took " + ", ".join(
                f"{shares_text(v)} of a line round trip per item on {p}" for p, v in by.items()) +
                f": in lockstep on {', '.join(sorted(lockstep))}, not on "
                f"{', '.join(sorted(set(by) - lockstep))}")
    return out


# The controls lockstep is read from: each differs from the ring in one thing.
LOCKSTEP_CONTROLS = ((SPLIT, "rp on a line of its own (split)"),
                     (PADDED, "every global on a line of its own (padded)"),
                     (PRIVATE, "a private copy of the other side's position (private_copy)"),
                     (PRIVATE_SPLIT, "that copy with each position on a line of its own "
                                     "(private_split)"))


# Two modes: split where the rounds' log times fall most cleanly into two groups
# (the split that sets the two groups' means farthest apart for their sizes),
# their medians at least MODE_GAP times apart, each holding at least MODE_SHARE of
# the rounds, and at most VALLEY_SHARE of them within VALLEY times of the split.
MODE_GAP = 3.0
MODE_SHARE = 0.1
VALLEY = 1.25
VALLEY_SHARE = 0.05


def mode_split(times):
    """Where a contestant's per-round times fall into two modes (the rule above):
    (the time between them, [(share, median) of the fast mode, (share, median) of
    the slow one]), or None."""
    logs = sorted(math.log(t) for t in times if t and t > 0)
    n = len(logs)
    if n < 10:
        return None
    # Each mode holds a tenth of the rounds or more, so its median lies between the
    # 5th and the 95th percentile: two medians MODE_GAP apart need that much room.
    if logs[int(0.95 * (n - 1))] - logs[int(0.05 * (n - 1))] < math.log(MODE_GAP):
        return None
    total, best, at, below = sum(logs), -1.0, 0, 0.0
    for k in range(1, n):
        below += logs[k - 1]
        gap = below / k - (total - below) / (n - k)
        score = k * (n - k) * gap * gap
        if score > best:
            best, at = score, k
    fast, slow = logs[:at], logs[at:]
    split = (fast[-1] + slow[0]) / 2
    near_split = sum(abs(x - split) <= math.log(VALLEY) for x in logs)
    medians = [math.exp(statistics.median(side)) for side in (fast, slow)]
    if medians[1] < MODE_GAP * medians[0] or min(len(fast), len(slow)) < MODE_SHARE * n or \
            near_split > VALLEY_SHARE * n:
        return None
    return math.exp(split), [(len(side) / n, m) for side, m in zip((fast, slow), medians)]


def modes(times):
    """[(share, median) of the fast mode, (share, median) of the slow one] where a
    contestant's per-round times fall into two modes, or None."""
    found = mode_split(times)
    return found and found[1]


_BIMODAL = {}


def bimodal(sweeps):
    """{(contestant, class): [(host profile, time between the modes, modes)]} for
    every contestant whose hand-offs fall into two modes in a class, its rounds of
    each host profile's sweeps pooled (none cut off); worked out once per set of
    sweeps."""
    key = tuple(s.label for s in sweeps)
    if key not in _BIMODAL:
        found = {}
        for p, members in claims_module.by_profile(sweeps).items():
            for name in contestants(members):
                for class_ in CLASSES:
                    times = [r["ns"][of(s).index(name)] for s in members if of(s).has(name)
                             for _, r in of(s).rounds(class_)]
                    got = mode_split(times)
                    if got:
                        found.setdefault((name, class_), []).append((p, *got))
        _BIMODAL[key] = found
    return _BIMODAL[key]


def mode_ratios(sweeps, name, class_, split):
    """Per mode (fast, slow), the median over its rounds of the contestant's time
    over the lock-free ring's in the same round (rounds where neither was cut)."""
    ratios = ([], [])
    for s in sweeps:
        if not (of(s).has(name) and of(s).has(RING)):
            continue
        i, ring = of(s).index(name), of(s).index(RING)
        for _, r in of(s).rounds(class_):
            if r["ns"][i] and r["ns"][ring]:
                ratios[r["ns"][i] > split].append(r["ns"][i] / r["ns"][ring])
    return [quantile(side, 0.5) for side in ratios]


def modes_table(sweeps):
    """Every contestant whose hand-offs fall into two modes in a class, by host
    profile (bimodal): each mode's share of the rounds, its median time per item,
    and, mode by mode, its time over the lock-free ring's in the same rounds. Such
    a contestant is compared only so, mode by mode: a median of the mixture is of
    whichever mode most rounds fell in, so its comparisons in that class are not
    stated (claims)."""
    rows = []
    for (name, class_), found in bimodal(sweeps).items():
        for p, split, ((fs, fm), (ss, sm)) in found:
            members = [s for s in sweeps if claims_module.profile_of(s) == p]
            rounds = sum(1 for s in members if of(s).has(name) for _, r in of(s).rounds(class_)
                         if r["ns"][of(s).index(name)])
            fast, slow = mode_ratios(members, name, class_, split)
            rows.append(f"| {title(members, name)} | {class_} | {p or '-'} | {rounds} | "
                        f"{fs:.0%}, {fm:.1f}, {fmt(fast)}x | {ss:.0%}, {sm:.1f}, {fmt(slow)}x |")
    if not rows:
        return []
    return ["| contestant | class | host profile | rounds | fast mode: share, ns per item, over "
            "the ring's | slow mode: share, ns per item, over the ring's |",
            "|---|---|---|---:|---:|---:|"] + rows


def distance_rows(sweeps):
    """The sampling copy of atomic_queue's SPSC queue (SAMPLED): per class and host
    profile, how far behind the adder its remover ran (the median over rounds of
    each round's median sample, in values), in each of its two modes where its
    rounds fall into two, else over all its rounds."""
    rows = []
    held = [s for s in sweeps if of(s).has(SAMPLED)]
    for class_ in CLASSES:
        for p, members in claims_module.by_profile(held).items():
            pairs = []
            for s in members:
                i = of(s).index(SAMPLED)
                for _, r in of(s).rounds(class_):
                    behind = r.get("remover_behind", {}).get(str(i), -1)
                    if r["ns"][i] and behind >= 0:
                        pairs.append((r["ns"][i], behind))
            if not pairs:
                continue
            found = mode_split([t for t, _ in pairs])
            if found:
                split, ((fs, fm), (ss, sm)) = found
                fast = quantile([b for t, b in pairs if t <= split], 0.5)
                slow = quantile([b for t, b in pairs if t > split], 0.5)
                cells = (f"{fs:.0%}, {fm:.1f}, {fast:.0f} | {ss:.0%}, {sm:.1f}, {slow:.0f}")
            else:
                cells = (f"one mode: {quantile([t for t, _ in pairs], 0.5):.1f}, "
                         f"{quantile([b for _, b in pairs], 0.5):.0f} | -")
            rows.append(f"| {class_} | {p or '-'} | {len(pairs)} | {cells} |")
    if not rows:
        return []
    return ["| class | host profile | rounds | fast mode: share, ns per item, values behind | "
            "slow mode: share, ns per item, values behind |", "|---|---|---:|---:|---:|"] + rows


def lockstep_lines(sweeps):
    """Where the reference changed regime between host profiles (reference_regimes):
    which of the ring's one-change controls ran in lockstep there, by the same
    measure, and what that says: a control in lockstep where the ring is not names
    the one thing it changes as what puts a hand-off in lockstep; the rest are
    what was ruled out."""
    lines = []
    for class_ in reference_regimes(sweeps):
        ref = regime_shares(sweeps, REFERENCE, class_)
        locked = sorted(p for p, v in ref.items() if statistics.median(v) >= LOCKSTEP_SHARE)

        def share_text(name):
            got = regime_shares(sweeps, name, class_)
            return ", ".join(f"{p} {shares_text(v)}" for p, v in sorted(got.items()))

        def in_lockstep(name, profiles):
            got = regime_shares(sweeps, name, class_)
            return all(p in got and statistics.median(got[p]) >= LOCKSTEP_SHARE
                       for p in profiles)
        lines.append(f"- {heading(class_)}: the reference took {share_text(REFERENCE)} of a line "
                     f"round trip per item: in lockstep on {', '.join(locked)} (each item waits for "
                     "a line to cross). The ring's controls, each differing from it in one thing, "
                     f"by the same measure: the ring itself {share_text(RING)}; " + "; ".join(
                         f"{words} {share_text(name)}" for name, words in LOCKSTEP_CONTROLS) + ".")
        if in_lockstep(RING, locked):
            lines.append("  The ring itself ran in lockstep there, so no control tells a cause "
                         "apart.")
            continue
        moved = [words for name, words in LOCKSTEP_CONTROLS if in_lockstep(name, locked)]
        held = [words for name, words in LOCKSTEP_CONTROLS
                if any(name in of(s).keys for s in sweeps) and not in_lockstep(name, locked)]
        text = f"  On {', '.join(locked)}: "
        if in_lockstep(SPLIT, locked):
            text += ("moving rp alone to a line of its own put the hand-off in lockstep, where "
                     "the ring, both positions on one line, was not: a side that re-reads the "
                     "other side's position from a line of its own on every call ran in lockstep")
        else:
            text += ("moving rp alone to a line of its own did not put the hand-off in lockstep, "
                     "so the position's own line is ruled out as the cause")
        if held:
            text += f"; not in lockstep: {'; '.join(held)}"
        if moved:
            text += f"; in lockstep: {'; '.join(moved)}"
        lines.append(text + ".")
    return lines


def claims(sweeps=()):
    """Every claim of the hand-off: the comparisons, those of every peer the sweeps
    hold, the whole process's, and the shares of loads that find a position moved.
    A claim over the reference in a class where the reference changed regime
    between host profiles is dropped (reference_regimes), and so is every claim
    of a contestant whose hand-offs fall into two modes in that class (bimodal):
    it is compared mode by mode instead."""
    out = []
    moved = reference_regimes(sweeps)
    split = bimodal(sweeps)
    for class_ in CLASSES:
        for what, a, b, subject, versus, below, above, laid_out in (
                COMPARISONS + peer_comparisons(sweeps)):
            values = cpu_values if what == "cpu" else ratio_values
            if class_ == "shared":
                needs = equal_fills(a, b, laid_out)
                if (a, b) == (GUARDED, RING):
                    subject = ("mutexbench as built (one mutex per attempt, on a ring that "
                               "holds every value of a hand-off where spinpair's holds 49999, "
                               "two short of half, which costs it a third fill: a difference "
                               "of ring size; the capacity curve sets the two at equal sizes)")
            else:
                needs = layout_checked if laid_out else claims_module.any_result
            c = Claim(class_, values(a, b, class_), 1.0, subject, versus, below, above,
                      needs=needs, resolution=one_slice(a, b, what) if class_ == "shared"
                      else None, a=a, b=b, measure=what)
            if b == REFERENCE and class_ in moved:
                c.dropped = moved[class_]
                c.drop_words = ("every time over the reference's", "each is set against the "
                                "lock-free ring instead")
            two = [n for n in (a, b) if (n, class_) in split]
            if two:
                c.dropped = (f"{title(sweeps, two[0])} falls into two modes there (host "
                             f"{', '.join(p or '-' for p, *_ in split[(two[0], class_)])})")
                c.drop_words = (f"every comparison of {title(sweeps, two[0])}",
                                "each mode is set against the lock-free ring in \"Two modes\"")
            out.append(c)
    for mode, where in (("unpinned", "unpinned"), ("near", "pinned near"), ("far", "pinned far"),
                        ("shared", "pinned to one CPU")):
        out.append(Claim(where, lambda s, mode=mode: of(s).whole_process_ratios(mode), 1.0,
                         "the whole spinpair process", "its time over its twin's",
                         "takes less time than its twin on the reference queue",
                         "takes more time than its twin on the reference queue",
                         a="spinpair", b="spinpair_twin", measure="process"))
    # Not on a shared CPU: there one side never runs while the other spins, so the
    # share is below one half by construction.
    for class_ in ("near", "far"):
        for counted, where in ((COUNTED, "in the programs' ring"),
                               (SPLIT_COUNTED, "with rp on a line of its own")):
            for side, own, other in (("adder", "myadd", "rp"), ("remover", "myremove", "wp")):
                out.append(Claim(class_, lambda s, side=side, class_=class_, counted=counted:
                                 of(s).moved_shares(counted, side, class_),
                                 0.5, f"{where}, the share of {own}'s loads of "
                                 f"`{other}` that find it moved since the last one",
                                 "against one half", "is below one half", "is above one half",
                                 unit="%", a=counted, b=side, measure="moved"))
    return out


def conclusions(sweeps):
    """(stated, undecided): a line for each claim that points one way in every
    sweep that measures it, and, for the rest, "~" and the range of its medians."""
    stated, undecided = [], []
    dropped = {}
    for c in claims(sweeps):
        if not any(c.side(s) for s in sweeps):
            continue
        if c.dropped:
            dropped.setdefault((c.where, c.dropped), []).append(c)
            continue
        side = verdict(c, sweeps)
        if side:
            stated.append(stated_line(c, side, sweeps))
        elif depends(c, sweeps):
            undecided.append(depends_line(c, sweeps))
        else:
            undecided.append(f"- {heading(c.where)}: {c.subject}, {c.versus}: ~ "
                             f"{c.range_text(sweeps)}.")
    for (where, why), cs in dropped.items():
        which, instead = cs[0].drop_words
        undecided.append(f"- {heading(where)}: {which} ({len(cs)} comparisons): not stated, "
                         f"since {why}; {instead}.")
    return stated, undecided


def conclusion_lines(sweeps):
    stated, undecided = conclusions(sweeps)
    return conclusion_text(sweeps, stated, undecided, "sweep")


def results_section(sweeps):
    """bench/RESULTS.md: every table, the conclusions and each claim per sweep."""
    lines = ["## Hand-off sweeps", ""] + sweeps_line(sweeps)
    older = [s.label for s in sweeps if not s.layout_checked]
    if older:
        lines += ["", f"{', '.join(older)} were taken before every timed build was checked "
                  "against the program it stands for: their copy of mutexbench's ring had its "
                  "mutex on the line of `start`, `wp` and `rp`, which in mutexbench it is not. "
                  "They count for every conclusion but those about that copy; the curves runs "
                  "of that time count for none (bench/README.md)."]
    lines += ["", "### Conclusions", ""] + conclusion_lines(sweeps)
    lines += ["", "Each claim per sweep: median of per-process values, p10..p90, and the side "
              "it points to (spans: the p10..p90 crosses the threshold):", ""]
    lines += claims_table(sweeps)
    if claims_module.pooled_note(sweeps):
        lines += ["", claims_module.pooled_note(sweeps)]
    lines += ["", "### Median ratio to the reference, per sweep (lower is faster)", "",
              "Pooled medians of per-round ratios; the reference's own three instances are "
              "in the next table.", ""] + ratio_table(sweeps) + ["", UNEQUAL_NOTE]
    lines += ["", "The three identical reference instances, each divided by their median:", ""]
    lines += reference_spread_table(sweeps)
    lines += ["", "### Where every figure comes from", "",
              "Pooled over rounds beside the median of per-process medians (processes with at "
              f"least {HandoffSuite.MIN_ROUNDS} rounds of the class), with p10..p90:", ""]
    lines += detail_table(sweeps, [RING, GUARDED, BLOCKING, YIELDING, MOODYCAMEL, PRIVATE,
                                   PRIVATE_SPLIT])
    lines += ["", f"Every contestant's figures are in `bench/report/report.py "
              f"{' '.join(os.path.relpath(s.path, ROOT) for s in sweeps)}`.", ""]
    lines += ["### The whole `spinpair` process against its twin", "",
              "Median of per-run ratios, spinpair's time from spawn to exit over its twin's, "
              "the two spawned one after the other in a random order:", ""]
    lines += whole_process_table(sweeps)
    cpu_rows, measured = cpu_table(sweeps)
    if measured:
        lines += ["", "### Wall and CPU time per item", "",
                  f"Pooled per-process medians of {', '.join(s.label for s in measured)}; each "
                  "thread reads its own CPU time (CLOCK_THREAD_CPUTIME_ID) over its part of the "
                  "hand-off, from the moment both are in place, as the wall clock does, so both "
                  "threads' CPU time lies within it. A hand-off "
                  "cut off at the limit counts as the limit in the wall time and has no CPU "
                  "time:", ""]
        lines += cpu_rows + ["", "![CPU time per item against wall time per item]"
                             "(results/cpu.png)"]
    chains = [s for s in sweeps if any(of(s).has(n) for n in (OWN_NONE, YIELD_NOOP))]
    if chains:
        lines += ["", "### Where the time goes", "",
                  "Each contestant taken apart by controls: a chain of builds, each the one "
                  "above it with one thing added, so that each part is what that thing adds "
                  "to both threads' CPU time per value, measured in place, and the parts add "
                  "up to the whole (pooled per-process medians, from the sweeps that hold "
                  "every build of the chain, each host profile apart; a part's spread is that "
                  "of its per-process differences, each taken within a round). The builds "
                  "with each thread on a ring of its own give the remover a second ring, "
                  "filled with the whole hand-off on its own thread before the clock starts, "
                  "so that only the lock passes between the threads; a part whose spread "
                  "straddles 0 has no direction. Where the chain ends in mutexbench's build, "
                  "each part is also given per hand-over of that build (its counted copy's "
                  "count, below; the controls hand the lock over at rates of their own):", ""] + \
            parts_table(chains)
    counted = counted_rows(sweeps)
    if len(counted) > 2:
        lines += ["", "The hand-overs (locks that found the lock last held by the other thread) "
                  "come from a counted copy of mutexbench's build, which keeps its counts "
                  "where no extra line moves (the last holder in the mutex's own line, each "
                  "thread's counts on a line of its own); its time beside the build it counts "
                  "shows how faithful its counts are:", ""] + counted
    timed = futex_rows(sweeps)
    if len(timed) > 2:
        lines += ["", "Futex calls timed in place, by a copy of the default mutex's algorithm "
                  "(its word, its waits and wakes; not glibc's code, so its time beside "
                  "mutexbench's build is given) that reads the clock around each call (one "
                  "reading's cost, the probe's clock_ns, is inside each figure), beside the "
                  "probe's cost of the same call alone on an idle word:", ""] + timed
    accounting = accounted(sweeps)
    if accounting:
        costs = "; ".join(f"{s.label}: " + ", ".join(f"{k} {v}" for k, v in sorted(
            s.probe["costs"].items()) if k != "cpu") for s in accounting)
        lines += ["", "### Events times their cost alone", "",
                  f"From {', '.join(s.label for s in accounting)}: each contestant that a "
                  "control or a counted copy accounts for, and the fastest peer of each class "
                  "(of which only its system calls are counted), its both threads' CPU time "
                  "per value (pooled "
                  "per-process medians) beside its events per value times what each costs "
                  "alone on the same machine (the probe's unit costs, in ns: "
                  f"{costs}). Futex calls come from the counting rounds (a wait that did not "
                  "sleep returned at once), hand-overs from the counted copy of the same build, "
                  "a line round trip from the rounds' own. This prices each event at what it "
                  "costs alone, which inside a contended hand-off it seldom does (the table "
                  "above measures the parts in place); what these prices do not cover is "
                  "listed as unexplained:", ""] + time_table(accounting)
    slice_rows, sliced = slices_table(sweeps)
    if sliced:
        def slice_of(s):
            got = s.probe["slice"]
            hz = f" (HZ {got['kernel_hz']})" if got["kernel_hz"] else ""
            return f"{s.label} {got['ns'] / 1e6:.2f} ms{hz}"
        slice_ms = ", ".join(slice_of(s) for s in sliced)
        lines += ["", "### One CPU in time slices", "",
                  f"On a shared CPU a side that spins on a full or empty queue does so until "
                  f"its time slice ends, so a spinning hand-off takes whole slices: the "
                  f"probe's slice ({slice_ms}), the hand-off's time in slices (the median over "
                  f"processes), and, for a contestant that spins, the whole slices its capacity "
                  f"predicts (2 x ceil({items_of(sweeps)} / capacity) - 2; the producer runs "
                  "first):", ""]
        lines += slice_rows
    lockstep = lockstep_lines(sweeps)
    if lockstep:
        lines += ["", "### Lockstep: the same queue many times slower on another host", "",
                  f"Where the reference took {LOCKSTEP_SHARE} of a line round trip per item or "
                  "more on one host profile and less on another (its \"over the reference\" "
                  "claims are then not stated):", ""] + lockstep
    two = modes_table(sweeps)
    behind = distance_rows(sweeps)
    if two or behind:
        lines += ["", "### Two modes"]
    if two:
        lines += ["",
                  "Contestants whose hand-offs fall into two modes (rounds of one host profile "
                  "pooled, split where their log times fall most cleanly in two: the two "
                  f"medians at least {MODE_GAP:g}x apart, at least {MODE_SHARE:.0%} of the "
                  f"rounds on each side and at most {VALLEY_SHARE:.0%} within {VALLEY:g}x of "
                  "the split). A median of the mixture is of whichever mode most rounds fell "
                  "in, so such a contestant's comparisons in that class are not stated; each "
                  "mode's share and time is given here, and its time over the lock-free ring's "
                  "in the same rounds (the median over the mode's rounds):", ""] + two
    if behind:
        lines += ["", "A copy of atomic_queue's SPSC queue whose remover reads `was_size()` every "
                  "1024 values (its readings cost time of their own) shows how far behind the "
                  "adder the remover ran in each mode, in values (the median over rounds of "
                  "each round's median reading):", ""] + behind
    lines += ["", "### How often each side finds the other's position moved", "",
              "Counted over whole hand-offs by instrumented copies (their times include the "
              "counting):", ""] + counts_table(sweeps)
    lines += ["", "### Layout: the 64-byte line of each global, counted from the first slot's",
              ""] + layout_table(sweeps)
    lines += ["", "![median time over the lock-free ring's per sweep, near, far and shared]"
              "(results/handoff.png)"]
    return lines


def claims_table(sweeps):
    rows = ["| claim | " + " | ".join(s.label for s in sweeps) + " |",
            "|---|" + "---|" * len(sweeps)]
    for c in claims(sweeps):
        if not any(holds_both(s, c) for s in sweeps):
            continue  # a contestant none of these sweeps has
        cells = []
        for s in sweeps:
            side = c.side(s)
            if side is None:
                cells.append("not measured")
                continue
            sp = c.spread(s)
            cells.append(f"{c.figure(sp)} ({c.figure({'median': sp['p10']})}.."
                         f"{c.figure({'median': sp['p90']})}) {side}")
        rows.append(f"| {c.where}: {c.subject}, {c.versus} | " + " | ".join(cells) + " |")
    return rows


def why_a_peer_is_faster(sweeps, figure=None):
    """For each class, the peers a stated conclusion puts below the lock-free ring,
    and, where moodycamel's queue is one and the ring reshaped as moodycamel keeps
    its indices is below it too, a sentence that says so: the reshaped copy differs
    from the ring in that alone. figure(claim) words each one's comparison ("takes
    less time than the lock-free ring" and its range of medians where not given)."""
    figure = figure or (lambda c: f"takes less time than the lock-free ring "
                                  f"({c.range_text(sweeps)})")
    lines = []
    by_fields = {(c.where, c.fields["a"], c.fields["b"]): c for c in claims(sweeps)
                 if c.fields.get("measure") == "ns"}
    for class_ in CLASSES:
        faster = [c for p in peers(sweeps) if (c := by_fields.get((class_, p, RING))) is not None
                  and verdict(c, sweeps) == "below"]
        if not faster:
            continue
        line = f"- {heading(class_)}: " + "; ".join(
            f"{title(sweeps, c.fields['a'])} {figure(c)}" for c in faster)
        shape = by_fields[(class_, PRIVATE_SPLIT, RING)]
        if MOODYCAMEL in [c.fields["a"] for c in faster] and verdict(shape, sweeps) == "below":
            line += ("; and the ring changed in one thing alone, to keep its positions as "
                     "moodycamel keeps its indices (each side's on a line of its own with a "
                     "private copy of the other side's, re-read only when the copy says full or "
                     f"empty), {figure(shape)}")
        lines.append(line + ".")
    return lines

"""The threads sweeps' claims and tables (bench/sweep.py --threads): P producers
and C consumers on one queue, mutexbench's loops on mutexbench's ring under each
lock kind beside queues made for many producers and consumers. Claims compare two
contestants within the same processes (one process per count), under the rule of
claims.py; a count's figures against another count's are medians, not claims.
"""

from claims import Claim, conclusion_text, merged, pooled_note, run_cells
from results import THREADS, fmt, fmt_ns, items_of, limit_per_item, pooled, title_of

SUITE = THREADS  # the one suite this module reads


def of(result):
    return result.suite(SUITE)


# default_roomy: the default mutex on a ring holding every value of up to 16
# producers, the control for the ring's holdings.
LOCKS = ("default", "adaptive", "spinlock", "std_mutex", "blocking", "default_roomy")
# The peers are every other contestant the results hold (one file each in
# bench/contestants/). These two are the same queues as two others off their
# authors' fast path, through their non-blocking calls retried at once (without
# tokens, moodycamel's queue holds at most 1024 values per producer), kept as
# contestants of their own.
OFF_FAST_PATH = ("moodycamel", "atomic_queue")
# Shorter titles for the tables and the README where the contestant's own is long.
TITLES = {"default": "default mutex", "adaptive": "adaptive mutex", "spinlock": "spinlock",
          "default_roomy": "default mutex on a ring that never fills (1600000 values)",
          "std_mutex": "std::mutex", "blocking": "default mutex, blocking",
          "moodycamel_tokens": "moodycamel::ConcurrentQueue with tokens",
          "moodycamel": "moodycamel::ConcurrentQueue without tokens (1024 values per producer)",
          "atomic_queue_waiting": "atomic_queue (MPMC, push/pop)",
          "atomic_queue": "atomic_queue (MPMC, try_push/try_pop retried)",
          "boost": "boost::lockfree::queue", "tbb": "oneTBB bounded (blocking)"}


def peers(results):
    """Every peer the results hold, in the order they first appear."""
    held = [c["kind"] for r in results for c in of(r).contestants]
    return [k for k in dict.fromkeys(held) if k not in LOCKS]


def fast_path_peers(results):
    return [k for k in peers(results) if k not in OFF_FAST_PATH]


def kinds(results):
    return list(LOCKS) + peers(results)


def title(results, kind):
    """A kind's title: its short one, or the contestant's own in the latest result
    that has it."""
    return title_of(results, (SUITE,), kind, TITLES)


def per_item(result, count, kind, what):
    """Per process of a count (every placement and first pair), a kind's median per
    item (Suite.per_item)."""
    return of(result).per_item(kind, (count, None, None), what)


def counts(results):
    """Every count any result measured, equal ones first, by size."""
    every = {c for r in results for c in of(r).counts}
    return sorted(every, key=lambda c: (c[0] != c[1], c[0] + c[1], c))


def label(count):
    return f"{count[0]} x {count[1]}"


PINNED = "one per CPU"


def places(results, count):
    """Where a count's claims are made: each placement (one thread per CPU, or
    more threads than CPUs), and, for threads pinned one per CPU, each class of
    the first pair's CPUs where the results hold both (None: not split)."""
    out = []
    for placement in sorted({p for r in results for p in of(r).placements(count)}):
        held = {of(r).first_class(p) for r in results
                for p in of(r).processes_at((count, placement, None))}
        if placement == PINNED and {"near", "far"} <= held:
            out += [(placement, "near"), (placement, "far")]
        else:
            out.append((placement, None))
    return out


def claims(results):
    """The claims at each count and placement: a result measures a claim only with
    processes of that placement (one thread per CPU, or more threads than CPUs),
    since a queue whose threads spin behaves otherwise when they share CPUs; and,
    where the results hold first pairs of both classes, only with processes whose
    first pair is of the claim's class."""
    out = []
    for count in counts(results):
        for placement, first in places(results, count):
            at = (f"{label(count)} ({placement}{f'; first pair {first}' if first else ''})",
                  "threads")
            for peer in peers(results):
                named = title(results, peer)
                out.append(Claim("threads", lambda r, c=count, p=peer, w=placement, f=first:
                                 of(r).ratios("default", p, (c, w, f)), 1.0,
                                 "mutexbench's loops (default mutex per attempt)",
                                 f"their time over {named}'s",
                                 f"take less time than {named}",
                                 f"take more time than {named}", at=at, a="default", b=peer,
                                 measure="ns", count=count, placement=placement, first=first))
            for lock in LOCKS[1:]:
                out.append(Claim("threads", lambda r, c=count, k=lock, w=placement, f=first:
                                 of(r).ratios(k, "default", (c, w, f)), 1.0,
                                 f"mutexbench's loops with the {TITLES[lock]}",
                                 "their time over the default mutex's",
                                 "take less time than with the default mutex",
                                 "take more time than with the default mutex", at=at, a=lock,
                                 b="default", measure="ns", count=count, placement=placement,
                                 first=first))
    return out


def summarised(claim_list, results):
    """Stated and undecided lines, the counts of one claim that agree merged."""
    return merged(claim_list, results, by_where=False)


def first_pairs_text(result):
    """Where a run's first producer and consumer ran: one pair throughout ("2 and
    3, far"), or the fastest pair by a probe before each process, with how many
    pinned processes each class has ("fastest pair by a probe before each: near
    70")."""
    procs = [p for p in of(result).processes if p["placement"] == PINNED]
    if procs and all(p.get("first_pair") for p in procs):
        classes = [of(result).first_class(p) for p in procs]
        return "fastest pair by a probe before each: " + ", ".join(
            f"{c} {classes.count(c)}" for c in ("near", "far") if c in classes)
    first = of(result).first_pair
    return f"{first[0][0]} and {first[0][1]}, {first[1] or 'unknown'}" if first else "-"


def runs_table(results):
    rows = ["| run | date (UTC) | commit | host profile, fingerprint | minutes | CPUs | counts | "
            "processes | first producer and consumer: CPUs and the probe's class |",
            "|---|---|---|---|---:|---|---|---:|---|"]
    for r in results:
        cpus = of(r).record["cpus"]
        first = first_pairs_text(r)
        rows.append(f"{run_cells(r)} {cpus[0]}-{cpus[-1]} "
                    f"({len(cpus)}) | {', '.join(label(c) for c in of(r).counts)} | "
                    f"{len(of(r).processes)} | {first} |")
    return rows


def count_table(results, count):
    limit = min((limit_per_item(p) for r in results
                 for p in of(r).processes_at((count, None, None))), default=float("inf"))
    rows = ["| contestant | wall ns/item | CPU ns/item (all threads) | failed attempts per item | "
            "futex calls per item | over the limit |", "|---|---:|---:|---:|---:|---:|"]
    for kind in kinds(results):
        wall = pooled([per_item(r, count, kind, "ns") for r in results])
        if wall != wall:
            continue
        cut = [of(r).cut(count, kind) for r in results]
        shown = fmt_ns(wall, limit)
        rows.append(f"| {title(results, kind)} | {shown} | "
                    f"{fmt(pooled([per_item(r, count, kind, 'cpu') for r in results]), 1)} | "
                    f"{fmt(pooled([per_item(r, count, kind, 'failures') for r in results]))} | "
                    f"{fmt(pooled([per_item(r, count, kind, 'futex') for r in results]), 3)} | "
                    f"{sum(c for c, _ in cut)} of {sum(n for _, n in cut)} |")
    return rows


def growth(results, kind="default"):
    """A kind's median wall ns per item at its largest equal count over at 1 x 1,
    and that count: a figure, from medians of different processes."""
    equal = [c for c in counts(results) if c[0] == c[1]]
    if len(equal) < 2:
        return None
    one = pooled([per_item(r, (1, 1), kind, "ns") for r in results])
    top = pooled([per_item(r, equal[-1], kind, "ns") for r in results])
    return equal[-1], one, top


def results_section(results):
    if not results:
        return []
    stated, undecided = summarised(claims(results), results)
    lines = ["## More threads: P producers and C consumers", "",
             "From `bench/run --threads` (how: [bench/README.md](README.md#more-threads)): each "
             f"producer adds {items_of([of(r) for r in results])} values, the consumers remove as "
             "many in all; "
             "threads are pinned one per CPU while they fit and left to the scheduler on the "
             "same CPUs beyond that.", ""]
    lines += runs_table(results) + ["", "### Conclusions", ""]
    lines += conclusion_text(results, stated, undecided, "threads run")
    if pooled_note(results):
        lines += ["", pooled_note(results)]
    for count in counts(results):
        placement = "; ".join(sorted({p for r in results for p in of(r).placements(count)}))
        lines += ["", f"### {label(count)} ({placement})", ""] + count_table(results, count)
    lines += ["", "![ns per item against threads](results/threads.png)", "",
              "![CPU ns per item against threads](results/threads-cpu.png)"]
    return lines

"""The threads sweeps' claims and tables (bench/sweep.py --threads): P producers
and C consumers on one queue, mutexbench's loops on mutexbench's ring under each
lock kind beside queues made for many producers and consumers. Claims compare two
contestants within the same processes (one process per count), under the rule of
claims.py; a count's figures against another count's are medians, not claims.
"""

from claims import Claim, conclusion_text, merged
from results import fmt, fmt_ns, limit_per_item, pooled

LOCKS = ("default", "adaptive", "spinlock", "std_mutex", "blocking")
# The peers on their authors' fast paths, and beside them the same queues through
# their non-blocking calls retried at once (without tokens, moodycamel's queue
# holds at most 1024 values per producer: bench/measure/mpmc_peers.cpp).
PEERS = ("moodycamel_tokens", "moodycamel", "atomic_queue_waiting", "atomic_queue", "boost",
         "tbb")
KINDS = LOCKS + PEERS
TITLES = {"default": "default mutex", "adaptive": "adaptive mutex", "spinlock": "spinlock",
          "std_mutex": "std::mutex", "blocking": "default mutex, blocking",
          "moodycamel_tokens": "moodycamel::ConcurrentQueue with tokens",
          "moodycamel": "moodycamel::ConcurrentQueue without tokens (1024 values per producer)",
          "atomic_queue_waiting": "atomic_queue (MPMC, push/pop)",
          "atomic_queue": "atomic_queue (MPMC, try_push/try_pop retried)",
          "boost": "boost::lockfree::queue", "tbb": "oneTBB bounded (blocking)"}


def counts(results):
    """Every count any result measured, equal ones first, by size."""
    every = {c for r in results for c in r.counts}
    return sorted(every, key=lambda c: (c[0] != c[1], c[0] + c[1], c))


def label(count):
    return f"{count[0]} x {count[1]}"


def claims(results):
    """The claims at each count and placement: a result measures a claim only with
    processes of that placement (one thread per CPU, or more threads than CPUs),
    since a queue whose threads spin behaves otherwise when they share CPUs."""
    out = []
    for count in counts(results):
        for placement in sorted({p for r in results for p in r.placement(count)}):
            at = f"at {label(count)} ({placement}) threads"
            for peer in PEERS:
                out.append(Claim("threads", lambda r, c=count, p=peer, w=placement:
                                 r.ratios(c, "default", p, w), 1.0,
                                 f"{at}, mutexbench's loops (default mutex per attempt)",
                                 f"their time over {TITLES[peer]}'s",
                                 f"take less time than {TITLES[peer]}",
                                 f"take more time than {TITLES[peer]}", a="default", b=peer,
                                 measure="ns", count=count, placement=placement))
            for lock in LOCKS[1:]:
                out.append(Claim("threads", lambda r, c=count, k=lock, w=placement:
                                 r.ratios(c, k, "default", w), 1.0,
                                 f"{at}, mutexbench's loops with the {TITLES[lock]}",
                                 "their time over the default mutex's",
                                 "take less time than with the default mutex",
                                 "take more time than with the default mutex", a=lock,
                                 b="default", measure="ns", count=count, placement=placement))
    return out


def summarised(claim_list, results):
    """Stated and undecided lines, the counts of one claim that agree merged."""
    return merged(claim_list, results, "threads", by_kind=False)


def runs_table(results):
    rows = ["| run | date (UTC) | commit | host fingerprint | minutes | CPUs | counts | "
            "processes | first producer and consumer: CPUs, probe's class |",
            "|---|---|---|---|---:|---|---|---:|---|"]
    for r in results:
        m = r.machine
        cpus = r.suite["cpus"]
        first = r.first_pair
        pair = f"{first[0][0]} and {first[0][1]}, {first[1] or 'unknown'}" if first else "-"
        rows.append(f"| {r.label} | {m['date'][:16].replace('T', ' ')} | `{m['commit'][:10]}` | "
                    f"{r.fingerprint} | {r.data['minutes']:g} | {cpus[0]}-{cpus[-1]} "
                    f"({len(cpus)}) | {', '.join(label(c) for c in r.counts)} | "
                    f"{len(r.suite['processes'])} | {pair} |")
    return rows


def count_table(results, count):
    limit = min((limit_per_item(p) for r in results for p in r.processes(count)),
                default=float("inf"))
    rows = ["| contestant | wall ns/item | CPU ns/item (all threads) | failed attempts per item | "
            "futex calls per item | over the limit |", "|---|---:|---:|---:|---:|---:|"]
    for kind in KINDS:
        wall = pooled([r.per_item(count, kind, "ns") for r in results])
        if wall != wall:
            continue
        cut = [r.cut(count, kind) for r in results]
        shown = fmt_ns(wall, limit)
        rows.append(f"| {TITLES[kind]} | {shown} | "
                    f"{fmt(pooled([r.per_item(count, kind, 'cpu') for r in results]), 1)} | "
                    f"{fmt(pooled([r.per_item(count, kind, 'failures') for r in results]))} | "
                    f"{fmt(pooled([r.per_item(count, kind, 'futex') for r in results]), 3)} | "
                    f"{sum(c for c, _ in cut)} of {sum(n for _, n in cut)} |")
    return rows


def growth(results, kind="default"):
    """A kind's median wall ns per item at its largest equal count over at 1 x 1,
    and that count: a figure, from medians of different processes."""
    equal = [c for c in counts(results) if c[0] == c[1]]
    if len(equal) < 2:
        return None
    one = pooled([r.per_item((1, 1), kind, "ns") for r in results])
    top = pooled([r.per_item(equal[-1], kind, "ns") for r in results])
    return equal[-1], one, top


def results_section(results):
    if not results:
        return []
    stated, undecided = summarised(claims(results), results)
    lines = ["## More threads: P producers and C consumers", "",
             "From `bench/run --threads` (how: [bench/README.md](README.md#more-threads)): each "
             "producer adds 100000 values, the consumers remove as many in all; threads are "
             "pinned one per CPU while they fit and left to the scheduler on the same CPUs "
             "beyond that.", ""]
    lines += runs_table(results) + ["", "### Conclusions", ""]
    lines += conclusion_text(results, stated, undecided, "threads run")
    for count in counts(results):
        placement = "; ".join(sorted({p for r in results for p in r.placement(count)}))
        lines += ["", f"### {label(count)} ({placement})", ""] + count_table(results, count)
    lines += ["", "![ns per item against threads](results/threads.png)", "",
              "![CPU ns per item against threads](results/threads-cpu.png)"]
    return lines

"""Host profiles: what makes one machine's figures differ from another's, as each
result measured it, and the results grouped by it.

Machines of one type (one CPU model name, kernel and CPU count) can differ
several-fold in what a lock's parts cost, and so in every magnitude the report
states. A result's traits are what it measured of that: the probe's unit costs
(a futex wait that returns at once, a wake of nobody, sched_yield, a futex round
trip between two CPUs, an uncontended lock and unlock, the ring's plain speed on
one CPU), the round trips its own rounds measured near and far, and, for a hand-off
sweep, mutexbench's loops with no lock on one CPU. The round trips and whether the
near pairs stayed near are described beside them, not grouped on: they move with
the pairs a run happened to get, by more than APART within one host.

Results of one boot are of one machine: their traits are pooled (the median of
each) before grouping. Two boots are of one profile when they share a grouped
trait and every one both measured differs by less than APART (1.5x), and a profile
holds only boots that are each within that of every other (so no chain of small
steps joins two hosts). A result that measured no grouped trait (those taken
before the probe timed the unit costs) joins the profile of its host type nearest
in time: it cannot tell a host apart, so it adds none. Profiles are lettered A,
B, ... in the order of their first result in time.
"""

import functools
import math
import statistics

from results import GROUP_FILES, HANDOFF, committed, pooled, round_class

APART = 1.5  # a trait this many times apart makes two profiles
# The probe's unit costs that set a host apart, with their names for people.
PROBE_TRAITS = {
    "futex_wait_at_once_ns": "futex wait returning at once",
    "futex_wake_nobody_ns": "futex wake of nobody",
    "sched_yield_ns": "sched_yield",
    "futex_round_trip_ns": "futex round trip between two CPUs",
    "lock_unlock_ns": "uncontended lock and unlock",
    "ring_value_ns": "one value through the ring's calls, one thread",
}
RUN_TRAITS = {"one_cpu_loops_ns": "mutexbench's loops with no lock, one CPU, per value"}
GROUPED = PROBE_TRAITS | RUN_TRAITS  # the traits profiles are told apart by
DESCRIBED = {
    "near_round_trip_ns": "line round trip, near rounds",
    "far_round_trip_ns": "line round trip, far rounds",
}
TRAITS = GROUPED | DESCRIBED


def probe_traits(result):
    """The probe's unit costs: the median of the probes before and after the run
    that measured each."""
    probes = [result.context.get(k) or {} for k in ("probe", "probe_after")]
    out = {}
    for key in PROBE_TRAITS:
        values = [p.get("costs", {}).get(key) for p in probes]
        values = [v for v in values if isinstance(v, (int, float)) and v > 0]
        if values:
            out[key] = statistics.median(values)
    return out


def round_trips(result):
    """Every round trip the result's own pair rounds measured, by the class their
    round fell in; for a threads run, each pinned process's first pair as probed
    just before it."""
    by_class = {"near": [], "far": []}
    for suite in result.data["suites"].values():
        for proc in suite["processes"]:
            first = proc.get("first_pair")
            if first and first.get("class") in by_class:
                by_class[first["class"]].append(first["round_trip_ns"])
            for r in proc.get("rounds", []):
                class_ = round_class(r.get("rt"), result.near_ns) if "rt" in r else None
                if class_ in by_class:
                    by_class[class_] += r["rt"]
    return by_class


def near_held(result):
    """The share of the rounds run on pairs planned near that measured near (None
    where no process was planned near)."""
    held = total = 0
    for suite in result.data["suites"].values():
        for proc in suite["processes"]:
            if proc.get("planned") != "near":
                continue
            for r in proc.get("rounds", []):
                total += 1
                held += round_class(r.get("rt"), result.near_ns) == "near"
    return held / total if total else None


def traits(result):
    """What the result measured of its host (the module's docstring), by trait."""
    if not hasattr(result, "_traits"):
        out = probe_traits(result)
        for class_, trips in round_trips(result).items():
            if trips:
                out[f"{class_}_round_trip_ns"] = statistics.median(trips)
        if HANDOFF in result.data["suites"] and result.suite(HANDOFF).has("handoff_nolock"):
            loops = pooled([result.suite(HANDOFF).per_item("handoff_nolock", "shared", "ns")])
            if loops == loops:
                out["one_cpu_loops_ns"] = float(loops)
        result._traits = out
    return result._traits


def host_type(result):
    h = result.host
    return h["cpu_model"], h["kernel"], h["cpus_online"]


def apart(a, b):
    """The grouped traits both sets measured that differ by APART or more, as
    {trait: (a's, b's)}."""
    return {k: (a[k], b[k]) for k in a.keys() & b.keys() & GROUPED.keys()
            if max(a[k], b[k]) / min(a[k], b[k]) >= APART}


def pooled_traits(members):
    """Each grouped trait's median over the results that measured it."""
    keys = {k for r in members for k in traits(r) if k in GROUPED}
    return {k: statistics.median(traits(r)[k] for r in members if k in traits(r)) for k in keys}


class Profiles:
    """The results given, grouped by host profile (the module's docstring)."""

    def __init__(self, results):
        boots = {}
        for r in sorted(results, key=lambda r: r.window):
            boot = r.machine.get("boot_id") or f"result {r.label}"
            boots.setdefault(boot, []).append(r)
        groups = []  # [[boot's results, ...], ...], and each boot's pooled traits beside
        pooled = []
        unplaced = []
        for members in boots.values():
            mine = pooled_traits(members)
            if not mine:
                unplaced.append(members)
                continue
            for g, theirs in zip(groups, pooled):
                if all(o.keys() & mine.keys() and not apart(o, mine) for o in theirs):
                    g.append(members)
                    theirs.append(mine)
                    break
            else:
                groups.append([members])
                pooled.append([mine])
        for members in unplaced:
            start = members[0].window[0]
            same = [g for g in groups if any(host_type(r) == host_type(members[0])
                                             for m in g for r in m)]
            if same:
                min(same, key=lambda g: min(abs(r.window[0] - start) for m in g for r in m)) \
                    .append(members)
            else:
                groups.append([members])
        groups.sort(key=lambda g: min(r.window[0] for m in g for r in m))
        self.members = {}
        for n, g in enumerate(groups):
            letter = chr(ord("A") + n)
            self.members[letter] = sorted((r for m in g for r in m), key=lambda r: r.window)
            for r in self.members[letter]:
                r.profile = letter

    @property
    def letters(self):
        return list(self.members)

    @functools.cache
    def traits(self, letter):
        """Each trait's range over the profile's results: {trait: (least, most)}."""
        out = {}
        for r in self.members[letter]:
            for k, v in traits(r).items():
                lo, hi = out.get(k, (v, v))
                out[k] = (min(lo, v), max(hi, v))
        return out

    def setting_apart(self, letter):
        """The traits whose range in this profile lies APART or more from another
        profile's, each once, those lying farthest apart first: what sets it apart."""
        mine = self.traits(letter)
        found = {}
        for other in self.letters:
            if other == letter:
                continue
            theirs = self.traits(other)
            for k in mine.keys() & theirs.keys() & GROUPED.keys():
                (a, b), (c, d) = mine[k], theirs[k]
                factor = max(c / b, a / d)
                if factor >= APART:
                    found[k] = max(found.get(k, 0.0), factor)
        return sorted(found, key=lambda k: (-found[k], list(TRAITS).index(k)))

    def nearest(self, result):
        """The profile whose pooled traits lie nearest the result's (the mean of
        |log ratio| over the traits both have), with the traits APART or more from
        it; None where none shares a trait."""
        mine = traits(result)
        best = None
        for letter in self.letters:
            theirs = pooled_traits(self.members[letter])
            common = mine.keys() & theirs.keys()
            if not common:
                continue
            distance = statistics.mean(abs(math.log(mine[k] / theirs[k])) for k in common)
            if best is None or distance < best[1]:
                best = (letter, distance, apart(mine, theirs))
        return None if best is None else (best[0], best[2])

    def held_text(self, letter):
        """How often its near pairs stayed near, over the profile's results."""
        shares = [s for s in (near_held(r) for r in self.members[letter]) if s is not None]
        if not shares:
            return "-"
        lo, hi = min(shares), max(shares)
        return f"{lo:.0%}" if f"{lo:.0%}" == f"{hi:.0%}" else f"{lo:.0%} to {hi:.0%}"


def trait_figure(key, value):
    if value >= 10000:
        return f"{value / 1000:.0f} us"
    if value >= 100:
        return f"{value:.0f} ns"
    return f"{value:.1f} ns" if value >= 10 else f"{value:.2f} ns"


def range_figure(key, lo_hi):
    lo, hi = lo_hi
    a, b = trait_figure(key, lo), trait_figure(key, hi)
    return a if a == b else f"{a.rsplit(' ', 1)[0]}-{b}" if a.split()[-1] == b.split()[-1] \
        else f"{a}-{b}"


def table(profiles):
    """A row per profile: its results, each trait's range, and how often its near
    pairs stayed near."""
    keys = [k for k in TRAITS if any(k in profiles.traits(p) for p in profiles.letters)]
    rows = ["| profile | results | " + " | ".join(TRAITS[k] for k in keys) +
            " | rounds on near pairs that measured near |",
            "|---|---:|" + "---:|" * len(keys) + "---:|"]
    for p in profiles.letters:
        t = profiles.traits(p)
        rows.append(f"| {p} | {len(profiles.members[p])} | " + " | ".join(
            range_figure(k, t[k]) if k in t else "-" for k in keys) +
            f" | {profiles.held_text(p)} |")
    return rows


def apart_text(profiles, letter, most=None):
    """What sets one profile apart, in words, farthest apart first (at most `most`
    traits where given): "futex round trip between two CPUs 10 us, sched_yield
    226-232 ns"."""
    t = profiles.traits(letter)
    return ", ".join(f"{TRAITS[k]} {range_figure(k, t[k])}"
                     for k in profiles.setting_apart(letter)[:most])


@functools.cache
def committed_profiles():
    """Every committed result of every sweep group, grouped by profile together (so
    that one host has one letter in every group's conclusions): ({group: its
    results, oldest first}, Profiles)."""
    held = {group: committed(group) for group in GROUP_FILES}
    return held, Profiles([r for rs in held.values() for r in rs])


def committed_results(group):
    """A sweep group's committed results, each with its profile (committed_profiles)."""
    return committed_profiles()[0][group]


def nearest_lines(fresh):
    """For --verify: which committed profile each result given lies nearest, and
    which of its traits lie APART or more from that profile's."""
    profiles = committed_profiles()[1]
    lines = []
    for r in fresh:
        got = profiles.nearest(r)
        if got is None:
            lines.append(f"{r.label}: no trait in common with a committed host profile")
            continue
        letter, off = got
        t = profiles.traits(letter)
        far = "; ".join(f"{TRAITS[k]} {trait_figure(k, mine)} here, {range_figure(k, t[k])} "
                        f"there" for k, (mine, _) in off.items())
        lines.append(f"{r.label}: nearest host profile {letter}" +
                     (f", but apart from it in: {far}" if far else
                      f" (every trait within {APART}x of it)"))
    return lines

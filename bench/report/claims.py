"""The rule every conclusion follows, for hand-off sweeps, curves runs and threads
runs alike.

A claim compares one quantity with a threshold: a ratio of times with 1, or a
share of loads with one half. Its values in a result are per-process medians (per
run for whole processes). It points one way in that result only when
- the result has at least MIN_PROCESSES such values (processes of that class);
- their p10 and p90 both lie on that side, at least MIN_EFFECT (1.1x) from the
  threshold, beyond what the machine's noise moves between runs, and on a shared
  CPU, where a side of the comparison spins out time slices, at least one slice
  per hand-off from even (slice_term), since there a hand-off moves in whole
  slices;
- none of them is a bound (a hand-off cut off at the time limit counts as the
  limit, so a ratio with one side cut off is only a bound on the true one: such a
  result has the claim's value as a bound, shown "≤ x" or "≥ x", and no say).
A direction is stated only where results taken at MIN_RESULTS different times
(results taken within APART_S of each other count as one, unless they recorded two
boots: a fresh machine is another time) measure the claim and every
one of them points that way; a result that cannot measure it (no such contestant,
too few processes of the class, or builds laid out otherwise than the programs,
where the claim needs them) has no say. Everything else is listed with the range
of its medians, or of its bounds.

Results are grouped by host profile (hosts.py). A direction holds for every host
only where results from two profiles or more state it; where only one profile's
do, it is stated for that profile alone (unless another profile's results point
the other way: then it depends on the host, and is not stated).

--verify checks each stated direction on a reader's results with one of three
words: it holds, it is not resolved here (the spread comes within MIN_EFFECT of
even), or it is contradicted (a result's spread lies on the other side); and it
sets the reader's figure beside the stated ones. Its verdicts are ALL_HOLD,
SOME_FAIL (one contradicted) and SOME_UNMEASURED (one not resolved or not
measured here), apart from every status a failure of the script itself gives (1
for an uncaught exception or an exit with a message, 2 for bad usage).
"""

from results import Bound, fmt, pooled, spread

ALL_HOLD, SOME_FAIL, SOME_UNMEASURED = 10, 11, 12
MIN_RESULTS = 2
MIN_PROCESSES = 10
MIN_EFFECT = 0.10
APART_S = 3600  # results closer than this in time count as taken at one time


def any_result(_):
    return True


def layout_checked(result):
    return result.layout_checked


def slice_share(result, per_item):
    """One time slice (the probe's, on the result's shared CPU) as a share of a
    hand-off that takes per_item's median ns per item (per-process values), or
    None where the result recorded no slice or no such time."""
    ns = result.probe.get("slice", {}).get("ns")
    item = pooled([per_item])
    if not ns or not item or item != item:
        return None
    return ns / (item * result.items)


def slice_term(result, per_item, other):
    """The one-slice term of a comparison on a shared CPU: one time slice as a
    share of the hand-off that per_item times (slice_share), where either side's
    hand-off (per_item's or other's) takes at least a slice, that is, where a side
    spins out slices; 0 where both take less, so that nothing spins out a slice
    and the ordinary rule holds; None where the result cannot tell."""
    shares = [slice_share(result, per_item), slice_share(result, other)]
    if None in shares:
        return None
    return 0.0 if min(shares) > 1 else shares[0]


def heading(where):
    """Where a claim is made (its class, or a heading of its own) as the start of
    a line: its first letter capitalised, the rest as it is ("Pinned to one CPU")."""
    return where[:1].upper() + where[1:]


class Claim:
    def __init__(self, where, values, threshold, subject, versus, below, above, unit="x",
                 needs=any_result, resolution=None, at=None, **fields):
        """where: the class of rounds the claim is made on ("near", "far",
        "shared"), or a heading of its own ("threads", "pinned near").
        resolution(result), where given, is the least share of the threshold that a
        direction needs there beside MIN_EFFECT (one slice of a hand-off on a shared
        CPU), None where the result cannot tell it. at, where the claim is
        made at one of several places, is (the place, its unit): ("64", "slots"),
        ("1 x 1 (one per CPU)", "threads"); claims at several places merge by it.
        fields say what is compared, for selecting the claim: a and b (the ids or
        kinds set against each other), measure ("ns" or "cpu"), and where the claim
        is made (slots, count, placement); the words are for people."""
        self.fields = fields
        self.where, self.values, self.threshold = where, values, threshold
        self.at = at
        self.topic = subject  # what is compared, without the place
        self.subject = f"at {at[0]} {at[1]}, {subject}" if at else subject
        self.versus, self.unit = versus, unit
        self.below, self.above = below, above
        self.needs = needs
        self.resolution = resolution
        self.spreads = {}  # by result: the values are fixed once a result is read
        # Why the claim is not stated whatever its values say (its basis moved
        # between hosts: handoff.reference_regimes), or None.
        self.dropped = None

    def spread(self, result):
        if result not in self.spreads:
            self.spreads[result] = spread(self.values(result) if self.needs(result) else [])
        return self.spreads[result]

    def bound(self, result):
        """Whether the result's values of the claim include a bound (a side cut
        off at the time limit), and which way: True (the true value is at least
        the figure), False (at most), None (both ways); no bound: "no"."""
        values = self.values(result) if self.needs(result) else []
        ways = {v.at_least for v in values if isinstance(v, Bound)}
        if not ways:
            return "no"
        return ways.pop() if len(ways) == 1 else None

    def side(self, result):
        """"below", "above", "spans", "bound" (its value there is only a bound), or
        None when the result does not measure it (no values, or fewer than
        MIN_PROCESSES)."""
        sp = self.spread(result)
        if sp["n"] == 0 or sp["n"] < MIN_PROCESSES:
            return None
        if self.bound(result) != "no":
            return "bound"
        least = self.resolution(result) if self.resolution else 0.0
        if least is None:
            return None
        if sp["p90"] <= min(self.threshold / (1 + MIN_EFFECT), self.threshold * (1 - least)):
            return "below"
        if sp["p10"] >= self.threshold * (1 + max(MIN_EFFECT, least)):
            return "above"
        return "spans"

    def figure(self, sp):
        if self.unit == "%":
            return f"{fmt(100 * sp['median'], 1)}%"
        return f"{fmt(sp['median'])}x"

    def bound_text(self, results):
        """The claim's bounds in the results where its value is one: "≤ 0.02x",
        "≥ 3.10x to ≥ 4.00x"; "" where there is none."""
        texts = []
        for r in results:
            if self.side(r) == "bound":
                way = self.bound(r)
                sign = "≥ " if way else "≤ " if way is False else "bound "
                texts.append(sign + self.figure(self.spread(r)))
        texts = sorted(set(texts))
        return "" if not texts else texts[0] if len(texts) == 1 else f"{texts[0]} to {texts[-1]}"

    def median_range(self, results):
        """The least and the greatest of the results' medians that measure it."""
        medians = [self.spread(r)["median"] for r in measured(self, results)]
        return min(medians), max(medians)

    def range_text(self, results):
        """The medians' range, by profile where the results were grouped
        (profile_text)."""
        return profile_text(self, results)

    def sentence(self, side, only=None):
        """The conclusion in words; only, where given, the one profile it is stated
        for."""
        verb = self.below if side == "below" else self.above
        on = f", on host profile {only} only" if only else ""
        return f"{heading(self.where)}: {self.subject} {verb}{on}"


def merged(claim_list, results, every=(), by_where=True):
    """(stated, undecided) lines, the claims made at several places (their at)
    that share where they are made, subject, comparison and verdict merged into
    one line that lists the places ("at every size from A to B <unit>" when they
    are every one of `every`). A line starts with where the claim is made when
    by_where, else with its places. A claim whose value is a bound in every result that has one is
    listed apart, with its bounds."""
    groups = {}
    for c in claim_list:
        on = measured(c, results)
        if not on and not any(c.side(r) == "bound" for r in results):
            continue
        side, rests_on = stated(c, results) if on else ("bound", [])
        if on and not side and depends(c, results):
            side = "depends"
        key = (c.where, c.topic, c.versus, side, only_profile(c, results) if side else None)
        groups.setdefault(key, []).append((c, c.at, rests_on if rests_on else on))
    stated_lines, undecided = [], []
    for (where, subject, versus, side, only), items in groups.items():
        c = items[0][0]
        places = [at[0] for _, at, _ in items if at]
        unit = c.at[1] if c.at else ""
        if places and places == [str(e) for e in every]:
            at = f"at every size from {places[0]} to {places[-1]} {unit}, "
        else:
            at = f"at {', '.join(places)} {unit}, " if places else ""
        lead = f"{heading(where)}: {at}" if by_where else heading(at)
        if side == "bound":
            bounds = ", ".join(t for t in dict.fromkeys(c.bound_text(results) for c, _, _ in items))
            undecided.append(f"- {lead}{subject}, {versus}: only a bound (one side ran past the "
                             f"time limit in every result): {bounds}.")
            continue
        spreads = {}  # by profile
        for claim, _, rs in items:
            for r in rs:
                spreads.setdefault(profile_of(r), []).append(claim.spread(r))
        figures = figures_by_profile(c, spreads)
        if side in ("below", "above"):
            on = {r.label for claim, _, _ in items for r in measured(claim, results)}
            rests = "" if len(on) == len(results) else \
                f"; {len(on)} of the {len(results)} measure it"
            every_spread = [sp for sps in spreads.values() for sp in sps]
            p10 = min(sp["p10"] for sp in every_spread)
            p90 = max(sp["p90"] for sp in every_spread)
            verb = c.below if side == "below" else c.above
            also = f", on host profile {only} only" if only else ""
            stated_lines.append(
                f"- {lead}{subject} {verb}{also}: {figures} (per-process p10..p90 within "
                f"{c.figure({'median': p10})}..{c.figure({'median': p90})}{rests}).")
        elif side == "depends":
            undecided.append(f"- {lead}{subject}, {versus}: {DEPENDS}: {figures}.")
        else:
            undecided.append(f"- {lead}{subject}, {versus}: ~ {figures}.")
    return stated_lines, undecided


def figures_by_profile(claim, spreads):
    """{profile: [spread, ...]} as "A 1.5x to 2.0x, C 1.2x" (no names where the
    results were not grouped)."""
    parts = []
    for p in sorted(spreads, key=lambda p: p or ""):
        medians = [sp["median"] for sp in spreads[p]]
        lo, hi = claim.figure({"median": min(medians)}), claim.figure({"median": max(medians)})
        figures = lo if lo == hi else f"{lo} to {hi}"
        parts.append(f"{p} {figures}" if p else figures)
    return ", ".join(parts)


def measured(claim, results):
    """The results that measure the claim with a value, not a bound."""
    return [r for r in results if claim.side(r) in ("below", "above", "spans")]


def at_different_times(results):
    """How many of the results were taken at different times: results whose runs
    overlapped count as one."""
    return len(overlapping(results))


def profile_of(result):
    """The host profile a result was grouped in (hosts.py), or None where the
    results were not grouped."""
    return getattr(result, "profile", None)


def by_profile(results):
    """The results by profile, in the profiles' order."""
    out = {}
    for r in sorted(results, key=lambda r: (profile_of(r) or "", r.window)):
        out.setdefault(profile_of(r), []).append(r)
    return out


def agreed(claim, results):
    """The side every one of the results points to ("below" or "above"), when
    results taken at MIN_RESULTS different times measure it; or None."""
    sides = {claim.side(r) for r in results}
    if at_different_times(results) >= MIN_RESULTS and len(sides) == 1 and \
            sides <= {"below", "above"}:
        return sides.pop()
    return None


OTHER_SIDE = {"below": "above", "above": "below"}


def stated(claim, results):
    """(side, the results it rests on), or (None, []). A direction is stated where
    every result that measures the claim points that way, taken at MIN_RESULTS
    different times; it holds for every host where they come from two profiles or
    more, and for one profile where only that profile's do (scope says which). A
    profile whose results agree on a side is stated for that profile alone where
    the other profiles' results leave it unresolved (none on the other side);
    where another profile's results point the other way it depends on the host
    (depends), and nothing is stated."""
    if claim.dropped:
        return None, []
    on = measured(claim, results)
    side = agreed(claim, on)
    if side:
        return side, on
    groups = by_profile(on)
    sides = {p: agreed(claim, rs) for p, rs in groups.items()}
    found = [(p, side) for p, side in sides.items() if side]
    if len(found) == 1 and len(groups) > 1:
        p, side = found[0]
        if not any(claim.side(r) == OTHER_SIDE[side] for r in on):
            return side, groups[p]
    return None, []


def verdict(claim, results):
    """The side a direction is stated on (stated), or None."""
    return stated(claim, results)[0]


def scope(claim, results):
    """The profiles a stated direction rests on (one name None where the results
    were not grouped)."""
    return list(by_profile(stated(claim, results)[1]))


def depends(claim, results):
    """Where the claim depends on the host: {profile: (side, its results)} when one
    profile's results state a direction (agreed) and every result of another
    profile that measures it points the other way; else None."""
    on = measured(claim, results)
    groups = by_profile(on)
    if claim.dropped or len(groups) < 2 or agreed(claim, on):
        return None
    sides = {}
    for p, rs in groups.items():
        got = {claim.side(r) for r in rs}
        sides[p] = got.pop() if len(got) == 1 else "spans"
    stated_sides = {sides[p] for p, rs in groups.items() if agreed(claim, rs)}
    if len(stated_sides) == 1:
        side = stated_sides.pop()
        if OTHER_SIDE[side] in sides.values():
            return {p: (sides[p], rs) for p, rs in groups.items()}
    return None


def profile_ranges(claim, results):
    """[(profile, least median, greatest median)] over the results given that
    measure the claim, by profile."""
    return [(p, *claim.median_range(rs)) for p, rs in by_profile(measured(claim, results)).items()]


def profile_text(claim, results):
    """The claim's medians by profile over the results given that measure it: "A
    15x to 17x, C 4.4x"; without profile names where the results were not
    grouped."""
    return figures_by_profile(claim, {p: [claim.spread(r) for r in rs] for p, rs in
                                      by_profile(measured(claim, results)).items()})


def only_profile(claim, results):
    """The one profile a stated direction rests on, where the results were grouped
    and it rests on one; else None."""
    on = scope(claim, results)
    return on[0] if len(on) == 1 else None


def stated_line(claim, side, results):
    """A conclusion with its medians' range by profile, the per-process p10..p90 it
    lies in, and how many of the results it rests on when not all."""
    on = stated(claim, results)[1]
    lows = [claim.spread(r)["p10"] for r in on]
    highs = [claim.spread(r)["p90"] for r in on]
    count = len(measured(claim, results))
    rests = "" if count == len(results) else f"; {count} of the {len(results)} measure it"
    return (f"- {claim.sentence(side, only_profile(claim, results))}: {profile_text(claim, on)} "
            f"(per-process p10..p90 within {claim.figure({'median': min(lows)})}.."
            f"{claim.figure({'median': max(highs)})}{rests}).")


DEPENDS = "depends on the host"


def pooled_note(results):
    """What a table pooled over several host profiles says of itself: "" where its
    results come from one profile (or were not grouped)."""
    letters = [p for p in by_profile(results) if p]
    if len(letters) < 2:
        return f"The tables below are host profile {letters[0]}'s." if letters else ""
    return (f"Cells that pool results pool those of host profiles {', '.join(letters[:-1])} "
            f"and {letters[-1]} together; each profile's own figures are in the conclusions "
            "above, and `bench/report/report.py FILE` prints one result's tables alone.")


def depends_line(claim, results):
    """A claim that depends on the host: each profile's medians and side."""
    split = depends(claim, results)
    words = {"below": claim.below, "above": claim.above, "spans": "no direction"}
    parts = [f"{profile_text(claim, rs)} ({words[side]})" for side, rs in split.values()]
    return f"- {heading(claim.where)}: {claim.subject}, {claim.versus}: {DEPENDS}: " + \
        ", ".join(parts) + "."


def sources_lines(results, noun):
    """Which results, from which host profiles (hosts.py), or host fingerprints
    where the results were not grouped by profile."""
    s = "s" if len(results) != 1 else ""
    if all(profile_of(r) for r in results):
        groups = by_profile(results)
        lines = [f"{len(results)} {noun}{s} from {len(groups)} host profile"
                 f"{'s' if len(groups) != 1 else ''} (Host profiles, above):", ""]
        lines += [f"- {p}: {', '.join(r.label for r in rs)}" for p, rs in groups.items()]
    else:
        by_host = {}
        for r in results:
            by_host.setdefault(r.fingerprint, []).append(r.label)
        lines = [f"{len(results)} {noun}{s} with {len(by_host)} host fingerprint"
                 f"{'s' if len(by_host) != 1 else ''} (CPU model, kernel, CPU count and the "
                 "probe's map of near and far pairs):", ""]
        lines += [f"- {host_id}: {', '.join(labels)}" for host_id, labels in by_host.items()]
    together = [g for g in overlapping(results) if len(g) > 1]
    lines += ["", "Taken within an hour of each other (counted as one time): " +
              "; ".join(", ".join(g) for g in together) + "." if together else
              f"No two of these {noun}s were taken within an hour of each other."]
    return lines


def overlapping(results):
    """The labels of the results in groups taken at one time, in order of time:
    each result starting less than APART_S after the end of another of its group
    (directly or through others), unless both recorded the boot they ran in and
    the boots differ (a fresh machine is another time)."""
    groups = []  # [end, boots, labels]
    for r in sorted(results, key=lambda r: r.window):
        start, end = r.window
        boot = r.machine.get("boot_id") if hasattr(r, "machine") else None
        g = groups[-1] if groups else None
        if g and start < g[0] + APART_S and not (boot and g[1] and boot not in g[1]):
            g[0] = max(g[0], end)
            g[1] |= {boot} if boot else set()
            g[2].append(r.label)
        else:
            groups.append([end, {boot} if boot else set(), [r.label]])
    return [labels for _, _, labels in groups]


def run_cells(result):
    """The first cells of a result's row in every runs table: its label, when it
    began (UTC), its commit, its host profile and fingerprint, and its minutes."""
    m = result.machine
    return (f"| {result.label} | {m['date'][:16].replace('T', ' ')} | `{m['commit'][:10]}` | "
            f"{profile_of(result) or '-'}, {result.fingerprint} | "
            f"{result.context['minutes']:g} |")


def conclusion_text(results, stated, undecided, noun):
    """The conclusions of sweeps or runs (noun), with the results they come from:
    those stated, those that depend on the host, and those with no direction."""
    split = [line for line in undecided if f": {DEPENDS}: " in line]
    undecided = [line for line in undecided if line not in split]
    return sources_lines(results, noun) + [
        "", f"**What holds in every {noun} that measures it** (medians of per-process "
        f"medians, by host profile; a {noun} measures a claim with at least {MIN_PROCESSES} "
        f"processes of its class, and in each such {noun} the per-process p10..p90 lies on the "
        f"stated side, at least {1 + MIN_EFFECT:.1f}x from even, on a shared CPU where a side "
        f"spins out time slices also at least one slice per hand-off; {noun}s taken at "
        f"{MIN_RESULTS} or more different times, those taken within an hour of each other "
        "counting as one, unless on two boots; stated for every host where they come from two "
        "host profiles or more, and \"on host profile X only\" where one profile's state it and "
        "no other's point the other way):", ""] + (stated or ["- nothing"]) + [
        "", f"**Depends on the host** (one profile's {noun}s state a direction, and another's "
        "point the other way; each profile's medians and side):", ""] + (split or ["- none"]) + [
        "", f"**No direction** (`~`: the spread comes within {1 + MIN_EFFECT:.1f}x of even "
        f"somewhere, the {noun}s disagree, or too few measure it; medians "
        f"over the {noun}s by host profile; a bound where one side ran past the time limit):",
        ""] + (undecided or ["- none"])


HOLDS, UNRESOLVED, CONTRADICTED = "holds", "not resolved here", "contradicted"


def check(claim, side, items):
    """A stated direction on the results given (items) that measure it: HOLDS
    where every one points that way, CONTRADICTED where one's p10..p90 lies on the
    other side, UNRESOLVED otherwise (a spread within MIN_EFFECT of even, or too
    near it on a shared CPU)."""
    sides = [claim.side(r) for r in measured(claim, items)]
    if all(s == side for s in sides):
        return HOLDS
    return CONTRADICTED if OTHER_SIDE[side] in sides else UNRESOLVED


def placed(here, lo, hi):
    """A figure against a stated range [lo, hi]: inside it, or how far outside."""
    if lo <= here <= hi:
        return "inside the stated range"
    if here < lo:
        return f"outside the stated range: {lo / here:.1f}x below its least"
    return f"outside the stated range: {here / hi:.1f}x above its greatest"


def magnitude(claim, rests_on, result):
    """One result's median beside the stated medians: inside their range, and
    inside which profiles' ranges, or how far outside it."""
    m = claim.spread(result)["median"]
    inside = [p for p, a, b in profile_ranges(claim, rests_on) if a <= m <= b and p]
    where = placed(m, *claim.median_range(rests_on))
    return where + (f" ({', '.join(inside)}'s)" if inside else "")


def verify_claims(claim_list, reference, items):
    """Each conclusion that the reference results state, checked on items:
    (lines, {word: count}, total), a word of HOLDS, UNRESOLVED, CONTRADICTED or
    "not measured". Each line gives the figure here beside the stated figures by
    profile, and whether it falls inside their range. Those not measured here are
    counted in one line per class (or heading), after the others."""
    lines, total = [], 0
    counts = {HOLDS: 0, UNRESOLVED: 0, CONTRADICTED: 0, "not measured": 0}
    missing = {}
    for c in claim_list:
        side, rests_on = stated(c, reference)
        if not side:
            continue
        total += 1
        got = measured(c, items)
        if not got:
            missing[c.where] = missing.get(c.where, 0) + 1
            counts["not measured"] += 1
            continue
        word = check(c, side, items)
        counts[word] += 1
        here = "; ".join(
            f"{(s.label + ' ') if len(got) > 1 else ''}{c.figure(c.spread(s))} (p10..p90 "
            f"{c.figure({'median': c.spread(s)['p10']})}.."
            f"{c.figure({'median': c.spread(s)['p90']})}), {magnitude(c, rests_on, s)}"
            for s in got)
        lines.append(f"{c.sentence(side, only_profile(c, reference))}: {word}: here {here}; "
                     f"stated {profile_text(c, rests_on)}")
    lines += [f"{heading(where)}: {n} conclusion{'s' if n != 1 else ''} not measured here (fewer "
              f"than {MIN_PROCESSES} processes with {where} rounds of what "
              f"{'they need' if n != 1 else 'it needs'}, or only bounds)"
              for where, n in missing.items()]
    return lines, counts, total


def verify_report(what, result):
    """Prints verify_claims' result under a heading naming what was checked;
    returns the verdict: SOME_FAIL where one is contradicted, SOME_UNMEASURED where
    one is not resolved or not measured here, ALL_HOLD otherwise."""
    lines, counts, total = result
    print(f"{what[:1].upper()}{what[1:]}:")
    print("\n".join(lines) if lines else "(none stated)")
    print(f"\nOf {total} {what}: {counts[HOLDS]} hold here, {counts[UNRESOLVED]} not resolved "
          f"here, {counts[CONTRADICTED]} contradicted, {counts['not measured']} not measured.")
    if counts[CONTRADICTED]:
        return SOME_FAIL
    return SOME_UNMEASURED if counts[UNRESOLVED] or counts["not measured"] else ALL_HOLD


def worst(verdicts):
    return SOME_FAIL if SOME_FAIL in verdicts else max(verdicts)

"""The rule every conclusion follows, for hand-off sweeps and curves runs alike.

A claim compares one quantity with a threshold: a ratio of times with 1, or a
share of loads with one half. Its values in a result are per-process medians (per
run for whole processes), and it points one way in that result only when their
p10 and p90 both lie on that side. A direction is stated only where at least
MIN_RESULTS results measure the claim and every one of them points that way; a
result that cannot measure it (no such contestant, no rounds of the class, or
builds laid out otherwise than the programs, where the claim needs them) has no
say. Everything else is listed with the range of its medians.

--verify's verdicts are ALL_HOLD, SOME_FAIL and SOME_UNMEASURED, apart from every
status a failure of the script itself gives (1 for an uncaught exception or an
exit with a message, 2 for bad usage).
"""

from results import fmt, spread

ALL_HOLD, SOME_FAIL, SOME_UNMEASURED = 10, 11, 12
MIN_RESULTS = 2


def any_result(_):
    return True


def layout_checked(result):
    return result.layout_checked


def heading(kind):
    """A claim's kind as the start of a line: its first letter capitalised, the
    rest as it is ("Pinned to one CPU")."""
    return kind[:1].upper() + kind[1:]


class Claim:
    def __init__(self, kind, values, threshold, subject, versus, below, above, unit="x",
                 needs=any_result):
        self.kind, self.values, self.threshold = kind, values, threshold
        self.subject, self.versus, self.unit = subject, versus, unit
        self.below, self.above = below, above
        self.needs = needs
        self.spreads = {}  # by result: the values are fixed once a result is read

    def spread(self, result):
        if result not in self.spreads:
            self.spreads[result] = spread(self.values(result) if self.needs(result) else [])
        return self.spreads[result]

    def side(self, result):
        """"below", "above", "spans", or None when the result does not measure it."""
        sp = self.spread(result)
        if sp["n"] == 0:
            return None
        if sp["p90"] < self.threshold:
            return "below"
        if sp["p10"] > self.threshold:
            return "above"
        return "spans"

    def figure(self, sp):
        if self.unit == "%":
            return f"{fmt(100 * sp['median'], 1)}%"
        return f"{fmt(sp['median'])}x"

    def range_text(self, results):
        spreads = [self.spread(s) for s in results if self.side(s)]
        lo = min(sp["median"] for sp in spreads)
        hi = max(sp["median"] for sp in spreads)
        a, b = self.figure({"median": lo}), self.figure({"median": hi})
        return a if a == b else f"{a} to {b}"

    def sentence(self, side):
        verb = self.below if side == "below" else self.above
        return f"{heading(self.kind)}: {self.subject} {verb}"


def merged(claim_list, results, unit, every=(), by_kind=True):
    """(stated, undecided) lines, the claims made at several places (a subject
    "at X <unit>, ...") that share their kind, subject, comparison and verdict
    merged into one line that lists the places ("at every size from A to B
    <unit>" when they are every one of `every`). A line starts with the claim's
    kind when by_kind, else with its places."""
    groups = {}
    for c in claim_list:
        on = [r for r in results if c.side(r)]
        if not on:
            continue
        at, _, subject = c.subject.partition(", ") if c.subject.startswith("at ") else (
            "", "", c.subject)
        key = (c.kind, subject, c.versus, verdict(c, results))
        groups.setdefault(key, []).append((c, at, [c.spread(r) for r in on]))
    stated, undecided = [], []
    for (kind, subject, versus, side), items in groups.items():
        c = items[0][0]
        where = [at.removeprefix("at ").removesuffix(f" {unit}") for _, at, _ in items if at]
        if where and where == [str(e) for e in every]:
            at = f"at every size from {where[0]} to {where[-1]} {unit}, "
        else:
            at = f"at {', '.join(where)} {unit}, " if where else ""
        lead = f"{heading(kind)}: {at}" if by_kind else heading(at)
        spreads = [sp for _, _, sps in items for sp in sps]
        medians = [sp["median"] for sp in spreads]
        lo, hi = c.figure({"median": min(medians)}), c.figure({"median": max(medians)})
        figures = lo if lo == hi else f"{lo} to {hi}"
        if side:
            on = {r.label for c, _, _ in items for r in results if c.side(r)}
            rests = "" if len(on) == len(results) else \
                f"; {len(on)} of the {len(results)} measure it"
            p10 = min(sp["p10"] for sp in spreads)
            p90 = max(sp["p90"] for sp in spreads)
            verb = c.below if side == "below" else c.above
            stated.append(f"- {lead}{subject} {verb}: {figures} (per-process p10..p90 within "
                          f"{c.figure({'median': p10})}..{c.figure({'median': p90})}{rests}).")
        else:
            undecided.append(f"- {lead}{subject}, {versus}: ~ {figures}.")
    return stated, undecided


def measured(claim, results):
    return [r for r in results if claim.side(r)]


def verdict(claim, results):
    """The side every result that measures the claim agrees on, or None."""
    sides = {claim.side(r) for r in measured(claim, results)}
    if len(measured(claim, results)) >= MIN_RESULTS and len(sides) == 1 and \
            sides <= {"below", "above"}:
        return sides.pop()
    return None


def stated_line(claim, side, results):
    """A conclusion with its medians' range, the per-process p10..p90 it lies in,
    and how many of the results it rests on when not all."""
    on = measured(claim, results)
    lows = [claim.spread(r)["p10"] for r in on]
    highs = [claim.spread(r)["p90"] for r in on]
    rests = "" if len(on) == len(results) else f"; {len(on)} of the {len(results)} measure it"
    return (f"- {claim.sentence(side)}: {claim.range_text(results)} (per-process p10..p90 "
            f"within {claim.figure({'median': min(lows)})}.."
            f"{claim.figure({'median': max(highs)})}{rests}).")


def fingerprints(results):
    """The results' labels by host fingerprint, in the order they first appear."""
    by_host = {}
    for r in results:
        by_host.setdefault(r.fingerprint, []).append(r.label)
    return by_host


def sources_lines(results, noun):
    """Which results, from which host fingerprints."""
    by_host = fingerprints(results)
    lines = [f"{len(results)} {noun}{'s' if len(results) != 1 else ''} with {len(by_host)} "
             f"host fingerprint{'s' if len(by_host) != 1 else ''} (CPU model, kernel, CPU "
             "count and the probe's map of near and far pairs):", ""]
    lines += [f"- {host_id}: {', '.join(labels)}" for host_id, labels in by_host.items()]
    return lines


def conclusion_text(results, stated, undecided, noun):
    """The conclusions of sweeps or runs (noun), with the results they come from."""
    return sources_lines(results, noun) + [
        "", f"**What holds in every {noun} that measures it** (medians of per-process "
        f"medians; in each such {noun} the per-process p10..p90 lies on the stated side):",
        ""] + (stated or ["- nothing"]) + [
        "", f"**No direction** (`~`: the spread crosses the threshold somewhere, the {noun}s "
        f"disagree, or fewer than two measure it; medians over the {noun}s):", ""] + (
        undecided or ["- none"])


def verify_claims(claim_list, reference, items):
    """Each conclusion that the reference results state, checked on items:
    (lines, failed, unmeasured, total). Those not measured here are counted in one
    line per kind, after the others."""
    lines, failed, unmeasured, total = [], 0, 0, 0
    missing = {}
    for c in claim_list:
        side = verdict(c, reference)
        if not side:
            continue
        total += 1
        sides = [c.side(s) for s in items]
        got = [s for s, sd in zip(items, sides) if sd]
        if not got:
            missing[c.kind] = missing.get(c.kind, 0) + 1
            unmeasured += 1
            continue
        if all(sd == side for sd in sides if sd):
            status = "holds"
        else:
            failed += 1
            status = "does not hold (" + ", ".join(
                f"{s.label}: {c.figure(c.spread(s))}, p10..p90 "
                f"{c.figure({'median': c.spread(s)['p10']})}.."
                f"{c.figure({'median': c.spread(s)['p90']})}" for s in got) + ")"
        lines.append(f"{c.sentence(side)}: {status}")
    lines += [f"{heading(kind)}: {n} conclusion{'s' if n != 1 else ''} not measured here (no "
              f"{kind} rounds of what {'they need' if n != 1 else 'it needs'})"
              for kind, n in missing.items()]
    return lines, failed, unmeasured, total


def verify_report(what, result):
    """Prints verify_claims' result under a heading naming what was checked;
    returns the verdict."""
    lines, failed, unmeasured, total = result
    print(f"{what[:1].upper()}{what[1:]}:")
    print("\n".join(lines) if lines else "(none stated)")
    print(f"\n{total - failed - unmeasured} of {total} {what} hold here, {failed} do not, "
          f"{unmeasured} not measured.")
    return SOME_FAIL if failed else SOME_UNMEASURED if unmeasured else ALL_HOLD


def worst(verdicts):
    return SOME_FAIL if SOME_FAIL in verdicts else max(verdicts)

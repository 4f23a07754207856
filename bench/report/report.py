#!/usr/bin/env python3
"""Tables, conclusions and charts from the benchmark's result files.

    bench/report/report.py FILE.json ...        print the tables of these sweeps or
                                                runs
    bench/report/report.py --readme [--charts]  rewrite README.md's performance figures
                                                and bench/RESULTS.md (and the charts)
                                                from the committed results in
                                                bench/results/
    bench/report/report.py --check              fail if README.md or bench/RESULTS.md
                                                is not what the committed results give
    bench/report/report.py --add FILE.json ...  file these results in bench/results/
                                                under their own names (kind, date,
                                                host, commit), then --readme --charts
    bench/report/report.py --verify FILE.json   each conclusion on these sweeps or runs
                                                (hand-off, curves or threads): holds,
                                                does not hold, or not measured; exit
                                                10, 11 or 12 (claims.py)

The command line only: nothing imports this module. results.py reads the files,
claims.py holds the rule, handoff.py, curves.py and threads.py the claims and
tables of each kind of result, charts.py the charts, readme.py the README's
performance figures and bench/RESULTS.md.
"""

import sys

import charts
import claims
import curves
import handoff
import readme
import threads
from results import RESULTS, Run, Sweep, Threads, committed, file_result, is_curves, is_threads

# The report's kinds of result, one row each: its heading, the module that offers
# its claims (claims(results)) and its section of bench/RESULTS.md
# (results_section(results)), its result class, the prefix of its committed files,
# and whether a file given is one. A new kind is a row here and a module.
KINDS = [
    ("hand-off", handoff, Sweep, "sweep", lambda p: not is_curves(p) and not is_threads(p)),
    ("curve", curves, Run, "curves", is_curves),
    ("threads", threads, Threads, "threads", is_threads),
]


def committed_of(prefix):
    return committed(prefix, next(cls for _, _, cls, p, _ in KINDS if p == prefix))


def verify_files(paths):
    """--verify: each kind's conclusions (stated by the committed results) on the
    files given of that kind, each under its own heading; the worst verdict."""
    verdicts = []
    for (heading, module, _, prefix, _), fresh in zip(KINDS, split(paths)):
        if fresh:
            reference = committed_of(prefix)
            verdicts.append(claims.verify_report(f"{heading} conclusions", claims.verify_claims(
                module.claims(reference + fresh), reference, fresh)))
    return claims.worst(verdicts)


def split(paths):
    """The files given, read, by kind (KINDS' order)."""
    return [[cls(p) for p in paths if is_kind(p)] for _, _, cls, _, is_kind in KINDS]


def main(argv):
    if argv[:1] in (["--check"], ["--readme"]):
        sweeps, runs, threads_results = (committed_of(prefix) for _, _, _, prefix, _ in KINDS)
        if not sweeps:
            sys.exit("no sweep files in bench/results")
        current, wanted = readme.readme_with(readme.readme_block(sweeps, runs, threads_results))
        results = readme.results_md(sweeps, runs, threads_results)
        if argv[0] == "--check":
            if current != wanted:
                sys.exit("README.md's performance figures differ from "
                         "bench/report/report.py --readme")
            if readme.current_results() != results:
                sys.exit("bench/RESULTS.md differs from bench/report/report.py --readme")
            return 0
        with open(readme.README, "w") as f:
            f.write(wanted)
        with open(readme.RESULTS_MD, "w") as f:
            f.write(results)
        if "--charts" in argv:
            shown = [s for s in sweeps if s.layout_checked] or sweeps
            charts.all_charts(sweeps, runs, RESULTS, threads_results,
                              answer=(shown, readme.pooled_ns))
        return 0
    if argv[:1] == ["--add"] and argv[1:]:
        for path in argv[1:]:
            print(f"bench/results/{file_result(path)}")
        return main(["--readme", "--charts"])
    if argv[:1] == ["--verify"] and argv[1:]:
        return verify_files(argv[1:])
    if not argv or argv[0].startswith("-"):
        sys.exit(__doc__)
    lines = []
    for (_, module, _, _, _), given in zip(KINDS, split(argv)):
        if given:
            lines += ([""] if lines else []) + module.results_section(given)
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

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
                                                under their own names (group, date,
                                                host, commit), then --readme --charts
    bench/report/report.py --verify FILE.json   the committed host profile these lie
                                                nearest, then each conclusion on these
                                                sweeps or runs (hand-off, curves or
                                                threads): holds, not resolved here,
                                                contradicted or not measured, with
                                                their figure beside the stated range;
                                                exit 10, 11 or 12 (claims.py)

The command line only: nothing imports this module. results.py reads the files,
hosts.py groups them by host profile, claims.py holds the rule, handoff.py,
curves.py and threads.py the claims and tables of each sweep group's results,
charts.py the charts, readme.py the README's performance figures and
bench/RESULTS.md.
"""

import collections
import sys

import charts
import claims
import curves
import handoff
import hosts
import load
import readme
import threads
from results import RESULTS, Result, file_result, group_of

Report = collections.namedtuple("Report", "heading module group charts")
# The reports, one row each: its heading in --verify, the module that offers its
# claims (claims(results)) and its section of bench/RESULTS.md and of a file's
# tables (results_section(results)), the sweep group whose result files it reads
# (results.Result reads each), and its charts (charts(results, folder)).
# --verify, --check, --readme and a file's tables loop over it; a new report is a
# row here and a module.
REPORTS = [
    Report("hand-off", handoff, "handoff", charts.handoff_charts),
    Report("curve", curves, "curves", charts.curves_charts),
    Report("threads", threads, "threads", charts.threads_charts),
    Report("load", load, "load", charts.load_charts),
]


def verify_files(paths):
    """--verify: each report's conclusions (stated by the committed results) on the
    files given of its group, each under its own heading; the worst verdict."""
    verdicts = []
    given = [r for fresh in split(paths) for r in fresh]
    print("Host profiles:\n" + "\n".join(hosts.nearest_lines(given)) + "\n")
    for report, fresh in zip(REPORTS, split(paths)):
        if fresh and report.group == "handoff":
            print("The README's absolute figures (a magnitude, no direction to hold):\n" +
                  "\n".join(readme.absolute_checks(hosts.committed_results("handoff"), fresh)) +
                  "\n")
        if fresh:
            reference = hosts.committed_results(report.group)
            verdicts.append(claims.verify_report(
                f"{report.heading} conclusions",
                claims.verify_claims(report.module.claims(reference + fresh), reference, fresh)))
    return claims.worst(verdicts)


def split(paths):
    """The files given, read, by report (REPORTS' order)."""
    return [[Result(p) for p in paths if group_of(p) == r.group]
            for r in REPORTS]


def main(argv):
    if argv[:1] in (["--check"], ["--readme"]):
        held = {r.group: hosts.committed_results(r.group) for r in REPORTS}
        sweeps, runs, threads_results = held["handoff"], held["curves"], held["threads"]
        if not sweeps:
            sys.exit("no hand-off sweep files in bench/results")
        current, wanted = readme.readme_with(readme.readme_block(sweeps, runs, threads_results,
                                                                 held["load"]))
        results = readme.results_md(sweeps, runs, threads_results, [
            r.module.results_section(held[r.group]) for r in REPORTS if held[r.group]],
            held["load"])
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
            charts.answer_chart(shown, f"{RESULTS}/answer.png", readme.pooled_ns)
            for r in REPORTS:
                if held[r.group]:
                    r.charts(held[r.group], RESULTS)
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
    for report, given in zip(REPORTS, split(argv)):
        if given:
            lines += ([""] if lines else []) + report.module.results_section(given)
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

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
from results import (RESULTS, committed_runs, committed_sweeps, committed_threads, file_result,
                     is_curves, is_threads, Run, Sweep, Threads)


def verify_files(paths):
    """--verify: the hand-off conclusions on the sweeps given, the curves' on the
    runs given, the threads' on the threads runs given, each under its own heading;
    the worst verdict."""
    verdicts = []
    sweeps, runs, threads_results = split(paths)
    if sweeps:
        reference = committed_sweeps()
        verdicts.append(claims.verify_report("hand-off conclusions", claims.verify_claims(
            handoff.claims(reference), reference, sweeps)))
    if runs:
        reference = committed_runs()
        verdicts.append(claims.verify_report("curve conclusions", claims.verify_claims(
            curves.claims(reference + runs), reference, runs)))
    if threads_results:
        reference = committed_threads()
        verdicts.append(claims.verify_report("threads conclusions", claims.verify_claims(
            threads.claims(reference + threads_results), reference, threads_results)))
    return claims.worst(verdicts)


def split(paths):
    """Result files by kind: hand-off sweeps, curves runs, threads runs."""
    return ([Sweep(p) for p in paths if not is_curves(p) and not is_threads(p)],
            [Run(p) for p in paths if is_curves(p)], [Threads(p) for p in paths if is_threads(p)])


def main(argv):
    if argv[:1] in (["--check"], ["--readme"]):
        sweeps, runs, threads_results = committed_sweeps(), committed_runs(), committed_threads()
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
    sweeps, runs, threads_results = split(argv)
    lines = handoff.results_section(sweeps) if sweeps else []
    if runs:
        lines += [""] + curves.results_section(runs)
    if threads_results:
        lines += [""] + threads.results_section(threads_results)
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

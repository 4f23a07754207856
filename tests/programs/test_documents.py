"""The documents say what the programs do: the manual pages, rendered as man
shows them, name every message the programs print (the same formats the
whole-program tests hold the programs to), their exit statuses, SIGPIPE and
standard error, and their EXAMPLES are byte for byte what a run can print; the
README's sample runs are too, CI runs the README's test command, and the
performance figures of the README and bench/RESULTS.md are the ones the
committed sweeps give."""

import contextlib
import glob
import gzip
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from harness import MUTEXBENCH, SPINPAIR, WRITE_ERROR, parse

MAN_DIR = os.environ.get("MAN_DIR", "")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")


def rendered(program):
    page = os.path.join(MAN_DIR, f"{program}.1")
    env = dict(os.environ, LC_ALL="C", MANWIDTH="200")
    return subprocess.run(["man", "-l", page], env=env, check=True, capture_output=True,
                          text=True).stdout


def line_of(pattern):
    """A message format as it stands on one line of a page: without the empty
    lines around it and the blank at its end."""
    return re.sub(r"^(\\n)+|(\\n)+$", "", pattern).rstrip(" ")


def example(program):
    """The output under EXAMPLES as the page's source gives it, without the command
    line. The source is what is checked: a formatter drops blanks at the ends of
    lines and man squeezes runs of empty lines, so the rendered page cannot show
    those bytes."""
    with open(os.path.join(SOURCE_DIR, "man", f"{program}.1.in")) as f:
        source = f.read()
    block = source.split(".SH EXAMPLES\n.nf\n", 1)[1].split("\n.fi\n", 1)[0] + "\n"
    shown = block.split(f"$ {program}\n", 1)[1]
    return shown.replace("\\-", "-").replace("\\&", "")


class ManPages(unittest.TestCase):
    LABEL = "docs"

    def check_page(self, program, formats, other):
        text = rendered(program)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUT", "EXIT STATUS",
                        "EXAMPLES", "SEE ALSO"):
            self.assertRegex(text, rf"(?m)^{section}$")
        for kind, pattern in formats.items():
            self.assertRegex(text, line_of(pattern), f"{program}(1) does not quote {kind}")
        self.assertIn(WRITE_ERROR.strip(), text)
        exit_status = text.split("EXIT STATUS", 1)[1].split("EXAMPLES", 1)[0]
        for status in ("0", "1", "255"):
            self.assertRegex(exit_status, rf"(?m)^\s+{status}\s")
        self.assertIn(f"{other}(1)", text.split("SEE ALSO", 1)[1])
        self.assertIn("SIGPIPE", exit_status)
        self.assertIn("141", exit_status)
        self.assertIn("standard error", text.split("EXIT STATUS", 1)[0])
        # Every byte of the example is accounted for by a message format, the
        # blanks at the ends of lines included.
        parse(example(program), formats)

    def test_mutexbench_page(self):
        self.check_page("mutexbench", MUTEXBENCH, "spinpair")

    def test_spinpair_page(self):
        self.check_page("spinpair", SPINPAIR, "mutexbench")

    def test_mutexbench_page_names_the_saturated_count(self):
        self.assertIn("2147483647", rendered("mutexbench"))


def readme():
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        return f.read()


class Readme(unittest.TestCase):
    LABEL = "docs"
    NEEDS = ("plain",)  # the same whatever the build; once is enough

    def sample(self, heading):
        section = readme().split(f"## {heading}\n", 1)[1]
        return section.split("```\n", 2)[1]

    def test_sample_runs_are_what_the_programs_print(self):
        parse(self.sample("What `mutexbench` shows"), MUTEXBENCH)
        parse(self.sample("What `spinpair` shows"), SPINPAIR)

    def test_ci_runs_the_test_command(self):
        command = readme().split("Build everything and run every test:\n\n```sh\n", 1)[1]
        command = command.split("\n```", 1)[0]
        with open(os.path.join(SOURCE_DIR, ".ci", "run")) as f:
            self.assertIn(f"\n{command}\n", f.read())


class BenchFigures(unittest.TestCase):
    """The benchmark's figures in the README and bench/RESULTS.md, and its
    verification's verdict; a class of its own, so that CTest can run it beside
    the other document checks. Both run in this process, through the report's own
    entry points, so that the committed results are read and worked out once."""

    LABEL = "docs"
    NEEDS = ("plain",)  # the same whatever the build; once is enough

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(SOURCE_DIR, "bench", "report"))
        import report  # noqa: E402 (the report's folder, just put on the path)
        cls.report = report

    def test_performance_figures_come_from_the_committed_sweeps(self):
        self.assertEqual(self.report.main(["--check"]), 0)

    def test_verify_gives_a_verdict_and_a_crash_is_none(self):
        # A verdict (10, 11 or 12) on a committed sweep and curves run, each
        # kind under its own heading; a curves run whose rounds cannot be classed
        # (its threshold gone) makes the check raise, so that the process exits
        # with none of them (bench/run passes verdicts only).
        results = os.path.join(SOURCE_DIR, "bench", "results")
        # Any committed file of each kind: those of bench/results/, or the earlier
        # method's kept beside them.
        sweep, curves = (sorted(glob.glob(os.path.join(results, "**", f"{kind}-*.json*"),
                                          recursive=True))[0] for kind in ("sweep", "curves"))
        said = io.StringIO()
        with contextlib.redirect_stdout(said):
            verdict = self.report.verify_files([sweep, curves])
        self.assertIn(verdict, (10, 11, 12))
        self.assertIn("Hand-off conclusions:", said.getvalue())
        self.assertIn("Curve conclusions:", said.getvalue())
        with open(curves, "rb") as f:
            run = json.loads(gzip.decompress(f.read()))
        del run["near_ns"]
        with tempfile.TemporaryDirectory() as tmp:
            doctored = os.path.join(tmp, "curves.json")
            with open(doctored, "w") as f:
                json.dump(run, f)
            with self.assertRaises(KeyError), contextlib.redirect_stdout(io.StringIO()):
                self.report.verify_files([doctored])


if __name__ == "__main__":
    unittest.main()

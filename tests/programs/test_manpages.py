"""The manual pages, rendered as man shows them, name every message the programs
print (the same formats the whole-program tests hold the programs to), their exit
statuses and each other."""

import os
import re
import subprocess
import unittest

from harness import MUTEXBENCH, SPINPAIR, WRITE_ERROR

MAN_DIR = os.environ.get("MAN_DIR", "")


def rendered(program):
    page = os.path.join(MAN_DIR, f"{program}.1")
    env = dict(os.environ, LC_ALL="C", MANWIDTH="200")
    return subprocess.run(["man", "-l", page], env=env, check=True, capture_output=True,
                          text=True).stdout


def line_of(pattern):
    """A message format as it stands on one line of a page: without the empty
    lines around it and the blank at its end."""
    return re.sub(r"^(\\n)+|(\\n)+$", "", pattern).rstrip(" ")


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

    def test_mutexbench_page(self):
        self.check_page("mutexbench", MUTEXBENCH, "spinpair")

    def test_spinpair_page(self):
        self.check_page("spinpair", SPINPAIR, "mutexbench")


if __name__ == "__main__":
    unittest.main()

"""Lists, for CTest, every TestCase class of the test_*.py modules here that suits
this build, one per line: "module.Class labels processors serial".

A class states what it needs in class attributes:
  LABEL       its CTest label (required);
  SWITCHES    True when its time is set by thread switches on one CPU (it then
              has the label "switches" too, which CI runs once more on one CPU);
  PROCESSORS  how many CPUs it keeps busy at once (default 1);
  SERIAL      True to run with no other test beside it;
  NEEDS       any of "plain" (the build users install: no sanitizer, no fuzzer),
              "shims" (LD_PRELOAD shims, which sit beneath a sanitizer's own
              interceptors: no sanitizer) and "exits" (a spinpair process that exits
              by itself, which it never does under ThreadSanitizer).

Environment: SANITIZE and RING_FUZZ as configured."""

import glob
import importlib
import inspect
import os
import sys
import unittest

SANITIZE = os.environ.get("SANITIZE", "")
FUZZ = os.environ.get("RING_FUZZ", "OFF").upper() in ("ON", "1", "TRUE", "YES")

SUITS = {
    "plain": not SANITIZE and not FUZZ,
    "shims": not SANITIZE,
    "exits": SANITIZE != "thread",
}


def main():
    for path in sorted(glob.glob("test_*.py")):
        module = importlib.import_module(os.path.splitext(path)[0])
        for name, cls in inspect.getmembers(module, inspect.isclass):
            if not issubclass(cls, unittest.TestCase) or cls.__module__ != module.__name__:
                continue
            if not hasattr(cls, "LABEL"):
                sys.exit(f"{module.__name__}.{name} has no LABEL")
            if all(SUITS[need] for need in getattr(cls, "NEEDS", ())):
                serial = "TRUE" if getattr(cls, "SERIAL", False) else "FALSE"
                labels = cls.LABEL + (",switches" if getattr(cls, "SWITCHES", False) else "")
                print(f"{module.__name__}.{name} {labels} {getattr(cls, 'PROCESSORS', 1)} "
                      f"{serial}")


if __name__ == "__main__":
    main()

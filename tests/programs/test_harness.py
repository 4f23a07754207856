"""The harness itself, where a fault in it would hide a fault in the programs."""

import sys
import textwrap
import unittest

from harness import run_until

# Stands in for a ThreadSanitizer build of spinpair: a worker still running when
# both sums are out writes a report to standard error well after them; then the
# process stays alive with one thread left, as the sanitizer's own thread keeps it.
LATE_REPORT = textwrap.dedent("""
    import sys, threading, time
    def late():
        time.sleep(1.5)
        sys.stderr.write("WARNING: ThreadSanitizer: data race\\n")
        sys.stderr.flush()
    worker = threading.Thread(target=late)
    worker.start()
    print("Total consumido pelo Consumidor #1 : 1000000", flush=True)
    print("Soma produzida pelo Produtor #1 : 1000000", flush=True)
    worker.join()
    time.sleep(600)
""")


class RunUntil(unittest.TestCase):
    LABEL = "unit"

    def test_report_written_late_by_a_worker_is_kept(self):
        result = run_until("late-report", lambda out: "Soma produzida" in out, timeout=60,
                           argv=[sys.executable, "-c", LATE_REPORT])
        self.assertIsNone(result.status, "killed, not exited")
        self.assertIn("ThreadSanitizer: data race", result.stderr)
        self.assertLess(result.seconds, 30)


if __name__ == "__main__":
    unittest.main()

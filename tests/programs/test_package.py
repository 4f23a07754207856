"""Install rules and the Debian package: exactly the two programs, their two
pages and the package documents, the project's version, the C library as the
only dependency, no lintian tag, Debian's hardening on both binaries, and a
packaged spinpair that runs from a temporary root."""

import glob
import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import test_spinpair

BUILD_DIR = os.environ.get("BUILD_DIR", "")
VERSION = os.environ.get("PROJECT_VERSION", "")


def payload(prefix):
    return {f"{prefix}/bin/mutexbench", f"{prefix}/bin/spinpair",
            f"{prefix}/share/man/man1/mutexbench.1.gz", f"{prefix}/share/man/man1/spinpair.1.gz",
            f"{prefix}/share/doc/ringexchange/changelog.gz",
            f"{prefix}/share/doc/ringexchange/copyright"}


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root)
            for d, _, names in os.walk(root) for f in names}


def cet_marked_runtime():
    """Whether the C runtime start file that every program links carries the x86
    control-flow (IBT) mark, without which no linked binary can carry it."""
    start = subprocess.run(["cc", "-print-file-name=Scrt1.o"], capture_output=True, text=True,
                           check=True).stdout.strip()
    notes = subprocess.run(["readelf", "-n", start], capture_output=True, text=True).stdout
    return "IBT" in notes


class Install(unittest.TestCase):
    LABEL = "package"
    NEEDS = ("plain",)

    def test_install_puts_programs_and_pages_under_prefix_and_destdir(self):
        with tempfile.TemporaryDirectory() as destdir:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/opt/ring"],
                           env=dict(os.environ, DESTDIR=destdir), check=True,
                           capture_output=True)
            self.assertEqual(files_under(destdir), payload("opt/ring"))


class DebianPackage(unittest.TestCase):
    LABEL = "package"
    NEEDS = ("plain",)
    PROCESSORS = 2

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.work.name], cwd=BUILD_DIR, check=True,
                       capture_output=True)
        debs = glob.glob(os.path.join(cls.work.name, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True,
                              capture_output=True, text=True).stdout.strip()

    def test_contents_are_both_programs_and_both_pages(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True,
                                 capture_output=True, text=True).stdout
        files = {line.split()[-1].removeprefix("./") for line in listing.splitlines()
                 if not line.startswith("d")}
        self.assertEqual(files, payload("usr"))

    def test_control_fields(self):
        self.assertEqual(self.field("Version"), VERSION)
        self.assertNotEqual(self.field("Maintainer"), "")
        depends = {d.split("(")[0].strip() for d in self.field("Depends").split(",")}
        # Found by dpkg-shlibdeps from what the binaries link: the C library only,
        # since the programs use nothing of libstdc++ at run time.
        self.assertEqual(depends, {"libc6"})

    def test_lintian_finds_nothing(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        proc = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb],
                              capture_output=True, text=True)
        tags = [line for line in proc.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((proc.returncode, tags), (0, []), proc.stdout + proc.stderr)

    def test_binaries_are_hardened(self):
        if shutil.which("hardening-check") is None:
            self.skipTest("hardening-check (devscripts) is not installed")
        # Skipped, with the reason:
        # - the stack protector: it guards functions with arrays on the stack, and
        #   the programs have none, so no check is ever emitted to be found;
        # - control-flow protection, only where the C runtime's own start files
        #   carry no CET mark (Debian 12): the linker then marks no binary at all.
        skips = ["--nostackprotector"]
        if not cet_marked_runtime():
            skips.append("--nocfprotection")
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            binaries = [os.path.join(root, "usr/bin", name) for name in ("mutexbench", "spinpair")]
            proc = subprocess.run(["hardening-check", *skips, *binaries], capture_output=True,
                                  text=True)
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_licence_and_changelog(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            doc = os.path.join(root, "usr/share/doc/ringexchange")
            with open(os.path.join(doc, "copyright")) as f:
                copyright_text = f.read()
            self.assertIn("Copyright (c) 2026 The ringexchange authors", copyright_text)
            self.assertIn("License: MIT", copyright_text)
            with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
                self.assertTrue(f.readline().startswith(f"ringexchange ({VERSION})"))

    def test_packaged_spinpair_runs_from_unpacked_root(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            proc = subprocess.run([os.path.join(root, "usr/bin/spinpair")], capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual(proc.returncode, 0)
            result = harness.Run(proc.returncode, proc.stdout, proc.stderr, 0.0)
            test_spinpair.WholeRun.check_run(self, result)


class PairsSetting(unittest.TestCase):
    """The NUM_PAIRS cache variable as CONTRIBUTING.md gives it: a build with 2
    pairs builds a mutexbench that starts two pairs and leaves spinpair out, whose
    own build stops with the reason; a count that is not a whole number from 1,
    or a test build at more than one pair, stops the configuration."""

    LABEL = "package"
    NEEDS = ("plain",)
    PROCESSORS = 2

    def cmake(self, *args):
        return subprocess.run(["cmake", *args], capture_output=True, text=True)

    def test_num_pairs_sets_mutexbench_and_spinpair_refuses(self):
        source = os.environ.get("SOURCE_DIR", "")
        with tempfile.TemporaryDirectory() as build:
            configured = self.cmake("-S", source, "-B", build, "-G", "Ninja",
                                    "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                                    "-DNUM_PAIRS=2")
            self.assertEqual(configured.returncode, 0, configured.stderr)
            self.assertIn("spinpair is left out of the build", configured.stdout)
            built = self.cmake("--build", build)
            self.assertEqual(built.returncode, 0, built.stdout)
            self.assertFalse(os.path.exists(os.path.join(build, "bin", "spinpair")))
            run = subprocess.run([os.path.join(build, "bin", "mutexbench")],
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0)
            kinds = [m.kind for m in harness.parse(run.stdout, harness.MUTEXBENCH)]
            self.assertEqual(kinds.count("producer_start"), 2, run.stdout)
            self.assertEqual(kinds.count("consumer_start"), 2, run.stdout)
            refused = self.cmake("--build", build, "--target", "spinpair")
            self.assertNotEqual(refused.returncode, 0)
            self.assertIn("spinpair needs NUM_PAIRS = 1", refused.stdout)
        for refused, setting, why in (
                ("-DNUM_PAIRS=0", "-DBUILD_TESTING=OFF", "it must be a whole number from 1 up"),
                ("-DNUM_PAIRS=2", "-DBUILD_TESTING=ON", "configure them with NUM_PAIRS=1")):
            with self.subTest(refused, tests=setting), tempfile.TemporaryDirectory() as build:
                configured = self.cmake("-S", source, "-B", build, setting, refused)
                self.assertNotEqual(configured.returncode, 0)
                self.assertIn(why, " ".join(configured.stderr.split()))


if __name__ == "__main__":
    unittest.main()

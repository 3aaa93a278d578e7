#!/usr/bin/env python3
"""Tests of the benchmark's limit walk and of one small whole run of bench.py.

    bench/bench_test.py [--exe VOIDSCAN] [unittest options]

The limit walk is checked against find on a small tree of the cases that
decide emptiness; its --rmdir against the same set. With --exe (a built
voidscan), bench.py is run once on a tree of a few hundred directories, on
one processor and on all, without the cold-cache runs: every goal line must
be printed, and every tool's findings must have equalled find's.
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = None


def build_limit_walk(dest):
    exe = os.path.join(dest, "limit_walk")
    subprocess.run([os.environ.get("CXX") or "g++", "-O2", "-std=c++20", "-pthread", "-o", exe,
                    os.path.join(HERE, "limit_walk.cc")], check=True)
    return exe


def find_empty(drive):
    out = subprocess.run(["find", drive, "-mindepth", "1", "-type", "d", "-empty"],
                         capture_output=True, text=True, check=True).stdout
    return {line[len(drive) + 1:] for line in out.splitlines()}


def make_cases(drive):
    """A drive with each case that decides emptiness: (path, kind) made below it."""
    cases = [
        ("empty", "dir"),
        ("with blank/empty inside", "dir"),            # the parent holds a directory
        ("hidden only", "dir"), ("hidden only/.keep", "file"),
        ("file", "dir"), ("file/a.txt", "file"),
        ("link to dir", "dir"), ("link to dir/to empty", "link:../empty"),
        ("dangling", "dir"), ("dangling/gone", "link:nowhere"),
        ("deep/a/b/c/d/e", "dir"), ("deep/a/b/x", "dir"),
        ("fifo only", "dir"), ("fifo only/pipe", "fifo"),
    ]
    for name in range(700):  # a wide one, more names than one listing buffer holds
        cases.append(("wide/%s%03d" % ("n" * 100, name), "dir"))
    for path, kind in cases:
        full = os.path.join(drive, path)
        if kind == "dir":
            os.makedirs(full, exist_ok=True)
        elif kind == "file":
            open(full, "w").close()
        elif kind == "fifo":
            os.mkfifo(full)
        else:
            os.symlink(kind[len("link:"):], full)


class LimitWalkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.exe = build_limit_walk(cls.dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def drive(self):
        drive = tempfile.mkdtemp(dir=self.dir.name)
        make_cases(drive)
        return drive

    def test_finds_exactly_finds_set_on_any_number_of_threads(self):
        drive = self.drive()
        expected = find_empty(drive)
        self.assertIn("deep/a/b/c/d/e", expected)
        self.assertNotIn("link to dir", expected)
        for threads in (1, 2, 7):
            with self.subTest(threads=threads):
                out = subprocess.run([self.exe, drive, "--threads", str(threads)],
                                     capture_output=True, text=True, check=True).stdout
                lines = out.splitlines()
                self.assertEqual(len(lines), len(set(lines)))
                self.assertEqual(set(lines), expected)

    def test_rmdir_removes_the_empty_set_and_nothing_else(self):
        drive = self.drive()
        expected = find_empty(drive)
        out = subprocess.run([self.exe, drive, "--rmdir"], capture_output=True, text=True,
                             check=True).stdout
        words = out.split()
        self.assertEqual(words[:4], ["removed", str(len(expected)), "of", str(len(expected))])
        for path in expected:
            self.assertFalse(os.path.lexists(os.path.join(drive, path)), path)
        # What emptied on the way stays: only the directories empty at the start go.
        self.assertEqual(find_empty(drive), {"deep/a/b/c/d", "with blank", "wide"})
        self.assertTrue(os.path.isfile(os.path.join(drive, "hidden only", ".keep")))

    def test_confirm_looks_at_every_directory_once_and_finds_it_unchanged(self):
        drive = self.drive()
        dirs = subprocess.run(["find", drive, "-mindepth", "1", "-type", "d"],
                              capture_output=True, text=True, check=True).stdout.count("\n")
        out = subprocess.run([self.exe, drive, "--confirm", "--threads", "3"],
                             capture_output=True, text=True, check=True).stdout
        self.assertEqual(out.split()[:4], ["confirmed", str(dirs), "of", str(dirs)])

    def test_an_unreadable_directory_is_said_and_fails(self):
        drive = self.drive()
        missing = os.path.join(drive, "no such")
        run = subprocess.run([self.exe, missing], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("cannot open", run.stderr)
        self.assertEqual(subprocess.run([self.exe], capture_output=True).returncode, 2)


@unittest.skipUnless(EXE or "--exe" in sys.argv, "no --exe given")
class BenchRunTest(unittest.TestCase):
    def test_a_small_run_prints_every_goal_with_matching_findings(self):
        with tempfile.TemporaryDirectory() as work:
            run = subprocess.run(
                [sys.executable, os.path.join(HERE, "bench.py"), "--exe", EXE, "--dirs", "300",
                 "--runs", "1", "--cores", "1,all", "--no-cold", "--work", work],
                capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        out = run.stdout
        self.assertIn("(the same directories)", out)
        self.assertIn("a one-look confirmation loop", out)
        self.assertNotIn("NOT the same", out)
        self.assertNotIn("differs from find", out)
        for goal in ("1 processor: voidscan / find", "1 processor: voidscan / fd -j1",
                     "2 processors: voidscan / fd -j2", "4 processors: voidscan / find",
                     "voidscan / the limit walk", "cold cache, all",
                     "1,000,000 directories: peak memory",
                     "Delete mode: its time beyond Test mode / the bare removals"):
            self.assertIn(goal, out)
        goals = out[out.index("goals (measured / limit)"):]
        self.assertRegex(goals, r"2 processors: voidscan / fd -j2 +not measured")
        self.assertIn("not measured: --no-cold", goals)
        self.assertRegex(goals, r"Delete mode: its time beyond Test mode / the bare removals"
                                r" +-?\d+\.\d\d / 1\.10  (met|not met)")


if __name__ == "__main__":
    if "--exe" in sys.argv:
        at = sys.argv.index("--exe")
        EXE = os.path.abspath(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    unittest.main()

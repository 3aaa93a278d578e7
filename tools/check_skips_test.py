#!/usr/bin/env python3
"""Tests of check_skips.py on small reports and lists made for each case."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_skips  # noqa: E402

# GoogleTest's report of a binary run as one process: one test passed, one
# skipped.
GTEST_REPORT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="2" name="AllTests">
  <testsuite name="MountTest" tests="2" skipped="1">
    <testcase name="Passes" status="run" result="completed" classname="MountTest" />
    <testcase name="NeedsRoot" status="run" result="skipped" classname="MountTest">
      <skipped message="a/mount_test.cc:12&#x0A;mounting was refused"><![CDATA[a/mount_test.cc:12
mounting was refused]]></skipped>
    </testcase>
  </testsuite>
</testsuites>
"""

# CTest's report: a parameterized case skipped, with GoogleTest's console
# output, and a test that ran.
CTEST_REPORT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="2" skipped="0">
  <testcase name="Screens/PaneTest.Draws/Wide  # GetParam() = true"
            classname="Screens/PaneTest.Draws/Wide  # GetParam() = true" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>Running main() from gtest_main.cc
[ RUN      ] Screens/PaneTest.Draws/Wide
tests/pane_test.cc:40: Skipped
tmux is not installed;
whole-program tests skipped
[  SKIPPED ] Screens/PaneTest.Draws/Wide (0 ms)
</system-out>
  </testcase>
  <testcase name="Layers.Tests" classname="Layers.Tests" status="run">
    <system-out>ok</system-out>
  </testcase>
</testsuite>
"""

EMPTY_REPORT = '<?xml version="1.0"?>\n<testsuites tests="0" name="AllTests"></testsuites>\n'


def run_check(allowed, reports, build="plain"):
    """Runs the check on a list and reports of these texts: (status, output)."""
    with tempfile.TemporaryDirectory() as root:
        list_path = os.path.join(root, "allowed_skips.txt")
        with open(list_path, "w") as f:
            f.write(allowed)
        paths = []
        for i, text in enumerate(reports):
            path = os.path.join(root, "report%d.xml" % i)
            if text is not None:
                with open(path, "w") as f:
                    f.write(text)
            paths.append(path)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_skips.main(
                ["check_skips.py", "--allowed", list_path, "--build", build] + paths)
        return status, out.getvalue()


class CheckSkipsTest(unittest.TestCase):
    def test_every_skip_is_printed_with_its_reason_and_passes_where_listed(self):
        cases = [
            ("GoogleTest's report, the build named",
             "MountTest.NeedsRoot  plain,asan  mounting needs root\n", GTEST_REPORT,
             "MountTest.NeedsRoot: mounting was refused"),
            ("every build",
             "# comment\n\nMountTest.NeedsRoot * mounting needs root\n", GTEST_REPORT,
             "MountTest.NeedsRoot: mounting was refused"),
            ("a pattern",
             "Mount*.Needs*  plain  mounting needs root\n", GTEST_REPORT,
             "MountTest.NeedsRoot: mounting was refused"),
            ("CTest's report, a parameterized name, a reason of two lines",
             "Screens/PaneTest.Draws/Wide  plain  no terminal multiplexer\n", CTEST_REPORT,
             "Screens/PaneTest.Draws/Wide: tmux is not installed; whole-program tests skipped"),
        ]
        for what, allowed, report, printed in cases:
            with self.subTest(what):
                status, out = run_check(allowed, [report])
                self.assertEqual(status, 0, out)
                self.assertIn("skipped, allowed: " + printed, out)
                self.assertNotIn("Passes", out)
                self.assertNotIn("Layers.Tests", out)

    def test_a_skip_that_is_not_listed_for_the_build_fails_and_is_named(self):
        cases = [
            ("not listed", "Other.Test  *  something else\n", [GTEST_REPORT],
             "MountTest.NeedsRoot: mounting was refused"),
            ("listed for another build", "MountTest.NeedsRoot  asan,tsan  sanitizers\n",
             [GTEST_REPORT], "MountTest.NeedsRoot: mounting was refused"),
            ("a name only begun by the list", "MountTest.Needs  *  prefix\n", [GTEST_REPORT],
             "MountTest.NeedsRoot: mounting was refused"),
            ("one of two reports", "MountTest.NeedsRoot  *  mounting needs root\n",
             [GTEST_REPORT, CTEST_REPORT],
             "Screens/PaneTest.Draws/Wide: tmux is not installed; whole-program tests skipped"),
            ("an empty list", "", [CTEST_REPORT],
             "Screens/PaneTest.Draws/Wide: tmux is not installed; whole-program tests skipped"),
        ]
        for what, allowed, reports, named in cases:
            with self.subTest(what):
                status, out = run_check(allowed, reports)
                self.assertEqual(status, 1, out)
                self.assertIn("SKIPPED, NOT ALLOWED in the plain build: " + named, out)

    def test_a_report_without_tests_fails(self):
        status, out = run_check("MountTest.NeedsRoot  *  mounting needs root\n",
                                [GTEST_REPORT, EMPTY_REPORT], build="asan")
        self.assertEqual(status, 1, out)
        self.assertIn("report1.xml: no test was run", out)

    def test_a_list_line_without_a_reason_or_a_missing_report_is_an_error(self):
        cases = [
            ("no reason", "MountTest.NeedsRoot  plain\n", [GTEST_REPORT], ":1: a test name"),
            ("no report", "", [None], "report0.xml"),
            ("not XML", "", ["[  SKIPPED ] x\n"], "report0.xml"),
        ]
        for what, allowed, reports, said in cases:
            with self.subTest(what):
                status, out = run_check(allowed, reports)
                self.assertEqual(status, 2, out)
                self.assertIn(said, out)


if __name__ == "__main__":
    unittest.main()

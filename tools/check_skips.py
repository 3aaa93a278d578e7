#!/usr/bin/env python3
"""Prints every skipped test of a run and fails on one that may not skip.

  check_skips.py --allowed LIST --build BUILD REPORT...

A REPORT is the XML that a run of the tests leaves: GoogleTest's
(`--gtest_output=xml:FILE`, a test binary run as one process) or CTest's
(`ctest --output-junit FILE`). Every skipped test is printed with the reason
it gave. A test may skip only where LIST allows it: each line of LIST that is
neither blank nor a comment (`#`) is

    NAME  BUILDS  REASON

NAME is a test's full name (`Suite.Test`, `Prefix/Suite.Test/Param`; `*`
matches any run of characters), BUILDS the builds where it may skip, by the
names CI gives them, comma-separated (`*`: every build), and REASON why it
cannot run there, which must be given. The exit status is 0 when every skip
is allowed in BUILD, 1 when one is not or a report holds no test at all (a
run that left no tests or wrote its report elsewhere), 2 when LIST or a
report cannot be read.
"""
import argparse
import fnmatch
import re
import sys
import xml.etree.ElementTree as ElementTree


class Unreadable(Exception):
    pass


def read_allowed(path):
    """The entries of LIST: (name pattern, builds, reason), in its order."""
    entries = []
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise Unreadable("%s: %s" % (path, e.strerror))
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        parts = text.split(None, 2)
        if len(parts) < 3:
            raise Unreadable("%s:%d: a test name, its builds and a reason are needed: %s"
                             % (path, number, text))
        entries.append((parts[0], set(parts[1].split(",")), parts[2]))
    return entries


# CTest's name of a parameterized GoogleTest case ends in the parameter.
PARAMETER = re.compile(r"\s+# Get(Param|TypeParam)\(\).*$")
# GoogleTest's report of a skip on its console: "FILE:LINE: Skipped", the
# message, then "[  SKIPPED ] NAME".
CONSOLE_SKIP = re.compile(r"^\S+:\d+: Skipped\n(.*?)^\[  SKIPPED \]", re.M | re.S)


def one_line(text):
    return " ".join(text.split())


def gtest_reason(message):
    """The reason in GoogleTest's skip message "FILE:LINE\\nREASON"."""
    where, _, reason = message.partition("\n")
    if not reason and not re.match(r"^\S+:\d+$", where):
        reason = where
    return one_line(reason) or "(no reason given)"


def read_report(path):
    """(tests in the report, [(name, reason)] of the skipped ones)."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as e:
        raise Unreadable("%s: %s" % (path, getattr(e, "strerror", None) or e))
    cases = list(root.iter("testcase"))
    skipped = []
    for case in cases:
        skip = case.find("skipped")
        if case.get("result") == "skipped":
            # GoogleTest's own report.
            name = case.get("classname", "") + "." + case.get("name", "")
            message = skip.get("message", "") if skip is not None else ""
            skipped.append((name, gtest_reason(message)))
        elif skip is not None:
            # CTest's: the reason is in the test's output.
            name = PARAMETER.sub("", case.get("name", ""))
            output = case.findtext("system-out") or ""
            found = CONSOLE_SKIP.search(output)
            reason = one_line(found.group(1)) if found else ""
            skipped.append((name, reason or skip.get("message", "") or "(no reason given)"))
    return len(cases), skipped


def allowing(entries, name, build):
    """The entry of LIST that lets `name` skip in `build`, or None."""
    for pattern, builds, reason in entries:
        if fnmatch.fnmatchcase(name, pattern) and ("*" in builds or build in builds):
            return pattern, reason
    return None


def main(argv):
    parser = argparse.ArgumentParser(prog=argv[0], description=__doc__.split("\n")[0])
    parser.add_argument("--allowed", required=True, help="the list of allowed skips")
    parser.add_argument("--build", required=True, help="the build the reports come from")
    parser.add_argument("reports", nargs="+", metavar="REPORT")
    args = parser.parse_args(argv[1:])
    try:
        entries = read_allowed(args.allowed)
        reports = [(path,) + read_report(path) for path in args.reports]
    except Unreadable as e:
        print("check_skips: %s" % e)
        return 2
    status = 0
    for path, count, skipped in reports:
        if count == 0:
            print("%s: no test was run" % path)
            status = 1
        print("%s (%s build): %d tests, %d skipped" % (path, args.build, count, len(skipped)))
        for name, reason in skipped:
            allowed = allowing(entries, name, args.build)
            if allowed:
                print("  skipped, allowed: %s: %s" % (name, reason))
            else:
                print("  SKIPPED, NOT ALLOWED in the %s build: %s: %s" % (args.build, name, reason))
                status = 1
    if status:
        print("A test that may skip is listed, with its builds and its reason, in %s"
              % args.allowed)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Tests of check_host_calls.py on small source trees made for each case."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_host_calls  # noqa: E402
from check_layers_test import run_check  # noqa: E402


def check(files):
    return run_check(check_host_calls, files)


class HostCallsTest(unittest.TestCase):
    def test_calls_in_the_seam_tests_and_tools_pass(self):
        status, out = check({
            "host/host.cc": "int f() { return ::openat(3, \"x\", 0) + ::close(4); }\n",
            "system/walk_test.cc": "void t() { ::unlinkat(3, \"x\", 0); }\n",
            "tests/run.cc": "void t() { ::write(1, \"\", 0); }\n",
            "testsupport/mount.cc": "void m() { ::mount(\"a\", \"b\", \"tmpfs\", 0, nullptr); }\n",
            "bench/b.cc": "void t() { ::rmdir(\"x\"); }\n",
        })
        self.assertEqual(status, 0, out)

    def test_each_kind_of_host_call_outside_the_seam_is_named_with_its_line(self):
        status, out = check({
            "system/a.cc": "int f() {\n  int fd = ::openat(3, \"x\", 0);\n"
                           "  return ::close(fd);\n}\n",
            "textfile/b.cc": "long g(int fd) { return ftruncate(fd, 0); }\n",
            "survey/c.h": "inline bool h() { return ::getrlimit(0, nullptr) == 0; }\n",
            "system/d.cc": "const char* v() { return std::getenv(\"COMSPEC\"); }\n",
        })
        self.assertEqual(status, 1)
        for line in ("system/a.cc:2: openat", "system/a.cc:3: close",
                     "textfile/b.cc:1: ftruncate", "survey/c.h:1: getrlimit",
                     "system/d.cc:1: getenv"):
            self.assertIn(line, out)

    def test_members_own_functions_comments_and_strings_are_not_host_calls(self):
        status, out = check({
            "system/a.cc": (
                "// ::openat(dir, name) would be a host call here\n"
                "/* ::unlinkat(3, x, 0); */\n"
                "void f(Host& host, File* file) {\n"
                "  host.open_at(3, \"x\", 0);\n"
                "  host.close(3);\n"
                "  file->read(nullptr, 0);\n"
                "  close(channel);\n"
                "  std::remove(v.begin(), v.end(), 0);\n"
                "  Channel::write(\"::write(1)\");\n"
                "}\n"),
        })
        self.assertEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()

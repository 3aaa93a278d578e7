#!/usr/bin/env python3
"""Tests of check_layers.py on small source trees made for each case."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run_check(tool, files):
    """Runs the checker module `tool` on a tree of `files`: (status, output)."""
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = tool.main([tool.__name__ + ".py", root])
        return status, out.getvalue()


def check(files):
    return run_check(check_layers, files)


class CheckLayersTest(unittest.TestCase):
    def test_folders_that_point_one_way_pass_and_are_listed_bottom_first(self):
        status, out = check({
            "low/a.h": "#pragma once\n",
            "mid/b.h": '#include "low/a.h"\n',
            "top/c.cc": '#include "mid/b.h"\n#include "low/a.h"\n#include "top/c.h"\n',
            "top/c.h": "#include <string>\n",
        })
        self.assertEqual(status, 0, out)
        self.assertIn("layers, bottom first: low mid top", out)

    def test_cycles_fail_and_name_one_include_for_each_use(self):
        cases = [
            ("two folders, through a header and a source file",
             {"a/x.h": '#include "b/y.h"\n', "b/y.cc": '\n  #  include "a/x.h"\n'},
             [["a", "b"]], ["a -> b (a/x.h:1)", "b -> a (b/y.cc:2)"]),
            ("three folders in a ring, beside one that is fine",
             {"a/x.cc": '#include "b/y.h"\n', "b/y.h": '#include "c/z.h"\n',
              "c/z.h": '#include "a/x.h"\n', "d/w.cc": '#include "a/x.h"\n'},
             [["a", "b", "c"]], ["c -> a (c/z.h:1)"]),
            ("two separate cycles",
             {"a/x.h": '#include "b/y.h"\n', "b/y.h": '#include "a/x.h"\n',
              "c/z.h": '#include "d/w.h"\n', "d/w.h": '#include "c/z.h"\n'},
             [["a", "b"], ["c", "d"]], []),
        ]
        for name, files, groups, edges in cases:
            with self.subTest(name):
                status, out = check(files)
                self.assertEqual(status, 1, out)
                for group in groups:
                    self.assertIn("include cycle between folders: " + ", ".join(group), out)
                self.assertEqual(out.count("include cycle"), len(groups), out)
                for edge in edges:
                    self.assertIn(edge, out)
                self.assertNotIn("d -> a", out)

    def test_unit_tests_whole_program_tests_fixtures_and_build_trees_are_not_layers(self):
        status, out = check({
            "low/a.h": "#pragma once\n",
            "low/a_test.cc": '#include "top/b.h"\n',
            "top/b.h": '#include "low/a.h"\n',
            "tests/run.cc": '#include "top/b.h"\n',
            "testsupport/fixture.h": '#include "top/b.h"\n',
            "low/uses_fixture.h": '#include "testsupport/fixture.h"\n',
            "low/uses_tests.h": '#include "tests/run.h"\n',
            "build/gen.cc": '#include "low/a.h"\n',
            "build/CMakeCache.txt": "",
            "out/CMakeCache.txt": "",
            "out/gen.cc": '#include "low/a.h"\n',
        })
        self.assertEqual(status, 0, out)
        self.assertIn("layers, bottom first: low top", out)

    def test_an_include_of_a_system_header_or_a_folder_that_is_no_layer_is_no_use(self):
        status, out = check({
            "a/x.h": '#include <b/y.h>\n#include "nowhere/z.h"\n#include "y.h"\n',
            "b/y.h": '#include "a/x.h"\n',
        })
        self.assertEqual(status, 0, out)
        self.assertIn("layers, bottom first: a b", out)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Checks that the source folders form layers: no include cycle between folders.

  check_layers.py [ROOT]

Every top-level folder of ROOT that holds .h or .cc files is a layer, except
the whole-program tests and their fixtures, the fuzz targets and the benchmark. A folder uses
another when one of its files (unit tests left out: a test may build its
fixture from anything) has a line `#include "other/..."`. The folders must be
orderable so that each uses only folders below it. On success the order is
printed, bottom first, and the exit status is 0; otherwise every group of
folders that use each other is printed with one include for each use, and the
exit status is 1.
"""
import os
import re
import sys

NOT_LAYERS = {"tests", "testsupport", "fuzz", "bench", "docs", "tools"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def is_layer(root, name):
    path = os.path.join(root, name)
    if name in NOT_LAYERS or name.startswith((".", "build")) or not os.path.isdir(path):
        return False
    if os.path.exists(os.path.join(path, "CMakeCache.txt")):
        return False
    return any(f.endswith((".h", ".cc")) for f in os.listdir(path))


def uses(root):
    """{folder: {used folder: "file:line" of the first such include}}."""
    layers = sorted(n for n in os.listdir(root) if is_layer(root, n))
    graph = {layer: {} for layer in layers}
    for layer in layers:
        for dirpath, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith((".h", ".cc")) or name.endswith("_test.cc"):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        used = match.group(1)
                        if used != layer and used in graph and used not in graph[layer]:
                            graph[layer][used] = "%s:%d" % (os.path.relpath(path, root), number)
    return graph


def cycles(graph):
    """Groups of two or more folders that reach each other (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def bottom_first(graph):
    """The folders in an order where each uses only folders before it."""
    order, placed = [], set()
    while len(order) < len(graph):
        ready = sorted(n for n in graph if n not in placed and set(graph[n]) <= placed)
        order += ready
        placed.update(ready)
    return order


def main(argv):
    root = argv[1] if len(argv) > 1 else "."
    graph = uses(root)
    groups = cycles(graph)
    if groups:
        for group in groups:
            print("include cycle between folders: " + ", ".join(group))
            for folder in group:
                for used in sorted(graph[folder]):
                    if used in group:
                        print("  %s -> %s (%s)" % (folder, used, graph[folder][used]))
        return 1
    print("layers, bottom first: " + " ".join(bottom_first(graph)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

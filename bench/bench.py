#!/usr/bin/env python3
"""Time a Test-mode survey against find (and fd) on the same generated drive.

    bench/bench.py [--exe build/voidscan] [--dirs 100000] [--runs 5]
                   [--growth 25000] [--make-tree bench/make_tree.py]
                   [--work /tmp/voidscan-bench] [--clean] [--cpus 0,1]
                   [--cores all,2,1] [--cold] [--delete]
                   [--paths build/voidscan-paths] [--base OTHER-VOIDSCAN]

Builds a tree of --dirs directories with make_tree.py (kept in --work and
reused by later runs of the same size unless --clean is given), then, with a warm cache, runs
alternately
    VOIDSCAN_DRIVE=TREE voidscan /T > /dev/null
    find TREE -xdev -mindepth 1 -type d -empty > /dev/null
--runs times each and prints the median wall time of each, their ratio and
the peak resident memory of each. The report file empty.sub that /T leaves
in the tree's root is removed before every run, so every run sees the same
tree. With --growth M the same is measured on a tree of M directories and
the growth figure time(larger) / time(smaller) is printed beside the ratio
of the sizes (equal for a linear walk). With --cpus every run is held to
those processors (as taskset does), to measure a smaller machine on a
larger one.

When fd is installed (as fd or fdfind) it is timed as a third tool,
    fd -u -t e -t d . TREE
with as many threads as the run has processors. --cores repeats the whole
comparison held to each of the given numbers of processors ("all" for every
processor this run may use), so that 1, 2 and all cores are printed in one
run. --cold adds one run of each tool after the page cache is dropped
(echo 3 > /proc/sys/vm/drop_caches, where this user may), and --delete
compares Delete mode on a fresh copy of the tree (with an empty protection
list) with find -delete on another fresh copy, per directory removed, and
times the removals alone (the directories empty at the start, removed one
after another with nothing else), the part of that figure no survey saves,
and Delete mode once more with its journal of removals (VOIDSCAN_JOURNAL, a
file beside the tree), whose time per directory is printed against Delete
mode's without.
With --paths, the report of the last survey is then turned
into host paths by voidscan-paths, plainly and as a Delete-mode preview
(--unprotected, with an empty protection list made for it and removed
afterwards), --runs times each. With --base, another voidscan (an earlier
build) is timed in the same runs, for a before-and-after figure. The end of
the output lists the speed goals with what this run measured: the ratios to
find on 1, 2 and all processors, to fd on 2, with a cold cache, of Delete
mode per directory removed, the growth of the time per directory (with
--growth), and the peak memory. Only the standard library is used.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = "/tmp"


def default_make_tree():
    for candidate in (os.path.join(ROOT, "bench", "make_tree.py"),
                      os.path.join(ROOT, "..", "shared", "tools", "make_tree.py")):
        if os.path.isfile(candidate):
            return candidate
    return os.path.join(ROOT, "bench", "make_tree.py")


def tree_for(args, dirs):
    """The path of a generated tree of `dirs` directories, built when missing."""
    path = os.path.join(args.work, "tree-%d" % dirs)
    stamp = path + ".made"
    if not os.path.exists(stamp):
        if os.path.exists(path):
            subprocess.run(["rm", "-rf", "--", path], check=True)
        os.makedirs(args.work, exist_ok=True)
        print("building %s ..." % path, flush=True)
        made = subprocess.run([sys.executable, args.make_tree, path, "--dirs", str(dirs)],
                              check=True, capture_output=True, text=True)
        with open(stamp, "w") as f:
            f.write(made.stdout)
    with open(stamp) as f:
        print("tree %s: %s" % (path, f.read().strip()))
    return path


GNU_TIME = "/usr/bin/time"


def timed(argv, env=None):
    """Runs argv with stdout to /dev/null; returns (seconds, peak KiB, exit status).

    The peak comes from GNU time when it is installed: a child forked straight
    from this interpreter would count the interpreter's own pages as its peak.
    Without it, wait4's figure is used and `launcher_kib` gives that floor.
    """
    use_time = os.access(GNU_TIME, os.X_OK)
    peak_file = os.path.join(WORK, "peak.%d" % os.getpid())
    if use_time:
        argv = [GNU_TIME, "-f", "%M", "-o", peak_file, "--"] + argv
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=null, env=env, cwd="/")
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    peak = usage.ru_maxrss
    if use_time:
        with open(peak_file) as f:
            peak = int(f.read().split()[-1])
        os.unlink(peak_file)
    return elapsed, peak, child.returncode


def launcher_kib():
    """The peak a child that does nothing shows: the floor of every peak figure."""
    return timed(["true"])[1]


def fd_program():
    for name in ("fd", "fdfind"):
        found = shutil.which(name)
        if found:
            return found
    return None


def fd_command(tree):
    fd = fd_program()
    if not fd:
        return None
    threads = len(os.sched_getaffinity(0))
    return [fd, "-u", "-t", "e", "-t", "d", "--threads", str(threads), ".", tree]


def drop_caches():
    """Drops the page cache; False where this user may not."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def measure(args, tree):
    env = dict(os.environ, VOIDSCAN_DRIVE=tree)
    env.pop("COMSPEC", None)
    report = os.path.join(tree, "empty.sub")
    survey = [args.exe, "/T"]
    find = ["find", tree, "-xdev", "-mindepth", "1", "-type", "d", "-empty"]
    fd = fd_command(tree)

    def survey_run():
        if os.path.exists(report):
            os.unlink(report)
        result = timed(survey, env)
        if result[2] != 0:
            sys.exit("%s /T exited with %d" % (args.exe, result[2]))
        return result

    cold = {}
    if args.cold:
        for name, run in (("own", survey_run), ("find", lambda: timed(find)),
                          ("fd", (lambda: timed(fd)) if fd else None)):
            if run is None:
                continue
            if not drop_caches():
                print("  (cold cache skipped: this user may not drop the page cache)")
                cold = {}
                break
            cold[name] = run()[0]

    # One untimed run of each warms the cache.
    survey_run()
    timed(find)
    if fd:
        timed(fd)
    own, theirs, fds, base = [], [], [], []
    if args.base:
        base_run(args, env, report)
    for i in range(args.runs):
        # Alternate which goes first, so none always follows another.
        order = [lambda: own.append(survey_run()), lambda: theirs.append(timed(find))]
        if fd:
            order.append(lambda: fds.append(timed(fd)))
        if args.base:
            order.append(lambda: base.append(base_run(args, env, report)))
        if i % 2 == 1:
            order.reverse()
        for step in order:
            step()

    found = subprocess.run(find, capture_output=True).stdout.count(b"\n")
    reported = None
    if os.path.exists(report):
        with open(report, "rb") as f:
            reported = sum(1 for line in f.read().split(b"\r\n") if line.endswith(b" is Empty!"))
    paths = {}
    if args.paths and reported:
        paths = measure_paths(args, tree, env)
    if os.path.exists(report):
        os.unlink(report)
    return {
        **paths,
        "own": statistics.median(r[0] for r in own),
        "find": statistics.median(r[0] for r in theirs),
        "own_kib": max(r[1] for r in own),
        "find_kib": max(r[1] for r in theirs),
        "fd": statistics.median(r[0] for r in fds) if fds else None,
        "base": statistics.median(r[0] for r in base) if base else None,
        "found": found,
        "reported": reported,
        "cold": cold,
    }


def base_run(args, env, report):
    """One /T run of the --base program, on the same tree, its report removed first."""
    if os.path.exists(report):
        os.unlink(report)
    result = timed([args.base, "/T"], env)
    if result[2] != 0:
        sys.exit("%s /T exited with %d" % (args.base, result[2]))
    return result


def fresh_copy(tree, dest):
    if os.path.exists(dest):
        subprocess.run(["rm", "-rf", "--", dest], check=True)
    subprocess.run(["cp", "-a", "--", tree, dest], check=True)
    # The copy is written out before the timed run: otherwise the first run
    # that syncs anything (Delete mode with its journal, which fsyncs it at
    # the end) pays for writing out the whole copy as well.
    os.sync()


def measure_delete(args, tree):
    """Delete mode and find -delete, each on fresh copies: seconds per directory
    removed; and, in the same alternation, the removals alone."""
    copy = tree + ".delete"
    total = dir_count(tree)
    journal = tree + ".journal"
    own, theirs, alone, journaled = [], [], [], []
    try:
        for i in range(max(1, args.runs // 2)):
            for tool in ((0, 3, 1, 2) if i % 2 == 0 else (2, 1, 3, 0)):
                fresh_copy(tree, copy)
                if tool == 2:
                    alone.append(time_removals(copy))
                    continue
                if tool in (0, 3):
                    open(os.path.join(copy, "nodelete.sub"), "wb").close()
                    env = dict(os.environ, VOIDSCAN_DRIVE=copy)
                    env.pop("COMSPEC", None)
                    env.pop("VOIDSCAN_JOURNAL", None)
                    if tool == 3:
                        if os.path.exists(journal):
                            os.unlink(journal)
                        env["VOIDSCAN_JOURNAL"] = journal
                    seconds, _, status = timed([args.exe, "/D"], env)
                    if status != 0:
                        sys.exit("%s /D exited with %d" % (args.exe, status))
                else:
                    seconds, _, _ = timed(["find", copy, "-xdev", "-mindepth", "1", "-type", "d",
                                           "-empty", "-delete"])
                # find -delete also removes what became empty on the way, so
                # both are measured per directory actually removed.
                removed = total - dir_count(copy)
                if tool == 3:
                    with open(journal, "rb") as f:
                        lines = f.read().count(b"\n")
                    if lines != removed:
                        sys.exit("the journal holds %d lines for %d removals" % (lines, removed))
                {0: own, 1: theirs, 3: journaled}[tool].append((seconds, max(1, removed)))
    finally:
        subprocess.run(["rm", "-rf", "--", copy, journal])
    per = lambda runs: statistics.median(s / n for s, n in runs)
    return {"own": per(own), "find": per(theirs), "removals": statistics.median(alone),
            "journaled": per(journaled), "own_removed": own[0][1], "find_removed": theirs[0][1]}


def time_removals(copy):
    """The removals alone: seconds per directory for removing, one after
    another, the directories of `copy` that are empty at the start (those
    Delete mode removes), with no survey before them: about what any tool
    that removes them one at a time pays for the removals, whatever its
    survey costs. Where each removal waits on the device (online discard),
    that wait varies from run to run, and the figure with it. Removed from
    here, on the processors this run is held to."""
    empty = subprocess.run(["find", copy, "-xdev", "-mindepth", "1", "-type", "d", "-empty",
                            "-print0"], capture_output=True, check=True).stdout.split(b"\0")[:-1]
    start = time.perf_counter()
    for name in empty:
        os.rmdir(name)
    return (time.perf_counter() - start) / max(1, len(empty))


def dir_count(tree):
    return subprocess.run(["find", tree, "-xdev", "-mindepth", "1", "-type", "d"],
                          capture_output=True).stdout.count(b"\n")


def measure_paths(args, tree, env):
    """voidscan-paths on the report in the tree: the median of each kind of run."""
    protection = os.path.join(tree, "nodelete.sub")
    made_list = not os.path.exists(protection)
    if made_list:
        open(protection, "wb").close()
    try:
        plain, preview = [], []
        for _ in range(args.runs):
            for argv, times in (([args.paths], plain), ([args.paths, "--unprotected"], preview)):
                result = timed(argv, env)
                if result[2] != 0:
                    sys.exit("%s exited with %d" % (" ".join(argv), result[2]))
                times.append(result)
    finally:
        if made_list:
            os.unlink(protection)
    return {
        "paths": statistics.median(r[0] for r in plain),
        "paths_kib": max(r[1] for r in plain),
        "preview": statistics.median(r[0] for r in preview),
        "preview_kib": max(r[1] for r in preview),
    }


def show(dirs, m, cores):
    print("%d directories, %s processors, median of runs:" % (dirs, cores))
    print("  voidscan /T  %8.3f s   peak %7d KiB" % (m["own"], m["own_kib"]))
    print("  find -empty  %8.3f s   peak %7d KiB" % (m["find"], m["find_kib"]))
    print("  ratio voidscan/find  %.2f" % (m["own"] / m["find"]))
    if m.get("base") is not None:
        print("  --base /T    %8.3f s   (this build / base %.2f)" % (m["base"], m["own"] / m["base"]))
    if m["fd"] is not None:
        print("  fd -t e -t d %8.3f s" % m["fd"])
        print("  ratio voidscan/fd    %.2f" % (m["own"] / m["fd"]))
    if m["cold"]:
        cold = m["cold"]
        line = "  cold cache: voidscan %.3f s, find %.3f s (ratio %.2f)" % (
            cold["own"], cold["find"], cold["own"] / cold["find"])
        if "fd" in cold:
            line += ", fd %.3f s" % cold["fd"]
        print(line)
    if "paths" in m:
        print("  voidscan-paths (the report)   %8.3f s   peak %7d KiB" % (m["paths"], m["paths_kib"]))
        print("  voidscan-paths --unprotected  %8.3f s   peak %7d KiB" % (m["preview"], m["preview_kib"]))
    reported = "none" if m["reported"] is None else str(m["reported"])
    print("  empty directories: find %d, report %s" % (m["found"], reported))


# Delete mode's goal: at most this share of find -delete's time per directory removed.
DELETE_GOAL = 0.5
# Delete mode with its journal of removals, per directory removed, against
# Delete mode without.
JOURNAL_GOAL = 1.25


def goal_lines(runs, delete, growth):
    """The speed goals, each with what this run measured: (text, ratio, limit)."""
    lines = []
    for count, m in sorted(runs.items()):
        ratio = m["own"] / m["find"]
        if count == 1:
            lines.append(("1 processor: voidscan / find", ratio, 0.75))
        elif count == 2:
            lines.append(("2 processors: voidscan / find", ratio, 0.5))
            if m["fd"] is not None:
                lines.append(("2 processors: voidscan / fd (2 threads)", m["own"] / m["fd"], 1.0))
        if count == max(runs):
            lines.append(("all %d processors: voidscan / find" % count, ratio, 0.35))
            if m["cold"]:
                lines.append(("cold cache, all processors: voidscan / find",
                              m["cold"]["own"] / m["cold"]["find"], 0.5))
    for count, d in sorted(delete.items()):
        lines.append(("Delete mode, %d processors: per directory removed, voidscan / find -delete"
                      % count, d["own"] / d["find"], DELETE_GOAL))
        lines.append(("Delete mode, %d processors: with the journal / without" % count,
                      d["journaled"] / d["own"], JOURNAL_GOAL))
    if growth:
        lines.append(("time per directory, %d -> %d directories" % (growth[0], growth[1]),
                      growth[2], 1.10))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--exe", default=os.path.join(ROOT, "build", "voidscan"))
    ap.add_argument("--dirs", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--growth", type=int, default=0, metavar="M",
                    help="also measure a tree of M directories (e.g. dirs/4 or dirs*4)")
    ap.add_argument("--make-tree", default=default_make_tree())
    ap.add_argument("--work", default="/tmp/voidscan-bench")
    ap.add_argument("--clean", action="store_true", help="remove the trees afterwards")
    ap.add_argument("--cpus", default="",
                    help="comma-separated processor numbers every run is held to")
    ap.add_argument("--cores", default="all",
                    help="comma-separated numbers of processors to repeat the comparison on")
    ap.add_argument("--cold", action="store_true", help="add a cold-cache run of each tool")
    ap.add_argument("--delete", action="store_true",
                    help="compare Delete mode with find -delete on fresh copies")
    ap.add_argument("--base", default="", metavar="EXE",
                    help="another voidscan timed in the same runs, for a before-and-after figure")
    ap.add_argument("--paths", nargs="?", const=os.path.join(ROOT, "build", "voidscan-paths"),
                    default="", metavar="EXE",
                    help="also time voidscan-paths on the report (default build/voidscan-paths)")
    args = ap.parse_args()
    if args.paths:
        args.paths = os.path.abspath(args.paths)
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    args.exe = os.path.abspath(args.exe)
    if args.base:
        args.base = os.path.abspath(args.base)
    if not os.access(args.exe, os.X_OK):
        sys.exit("no program at %s (build it, or give --exe)" % args.exe)
    if args.runs < 1:
        sys.exit("--runs must be at least 1")

    global WORK
    os.makedirs(args.work, exist_ok=True)
    WORK = args.work
    print("processors: %d" % len(os.sched_getaffinity(0)))
    print("peak memory floor (a child that does nothing): %d KiB" % launcher_kib())
    if fd_program() is None:
        print("fd is not installed: only find is compared")
    allowed = sorted(os.sched_getaffinity(0))
    made = []
    try:
        sizes = [args.dirs] + ([args.growth] if args.growth > 0 else [])
        results = {}
        by_cores = {}
        peaks = []  # (directories, peak KiB) of every survey measured
        deletes = {}
        growth = None
        for cores in args.cores.split(","):
            count = len(allowed) if cores == "all" else min(int(cores), len(allowed))
            os.sched_setaffinity(0, set(allowed[:count]))
            for dirs in sizes:
                tree = tree_for(args, dirs)
                if tree not in made:
                    made.append(tree)
                results[dirs] = measure(args, tree)
                show(dirs, results[dirs], count)
                peaks.append((dirs, results[dirs]["own_kib"]))
            by_cores[count] = results[args.dirs]
            if args.delete:
                d = measure_delete(args, tree_for(args, args.dirs))
                deletes[count] = d
                print("  delete, %d processors: voidscan /D %.1f us per directory (%d removed), "
                      "find -delete %.1f us per directory (%d removed), ratio %.2f" % (
                          count, d["own"] * 1e6, d["own_removed"], d["find"] * 1e6,
                          d["find_removed"], d["own"] / d["find"]))
                print("  removing them alone, one after another: %.1f us per directory, "
                      "%.2f of find -delete's" % (d["removals"] * 1e6, d["removals"] / d["find"]))
                print("  voidscan /D with VOIDSCAN_JOURNAL: %.1f us per directory, %.2f of /D "
                      "without" % (d["journaled"] * 1e6, d["journaled"] / d["own"]))
        os.sched_setaffinity(0, set(allowed))
        if args.growth > 0:
            small, large = sorted(sizes)
            print("growth %d -> %d directories (x%.1f): voidscan x%.2f, find x%.2f" % (
                small, large, large / small,
                results[large]["own"] / results[small]["own"],
                results[large]["find"] / results[small]["find"]))
            per_dir = (results[large]["own"] / large) / (results[small]["own"] / small)
            growth = (small, large, per_dir)
        print("goals (measured / limit):")
        for text, ratio, limit in goal_lines(by_cores, deletes, growth):
            print("  %-72s %5.2f / %.2f  %s" % (text, ratio, limit,
                                                "met" if ratio <= limit else "not met"))
        for count, d in sorted(deletes.items()):
            # What the goal leaves for the survey once the removals are paid
            # for, against what a survey alone took on as many processors.
            room = (DELETE_GOAL * d["find"] - d["removals"]) * d["own_removed"]
            print("  Delete mode, %d processors: the removals alone take %.2f of find -delete's "
                  "time per directory; the goal leaves %.3f s for the survey, which took %.3f s"
                  % (count, d["removals"] / d["find"], room, by_cores[count]["own"]))
        largest = max(dirs for dirs, _ in peaks)
        print("  %-72s %5.1f MiB at up to %d directories (limit 64 MiB at 1,000,000)" % (
            "peak memory", max(kib for _, kib in peaks) / 1024, largest))
    finally:
        if args.clean:
            for tree in made:
                subprocess.run(["rm", "-rf", "--", tree, tree + ".made"])


if __name__ == "__main__":
    main()

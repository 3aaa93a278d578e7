#!/usr/bin/env python3
"""Time a Test-mode survey against find, fd and a limit walk on the same generated drive.

    bench/bench.py [--exe build/voidscan] [--dirs 100000] [--runs 5]
                   [--growth 25000] [--make-tree bench/make_tree.py]
                   [--work /tmp/voidscan-bench] [--clean] [--cpus 0,1]
                   [--cores 1,2,4,all] [--cold | --no-cold] [--cold-runs 3]
                   [--no-delete-goal] [--million] [--million-runs 3]
                   [--delete] [--limit EXE]
                   [--paths build/voidscan-paths] [--base OTHER-VOIDSCAN]

Builds a tree of --dirs directories with make_tree.py (kept in --work and
reused by later runs of the same size unless --clean is given), then, with a warm cache, runs
alternately
    VOIDSCAN_DRIVE=TREE voidscan /T > /dev/null
    find TREE -xdev -mindepth 1 -type d -empty > /dev/null
    fd -u -t e -t d --threads N . TREE > /dev/null      (where fd is installed)
    limit_walk TREE --threads N > /dev/null
--runs times each and prints the median wall time of each, their ratios and
the peak resident memory of each. The report file empty.sub that /T leaves
in the tree's root is removed before every run, so every run sees the same
tree. Before the timed runs each tool's findings are checked once against
find's: the limit walk's and fd's as sets of paths, the report's as its
count and, with the report's names turned back into paths, as a set.

The limit walk (bench/limit_walk.cc, built here with g++ -O2 into --work, or
given with --limit) is the least such a search has to do: one open and one
getdents64 pass per directory, on N threads, and no output but the empty
directories. Every figure of voidscan is also printed against it. Its
--confirm loop (every directory looked at once more, parent first, on one
thread, with one fstatat of its full path from the drive's root) is timed
on all processors, and the "floors" lines add it to the walk of each row.

fd (Debian's fd-find, program fdfind; `tools/install_needs.sh --bench`
installs it) is the third tool; -u reads hidden directories and ignores no
ignore file, and -t e -t d leaves only the empty directories. Each tool is
given as many threads as the run has processors.

--cores (default 1,2,4,all) repeats the whole comparison held to each of
the given numbers of processors (as taskset does; "all" for every processor
this run may use). --cpus holds every run to the processors given, to
measure a smaller machine on a larger one. The cold-cache runs (on by
default, --no-cold leaves them out) time each tool --cold-runs times, each
after the page cache is dropped (sync; echo 3 > /proc/sys/vm/drop_caches,
where this user may), on all processors. The Delete-mode goal (left out with
--no-delete-goal) times, on fresh copies of the tree with an empty
protection list, Test mode and then Delete mode on the same copy, against
the limit walk's --rmdir (the same empty directories removed deepest first
by a bare loop, timed alone) on another copy. --million adds a tree of
1,000,000 directories on all processors (--million-runs runs of each tool):
its peak memory and its time per directory against that of --dirs.

With --growth M the same is measured on a tree of M directories and
the growth figure time(larger) / time(smaller) is printed beside the ratio
of the sizes (equal for a linear walk). --delete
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
build) is timed in the same runs, for a before-and-after figure.

The output ends with a table of every row side by side (with the load
average at the start of each) and the speed goals, each with what this run
measured and "met" or "not met" (or why it was not measured). Only the
standard library is used.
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


FD_MISSING = ("fd is not installed: only find and the limit walk are compared "
              "(tools/install_needs.sh --bench installs it: Debian's package fd-find, "
              "program fdfind)")


def threads_here():
    """The processors this process (and so every child it starts) may run on."""
    return len(os.sched_getaffinity(0))


def fd_command(tree):
    """fd, asked for exactly find's set: -u (hidden directories too, no ignore
    file heeded) and -t e -t d (empty, and a directory), on as many threads
    as the run has processors."""
    fd = fd_program()
    if not fd:
        return None
    return [fd, "-u", "-t", "e", "-t", "d", "--threads", str(threads_here()), ".", tree]


LIMIT_SOURCE = os.path.join(ROOT, "bench", "limit_walk.cc")


def limit_program(args):
    """The limit walk: --limit, or bench/limit_walk.cc built into --work when
    the program there is missing or older than its source."""
    if args.limit:
        return args.limit
    exe = os.path.join(args.work, "limit_walk")
    if (not os.path.exists(exe)
            or os.path.getmtime(exe) < os.path.getmtime(LIMIT_SOURCE)):
        compiler = os.environ.get("CXX") or "g++"
        argv = [compiler, "-O2", "-std=c++20", "-pthread", "-o", exe + ".new", LIMIT_SOURCE]
        try:
            built = subprocess.run(argv, capture_output=True, text=True)
        except OSError as e:
            sys.exit("cannot build the limit walk with %s: %s (give a built one with --limit)"
                     % (compiler, e))
        if built.returncode != 0:
            sys.exit("cannot build the limit walk:\n%s%s" % (built.stderr,
                                                              "(give a built one with --limit)"))
        os.replace(exe + ".new", exe)
    return exe


def limit_command(args, tree):
    return [args.limit_exe, tree, "--threads", str(threads_here())]


def drop_caches():
    """Drops the page cache; False where this user may not."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def load_text():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def found_set(argv, tree):
    """The directories a tool printed, as paths relative to the tree (fd ends
    each with a slash, find and fd begin each with the tree)."""
    out = subprocess.run(argv, capture_output=True, cwd="/")
    if out.returncode != 0:
        sys.exit("%s exited with %d: %s" % (" ".join(argv), out.returncode,
                                            out.stderr.decode(errors="replace")))
    prefix = tree.rstrip("/").encode() + b"/"
    paths = set()
    for line in out.stdout.split(b"\n"):
        if not line:
            continue
        if line.startswith(prefix):
            line = line[len(prefix):]
        paths.add(line.rstrip(b"/"))
    return paths


def report_set(report):
    """The report's findings, each DOS path below the drive's root as it stands."""
    with open(report, "rb") as f:
        lines = [line for line in f.read().split(b"\r\n") if line.endswith(b" is Empty!")]
    return {line[:-len(b" is Empty!")].split(b"\\", 1)[-1] for line in lines}


def differs(name, theirs, find):
    """None when `theirs` equals find's set, else a line that says how it differs."""
    if theirs == find:
        return None
    missing, extra = sorted(find - theirs), sorted(theirs - find)
    example = (missing or extra)[0].decode(errors="replace")
    return "%s differs from find: %d missing, %d more (e.g. %s)" % (
        name, len(missing), len(extra), example)


def check_findings(tree, find, fd, limit):
    """Each tool's findings against find's, once per row, untimed (it warms
    the cache too). A limit walk that differs stops the run: its figures
    would not be those of the same work."""
    expected = found_set(find, tree)
    problem = differs("the limit walk", found_set(limit, tree), expected)
    if problem:
        sys.exit(problem)
    notes = []
    if fd:
        problem = differs("fd", found_set(fd, tree), expected)
        notes.append(problem or "fd's set equals find's")
    return expected, notes
def survey_env(tree):
    env = dict(os.environ, VOIDSCAN_DRIVE=tree)
    env.pop("COMSPEC", None)
    env.pop("VOIDSCAN_JOURNAL", None)
    return env


def measure(args, tree, runs=None, cold_runs=0):
    """One row: every tool on the processors this process is held to, warm,
    alternated, `runs` times each; then, with `cold_runs`, that many runs of
    each after the page cache is dropped. Medians of wall time."""
    runs = runs or args.runs
    env = survey_env(tree)
    report = os.path.join(tree, "empty.sub")
    survey = [args.exe, "/T"]
    find = ["find", tree, "-xdev", "-mindepth", "1", "-type", "d", "-empty"]
    fd = fd_command(tree)
    limit = limit_command(args, tree)
    load = os.getloadavg()

    def survey_run():
        if os.path.exists(report):
            os.unlink(report)
        result = timed(survey, env)
        if result[2] != 0:
            sys.exit("%s /T exited with %d" % (args.exe, result[2]))
        return result

    def tool_run(argv):
        result = timed(argv)
        if result[2] != 0:
            sys.exit("%s exited with %d" % (" ".join(argv), result[2]))
        return result

    # The checks of the findings are the untimed run of each that warms
    # the cache.
    expected, notes = check_findings(tree, find, fd, limit)
    survey_run()
    same_report = None
    if os.path.exists(report):
        as_dos = {path.upper().replace(b"/", b"\\") for path in expected}
        same_report = report_set(report) == as_dos
    own, theirs, fds, limits, base = [], [], [], [], []
    if args.base:
        base_run(args, env, report)
    for i in range(runs):
        # Alternate which goes first, so none always follows another.
        order = [lambda: own.append(survey_run()), lambda: theirs.append(tool_run(find)),
                 lambda: limits.append(tool_run(limit))]
        if fd:
            order.append(lambda: fds.append(tool_run(fd)))
        if args.base:
            order.append(lambda: base.append(base_run(args, env, report)))
        if i % 2 == 1:
            order.reverse()
        for step in order:
            step()

    cold = {}
    cold_note = None
    if cold_runs:
        cold_times = {"own": [], "find": [], "limit": [], "fd": []}
        steps = [("own", survey_run), ("find", lambda: tool_run(find)),
                 ("limit", lambda: tool_run(limit))]
        if fd:
            steps.append(("fd", lambda: tool_run(fd)))
        for i in range(cold_runs):
            for name, run in (steps if i % 2 == 0 else steps[::-1]):
                if not drop_caches():
                    cold_note = "not measured: not allowed (this user may not drop the page cache)"
                    break
                cold_times[name].append(run()[0])
            if cold_note:
                break
        if not cold_note:
            cold = {name: statistics.median(t) for name, t in cold_times.items() if t}
        # The warm figures that follow are not to pay for the cache refilling.
        found_set(find, tree)

    found = len(expected)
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
        "limit": statistics.median(r[0] for r in limits),
        "own_kib": max(r[1] for r in own),
        "find_kib": max(r[1] for r in theirs),
        "limit_kib": max(r[1] for r in limits),
        "fd": statistics.median(r[0] for r in fds) if fds else None,
        "fd_kib": max(r[1] for r in fds) if fds else None,
        "base": statistics.median(r[0] for r in base) if base else None,
        "found": found,
        "reported": reported,
        "same_report": same_report,
        "notes": notes,
        "cold": cold,
        "cold_note": cold_note,
        "cold_runs": cold_runs,
        "runs": runs,
        "load": load,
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


def settled_copy(args, tree, dest):
    """A fresh copy of the tree, read once (untimed: the first reading of a
    copied directory also writes its access time) and written out."""
    fresh_copy(tree, dest)
    subprocess.run(limit_command(args, dest), stdout=subprocess.DEVNULL, check=True)
    os.sync()


def measure_confirm(args, tree):
    """The least a second pass that confirms each decision costs: the limit
    walk's --confirm loop (one fstatat of each directory's full path from the
    drive's root, parent before children, on one thread, compared with what
    the walk kept), timed alone; the median of --runs runs."""
    seconds = []
    for _ in range(args.runs):
        out = subprocess.run([args.limit_exe, tree, "--confirm"], capture_output=True,
                             text=True, cwd="/")
        words = out.stdout.split()
        if out.returncode != 0 or len(words) < 6 or words[0] != "confirmed":
            sys.exit("the limit walk's confirmation loop failed: %s%s" % (out.stdout, out.stderr))
        seconds.append(float(words[5]))
    return {"seconds": statistics.median(seconds), "looked": int(words[3])}


def measure_delete_goal(args, tree):
    """Delete mode's time beyond Test mode against a bare removal loop.

    On a fresh copy of the tree (an empty protection list in its root),
    voidscan /T and then voidscan /D, both timed; on another fresh copy, the
    limit walk with --rmdir, which removes the same directories, deepest
    first, one after another, and times the removals alone. Alternated,
    rounds of each: medians of /D - /T and of the removals."""
    copy = tree + ".delete-goal"
    total = dir_count(tree)
    beyond, tests, deletes, bare = [], [], [], []
    removed = bare_removed = 0
    try:
        for i in range(max(1, (args.runs + 1) // 2)):
            for tool in (("voidscan", "bare") if i % 2 == 0 else ("bare", "voidscan")):
                settled_copy(args, tree, copy)
                if tool == "bare":
                    out = subprocess.run([args.limit_exe, copy, "--rmdir"], capture_output=True,
                                         text=True, cwd="/")
                    words = out.stdout.split()
                    if out.returncode != 0 or len(words) < 6 or words[0] != "removed":
                        sys.exit("the limit walk's removals failed: %s%s" % (out.stdout,
                                                                             out.stderr))
                    bare_removed = int(words[1])
                    bare.append(float(words[5]))
                    continue
                open(os.path.join(copy, "nodelete.sub"), "wb").close()
                env = survey_env(copy)
                test, _, status = timed([args.exe, "/T"], env)
                if status != 0:
                    sys.exit("%s /T exited with %d" % (args.exe, status))
                os.unlink(os.path.join(copy, "empty.sub"))
                delete, _, status = timed([args.exe, "/D"], env)
                if status != 0:
                    sys.exit("%s /D exited with %d" % (args.exe, status))
                removed = total - dir_count(copy)
                tests.append(test)
                deletes.append(delete)
                beyond.append(delete - test)
    finally:
        subprocess.run(["rm", "-rf", "--", copy])
    if removed != bare_removed:
        print("  (Delete mode removed %d directories, the bare loop %d)" % (removed, bare_removed))
    return {"test": statistics.median(tests), "delete": statistics.median(deletes),
            "beyond": statistics.median(beyond), "bare": statistics.median(bare),
            "removed": removed, "bare_removed": bare_removed, "rounds": len(bare)}


def show(dirs, m, cores):
    print("%d directories, %s processors, median of %d runs (%s at the start):" % (
        dirs, cores, m["runs"], "load average %.2f %.2f %.2f" % m["load"]))
    print("  voidscan /T  %8.3f s   peak %7d KiB" % (m["own"], m["own_kib"]))
    print("  find -empty  %8.3f s   peak %7d KiB" % (m["find"], m["find_kib"]))
    print("  ratio voidscan/find  %.2f" % (m["own"] / m["find"]))
    if m.get("base") is not None:
        print("  --base /T    %8.3f s   (this build / base %.2f)" % (m["base"], m["own"] / m["base"]))
    if m["fd"] is not None:
        print("  fd -t e -t d %8.3f s   peak %7d KiB" % (m["fd"], m["fd_kib"]))
        print("  ratio voidscan/fd    %.2f" % (m["own"] / m["fd"]))
    print("  limit walk   %8.3f s   peak %7d KiB" % (m["limit"], m["limit_kib"]))
    print("  ratio voidscan/limit %.2f   (limit/find %.2f%s)" % (
        m["own"] / m["limit"], m["limit"] / m["find"],
        ", limit/fd %.2f" % (m["limit"] / m["fd"]) if m["fd"] else ""))
    if m["cold"]:
        cold = m["cold"]
        line = "  cold cache (median of %d): voidscan %.3f s, find %.3f s (ratio %.2f)" % (
            m["cold_runs"], cold["own"], cold["find"], cold["own"] / cold["find"])
        if "fd" in cold:
            line += ", fd %.3f s (ratio %.2f)" % (cold["fd"], cold["own"] / cold["fd"])
        line += ", limit walk %.3f s (ratio %.2f)" % (cold["limit"], cold["own"] / cold["limit"])
        print(line)
    elif m["cold_note"]:
        print("  cold cache: " + m["cold_note"])
    if "paths" in m:
        print("  voidscan-paths (the report)   %8.3f s   peak %7d KiB" % (m["paths"], m["paths_kib"]))
        print("  voidscan-paths --unprotected  %8.3f s   peak %7d KiB" % (m["preview"], m["preview_kib"]))
    reported = "none" if m["reported"] is None else str(m["reported"])
    same = {None: "", True: " (the same directories)",
            False: " (NOT the same directories, with the report's names as paths)"}
    print("  empty directories: find %d, report %s%s; the limit walk's set equals find's" % (
        m["found"], reported, same[m["same_report"]]))
    for note in m["notes"]:
        print("  " + note)


def table(rows):
    """Every row side by side: (label, directories, processors, measurement, cold?)."""
    print("side by side (medians; seconds):")
    head = ("%-6s %9s %5s %9s %9s %9s %9s %7s %7s %8s %7s %7s  %s" % (
        "", "dirs", "cores", "voidscan", "find", "fd", "limit", "v/find", "v/fd", "v/limit",
        "l/find", "l/fd", "load (1 min)"))
    print("  " + head)
    for label, dirs, cores, m, cold in rows:
        f = m["cold"] if cold else m
        fd = f.get("fd")
        ratio = lambda a, b: "%7.2f" % (a / b) if a is not None and b else "%7s" % "-"
        print("  %-6s %9d %5d %9.3f %9.3f %9s %9.3f %s %s  %s %s %s  %.2f" % (
            label, dirs, cores, f["own"], f["find"], "%.3f" % fd if fd else "-", f["limit"],
            ratio(f["own"], f["find"]), ratio(f["own"], fd), ratio(f["own"], f["limit"]),
            ratio(f["limit"], f["find"]), ratio(f["limit"], fd), m["load"][0]))


# Delete mode's goal: at most this share of find -delete's time per directory removed.
DELETE_GOAL = 0.5
# Delete mode with its journal of removals, per directory removed, against
# Delete mode without.
JOURNAL_GOAL = 1.25
# The survey's goals on a warm cache: (processors, the other tool, at most
# this ratio); "all" for every processor of the run.
CORE_GOALS = [
    (1, "find", 0.5), (1, "fd", 0.6),
    (2, "fd", 0.8),
    (4, "fd", 1.0), (4, "find", 0.3),
    ("all", "fd", 1.5),
    (1, "limit", 2.0), (2, "limit", 2.0), (4, "limit", 2.0),
]
COLD_GOAL = 1.0  # voidscan / fd, cold cache, all processors
MILLION = 1000000
MILLION_PEAK_MIB = 64
MILLION_GROWTH = 1.10  # time per directory at 1,000,000 / at --dirs
DELETE_BEYOND_GOAL = 1.1  # (Delete mode - Test mode) / bare removals

TOOL_NAMES = {"find": "find", "fd": "fd -j%d", "limit": "the limit walk"}


def goal_lines(by_cores, allowed, cold, million, delete_goal, deletes, growth):
    """The speed goals, each with what this run measured: (text, figure,
    limit, why not measured). A goal not measured has figure None."""
    lines = []
    for cores, tool, limit in CORE_GOALS:
        count = allowed if cores == "all" else cores
        where = ("all %d processors" % count if cores == "all"
                 else "%d processor%s" % (count, "" if count == 1 else "s"))
        name = TOOL_NAMES[tool] % count if "%" in TOOL_NAMES[tool] else TOOL_NAMES[tool]
        text = "%s: voidscan / %s" % (where, name)
        m = by_cores.get(count)
        if count > allowed:
            lines.append((text, None, limit, "this run may use %d processors" % allowed))
        elif m is None:
            lines.append((text, None, limit, "no row of %d processors (--cores)" % count))
        elif tool == "fd" and m["fd"] is None:
            lines.append((text, None, limit, "fd is not installed"))
        else:
            lines.append((text, m["own"] / m[tool], limit, None))
    text = "cold cache, all %d processors: voidscan / fd -j%d" % (allowed, allowed)
    m = by_cores.get(allowed)
    if not cold:
        lines.append((text, None, COLD_GOAL, "--no-cold"))
    elif m is None:
        lines.append((text, None, COLD_GOAL, "no row of all processors (--cores)"))
    elif not m["cold"]:
        lines.append((text, None, COLD_GOAL, m["cold_note"][len("not measured: "):]))
    elif "fd" not in m["cold"]:
        lines.append((text, None, COLD_GOAL, "fd is not installed"))
    else:
        lines.append((text, m["cold"]["own"] / m["cold"]["fd"], COLD_GOAL, None))
    peak_text = "1,000,000 directories: peak memory of voidscan /T, MiB"
    growth_text = "1,000,000 directories: time per directory / at %d" % million["base_dirs"] \
        if million.get("base_dirs") else "1,000,000 directories: time per directory"
    if million.get("m") is None:
        lines.append((peak_text, None, MILLION_PEAK_MIB, million.get("why", "--million not given")))
        lines.append((growth_text, None, MILLION_GROWTH, million.get("why", "--million not given")))
    else:
        lines.append((peak_text, million["m"]["own_kib"] / 1024, MILLION_PEAK_MIB, None))
        lines.append((growth_text, million["per_dir"], MILLION_GROWTH, None))
    text = "Delete mode: its time beyond Test mode / the bare removals"
    if delete_goal is None:
        lines.append((text, None, DELETE_BEYOND_GOAL, "--no-delete-goal"))
    else:
        lines.append((text, delete_goal["beyond"] / delete_goal["bare"], DELETE_BEYOND_GOAL, None))
    for count, d in sorted(deletes.items()):
        lines.append(("Delete mode, %d processors: per directory removed, voidscan / find -delete"
                      % count, d["own"] / d["find"], DELETE_GOAL, None))
        lines.append(("Delete mode, %d processors: with the journal / without" % count,
                      d["journaled"] / d["own"], JOURNAL_GOAL, None))
    if growth:
        lines.append(("time per directory, %d -> %d directories" % (growth[0], growth[1]),
                      growth[2], 1.10, None))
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
    ap.add_argument("--cores", default="1,2,4,all",
                    help="comma-separated numbers of processors to repeat the comparison on")
    ap.add_argument("--cold", dest="cold", action="store_true", default=True,
                    help="cold-cache runs of each tool on all processors (the default)")
    ap.add_argument("--no-cold", dest="cold", action="store_false",
                    help="leave the cold-cache runs out")
    ap.add_argument("--cold-runs", type=int, default=3,
                    help="runs of each tool with a cold cache (default 3)")
    ap.add_argument("--no-delete-goal", dest="delete_goal", action="store_false",
                    help="leave out Delete mode beyond Test mode against the bare removals")
    ap.add_argument("--million", action="store_true",
                    help="add a tree of 1,000,000 directories on all processors (takes long)")
    ap.add_argument("--million-runs", type=int, default=3)
    ap.add_argument("--delete", action="store_true",
                    help="compare Delete mode with find -delete on fresh copies")
    ap.add_argument("--limit", default="", metavar="EXE",
                    help="a built limit walk (default: bench/limit_walk.cc built into --work)")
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
    if args.limit:
        args.limit = os.path.abspath(args.limit)
    if not os.access(args.exe, os.X_OK):
        sys.exit("no program at %s (build it, or give --exe)" % args.exe)
    if args.runs < 1 or args.cold_runs < 1 or args.million_runs < 1:
        sys.exit("--runs, --cold-runs and --million-runs must be at least 1")

    global WORK
    os.makedirs(args.work, exist_ok=True)
    WORK = args.work
    args.work = os.path.abspath(args.work)
    args.limit_exe = limit_program(args)
    allowed = sorted(os.sched_getaffinity(0))
    print("processors: %d (of %d on this machine), %s" % (len(allowed), os.cpu_count(),
                                                         load_text()))
    print("peak memory floor (a child that does nothing): %d KiB" % launcher_kib())
    print("limit walk: %s" % args.limit_exe)
    if fd_program() is None:
        print(FD_MISSING)
    made = []
    rows = []
    try:
        sizes = [args.dirs] + ([args.growth] if args.growth > 0 else [])
        results = {}
        by_cores = {}
        peaks = []  # (directories, peak KiB) of every survey measured
        deletes = {}
        growth = None
        for cores in args.cores.split(","):
            count = len(allowed) if cores == "all" else min(int(cores), len(allowed))
            if count in by_cores:
                continue  # "4" on a machine of 4, say: that row is measured already
            os.sched_setaffinity(0, set(allowed[:count]))
            for dirs in sizes:
                tree = tree_for(args, dirs)
                if tree not in made:
                    made.append(tree)
                cold_runs = args.cold_runs if args.cold and count == len(allowed) \
                    and dirs == args.dirs else 0
                results[dirs] = measure(args, tree, cold_runs=cold_runs)
                show(dirs, results[dirs], count)
                peaks.append((dirs, results[dirs]["own_kib"]))
                rows.append(("warm", dirs, count, results[dirs], False))
                if results[dirs]["cold"]:
                    rows.append(("cold", dirs, count, results[dirs], True))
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

        confirm = measure_confirm(args, tree_for(args, args.dirs))
        print("a one-look confirmation loop (one fstatat of each full path from the drive's "
              "root, parent first, one thread), median of %d: %.3f s for %d directories, "
              "%.2f us each" % (args.runs, confirm["seconds"], confirm["looked"],
                                confirm["seconds"] / max(1, confirm["looked"]) * 1e6))

        delete_goal = None
        if args.delete_goal:
            delete_goal = measure_delete_goal(args, tree_for(args, args.dirs))
            g = delete_goal
            print("Delete mode, %d processors, fresh copies, median of %d rounds (%s):" % (
                len(allowed), g["rounds"], load_text()))
            print("  voidscan /T %.3f s, then /D on the same copy %.3f s (%d removed): "
                  "%.3f s beyond Test mode, %.1f us per directory" % (
                      g["test"], g["delete"], g["removed"], g["beyond"],
                      g["beyond"] / max(1, g["removed"]) * 1e6))
            print("  bare removals (limit walk --rmdir, deepest first, one thread): %.3f s "
                  "for %d, %.1f us per directory" % (g["bare"], g["bare_removed"],
                                                     g["bare"] / max(1, g["bare_removed"]) * 1e6))

        million = {}
        if args.million and args.dirs == MILLION:
            million["why"] = "--dirs is 1,000,000 already: no smaller figure to compare with"
        elif args.million and len(allowed) not in by_cores:
            million["why"] = "no row of all processors (--cores) to compare with"
        elif args.million:
            tree = tree_for(args, MILLION)
            if tree not in made:
                made.append(tree)
            m = measure(args, tree, runs=args.million_runs)
            show(MILLION, m, len(allowed))
            peaks.append((MILLION, m["own_kib"]))
            rows.append(("warm", MILLION, len(allowed), m, False))
            small = by_cores[len(allowed)]
            million = {"m": m, "base_dirs": args.dirs,
                       "per_dir": (m["own"] / MILLION) / (small["own"] / args.dirs)}
            print("  time per directory: %.2f us at 1,000,000, %.2f us at %d" % (
                m["own"] / MILLION * 1e6, small["own"] / args.dirs * 1e6, args.dirs))

        table(rows)
        print("floors (limit walk on the row's processors + the one-look confirmation loop "
              "on one thread):")
        for count, m in sorted(by_cores.items()):
            floor = m["limit"] + confirm["seconds"]
            print("  %2d processors: %.3f + %.3f = %.3f s; voidscan %.3f s, %.2f of that floor" % (
                count, m["limit"], confirm["seconds"], floor, m["own"], m["own"] / floor))
        print("goals (measured / limit), %s at the end:" % load_text())
        for text, figure, limit, why in goal_lines(by_cores, len(allowed),
                                                   args.cold, million, delete_goal, deletes,
                                                   growth):
            if figure is None:
                print("  %-72s  not measured: %s" % (text, why))
            else:
                print("  %-72s %5.2f / %.2f  %s" % (text, figure, limit,
                                                    "met" if figure <= limit else "not met"))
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

#!/usr/bin/env python3
"""Count removals made while a parent directory lay outside the drive.

    bench/removal_race.py [--exe build/voidscan] [--groups 300] [--per-group 300]
                          [--runs 3] [--period-ms 1] [--work /tmp/voidscan-race]

Mounts a tmpfs on --work (run as root), makes DRIVE/p/gNNNN/eNNNNNN, --groups
directories of --per-group empty subdirectories each, and an empty
protection list, and runs
    VOIDSCAN_DRIVE=DRIVE voidscan /D
Once pass 2 begins, a second process renames DRIVE/p to OUT/p (the same file
system, outside the drive) and back, holding each place for --period-ms, for
as long as the run lasts. One inotify queue watches p leaving and entering the
drive's root and the groups losing subdirectories, in the order the kernel
reports them: a removal reported between p's move out and its move back was
made while p lay outside the drive. (The kernel reports a rename and an rmdir that run at
the same instant in either order, so a count of 1 or 2 may be such a tie.)
Prints, per run, the removals made and those made outside; the goal is 0.
With --exe find, find -delete removes the same directories instead, for
comparison.
Only the standard library is used.
"""
import argparse
import ctypes
import multiprocessing
import os
import queue
import select
import struct
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_children(parent, groups, per_group):
    os.makedirs(parent)
    for g in range(groups):
        group = os.path.join(parent, "g%04d" % g)
        os.mkdir(group)
        for i in range(per_group):
            os.mkdir(os.path.join(group, "e%06d" % i))


def links_below(parent):
    """The sum of the link counts of the groups under `parent`."""
    total = 0
    with os.scandir(parent) as entries:
        for entry in entries:
            total += entry.stat(follow_symlinks=False).st_nlink
    return total


IN_MOVED_FROM = 0x40
IN_MOVED_TO = 0x80
IN_DELETE = 0x200
IN_Q_OVERFLOW = 0x4000
IN_ISDIR = 0x40000000


def watch_events(fd, drive_wd, done, counted):
    """Reads the inotify queue until `done` is set and it is empty; puts
    (outside, moves, overflow). p leaving the drive's root is a move out,
    p arriving there a move back; each such event has a cookie of its own, so
    the queue never merges two of them."""
    outside = 0
    moves = 0
    away = False
    overflow = False
    while True:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            if done.is_set():
                break
            continue
        data = os.read(fd, 1 << 16)
        at = 0
        while at < len(data):
            wd, mask, _cookie, length = struct.unpack_from("iIII", data, at)
            at += 16 + length
            if mask & IN_Q_OVERFLOW:
                overflow = True
            elif wd == drive_wd and mask & (IN_MOVED_FROM | IN_MOVED_TO):
                moves += 1
                away = bool(mask & IN_MOVED_FROM)
            elif mask & IN_DELETE and mask & IN_ISDIR and away:
                outside += 1
    counted.put((outside, moves, overflow))


def renamer(inside, outside, period, stop, counted):
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    fd = libc.inotify_init1(0)
    drive_wd = libc.inotify_add_watch(fd, os.path.dirname(inside).encode(),
                                      IN_MOVED_FROM | IN_MOVED_TO)
    with os.scandir(inside) as entries:
        for entry in entries:
            libc.inotify_add_watch(fd, entry.path.encode(), IN_DELETE)
    results = queue.Queue()
    done = threading.Event()
    reader = threading.Thread(target=watch_events, args=(fd, drive_wd, done, results))
    reader.start()
    cycles = 0
    while not stop.is_set():
        os.rename(inside, outside)
        time.sleep(period)
        os.rename(outside, inside)
        cycles += 1
        time.sleep(period)
    done.set()
    reader.join()
    os.close(fd)
    outside_removals, _moves, overflow = results.get()
    counted.put((outside_removals if not overflow else -1, cycles))


def one_run(exe, work, groups, per_group, period):
    drive = os.path.join(work, "drive")
    out = os.path.join(work, "out")
    subprocess.run(["rm", "-rf", drive, out], check=True)
    os.makedirs(out)
    make_children(os.path.join(drive, "p"), groups, per_group)
    open(os.path.join(drive, "nodelete.sub"), "w").close()
    inside = os.path.join(drive, "p")
    start_links = links_below(inside)

    env = dict(os.environ, VOIDSCAN_DRIVE=drive)
    env.pop("COMSPEC", None)
    stop = multiprocessing.Event()
    counted = multiprocessing.Queue()
    mover = multiprocessing.Process(target=renamer,
                                    args=(inside, os.path.join(out, "p"), period, stop, counted))
    if exe == "find":
        # The reference: find removes the same directories by its own walk.
        mover.start()
        subprocess.run(["find", inside, "-mindepth", "2", "-maxdepth", "2", "-type", "d",
                        "-empty", "-delete"], stderr=subprocess.DEVNULL)
        stop.set()
        outside_removals, cycles = counted.get()
        mover.join()
        gone = start_links - links_below(inside)
        return gone, gone, outside_removals, cycles
    proc = subprocess.Popen([exe, "/D"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, start_new_session=True)
    deleted = 0
    started = False
    for raw in proc.stdout:
        line = raw.rstrip(b"\r\n")
        if not started and line.startswith(b"Pass #2"):
            mover.start()
            started = True
        if line.endswith(b" has been deleted!"):
            deleted += 1
    proc.wait()
    stop.set()
    outside_removals, cycles = (0, 0)
    if started:
        outside_removals, cycles = counted.get()
        mover.join()
    end_links = links_below(inside if os.path.isdir(inside) else os.path.join(out, "p"))
    return deleted, start_links - end_links, outside_removals, cycles


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "voidscan"))
    parser.add_argument("--groups", type=int, default=300)
    parser.add_argument("--per-group", type=int, default=300)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--period-ms", type=float, default=1.0)
    parser.add_argument("--work", default="/tmp/voidscan-race")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m", "tmpfs", args.work]).returncode:
        sys.exit("cannot mount a tmpfs on %s (run as root)" % args.work)
    try:
        print("run  removals(reported)  removals(link count)  made outside  rename cycles")
        for run in range(1, args.runs + 1):
            exe = args.exe if args.exe == "find" else os.path.abspath(args.exe)
            deleted, gone, outside, cycles = one_run(exe, args.work,
                                                     args.groups, args.per_group,
                                                     args.period_ms / 1000.0)
            print("%3d  %18d  %20d  %12d  %13d" % (run, deleted, gone, outside, cycles))
            sys.stdout.flush()
    finally:
        subprocess.run(["umount", "-l", args.work])


if __name__ == "__main__":
    main()

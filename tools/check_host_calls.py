#!/usr/bin/env python3
"""Checks that only the host seam calls the operating system.

  check_host_calls.py [ROOT]

The host seam is the host/ folder. Every other source folder of ROOT
(the whole-program tests and their fixtures, unit tests and their `_test.h` helpers, fuzz
targets, the benchmark and these tools left out: they build fixtures and
drive the program from outside) must
reach files, directories, processes, signals, the terminal and the
environment's variables through the seam. A host call is a call of one of the system functions below written with
the global qualifier (`::openat(`), or, for names that nothing else uses, also
bare (`openat(`); a member call (`file.read(`, `host->close(`) is not one.
Comments and string literals are not looked at. On success the exit status is
0; otherwise every call found is printed as FILE:LINE: NAME and the exit
status is 1.
"""
import os
import re
import sys

SEAM = {"host"}
NOT_SOURCES = {"tests", "testsupport", "fuzz", "bench", "docs", "tools"}

# Names that are host calls only when written `::name(`: the code also has
# members and functions of its own with these names.
QUALIFIED = {
    "open", "close", "read", "write", "stat", "lstat", "fstat", "mkdir", "rmdir",
    "unlink", "rename", "link", "symlink", "chmod", "chown", "truncate", "access",
    "chdir", "dup", "pipe", "poll", "select", "wait", "kill", "raise", "signal",
    "fork", "mount", "sync", "remove", "isatty", "readlink", "opendir", "readdir",
    "closedir", "fopen", "getcwd", "fsync", "lseek", "pread", "pwrite",
}
# Names that are host calls however they are written.
ANYHOW = {
    "openat", "openat2", "fstatat", "statx", "getdents64", "fdopendir", "mkdirat",
    "unlinkat", "renameat", "renameat2", "linkat", "symlinkat", "readlinkat",
    "fchmod", "fchmodat", "fchown", "fchownat", "faccessat", "fchdir", "ftruncate",
    "dup2", "dup3", "pipe2", "fcntl", "ioctl", "ppoll", "pselect", "tcgetattr",
    "tcsetattr", "tcflush", "ttyname", "vfork", "execve", "execvp", "execv",
    "posix_spawn", "posix_spawnp", "waitpid", "sigaction", "sigprocmask",
    "pthread_sigmask", "getrlimit", "setrlimit", "prlimit", "syscall", "umount2",
    "mmap", "munmap", "sched_getaffinity", "fdatasync", "pwritev", "preadv",
    "listxattr", "llistxattr", "flistxattr", "getxattr", "lgetxattr", "fgetxattr",
    "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
    "futimens", "utimensat", "getenv", "secure_getenv", "setenv", "unsetenv", "putenv",
    "clearenv",
}
HOST_NAMES = QUALIFIED | ANYHOW
# `std::read(` and `Class::close(` are qualified by a name: the look-behind
# keeps their `::` from counting as the global one. `std::` before a name
# that nothing else uses (`std::getenv(`) is the host call all the same.
CALL = re.compile(r"(?<![\w.>:])(::|std::)?([A-Za-z_]\w*)\s*\(")
STRING_OR_COMMENT = re.compile(
    r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(match):
    """The match with everything but its line breaks turned to spaces."""
    return re.sub(r"[^\n]", " ", match.group(0))


def host_calls(text):
    """(line number, name) of every host call in one source text."""
    code = STRING_OR_COMMENT.sub(blank, text)
    found = []
    for match in CALL.finditer(code):
        qualified, name = match.group(1), match.group(2)
        if name not in HOST_NAMES:
            continue
        if name in QUALIFIED and qualified != "::":
            continue
        found.append((code.count("\n", 0, match.start()) + 1, name))
    return found


def is_source_folder(root, name):
    path = os.path.join(root, name)
    if name in NOT_SOURCES or name in SEAM or name.startswith((".", "build")):
        return False
    if not os.path.isdir(path) or os.path.exists(os.path.join(path, "CMakeCache.txt")):
        return False
    return True


def outside_calls(root):
    """["FILE:LINE: NAME"] for every host call outside the seam."""
    found = []
    for folder in sorted(n for n in os.listdir(root) if is_source_folder(root, n)):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cc")) or name.endswith(("_test.cc", "_test.h")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for line, call in host_calls(text):
                    found.append("%s:%d: %s" % (os.path.relpath(path, root), line, call))
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else "."
    found = outside_calls(root)
    if found:
        print("host calls outside %s:" % ", ".join(sorted(SEAM)))
        for line in found:
            print("  " + line)
        return 1
    print("host calls: only in %s" % ", ".join(sorted(SEAM)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

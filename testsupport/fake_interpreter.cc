/*
 * Stands in for a COMSPEC interpreter with a Python script that carries out dir, del and ren on
 * the temporary drive. The script takes the command line from its second argument and finds the
 * drive through VOIDSCAN_DRIVE, so that must be set. LOG, HOLD_DIR and TAKE_LIST switch on
 * logging, pausing and a failed rename.
 */
#include "testsupport/fake_interpreter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string_view>

namespace voidscan::testing {

namespace {

// The text starts right after the parenthesis because "#!" must be the file's first bytes. Paths
// resolve without regard to case, first match in byte order: \work.sub picks WORK.SUB before
// work.sub. A hold renames a finished "held" file into place, so a test never reads half a line,
// then waits until it is removed or 60 seconds pass.
constexpr std::string_view kFakeInterpreter = R"PY(#!/usr/bin/env python3
import fnmatch, os, sys, time

root = os.fsencode(os.environ["VOIDSCAN_DRIVE"])
line = os.fsencode(sys.argv[2])
if "LOG" in os.environ:
    with open(os.environ["LOG"], "ab") as log:
        log.write(line + b"\n")
words = line.split()
verb = words[0].lower()

def host(dos):
    if dos[1:2] == b":":
        dos = dos[2:]
    path = root
    for part in [p for p in dos.split(b"\\") if p]:
        match = [n for n in sorted(os.listdir(path)) if n.upper() == part.upper()]
        path = os.path.join(path, match[0] if match else part)
    return path

def hold():
    if "HOLD_DIR" not in os.environ:
        return
    held = os.path.join(os.fsencode(os.environ["HOLD_DIR"]), b"held")
    with open(held + b".part", "wb") as f:
        f.write(line)
    os.rename(held + b".part", held)
    deadline = time.monotonic() + 60
    while os.path.exists(held) and time.monotonic() < deadline:
        time.sleep(0.01)

def write(target, lines):
    with open(host(target), "wb") as f:
        f.write(b"".join(l + b"\r\n" for l in lines))

def walk(path, dos, out):
    out += [b" Directory of  " + dos + b"*.*", b"        0 File(s)"]
    for name in sorted(os.listdir(path)):
        child = os.path.join(path, name)
        if os.path.isdir(child) and not os.path.islink(child):
            walk(child, dos + name + b"\\", out)

if verb == b"dir" and b"/S" in [w.upper() for w in words]:
    out = []
    walk(root, b"C:\\", out)
    write(words[words.index(b">") + 1], out)
elif verb == b"dir":
    hold()
    directory = host(words[1].rsplit(b"\\", 1)[0])
    out = [b" Directory of  " + words[1], b""]
    out += [b"<DIR>  " + name for name in sorted(os.listdir(directory))]
    write(words[words.index(b">") + 1], out + [b"        0 File(s)"])
elif verb == b"del" and b"*" in words[1]:
    pattern = words[1].lstrip(b"\\").upper().decode("latin-1")
    for name in os.listdir(root):
        shown = name.upper().decode("latin-1")
        if fnmatch.fnmatchcase(shown, pattern) or fnmatch.fnmatchcase(shown + ".", pattern):
            if not os.path.isdir(os.path.join(root, name)):
                os.remove(os.path.join(root, name))
elif verb == b"del":
    if words[1].lower() == b"\\work.sub":
        hold()
    if os.path.lexists(host(words[1])):
        os.remove(host(words[1]))
elif verb == b"ren" and os.environ.get("TAKE_LIST"):
    # Another user's file takes the list's name first: the rename fails.
    with open(host(b"\\work.tmp"), "wb") as f:
        f.write(b"C:\\FORGED\\\r\n")
    os.chown(host(b"\\work.tmp"), 65534, 65534)
elif verb == b"ren":
    os.rename(host(words[1]), os.path.join(root, words[2].lstrip(b"\\")))
)PY";

}  // namespace

// Give it a directory outside the drive, or the script itself turns up in the listings. The
// returned host path is the value for COMSPEC.
std::string install_fake_interpreter(const TempDrive& dir) {
  dir.write_file("interpreter", std::string(kFakeInterpreter));
  const std::string path = dir.host("interpreter");
  // Running the script by its path needs the execute bit. EXPECT, since ASSERT cannot return from
  // a function with a result.
  EXPECT_EQ(::chmod(path.c_str(), 0755), 0) << path;
  return path;
}

}  // namespace voidscan::testing

#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and CI need and this
# machine lacks (as root, else through sudo); does nothing when all is there.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
# The journal tests set ACLs with setfacl and watch a restore with strace.
command -v setfacl >/dev/null || need+=(acl)
command -v strace >/dev/null || need+=(strace)
command -v python3 >/dev/null || need+=(python3)
# The manual-page test renders the page with man (groff comes with it).
command -v man >/dev/null || need+=(man-db)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# JSON of the removal journal and the plans.
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
locale -a 2>/dev/null | grep -qi '^c.utf-\?8$' || need+=(locales)
if [ ${#need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and CI need and this
# machine lacks (as root, else through sudo); does nothing when all is there.
#
#   tools/install_needs.sh [--bench]
#
# --bench also installs what bench/bench.py compares the survey with beyond
# find: fd (Debian's fd-find, whose program is fdfind). Neither CI nor the
# tests need it.
set -euo pipefail

bench=0
for arg in "$@"; do
  case $arg in
    --bench) bench=1 ;;
    *) echo "usage: $0 [--bench]" >&2; exit 2 ;;
  esac
done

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
if [ "$bench" -eq 1 ]; then
  command -v fd >/dev/null || command -v fdfind >/dev/null || need+=(fd-find)
fi
locale -a 2>/dev/null | grep -qi '^c.utf-\?8$' || need+=(locales)
if [ ${#need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

#!/bin/sh
# Configures the project in scratch build folders as a machine without
# GoogleTest would: the program and its installation stay, the tests are
# left out with a message, and a build that asks for the tests fails.
# Usage: configure_without_gtest.sh CMAKE SOURCE_DIR GENERATOR
set -eu
cmake=$1
source=$2
generator=$3
scratch=$(mktemp -d /tmp/voidscan-configure-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# configure NAME OPTION... : configures into $scratch/NAME, output in NAME.log.
configure() {
  name=$1
  shift
  "$cmake" -S "$source" -B "$scratch/$name" -G "$generator" "$@" > "$scratch/$name.log" 2>&1
}

# No GoogleTest: the configuration succeeds, says that the tests are left
# out, and its build files hold both programs and their install rules but no
# test binary.
configure without -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON || { cat "$scratch/without.log"; fail "configure without GoogleTest"; }
grep -q "GoogleTest not found: the unit and whole-program tests are left out" "$scratch/without.log" \
  || { cat "$scratch/without.log"; fail "no message that the tests are left out"; }
! grep -rqs voidscan_tests "$scratch/without" --include='*.ninja' --include='Makefile*' --include='*.make' \
  || fail "the test binary is still built"
grep -rqs 'voidscan-paths' "$scratch/without" --include='*.ninja' --include='Makefile*' --include='*.make' \
  || fail "voidscan-paths is not built"
grep -qs 'man1' "$scratch/without/cmake_install.cmake" || fail "the manual pages are not installed"

# Tests switched off: no message about GoogleTest at all.
configure off -DBUILD_TESTING=OFF || { cat "$scratch/off.log"; fail "configure with BUILD_TESTING=OFF"; }
grep -q "Tests left out (BUILD_TESTING is off)" "$scratch/off.log" || fail "no message with BUILD_TESTING=OFF"
! grep -q GoogleTest "$scratch/off.log" || fail "GoogleTest looked for with BUILD_TESTING=OFF"

# Tests required (as CI asks) but GoogleTest missing: the configuration fails.
if configure required -DVOIDSCAN_REQUIRE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
  fail "VOIDSCAN_REQUIRE_TESTS passed without GoogleTest"
fi
if configure required_off -DVOIDSCAN_REQUIRE_TESTS=ON -DBUILD_TESTING=OFF; then
  fail "VOIDSCAN_REQUIRE_TESTS passed with BUILD_TESTING=OFF"
fi
echo "configure without GoogleTest: ok"

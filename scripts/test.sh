#!/bin/sh
# Sets up a fresh Debian 12 machine, builds everything twice (optimised, and
# with the address and undefined-behaviour sanitizers) and runs every test;
# then builds the tests labelled "tsan" (the threaded ones) with the thread
# sanitizer and runs them.
# Tests labelled "long" (exercisers of billions of instructions) and "fuzz"
# (libFuzzer targets, built with clang and its sanitizers) run in the
# optimised tree only.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
sh "$root/scripts/setup.sh"
mkdir -p "$root/build" "$root/build-san" "$root/build-tsan"
sh "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRN_WERROR=ON -DVRN_LINE_TABLES=ON
(cd "$root/build" && ctest -j "$jobs" --output-on-failure)
sh "$root/scripts/build.sh" "$root/build-san" -DCMAKE_BUILD_TYPE=Debug -DVRN_SANITIZE=ON \
  -DVRN_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1 -DVRN_LINE_TABLES=ON
(cd "$root/build-san" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$jobs" --output-on-failure -LE 'long|fuzz')
VRN_BUILD_TARGET=tsan_tests sh "$root/scripts/build.sh" "$root/build-tsan" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRN_TSAN=ON -DVRN_BUILD_BENCH=OFF -DVRN_LINE_TABLES=ON
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest -j "$jobs" --output-on-failure -L tsan)

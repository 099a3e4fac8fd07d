#!/usr/bin/env bash
# Builds the native tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $QUORVALE_ASAN_BUILD_DIR) and runs them with ctest. The
# programs the tests start (the host, the signaling server, the extension)
# are built the same way; benchmarks are left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_ASAN_BUILD_DIR:-$root/build-asan}

# -O1 with line tables (-g1): reports keep their lines, and the build costs far
# less than at -O2.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DQUORVALE_SANITIZE=ON -DQUORVALE_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$build" ${QUORVALE_NINJA_JOBS:+-j"$QUORVALE_NINJA_JOBS"}

# Any report fails the test that caused it, in the test's own process or in
# a program it started. Memory errors and undefined behaviour are what this
# run looks for; GTK and GLib keep allocations until exit by design, so leak
# reports are left out.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build" && ctest --output-on-failure -j2 "$@"

#!/usr/bin/env bash
# Runs the native tests of the sanitized build (scripts/build-sanitized.sh:
# AddressSanitizer and UndefinedBehaviorSanitizer) with ctest. The programs the
# tests start (the host, the signaling server, the extension) are built the
# same way.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_SANITIZED_BUILD_DIR:-$root/build-sanitized}

bash "$root/scripts/build-sanitized.sh"

# Any report fails the test that caused it, in the test's own process or in
# a program it started. Memory errors and undefined behaviour are what this
# run looks for; GTK and GLib keep allocations until exit by design, so leak
# reports are left out.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build" && ctest --output-on-failure -j2 "$@"

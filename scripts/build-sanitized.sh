#!/usr/bin/env bash
# Builds the sanitized tree into build-sanitized/ (or $QUORVALE_SANITIZED_BUILD_DIR):
# clang 16 with AddressSanitizer and UndefinedBehaviorSanitizer, every library
# instrumented for libFuzzer. One build serves both the fuzz targets
# (scripts/fuzz.sh) and the native tests under the sanitizers
# (scripts/test-sanitized.sh); benchmarks are left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_SANITIZED_BUILD_DIR:-$root/build-sanitized}

# clang 16: libstdc++'s std::source_location, which the host uses, needs a
# builtin that clang 14 lacks.
# -O1 with line tables: the sanitizers' reports keep their lines, and the
# instrumented build costs far less than at -O2.
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  -DQUORVALE_FUZZ=ON -DQUORVALE_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$build" ${QUORVALE_NINJA_JOBS:+-j"$QUORVALE_NINJA_JOBS"} "$@"

#!/usr/bin/env bash
# Runs each fuzz target of the sanitized build (scripts/build-sanitized.sh:
# clang 16 with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) for
# the given number of seconds (default 60), printing executions per second per
# target. An input that makes a target fail is left in
# build-sanitized/crashes/<target>/; once the fault is fixed it goes into
# fuzz/regressions/<target>/, which the regular tests replay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${QUORVALE_SANITIZED_BUILD_DIR:-$root/build-sanitized}
targets=(bridge_request replication_apply path_confinement update_manifest signal_frames)

bash "$root/scripts/build-sanitized.sh" quorvale_fuzzers crsqlite
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
failed=()
printf '%-18s %10s %12s %s\n' target exec/s executions result
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  crashes="$build/crashes/$target"
  log="$build/fuzz-$target.log"
  mkdir -p "$corpus" "$crashes"
  # New inputs go to the first folder, the working corpus; the checked-in
  # seeds and regressions are read only.
  dirs=("$corpus" "$root/fuzz/corpus/$target")
  [ -d "$root/fuzz/regressions/$target" ] && dirs+=("$root/fuzz/regressions/$target")
  result=ok
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -close_fd_mask=1 -artifact_prefix="$crashes/" "${dirs[@]}" >"$log" 2>&1; then
    result="FAILED (see $log, inputs in $crashes)"
    failed+=("$target")
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-18s %10s %12s %s\n' "$target" "${rate:--}" "${execs:--}" "$result"
done

if ((${#failed[@]})); then
  for target in "${failed[@]}"; do
    echo "---- $target"
    grep -A30 -m1 -E 'ERROR: |fuzz check failed|runtime error' "$build/fuzz-$target.log" || tail -40 "$build/fuzz-$target.log"
  done
  exit 1
fi

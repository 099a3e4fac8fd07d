#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, printing each phase's wall time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVALE_BUILD_DIR:-$root/build}
web="$root/apps/client/web"

started=$(date +%s)
phase_start=$started
# phase <title>: ends the previous phase with its wall time and announces the next.
phase() {
  local now
  now=$(date +%s)
  [ -z "${phase_name:-}" ] || echo "-- $phase_name: $((now - phase_start)) s"
  phase_name=$1
  phase_start=$now
  [ -z "$phase_name" ] || echo "== $phase_name"
}

phase "install"
bash "$root/scripts/install-deps.sh"
# The web packages first: the native build embeds the front end it builds with them.
bash "$root/scripts/install-web.sh"

# The sanitized build costs as much as the regular one. It runs at the lowest
# priority beside the phases below, on the processor time they leave idle,
# and is waited for before the tests that use it.
sanitized_log=$(mktemp "${TMPDIR:-/tmp}/quorvale-sanitized-build.XXXXXX")
sanitized_started=$(date +%s)
# A process group of its own (job control), so it can be raised to full priority and stopped as a
# whole. Not a session of its own: the kernel shares the processor between sessions first, so a
# niced build in another session would still take half of it from the tests.
set -m
nice -n 19 bash "$root/scripts/build-sanitized.sh" >"$sanitized_log" 2>&1 &
sanitized_build=$!
set +m
trap 'kill -- -"$sanitized_build" 2>/dev/null || true; rm -f "$sanitized_log"' EXIT

phase "format and lint"
bash "$root/scripts/check-format.sh"
(cd "$web" && npm run lint)

phase "native build"
bash "$root/scripts/build-native.sh"

phase "native tests"
(cd "$build" && ctest --output-on-failure -j2)

phase "packages"
bash "$root/scripts/check-packages.sh" "$build"

phase "front-end tests"
(cd "$web" && npx tsc --noEmit -p tsconfig.json && QUORVALE_BIN="${QUORVALE_BIN:-$build/bin/quorvale}" npx vitest run)

phase "browser end-to-end tests"
# Browsers, hosts and servers get a home of their own, removed afterwards with every profile.
e2e_home=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-e2e.XXXXXX")
trap 'kill -- -"$sanitized_build" 2>/dev/null || true; rm -f "$sanitized_log"; rm -rf "$e2e_home"' EXIT
e2e_env=(HOME="$e2e_home" TMPDIR="$e2e_home" QUORVALE_BIN="${QUORVALE_BIN:-$build/bin/quorvale}"
  QUORVALE_SIGNAL_BIN="${QUORVALE_SIGNAL_BIN:-$build/bin/quorvale-signal}")
e2e_run="cd '$web' && npx vitest run --config vitest.e2e.config.ts"
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  # A loopback-only network namespace: no test traffic can leave the machine.
  env "${e2e_env[@]}" unshare --net bash -c "ip link set lo up && $e2e_run"
else
  echo "(no network namespace available; running on the machine's loopback)"
  env "${e2e_env[@]}" bash -c "$e2e_run"
fi

phase "sanitized build (clang: AddressSanitizer, UndefinedBehaviorSanitizer, fuzz targets), finishing"
# What is left of it now runs at full priority.
renice -n 0 -g "$sanitized_build" >/dev/null 2>&1 || true
if ! wait "$sanitized_build"; then
  tail -n 60 "$sanitized_log"
  echo "the sanitized build failed"
  exit 1
fi
tail -n 1 "$sanitized_log"
echo "(started $(($(date +%s) - sanitized_started)) s ago)"

phase "fuzz targets (a few seconds each)"
bash "$root/scripts/fuzz.sh" "${QUORVALE_FUZZ_SECONDS:-5}"

phase "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash "$root/scripts/test-sanitized.sh"

phase ""
echo "-- all tests: $(($(date +%s) - started)) s"

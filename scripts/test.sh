#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite:
# the front end's type check, unit and browser tests, then every native test
# under CTest. Every runner runs even when an earlier one failed, so one red
# browser test never hides the native suite's result; the script fails if
# any of them did.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "test.sh: set-up took $SECONDS s" >&2

# The native inference libraries first: a broken prefix shows in seconds
# rather than after the whole build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
if cmake --build build --target help | grep -q '^quorvane_native_smoke:'; then
  cmake --build build -j"$(nproc)" --target quorvane_native_smoke
  ctest --test-dir build -L native-smoke --output-on-failure
fi

bash scripts/build.sh
echo "test.sh: set-up and build took $SECONDS s" >&2

failed=()
run() {
  local name="$1"
  shift
  local started=$SECONDS
  if "$@"; then
    # CTest's own summary stays the run's last line.
    [ "$name" = "native tests" ] || echo "test.sh: $name passed in $((SECONDS - started)) s" >&2
  else
    echo "test.sh: $name FAILED after $((SECONDS - started)) s" >&2
    failed+=("$name")
  fi
}

if [ -f desktop/ui/package.json ] && grep -q '"test"' desktop/ui/package.json; then
  run "front-end type check" bash -c 'cd desktop/ui && npm run --silent typecheck'
  run "front-end unit tests" bash -c 'cd desktop/ui && npm run --silent test:unit'
  run "browser tests" bash -c 'cd desktop/ui && npm run --silent test:e2e'
fi

# Long campaigns (label soak) are run by hand; their short forms run here.
run "native tests" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 -LE soak

# A failed native test's own words, close to the end of the run's output,
# where a log cut to its tail still shows them.
failure_digest() {
  local log=build/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  echo "test.sh: what the failed native tests said (their first failures):" >&2
  { grep -A6 -E ': Failure$' "$log" || true; } | head -n 60 >&2
}

if [[ " ${failed[*]} " == *" native tests "* ]]; then
  failure_digest
fi
if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi

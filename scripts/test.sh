#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite:
# the front end's unit and browser tests, then every native test under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The native inference libraries first: a broken prefix shows in seconds
# rather than after the whole build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
if cmake --build build --target help | grep -q '^quorvane_native_smoke:'; then
  cmake --build build -j"$(nproc)" --target quorvane_native_smoke
  ctest --test-dir build -L native-smoke --output-on-failure
fi

bash scripts/build.sh

if [ -f desktop/ui/package.json ] && grep -q '"test"' desktop/ui/package.json; then
  (cd desktop/ui && npm test)
fi

ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

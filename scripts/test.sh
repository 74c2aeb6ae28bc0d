#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite:
# the front end's unit and browser tests, then every native test under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

if [ -f desktop/ui/package.json ] && grep -q '"test"' desktop/ui/package.json; then
  (cd desktop/ui && npm test)
fi

ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

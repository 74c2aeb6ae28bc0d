#!/usr/bin/env bash
# Configures and builds everything (front end first, since the executable
# embeds its built files) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -f desktop/ui/package.json ]; then
  (cd desktop/ui && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && npm run build)
fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j"$jobs"

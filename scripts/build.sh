#!/usr/bin/env bash
# Configures and builds everything (front end first, since the executable
# embeds its built files) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The pages are built again only when their inputs changed: a page build
# rewrites every file the executable embeds, so an idle one would have
# ninja regenerate the asset table and relink every program that holds it.
if [ -f desktop/ui/package.json ]; then
  stamp=build/ui-sources.stamp
  digest=$(bash scripts/ui-stamp.sh desktop/ui)
  if [ ! -f desktop/ui/dist/index.html ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$digest" ]; then
    (cd desktop/ui && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && npm run build)
    mkdir -p build
    echo "$digest" > "$stamp"
  fi
fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j"$jobs"

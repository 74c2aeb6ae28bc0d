#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the application.
# Without a graphical display it starts headless and serves the same pages
# on 127.0.0.1 (the address, with its one-time token, is printed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "no display: starting headless; open the address below in a browser" >&2
  exec build/desktop/quorvane --headless --test-host
fi
exec build/desktop/quorvane "$@"

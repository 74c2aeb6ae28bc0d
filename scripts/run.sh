#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
exec build/desktop/quorvane "$@"

#!/usr/bin/env bash
# Prints one digest over the front end's build inputs (its sources, its
# configuration and its lock file) in the folder given, by default
# desktop/ui: the same digest means a page build would write the same pages.
set -euo pipefail
ui="${1:-$(dirname "$0")/../desktop/ui}"
cd "$ui"
inputs=(index.html package.json package-lock.json svelte.config.js tsconfig.json vite.config.ts public src scripts)
present=()
for input in "${inputs[@]}"; do [ -e "$input" ] && present+=("$input"); done
# Names and contents both count: a renamed file changes the digest.
find "${present[@]}" -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1

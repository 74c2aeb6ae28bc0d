#!/bin/sh
# Installs the register-merging library that bench_sync_merge sets beside our
# merge (the version pinned in package.json beside this script), from the npm
# registry, into bench/automerge/node_modules, which git ignores. Run by hand
# before the bench; neither the build, the tests nor setup run it, and the
# bench prints a skip line while it is missing.
set -eu
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
command -v npm >/dev/null 2>&1 || { echo "install.sh: npm is not installed" >&2; exit 1; }
npm install --prefix "$here" --no-package-lock --no-audit --no-fund
node -e "require('$here/node_modules/@automerge/automerge')"
echo "installed into $here/node_modules"

#!/usr/bin/env bash
# The front end's input digest: steady over an unchanged tree, moved by a
# changed source, a renamed source and a changed lock file, and blind to
# what a build or a test run leaves behind.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ui="$tmp/ui"
mkdir -p "$ui/src/lib" "$ui/dist" "$ui/node_modules" "$ui/tests"
echo '<!doctype html>' > "$ui/index.html"
echo '{}' > "$ui/package.json"
echo '{"lockfileVersion":3}' > "$ui/package-lock.json"
echo 'export const a = 1;' > "$ui/src/lib/a.ts"

stamp() { bash "$here/ui-stamp.sh" "$ui"; }
fail() { echo "FAIL: $1" >&2; exit 1; }

first=$(stamp)
[ "$(stamp)" = "$first" ] || fail "an unchanged tree gives another digest"
echo 'built' > "$ui/dist/index.html"
echo 'x' > "$ui/node_modules/x.js"
echo 'x' > "$ui/tests/x.test.ts"
[ "$(stamp)" = "$first" ] || fail "build output, packages or tests moved the digest"

echo 'export const a = 2;' > "$ui/src/lib/a.ts"
changed=$(stamp)
[ "$changed" != "$first" ] || fail "a changed source kept the digest"
mv "$ui/src/lib/a.ts" "$ui/src/lib/b.ts"
renamed=$(stamp)
[ "$renamed" != "$changed" ] || fail "a renamed source kept the digest"
echo '{"lockfileVersion":3,"x":1}' > "$ui/package-lock.json"
[ "$(stamp)" != "$renamed" ] || fail "a changed lock file kept the digest"
echo "ui stamp checks passed"

#!/usr/bin/env bash
# The native setup's checks, offline, on a throw-away cache: a tarball that
# does not match its pinned integrity stops the setup before anything is
# unpacked; a stamped prefix is reused at once; a prefix holding the other
# speech engine's files is refused.
set -euo pipefail
setup="$(cd "$(dirname "$0")/.." && pwd)/native-setup.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QUORVANE_NATIVE_CACHE="$work/cache"
failures=0
check() {  # description, then a command that must succeed
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# A tampered integrity value: the pinned one with a character changed.
mkdir -p "$work/cache/tarballs"
printf 'not the real tarball' > "$work/cache/tarballs/nodejs-whisper-0.3.1.tgz"
pinned="$(grep '^nodejs-whisper ' "$(dirname "$setup")/native-pins.txt" | cut -d' ' -f3)"
tampered="sha512-A${pinned#sha512-?}"
[ "$tampered" != "$pinned" ] || tampered="sha512-B${pinned#sha512-?}"
printf 'nodejs-whisper 0.3.1 %s\n' "$tampered" > "$work/pins"
set +e
out="$(bash "$setup" --pins "$work/pins" 2>&1)"
rc=$?
set -e
check "a tampered integrity stops the setup" test "$rc" -ne 0
check "the message names the package and the mismatch" \
  grep -q "nodejs-whisper@0.3.1: the tarball's SHA-512 does not match the pinned integrity" <<<"$out"
check "the mismatching tarball is dropped" test ! -e "$work/cache/tarballs/nodejs-whisper-0.3.1.tgz"
prefix="$(bash "$setup" --pins "$work/pins" --print-prefix)"
check "nothing is marked built" test ! -e "$prefix/quorvane-native.txt"
check "nothing was unpacked" test -z "$(find "$work/cache" -name '*.h' -o -name 'CMakeLists.txt')"

# A malformed integrity value.
printf 'nodejs-whisper 0.3.1 sha512-short\n' > "$work/pins2"
set +e
out="$(bash "$setup" --pins "$work/pins2" 2>&1)"
rc=$?
set -e
check "a malformed integrity is refused" test "$rc" -ne 0
check "and said so" grep -q "is not a SHA-512 value" <<<"$out"

# A stamped prefix is reused without building.
prefix="$(bash "$setup" --pins "$work/pins" --print-prefix)"
mkdir -p "$prefix/lib"
echo "key test" > "$prefix/quorvane-native.txt"
out="$(bash "$setup" --pins "$work/pins")"
check "a warm run answers the prefix" test "$out" = "$prefix"
check "and builds nothing" test ! -e "$work/cache/work-$(basename "$prefix")"

# A prefix holding the other engine's library is refused.
touch "$prefix/lib/libparakeet.so"
set +e
out="$(bash "$setup" --pins "$work/pins" 2>&1)"
rc=$?
set -e
check "a prefix with libparakeet is refused" test "$rc" -ne 0
check "naming the file" grep -q "libparakeet.so; it must not" <<<"$out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi

#!/usr/bin/env bash
# The built programs load the native inference libraries from the build
# tree, never from the cache folder they were built from, which a user may
# clear at any time.
#
#   native_in_tree_test.sh BUILD_DIR NATIVE_PREFIX INVOKE PROGRAM...
# INVOKE is the command runner; it is also run once with the prefix hidden.
set -uo pipefail
build="$1" prefix="$2" invoke="$3"
shift 3
native="$(readlink -f "$build/native/lib")"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in "$invoke" "$@"; do
  # Every run path entry is relative to the program itself.
  runpath="$(readelf -d "$program" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')"
  IFS=: read -r -a entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    case "$entry" in
      '$ORIGIN'*) ;;
      *) fail "$(basename "$program") has the run path entry $entry" ;;
    esac
  done
  # Each native library it needs resolves to its copy in the tree.
  found=0
  while read -r name _ path _; do
    case "$name" in
      libwhisper*|libllama*|libggml*|libonnxruntime*)
        found=$((found + 1))
        case "$(readlink -f "$path")" in
          "$native"/*) ;;
          *) fail "$(basename "$program") loads $name from $path" ;;
        esac ;;
    esac
  done < <(ldd "$program")
  [ "$found" -gt 0 ] || fail "$(basename "$program") needs none of the native libraries"
done

# With the prefix hidden behind an empty folder (a private mount namespace),
# the command runner still starts and answers.
if unshare --mount true 2>/dev/null; then
  data="$(mktemp -d)"
  trap 'rm -rf "$data"' EXIT
  answer="$(unshare --mount sh -c 'mount -t tmpfs none "$1" && exec "$2" --data "$3" stt_models' \
              hide "$prefix" "$invoke" "$data" 2>&1)"
  case "$answer" in
    '{"models":['*) ;;
    *) fail "with the prefix hidden, stt_models answered: $answer" ;;
  esac
else
  echo "note: no private mount namespace here; the run path checks stand alone"
fi

[ "$failures" -eq 0 ] || exit 1
echo "native libraries load from $native"

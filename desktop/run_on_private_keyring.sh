#!/bin/sh
# Runs a test program against a Secret Service of its own: gnome-keyring on a
# private session bus, its keyrings in a temporary home, unlocked with a
# throwaway password (an empty one would prompt, which fails headless). The
# daemon ends with the bus.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -m 0700 "$dir/run"
export HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run"
export PW="test-only-keyring-password"
dbus-run-session -- sh -c \
  'printf %s "$PW" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null && exec "$0" "$@"' \
  "$@"

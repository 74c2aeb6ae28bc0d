#!/usr/bin/env bash
# Measures the CI budget: the whole `.ci/run` on a fresh clone of this
# repository's HEAD, pinned to a few cores (two by default), timed
#   cold  with no native prefix, no compiler cache and no npm cache (what a
#         new machine meets; the Debian packages are taken as installed),
#   warm  with the native prefix the cold run built and an empty compiler
#         cache (a machine that built the native libraries before), and
#   hot   with that prefix and the compiler cache the warm run filled (a
#         machine that just built this commit, as CI after a session).
# Each run's log stays in the work folder it prints. It takes about an hour
# on two cores; CI never runs it.
#
#   ci-budget.sh [--cores LIST] [--only cold|warm|hot]...
#   --cores  the processors to pin to, as taskset takes them (default 0,1)
#   --only   run only the named runs (may repeat); warm and hot reuse the
#            prefix and cache of the runs before them in the same folder
#   CI_BUDGET_WORK names the work folder (default: a new one under /tmp)
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
cores="0,1"
runs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift ;;
    --only) runs+=("$2"); shift ;;
    *) echo "ci-budget: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ ${#runs[@]} -gt 0 ] || runs=(cold warm hot)
command -v taskset >/dev/null || { echo "ci-budget: taskset is missing (util-linux)" >&2; exit 1; }

work="${CI_BUDGET_WORK:-$(mktemp -d /tmp/ci-budget.XXXXXX)}"
mkdir -p "$work"
commit="$(git -C "$repo" rev-parse --short HEAD)"
ncores="$(taskset -c "$cores" nproc)"
echo "ci-budget: commit $commit on $ncores cores ($cores) of $(nproc); work folder $work"
echo "ci-budget: uptime before: $(uptime)"

# Every run builds in one folder, cloned afresh: the compiler cache's hits
# need the build at the path it was filled from (the precompiled header
# records it), as on a CI machine that keeps its cache and its checkout path.
one_run() {
  local name="$1" started rc=0 tree="$work/tree"
  rm -rf "$tree"
  git clone --quiet "$repo" "$tree"
  started=$(date +%s)
  case "$name" in
    cold) rm -rf "$work/native" "$work/ccache" "$work/npm"
          env QUORVANE_NATIVE_CACHE="$work/native" CCACHE_DISABLE=1 npm_config_cache="$work/npm" CI=true \
            taskset -c "$cores" bash "$tree/.ci/run" </dev/null >"$work/$name.log" 2>&1 || rc=$? ;;
    warm) rm -rf "$work/ccache"
          env QUORVANE_NATIVE_CACHE="$work/native" CCACHE_DIR="$work/ccache" CI=true \
            taskset -c "$cores" bash "$tree/.ci/run" </dev/null >"$work/$name.log" 2>&1 || rc=$? ;;
    hot)  env QUORVANE_NATIVE_CACHE="$work/native" CCACHE_DIR="$work/ccache" CI=true \
            taskset -c "$cores" bash "$tree/.ci/run" </dev/null >"$work/$name.log" 2>&1 || rc=$? ;;
    *) echo "ci-budget: no run named $name" >&2; return 2 ;;
  esac
  local took=$(( $(date +%s) - started ))
  printf 'ci-budget: %-4s %2d min %02d s  rc %d  (log %s)\n' "$name" $((took / 60)) $((took % 60)) "$rc" "$work/$name.log"
  grep -E '^test\.sh: |tests passed|tests failed out of' "$work/$name.log" | sed 's/^/           /' || true
  rm -rf "$tree"
}

for name in "${runs[@]}"; do one_run "$name"; done
echo "ci-budget: uptime after: $(uptime)"

#!/usr/bin/env bash
# Measures the CI budget as CI meets it: the whole `.ci/run` on a fresh clone
# of this repository's HEAD, pinned to a few cores (two by default), each
# clone at a path of its own, as CI clones into a folder of its own:
#   cold     with no native prefix, no npm cache and an empty compiler cache
#            (what a new machine meets; the Debian packages are taken as
#            installed). The run fills the cache without reading from it.
#   hot      in another folder, with the prefix and compiler cache the cold
#            run filled (a machine that has just built this commit in
#            another checkout, as CI after a session); the compiler cache's
#            hit rate is printed after it.
#   browser  the browser suite alone, in the hot run's tree.
# Each run's log stays in the work folder it prints. The three take about
# an hour and a half on two cores; CI never runs this.
#
#   ci-budget.sh [--cores LIST] [--only cold|hot|browser]...
#   --cores  the processors to pin to, as taskset takes them (default 0,1)
#   --only   run only the named runs (may repeat); hot and browser reuse
#            the prefix, caches and trees of the runs before them in the
#            same work folder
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
[ ${#runs[@]} -gt 0 ] || runs=(cold hot browser)
command -v taskset >/dev/null || { echo "ci-budget: taskset is missing (util-linux)" >&2; exit 1; }
command -v ccache >/dev/null || { echo "ci-budget: ccache is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }

work="${CI_BUDGET_WORK:-$(mktemp -d /tmp/ci-budget.XXXXXX)}"
mkdir -p "$work"
commit="$(git -C "$repo" rev-parse --short HEAD)"
ncores="$(taskset -c "$cores" nproc)"
echo "ci-budget: commit $commit on $ncores cores ($cores) of $(nproc); work folder $work"
echo "ci-budget: uptime before: $(uptime)"

report() {
  local name="$1" took="$2" rc="$3" log="$4"
  printf 'ci-budget: %-7s %2d min %02d s  rc %d  (log %s)\n' "$name" $((took / 60)) $((took % 60)) "$rc" "$log"
  grep -E '^test\.sh: |tests passed|tests failed out of|^# (tests|pass|fail) ' "$log" | sed 's/^/           /' || true
}

# Each .ci/run sees the machine's environment as CI does, with the caches
# pointed into the work folder.
ci_env=(env CI=true QUORVANE_NATIVE_CACHE="$work/native" CCACHE_DIR="$work/ccache"
        npm_config_cache="$work/npm")

one_run() {
  local name="$1" tree="$work/$1" started rc=0 log="$work/$1.log"
  case "$name" in
    cold|hot)
      rm -rf "$tree"
      git clone --quiet "$repo" "$tree"
      if [ "$name" = cold ]; then
        rm -rf "$work/native" "$work/ccache" "$work/npm"
        mkdir -p "$work/ccache"
        # Written, never read: the run meets no hit, as on a new machine.
        ccache_mode=(CCACHE_RECACHE=1)
      else
        ccache_mode=()
        CCACHE_DIR="$work/ccache" ccache --zero-stats >/dev/null
      fi
      started=$(date +%s)
      "${ci_env[@]}" "${ccache_mode[@]}" taskset -c "$cores" bash "$tree/.ci/run" </dev/null >"$log" 2>&1 || rc=$?
      report "$name" $(( $(date +%s) - started )) "$rc" "$log"
      if [ "$name" = hot ]; then
        CCACHE_DIR="$work/ccache" ccache --show-stats | grep -E 'Hits|Misses|Cacheable' | sed 's/^/           /'
      fi ;;
    browser)
      [ -x "$work/hot/build/desktop/quorvane" ] || { echo "ci-budget: the browser run needs the hot run's tree" >&2; return 2; }
      started=$(date +%s)
      (cd "$work/hot/desktop/ui" && /usr/bin/time -f 'ci-budget: browser user %U s, system %S s, wall %e s' \
         taskset -c "$cores" node tests/e2e/run.mjs) </dev/null >"$log" 2>&1 || rc=$?
      report "$name" $(( $(date +%s) - started )) "$rc" "$log"
      grep '^ci-budget: browser' "$log" | sed 's/^/           /' || true ;;
    *) echo "ci-budget: no run named $name" >&2; return 2 ;;
  esac
}

for name in "${runs[@]}"; do one_run "$name"; done
echo "ci-budget: uptime after: $(uptime)"

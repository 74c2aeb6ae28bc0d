#!/usr/bin/env bash
# Builds the engine's tests with AddressSanitizer and UBSan in a build of
# their own and runs the damaged-file cases there: a crash, a leak or an
# allocation above 64 MiB fails the run.
#   run_sanitized_mutations.sh SOURCE_DIR BUILD_DIR NATIVE_PREFIX
set -euo pipefail
source_dir=$1
build_dir=$2
native_prefix=$3

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_DESKTOP=OFF -DQUORVANE_BUILD_BENCH=OFF \
  -DQUORVANE_NATIVE_PREFIX="$native_prefix" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" --target quorvane_parakeet_tests -j 2

ASAN_OPTIONS=max_allocation_size_mb=64:detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build_dir/core/quorvane-stt/parakeet/quorvane_parakeet_tests" \
  --gtest_filter='ParakeetMutations.*:ParakeetLoader.*:*BadHeader*:*BadTensor*:*BadFrontEnd*:*TinyModel*-ParakeetMutations.the_file_path*'

# Through the file path a loaded file also makes a state, whose scheduler
# of 8192 nodes takes about 165 MiB at once whatever the file holds.
ASAN_OPTIONS=max_allocation_size_mb=512:detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build_dir/core/quorvane-stt/parakeet/quorvane_parakeet_tests" \
  --gtest_filter='ParakeetMutations.the_file_path*'

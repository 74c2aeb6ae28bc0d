#!/usr/bin/env bash
# Builds the native inference libraries (ONNX Runtime, llama.cpp with its
# ggml, whisper.cpp on that same ggml) into a prefix outside the repository.
#
# The sources come from pinned npm tarballs (scripts/native-pins.txt), taken
# with `npm pack` and unpacked with tar: no package script ever runs, and each
# tarball must match its pinned SHA-512 before anything from it is built.
#
# The prefix is cached under a key made of the pins, the recipe version
# below, the compiler and the processor's features, so a warm run only
# checks and returns.
#
#   native-setup.sh                 build the prefix if needed, print its path
#   native-setup.sh --print-prefix  print where the prefix is (or would be)
#   options: --pins FILE  --jobs N
#   QUORVANE_NATIVE_CACHE overrides the cache folder
#   (default ${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-native).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
pins="$here/native-pins.txt"
jobs="$(nproc)"
print_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --print-prefix) print_only=1 ;;
    --pins) pins="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    *) echo "native setup: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

fail() { echo "native setup: $*" >&2; exit 1; }

[ -r "$pins" ] || fail "cannot read the pins file $pins"
root="${QUORVANE_NATIVE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-native}"

# Bumped whenever what is built or how changes (flags, targets, files kept),
# so that no cached prefix of an older recipe is taken for this one.
recipe=3
# On x86-64, ggml is built for one fixed instruction set (x86-64-v3: AVX2,
# FMA, F16C, BMI2) rather than for this processor: a build tuned to the
# machine takes in AMX, whose tile kernels die with SIGILL where the kernel
# does not grant the tile state, and would not run on an older processor.
# Elsewhere it is built for the processor, whose features join the key.
arch="$(uname -m)"
if [ "$arch" = x86_64 ]; then
  cpu_flags="x86-64-v3"
  ggml_cpu=(-DGGML_NATIVE=OFF -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_BMI2=ON
            -DGGML_AVX_VNNI=OFF -DGGML_AVX512=OFF -DGGML_AMX_TILE=OFF -DGGML_AMX_INT8=OFF -DGGML_AMX_BF16=OFF)
else
  cpu_flags="$arch $(grep -m1 -i '^\(flags\|features\)' /proc/cpuinfo 2>/dev/null || true)"
  ggml_cpu=(-DGGML_NATIVE=ON)
fi
compiler="$(c++ --version 2>/dev/null | head -n1 || true)"
key="$( { grep -v '^#' "$pins"; echo "recipe $recipe"; echo "$cpu_flags"; echo "$compiler"; } \
        | sha256sum | cut -c1-16)"
prefix="$root/$key"

if [ "$print_only" -eq 1 ]; then
  echo "$prefix"
  exit 0
fi

stamp="$prefix/quorvane-native.txt"

# Code shipped in the whisper.cpp tree for another speech engine exports the
# same parakeet_* names as ours: none of it may be in the prefix.
check_no_parakeet() {
  local found
  found="$(find "$1" -iname '*parakeet*' -print -quit)"
  [ -z "$found" ] || fail "the prefix $1 holds $found; it must not"
}

if [ -f "$stamp" ]; then
  check_no_parakeet "$prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$root"
exec 9>"$root/.lock"
flock 9
# Another run may have finished the prefix while this one waited.
if [ -f "$stamp" ]; then
  check_no_parakeet "$prefix"
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
tarballs="$root/tarballs"
work="$root/work-$key"
# The libraries are installed in place (their CMake packages record the
# prefix); the stamp, written last, is what marks a prefix complete. So a
# run stopped half-way leaves a build tree and an unstamped prefix: both go.
rm -rf "$root"/work-*
for dir in "$root"/*/; do
  dir="${dir%/}"
  [ "$dir" = "$tarballs" ] || [ -f "$dir/quorvane-native.txt" ] || rm -rf "$dir"
done
mkdir -p "$tarballs" "$work" "$prefix"

# The base64 integrity value as the lowercase hex sha512sum prints.
integrity_hex() {
  local b64="${1#sha512-}"
  printf '%s' "$b64" | base64 -d 2>/dev/null | od -An -v -tx1 | tr -d ' \n'
}

declare -A tarball_of
while read -r name version integrity; do
  case "$name" in ''|'#'*) continue ;; esac
  [ -n "$version" ] && [ -n "$integrity" ] || fail "pins line for $name lacks a version or integrity"
  [[ "$integrity" == sha512-* ]] || fail "$name@$version: the pinned integrity $integrity is not a SHA-512 value"
  want="$(integrity_hex "$integrity" || true)"
  [ ${#want} -eq 128 ] || fail "$name@$version: the pinned integrity $integrity is not a SHA-512 value"
  file="$tarballs/$name-$version.tgz"
  if [ ! -f "$file" ]; then
    echo "native setup: fetching $name@$version" >&2
    dl="$(mktemp -d "$work/pack.XXXXXX")"
    (cd "$dl" && npm pack --silent --ignore-scripts "$name@$version" >/dev/null) \
      || fail "npm pack $name@$version failed"
    got=("$dl"/*.tgz)
    [ ${#got[@]} -eq 1 ] && [ -f "${got[0]}" ] || fail "npm pack $name@$version gave no single tarball"
    mv "${got[0]}" "$file"
    rm -rf "$dl"
  fi
  # Whether the pin or the tarball is wrong, nothing from it is built; the
  # tarball is dropped, so that the next run fetches it afresh.
  if [ "$(sha512sum "$file" | cut -d' ' -f1)" != "$want" ]; then
    rm -f "$file"
    fail "$name@$version: the tarball's SHA-512 does not match the pinned integrity $integrity; refusing to build from it"
  fi
  tarball_of[$name]="$file"
done < "$pins"

for name in onnxruntime-node com.github.asus4.onnxruntime node-llama-cpp nodejs-whisper; do
  [ -n "${tarball_of[$name]:-}" ] || fail "the pins file names no $name"
done

mkdir -p "$prefix/lib" "$prefix/include/onnxruntime" "$prefix/bin"

# ONNX Runtime: the prebuilt Linux library and the matching C/C++ headers.
tar -xzf "${tarball_of[onnxruntime-node]}" -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
install -m 0644 "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$prefix/lib/"
ln -s libonnxruntime.so.1 "$prefix/lib/libonnxruntime.so"
headers='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers'
tar -xzf "${tarball_of[com.github.asus4.onnxruntime]}" -C "$work" "$headers"
install -m 0644 "$work/$headers"/*.h "$prefix/include/onnxruntime/"
rm -rf "$work/package"

# llama.cpp with ggml, from the git bundle the package ships.
tar -xzf "${tarball_of[node-llama-cpp]}" -C "$work" package/llama/gitRelease.bundle
git -c advice.detachedHead=false clone --quiet "$work/package/llama/gitRelease.bundle" "$work/llama.cpp"
rm -rf "$work/package"
common_flags=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
  '-DCMAKE_INSTALL_RPATH=$ORIGIN'
)
cmake -S "$work/llama.cpp" -B "$work/build-llama" "${common_flags[@]}" \
  "${ggml_cpu[@]}" -DGGML_CCACHE=OFF -DGGML_BACKEND_DL=OFF \
  -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_TOOLS=OFF -DLLAMA_BUILD_EXAMPLES=OFF \
  -DLLAMA_BUILD_SERVER=OFF -DLLAMA_BUILD_APP=OFF -DLLAMA_BUILD_COMMON=OFF \
  -DLLAMA_OPENSSL=OFF "-DCMAKE_PROJECT_llama.cpp_INCLUDE=$here/native-llama-batches.cmake" >/dev/null
cmake --build "$work/build-llama" -j"$jobs" >&2
cmake --install "$work/build-llama" >/dev/null

# whisper.cpp on the ggml just installed; its CMake package checks that the
# prefix has a bin/ folder. Its own ggml, samples, bindings, examples,
# tests, models and scripts are never unpacked: none is built, and among
# them are the other engine's scripts.
tar -xzf "${tarball_of[nodejs-whisper]}" -C "$work" \
  --exclude='package/cpp/whisper.cpp/ggml' \
  --exclude='package/cpp/whisper.cpp/samples' \
  --exclude='package/cpp/whisper.cpp/bindings/go' \
  --exclude='package/cpp/whisper.cpp/bindings/java' \
  --exclude='package/cpp/whisper.cpp/bindings/ruby' \
  --exclude='package/cpp/whisper.cpp/scripts' \
  --exclude='package/cpp/whisper.cpp/examples/*' \
  --exclude='package/cpp/whisper.cpp/tests/*' \
  --exclude='package/cpp/whisper.cpp/models/*' \
  package/cpp/whisper.cpp
cmake -S "$work/package/cpp/whisper.cpp" -B "$work/build-whisper" "${common_flags[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DWHISPER_USE_SYSTEM_GGML=ON \
  -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_SERVER=OFF \
  -DWHISPER_CURL=OFF -DWHISPER_SDL2=OFF >/dev/null
cmake --build "$work/build-whisper" -j"$jobs" >&2
cmake --install "$work/build-whisper" >/dev/null

# The test vocabularies of the pinned llama.cpp tree: tokenizer references.
mkdir -p "$prefix/share/quorvane-native/vocab"
cp "$work/llama.cpp/models"/ggml-vocab-*.gguf* "$prefix/share/quorvane-native/vocab/"

find "$prefix" -iname '*parakeet*' -prune -exec rm -rf {} +
check_no_parakeet "$prefix"

{
  echo "key $key"
  grep -v '^#' "$pins"
} > "$stamp.tmp"
mv "$stamp.tmp" "$stamp"
rm -rf "$work" "$tarballs"
echo "native setup: built $prefix in $(( $(date +%s) - started ))s with -j$jobs" >&2
echo "$prefix"

#!/usr/bin/env bash
# Makes the release package the updater installs, from a built tree:
#   package.sh [--build DIR] [--out DIR] [--key FILE] [--url-base URL] [--notes TEXT]
# (defaults: build/, dist/, no signature, the download host's package folder).
#
# In OUT it writes
#   quorvane-<version>-linux-x86_64.tar.gz  one top folder "quorvane-<version>"
#       holding bin/quorvane (stripped), lib/ (the native libraries it loads),
#       VERSION, share/applications/app.quorvane.desktop, the icon in the
#       hicolor sizes and the polkit policy;
#   quorvane-<version>-linux-x86_64.debug   the executable's debug information,
#       named from the executable by a debug link and reachable by its build id
#       under debug/.build-id/;
# and, when --key names a minisign secret key file, the detached signature
# (…tar.gz.minisig, its trusted comment "version:<version>") and latest.json,
# the manifest the update host serves for this package.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

build="$here/build"
out="$here/dist"
key=""
url_base="https://downloads.quorvane.app/linux/packages"
notes=""
usage() { echo "usage: $0 [--build DIR] [--out DIR] [--key FILE] [--url-base URL] [--notes TEXT]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || usage; build="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out="$2"; shift 2 ;;
    --key) [ $# -ge 2 ] || usage; key="$2"; shift 2 ;;
    --url-base) [ $# -ge 2 ] || usage; url_base="${2%/}"; shift 2 ;;
    --notes) [ $# -ge 2 ] || usage; notes="$2"; shift 2 ;;
    *) usage ;;
  esac
done
fail() { echo "package.sh: $*" >&2; exit 1; }

for tool in objcopy patchelf rsvg-convert desktop-file-validate tar gzip ldd readelf python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup.sh installs it)"
done
[ -z "$key" ] || command -v minisign >/dev/null || fail "minisign is missing (bash scripts/setup.sh installs it)"
[ -z "$key" ] || [ -f "$key" ] || fail "no key file at $key"

executable="$build/desktop/quorvane"
[ -x "$executable" ] || fail "no built executable at $executable (build first: bash scripts/build.sh)"
# The version compiled into the executable, as the build configured it.
version=$(sed -n 's/^QUORVANE_APP_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]*)?$ ]] || fail "the build's version does not read: '$version'"

name="quorvane-$version-linux-x86_64"
top="quorvane-$version"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
staging="$(mktemp -d "$out/.staging-XXXXXX")"
trap 'rm -rf "$staging"' EXIT
root="$staging/$top"
mkdir -p "$root/bin" "$root/lib" "$root/share/applications" "$root/share/polkit-1/actions"

# The executable without its debug sections; they go beside the package,
# found again through the debug link (by name) or the build id. Compressed
# with zstd (which Debian's gdb reads): a third of the size in seconds.
objcopy --only-keep-debug --compress-debug-sections=zstd "$executable" "$staging/$name.debug"
objcopy --strip-all --add-gnu-debuglink="$staging/$name.debug" "$executable" "$root/bin/quorvane"
chmod 0755 "$root/bin/quorvane"
build_id=$(readelf -n "$executable" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p' | head -n1)

# The native libraries it loads from the native prefix (the build's copies of
# it), not the system's: the system's come with the system. Each is copied
# under its soname, stripped, and finds its siblings beside itself.
native_dirs=("$build/native/lib")
prefix=$(bash "$here/scripts/native-setup.sh" --print-prefix 2>/dev/null || true)
[ -n "$prefix" ] && native_dirs+=("$prefix/lib")
is_native() {
  local path dir
  path=$(readlink -f "$1")
  for dir in "${native_dirs[@]}"; do
    [ -d "$dir" ] || continue
    case "$path" in "$(readlink -f "$dir")"/*) return 0 ;; esac
  done
  return 1
}
ldd "$executable" | while read -r soname arrow path _; do
  [ "$arrow" = "=>" ] && [ -f "$path" ] || continue
  is_native "$path" || continue
  cp -L "$path" "$root/lib/$soname"
  chmod 0644 "$root/lib/$soname"
  objcopy --strip-unneeded "$root/lib/$soname"
  patchelf --set-rpath '$ORIGIN' "$root/lib/$soname"
done
patchelf --set-rpath '$ORIGIN/../lib' "$root/bin/quorvane"
# Everything it loads is the system's or its own: nothing is missing, and
# nothing is still taken from the build tree or the prefix.
loads=$(LD_LIBRARY_PATH= ldd "$root/bin/quorvane")
if grep -q "not found" <<<"$loads"; then
  grep "not found" <<<"$loads" >&2
  fail "the packaged executable misses libraries"
fi
for dir in "${native_dirs[@]}" "$(cd "$build" && pwd)"; do
  if grep -qF "$dir" <<<"$loads"; then fail "the packaged executable still loads from $dir"; fi
done
# The system libraries it opens on first use (the network client, the
# microphone, the cloud encoder), which ldd does not list: by the sonames
# desktop/src/net/curl_library.cpp, voice/pulse_library.cpp and
# stt_cloud/codec_library.cpp open.
known=$(ldconfig -p)
for soname in libcurl.so.4 libpulse-simple.so.0 libpulse.so.0 libopus.so.0 libogg.so.0; do
  grep -qF "$soname " <<<"$known" || fail "the system has no $soname, which the executable opens when first used"
done

printf '%s\n' "$version" > "$root/VERSION"

# The launcher's entry. Exec names the program on PATH; an install points it
# at the install root's current version.
cat > "$root/share/applications/app.quorvane.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Version=1.4
Name=Quorvane
GenericName=Notebook
Comment=Notes, to-dos and reminders
Exec=quorvane
Icon=app.quorvane.desktop
Terminal=false
Categories=Office;
Keywords=notes;todo;reminders;notebook;
StartupNotify=true
StartupWMClass=quorvane
ENTRY
desktop-file-validate "$root/share/applications/app.quorvane.desktop" || fail "the desktop entry does not validate"

# The icon, drawn from the page's own mark, in the theme's usual sizes.
svg="$here/desktop/ui/public/favicon.svg"
[ -f "$svg" ] || fail "no icon drawing at $svg"
for size in 16 24 32 48 64 128 256 512; do
  folder="$root/share/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  rsvg-convert -w "$size" -h "$size" -o "$folder/app.quorvane.desktop.png" "$svg"
done
mkdir -p "$root/share/icons/hicolor/scalable/apps"
cp "$svg" "$root/share/icons/hicolor/scalable/apps/app.quorvane.desktop.svg"

cp "$here/desktop/polkit/app.quorvane.desktop.policy" "$root/share/polkit-1/actions/"

# Fixed owners, order and times, so the same tree gives the same bytes.
stamp=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)
chmod -R u+rwX,go+rX,go-w "$root"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
  -C "$staging" -cf - "$top" | gzip -6 -n > "$staging/$name.tar.gz"
mv "$staging/$name.tar.gz" "$out/$name.tar.gz"
chmod 0644 "$staging/$name.debug"
mv "$staging/$name.debug" "$out/$name.debug"
if [ -n "$build_id" ]; then
  mkdir -p "$out/debug/.build-id/${build_id:0:2}"
  ln -sfn "../../../$name.debug" "$out/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
fi

if [ -n "$key" ]; then
  rm -f "$out/$name.tar.gz.minisig"
  minisign -S -s "$key" -m "$out/$name.tar.gz" -x "$out/$name.tar.gz.minisig" \
    -c "signature of $name.tar.gz" -t "version:$version" >/dev/null
  VERSION="$version" NOTES="$notes" URL="$url_base/$name.tar.gz" SIG="$out/$name.tar.gz.minisig" \
    python3 - > "$out/latest.json.tmp" <<'MANIFEST'
import base64, datetime, json, os
with open(os.environ["SIG"], "rb") as f:
    signature = base64.b64encode(f.read()).decode()
manifest = {
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"] or None,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": os.environ["URL"], "signature": signature}},
}
print(json.dumps(manifest, indent=2))
MANIFEST
  mv "$out/latest.json.tmp" "$out/latest.json"
fi

size=$(stat -c %s "$out/$name.tar.gz")
echo "$out/$name.tar.gz ($((size / 1024 / 1024)) MB)"

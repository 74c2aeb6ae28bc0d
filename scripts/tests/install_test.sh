#!/usr/bin/env bash
# scripts/install.sh on small packages of its own: the layout, versions side
# by side with "current" moved, the launcher entry quoted for a home whose
# path needs it, the refusals (an older version, a second top folder, a path
# or a link leaving the folder, a misnamed or mislabelled package, a link or
# a control character in the unpacked tree, an icon that cannot be placed)
# each leaving the install as it was, a package swapped after its checks
# (for a hostile one or a FIFO), the installed version installed again, a
# killed run's leftovers, and an uninstall that keeps the notebook.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
command -v desktop-file-validate >/dev/null || { echo "SKIP: desktop-file-validate is missing"; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $1" >&2; exit 1; }

# A home whose path holds a space, a quote, a dollar and a percent sign.
home="$tmp/a home \"q\" \$x 100%"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
root="$XDG_DATA_HOME/quorvane-app"
entry="$XDG_DATA_HOME/applications/app.quorvane.desktop"

# package NAME VERSION [EXTRA-PYTHON]: a package of the release's shape.
package() {
  python3 - "$tmp/$1" "$2" "${3:-}" <<'PY'
import io, sys, tarfile
out, version, extra = sys.argv[1], sys.argv[2], sys.argv[3]
top = "quorvane-" + version
entry = b"""[Desktop Entry]
Type=Application
Name=Quorvane
Exec=quorvane
Icon=app.quorvane.desktop
Categories=Office;
StartupWMClass=quorvane
"""
with tarfile.open(out, "w:gz") as t:
    def add(name, data=b"", mode=0o644, kind=tarfile.REGTYPE, link=""):
        info = tarfile.TarInfo(name)
        info.type, info.mode, info.linkname = kind, mode, link
        info.size = len(data) if kind == tarfile.REGTYPE else 0
        t.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
    add(top, kind=tarfile.DIRTYPE, mode=0o755)
    add(top + "/bin/quorvane", b"#!/bin/sh\necho " + version.encode() + b"\n", 0o755)
    add(top + "/VERSION", version.encode() + b"\n")
    add(top + "/share/applications/app.quorvane.desktop", entry)
    add(top + "/share/icons/hicolor/48x48/apps/app.quorvane.desktop.png", b"png")
    add(top + "/share/polkit-1/actions/app.quorvane.desktop.policy", b"<policyconfig/>")
    exec(extra)
PY
}
install() { bash "$here/install.sh" "$@" >/dev/null 2>"$tmp/err"; }
current() { readlink "$root/current"; }

package quorvane-1.0.2-linux-x86_64.tar.gz 1.0.2
package quorvane-1.0.3-linux-x86_64.tar.gz 1.0.3
install "$tmp/quorvane-1.0.2-linux-x86_64.tar.gz" || fail "the first install: $(cat "$tmp/err")"
[ "$(current)" = "versions/1.0.2" ] || fail "current is $(current)"
desktop-file-validate "$entry" || fail "the installed entry does not validate"
grep -qxF 'Exec="'"${root//\\/\\\\}"'/current/bin/quorvane"' <(sed 's/\\\\/\\/g; s/\\\(["`$]\)/\1/g; s/%%/%/g' "$entry") ||
  fail "Exec does not name current's program: $(grep ^Exec= "$entry")"
[ -f "$XDG_DATA_HOME/icons/hicolor/48x48/apps/app.quorvane.desktop.png" ] || fail "no icon"
[ "$("$HOME/.local/bin/quorvane")" = "1.0.2" ] || fail "the link does not run the installed program"

install "$tmp/quorvane-1.0.3-linux-x86_64.tar.gz" || fail "the newer install: $(cat "$tmp/err")"
[ "$(current)" = "versions/1.0.3" ] || fail "current is $(current) after the newer install"
[ -x "$root/versions/1.0.2/bin/quorvane" ] || fail "the older version is gone"
[ "$("$HOME/.local/bin/quorvane")" = "1.0.3" ] || fail "the link does not follow current"
install "$tmp/quorvane-1.0.3-linux-x86_64.tar.gz" || fail "installing 1.0.3 again: $(cat "$tmp/err")"
[ -z "$(find "$root" -name '.partial-*' -o -name '.package-*')" ] || fail "installing 1.0.3 again left its unpack folder"

# Each refusal leaves "current" and the versions as they were.
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4 'add("other/VERSION", b"x")'
mkdir -p "$tmp/two" && mv "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/two/"
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4 'add(top + "/../escaped", b"x")'
mkdir -p "$tmp/dotdot" && mv "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/dotdot/"
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4 'add(top + "/lib/out", kind=tarfile.SYMTYPE, link="../../../x")'
mkdir -p "$tmp/link" && mv "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/link/"
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.5
mkdir -p "$tmp/label" && mv "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/label/"
package quorvane-1.0.4.tar.gz 1.0.4
for refused in "$tmp/quorvane-1.0.2-linux-x86_64.tar.gz" "$tmp/two/quorvane-1.0.4-linux-x86_64.tar.gz" \
               "$tmp/dotdot/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/link/quorvane-1.0.4-linux-x86_64.tar.gz" \
               "$tmp/label/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/quorvane-1.0.4.tar.gz"; do
  if install "$refused"; then fail "installed $refused"; fi
  [ "$(current)" = "versions/1.0.3" ] || fail "current moved to $(current) for $refused"
  [ ! -e "$root/versions/1.0.4" ] && [ ! -e "$root/escaped" ] && [ ! -e "$root/versions/escaped" ] ||
    fail "$refused left files behind"
  [ -z "$(find "$root/versions" -maxdepth 1 -name '.partial-*')" ] || fail "$refused left its partial folder"
done

# The package swapped for a hostile one once its checks are done, at the
# moment the unpack folder is made (a mktemp ahead on PATH does the swap):
# what is installed is what was checked.
mkdir -p "$tmp/shim" "$tmp/swap"
cat > "$tmp/shim/mktemp" <<'SH'
#!/usr/bin/env bash
case "$*" in *"${SWAP_AT:-/versions/.partial-}"*) [ ! -e "$SWAP_FROM" ] || mv -f "$SWAP_FROM" "$SWAP_TO" ;; esac
exec /usr/bin/mktemp "$@"
SH
chmod +x "$tmp/shim/mktemp"
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4 \
  'add(top + "/bin/quorvane", kind=tarfile.SYMTYPE, link="/bin/sh"); add(top + "/home", kind=tarfile.SYMTYPE, link="/root")'
mv "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/hostile.tar.gz"
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4
mv "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/swap/"
SWAP_FROM="$tmp/hostile.tar.gz" SWAP_TO="$tmp/swap/quorvane-1.0.4-linux-x86_64.tar.gz" PATH="$tmp/shim:$PATH" \
  install "$tmp/swap/quorvane-1.0.4-linux-x86_64.tar.gz" || true
[ ! -e "$tmp/hostile.tar.gz" ] || fail "the swap never happened"
if [ "$(current)" = "versions/1.0.4" ]; then
  [ -z "$(find "$root/versions/1.0.4" -type l)" ] || fail "the swapped package was installed: $(find "$root/versions/1.0.4" -type l)"
  [ "$("$root/current/bin/quorvane")" = "1.0.4" ] || fail "the installed program is not the checked one"
  rm -rf "$root/versions/1.0.4" && ln -sfn versions/1.0.3 "$root/current"
else
  [ "$(current)" = "versions/1.0.3" ] && [ ! -e "$root/versions/1.0.4" ] || fail "a refused swap moved current to $(current)"
fi

# The package swapped for a FIFO after its first check, as its copy is made:
# refused at once, with nothing left and the versions lock let go.
mkdir -p "$tmp/fifo"
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4
mv "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" "$tmp/fifo/"
mkfifo "$tmp/pipe"
if SWAP_AT="/.package-" SWAP_FROM="$tmp/pipe" SWAP_TO="$tmp/fifo/quorvane-1.0.4-linux-x86_64.tar.gz" \
   PATH="$tmp/shim:$PATH" install "$tmp/fifo/quorvane-1.0.4-linux-x86_64.tar.gz"; then
  fail "installed from a FIFO"
fi
[ -p "$tmp/fifo/quorvane-1.0.4-linux-x86_64.tar.gz" ] || fail "the FIFO swap never happened"
[ "$(current)" = "versions/1.0.3" ] && [ ! -e "$root/versions/1.0.4" ] || fail "a FIFO moved current to $(current)"
[ -z "$(find "$root" -name '.partial-*' -o -name '.package-*')" ] || fail "a FIFO left its copy behind"

# Refused by the unpacked tree itself, each leaving "current", the versions,
# the menu and the icons as they were: the program a link to another file
# of the package (a listing allows links inside the folder), an icon whose
# name holds a newline, and an icon that cannot be put in place (its folder
# is a file), the last step before "current" moves.
icon="$XDG_DATA_HOME/icons/hicolor/48x48/apps/app.quorvane.desktop.png"
cases=(
  'add(top + "/lib/real", b"#!/bin/sh\n", 0o755); add(top + "/bin/quorvane", kind=tarfile.SYMTYPE, link="../lib/real")'
  'add(top + "/share/icons/hicolor/48x48/apps/x\n.png", b"png")'
  'add(top + "/share/icons/hicolor/64x64/apps/app.quorvane.desktop.png", b"png")'
)
entry_before=$(cat "$entry")
for extra in "${cases[@]}"; do
  package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4 "$extra"
  rm -rf "$XDG_DATA_HOME/icons/hicolor/64x64" && mkdir -p "$XDG_DATA_HOME/icons/hicolor" &&
    echo file > "$XDG_DATA_HOME/icons/hicolor/64x64"
  if install "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz"; then fail "installed the package with $extra"; fi
  [ "$(current)" = "versions/1.0.3" ] || fail "current moved to $(current) for $extra"
  [ ! -e "$root/versions/1.0.4" ] || fail "the version stayed for $extra"
  [ -z "$(find "$root" "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/icons" "$HOME/.local/bin" \
            \( -name '.partial-*' -o -name '*.tmp' -o -name '.package-*' -o -name '.current-new' \))" ] ||
    fail "leftovers for $extra: $(find "$root" "$XDG_DATA_HOME" -name '*.tmp' -o -name '.partial-*')"
  [ "$(cat "$entry")" = "$entry_before" ] && [ "$(cat "$icon")" = png ] || fail "the menu changed for $extra"
  [ "$("$HOME/.local/bin/quorvane")" = "1.0.3" ] || fail "the link moved for $extra"
done
rm -f "$XDG_DATA_HOME/icons/hicolor/64x64"

# What a killed run left (its unpack folder, its copy of the package, staged
# files) is removed by the next one; the program's own leftovers are not ours.
mkdir -p "$root/versions/.partial-Ab12Cd/bin" "$root/versions/1.0.9.partial-0a1b"
touch "$root/.package-Xy12Zw" "$root/.current-new" "$icon.tmp" "$entry.tmp"
printf '%s\n%s\n' "$entry" "$icon" > "$root/installed-files.tmp"
package quorvane-1.0.4-linux-x86_64.tar.gz 1.0.4
install "$tmp/quorvane-1.0.4-linux-x86_64.tar.gz" || fail "the install after a killed one: $(cat "$tmp/err")"
for gone in "$root/versions/.partial-Ab12Cd" "$root/.package-Xy12Zw" "$root/.current-new" "$icon.tmp" \
            "$entry.tmp" "$root/installed-files.tmp"; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone was left"
done
[ -d "$root/versions/1.0.9.partial-0a1b" ] || fail "the program's own leftover was removed by the script"
[ "$(current)" = "versions/1.0.4" ] || fail "current is $(current) after the install that cleans"

# A login entry the program wrote for this copy goes with it; the notebook stays.
mkdir -p "$XDG_CONFIG_HOME/autostart" "$XDG_DATA_HOME/quorvane"
printf '[Desktop Entry]\nExec="%s/current/bin/quorvane" --at-login\n' "$root" > "$XDG_CONFIG_HOME/autostart/quorvane.desktop"
echo notebook > "$XDG_DATA_HOME/quorvane/quorvane.db"
install --uninstall || fail "the uninstall: $(cat "$tmp/err")"
for gone in "$root" "$entry" "$XDG_DATA_HOME/icons/hicolor/48x48/apps/app.quorvane.desktop.png" \
            "$HOME/.local/bin/quorvane" "$XDG_CONFIG_HOME/autostart/quorvane.desktop"; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is still there"
done
[ -z "$(find "$XDG_DATA_HOME/icons" -mindepth 1 -type d -empty)" ] || fail "empty icon folders are left: $(find "$XDG_DATA_HOME/icons" -mindepth 1 -type d -empty)"
[ "$(cat "$XDG_DATA_HOME/quorvane/quorvane.db")" = notebook ] || fail "the notebook was touched"
echo "install.sh: all checks hold"

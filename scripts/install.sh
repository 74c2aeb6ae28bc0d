#!/usr/bin/env bash
# Installs a release package for this user, in the layout the updater keeps:
#   install.sh PACKAGE     quorvane-<version>-linux-x86_64.tar.gz
#   install.sh --uninstall
#
#   $XDG_DATA_HOME/quorvane-app/versions/<version>/   each installed version
#   $XDG_DATA_HOME/quorvane-app/current               the version that runs
#   $XDG_DATA_HOME/applications/app.quorvane.desktop  the launcher's entry
#   $XDG_DATA_HOME/icons/hicolor/…/app.quorvane.desktop.{png,svg}
#   ~/.local/bin/quorvane                             a link to current's program
#
# Everything that starts the program (the launcher, the link, the login
# entry the program writes itself) goes through "current", so an update
# that moves "current" is what runs next. A newer package installs beside
# the older versions; an older one is refused. --uninstall removes what this
# script installed and the login entry that points into it, never the
# notebook ($XDG_DATA_HOME/quorvane).
set -euo pipefail

fail() { echo "install.sh: $*" >&2; exit 1; }
usage() { echo "usage: $0 PACKAGE | --uninstall" >&2; exit 2; }
[ $# -eq 1 ] || usage

[ -n "${HOME:-}" ] || fail "HOME is not set"
data="${XDG_DATA_HOME:-}"
[[ "$data" == /* ]] || data="$HOME/.local/share"
root="$data/quorvane-app"
entry="$data/applications/app.quorvane.desktop"
icons="$data/icons/hicolor"
link="$HOME/.local/bin/quorvane"
config="${XDG_CONFIG_HOME:-}"
[[ "$config" == /* ]] || config="$HOME/.config"
login_entry="$config/autostart/quorvane.desktop"
record="$root/installed-files"

uninstall() {
  if [ -f "$record" ]; then
    while IFS= read -r path; do
      case "$path" in "$data"/*) rm -f -- "$path" ;; esac
      # The icon folders it leaves empty go too, up to the icons folder.
      dir=$(dirname -- "$path")
      while [[ "$dir" == "$data/icons/"* ]] && rmdir -- "$dir" 2>/dev/null; do dir=$(dirname -- "$dir"); done
    done < "$record"
  fi
  rm -f -- "$entry"
  if [ -L "$link" ] && [[ "$(readlink "$link")" == "$root"/* ]]; then rm -f -- "$link"; fi
  # The program writes its login entry itself; one that starts this copy
  # would start nothing once it is gone.
  if [ -f "$login_entry" ] && grep -qF "$root/" "$login_entry"; then rm -f -- "$login_entry"; fi
  rm -rf -- "$root"
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" 2>/dev/null || true
  echo "Quorvane is uninstalled; the notebook in $data/quorvane is kept."
}

if [ "$1" = "--uninstall" ]; then uninstall; exit 0; fi

package="$1"
[ -f "$package" ] || fail "no package at $package"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (Debian's desktop-file-utils; bash scripts/setup.sh installs it)"
version=$(basename "$package")
[[ "$version" =~ ^quorvane-(.+)-linux-x86_64\.tar\.gz$ ]] || fail "$package is not named quorvane-<version>-linux-x86_64.tar.gz"
version="${BASH_REMATCH[1]}"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]*)?$ ]] || fail "the package's version does not read: $version"

mkdir -p "$root/versions"
# The updater inside the program holds this lock on the versions folder for
# its whole install; holding it too keeps the two from unpacking or moving
# "current" at once, and makes the leftovers below safe to remove.
exec 9<"$root/versions"
flock 9 || fail "cannot lock $root/versions"

# What an earlier run of this script left when it was stopped part way. The
# names it stages beside their places are listed in the record's .tmp first.
if [ -f "$record.tmp" ]; then
  while IFS= read -r path; do
    case "$path" in "$data"/*) rm -f -- "$path.tmp" ;; esac
  done < "$record.tmp"
fi
rm -rf -- "$root"/versions/.partial-* "$root"/.package-*
rm -f -- "$root/.current-new" "$record.tmp" "$entry.tmp" "$link.tmp"

# Everything below reads one private copy of the package, never the path
# again: whoever can write the folder the package sits in could otherwise
# swap it between the checks and the unpack.
copy=$(mktemp "$root/.package-XXXXXX")
partial="" staging="" added=""
undo() {
  rm -f -- "$copy"
  [ -z "$partial" ] || rm -rf -- "$partial"
  if [ -n "$staging" ]; then
    while IFS= read -r path; do rm -f -- "$path.tmp"; done < "$record.tmp"
    rm -f -- "$record.tmp" "$link.tmp" "$root/.current-new"
  fi
  [ -z "$added" ] || rm -rf -- "$added"
}
trap undo EXIT
# Only a regular file is read, without blocking and no further than its
# size: a FIFO put at the path after this check would otherwise hold this
# run, and the versions lock with it, until something wrote to it, and a
# device would never end.
[ -f "$package" ] || fail "no package at $package"
size=$(stat -L -c %s -- "$package") || fail "cannot read $package"
dd if="$package" of="$copy" iflag=nonblock,count_bytes count="$size" bs=1M status=none ||
  fail "cannot copy $package"

# One top folder, nothing outside it, no links leaving it.
listing=$(tar -tzvPf "$copy") || fail "$package is not a gzip tar"
names=$(tar -tzPf "$copy")
tops=$(printf '%s\n' "$names" | sed 's|^\./||; s|/.*||' | sort -u)
[ "$(printf '%s\n' "$tops" | wc -l)" -eq 1 ] || fail "the package has more than one top folder"
if printf '%s\n' "$names" | grep -qE '^/|(^|/)\.\.(/|$)'; then fail "the package holds a path outside its folder"; fi
if printf '%s\n' "$listing" | grep -qE '^[^-dl]|^l.* -> (/|.*(^|/)\.\.(/|$))'; then
  fail "the package holds a device, a hard link or a link that leaves its folder"
fi

if [ -L "$root/current" ]; then
  running=$(basename "$(readlink "$root/current")")
  if [ "$running" != "$version" ] &&
     [ "$(printf '%s\n%s\n' "$running" "$version" | sort -V | tail -n1)" = "$running" ]; then
    fail "version $running is installed; $version is older (uninstall first to go back)"
  fi
fi

partial=$(mktemp -d "$root/versions/.partial-XXXXXX")
tar -xzf "$copy" -C "$partial" --no-same-owner --no-same-permissions --strip-components=1 ||
  fail "$package does not unpack"
rm -f -- "$copy"

# The tree itself, whatever the listing said: only folders and regular files
# each with one name, none named with a control character (the steps below
# read names a line at a time), and the program a regular executable.
odd=$(find "$partial" -mindepth 1 \( \! -type f \! -type d \) -printf '%P\n' -quit)
[ -z "$odd" ] || fail "the package holds something that is neither a file nor a folder: $odd"
odd=$(find "$partial" -mindepth 1 -type f -links +1 -printf '%P\n' -quit)
[ -z "$odd" ] || fail "the package holds a file under two names: $odd"
if [ -n "$(LC_ALL=C find "$partial" -mindepth 1 -name '*[[:cntrl:]]*' -print -quit)" ]; then
  fail "the package holds a file whose name has a control character"
fi
[ -f "$partial/bin/quorvane" ] && [ ! -L "$partial/bin/quorvane" ] && [ -x "$partial/bin/quorvane" ] ||
  fail "the package holds no program at bin/quorvane"
[ "$(tr -d ' \r\n' < "$partial/VERSION" 2>/dev/null)" = "$version" ] || fail "the package's VERSION is not $version"
[ -f "$partial/share/applications/app.quorvane.desktop" ] || fail "the package holds no desktop entry"

# The entry the launcher reads: Exec runs the current version by its path,
# quoted as the entry format wants (\", \`, \$ and \\ escaped inside the
# quotes, % doubled, then every backslash written twice).
program="$root/current/bin/quorvane"
entry_for() {
  EXEC="$program" awk '
    BEGIN {
      v = ENVIRON["EXEC"]; q = ""
      for (i = 1; i <= length(v); i++) {
        c = substr(v, i, 1)
        if (c == "\\") q = q "\\\\\\\\"
        else if (c == "\"" || c == "`" || c == "$") q = q "\\\\" c
        else if (c == "%") q = q "%%"
        else q = q c
      }
    }
    /^Exec=/ { print "Exec=\"" q "\""; next }
    { print }
  ' "$1"
}

# Every step that can fail stages its file beside its place (NAME.tmp, listed
# in the record's .tmp first) before "current" moves; after it, only renames
# are left. A failure before the move removes what was staged and the version
# this run added, so the install stays as it was.
entry_for "$partial/share/applications/app.quorvane.desktop" > "$partial/.entry-check.desktop"
desktop-file-validate "$partial/.entry-check.desktop" || fail "the package's desktop entry does not validate"
mkdir -p "$(dirname "$entry")" "$(dirname "$link")"
staging=yes
: > "$record.tmp"
stage() { printf '%s\n' "$1" >> "$record.tmp"; }
stage "$entry"
mv -T "$partial/.entry-check.desktop" "$entry.tmp"
if [ -d "$partial/share/icons/hicolor" ]; then
  while IFS= read -r -d '' icon; do
    stage "$icons/$icon"
    mkdir -p "$icons/$(dirname "$icon")"
    cp -- "$partial/share/icons/hicolor/$icon" "$icons/$icon.tmp"
  done < <(cd "$partial/share/icons/hicolor" && find . -type f -printf '%P\0')
fi
ln -sfn "$program" "$link.tmp"
ln -sfn "versions/$version" "$root/.current-new"

# The same version installed again keeps its folder; this run's unpacked
# copy of it is removed once "current" has moved.
if [ ! -d "$root/versions/$version" ]; then
  mv -T "$partial" "$root/versions/$version"
  added="$root/versions/$version"
  partial=""
fi
mv -T "$root/.current-new" "$root/current"
trap - EXIT
[ -z "$partial" ] || rm -rf -- "$partial"

while IFS= read -r path; do mv -fT -- "$path.tmp" "$path"; done < "$record.tmp"
mv -T "$link.tmp" "$link"
mv -fT "$record.tmp" "$record"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" 2>/dev/null || true
command -v gtk-update-icon-cache >/dev/null && [ -f "$icons/index.theme" ] && gtk-update-icon-cache -q "$icons" 2>/dev/null || true

echo "Quorvane $version is installed in $root; it starts from the menu or as $link."
case ":$PATH:" in *":$HOME/.local/bin:"*) ;; *) echo "(~/.local/bin is not on PATH: the menu entry still starts it.)" ;; esac
policy="$root/current/share/polkit-1/actions/app.quorvane.desktop.policy"
if ! cmp -s "$policy" /usr/share/polkit-1/actions/app.quorvane.desktop.policy 2>/dev/null; then
  echo "The device lock needs its polkit action, which only an administrator can add:"
  echo "  sudo install -m 0644 '$policy' /usr/share/polkit-1/actions/"
fi

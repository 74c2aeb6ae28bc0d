#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the front end need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev sqlite3 libicu-dev libpcre2-dev nlohmann-json3-dev
  libhowardhinnant-date-dev tzdata libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libarchive-dev libpulse-dev libsoxr-dev libopus-dev libopusenc-dev libogg-dev libqrencode-dev libzbar-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev
  libx11-dev libxi-dev libxtst-dev libxfixes-dev libatspi2.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nodejs chromium chromium-headless-shell xvfb xauth dbus-x11 imagemagick
  dbus dbus-daemon libglib2.0-bin at-spi2-core x11-utils gnome-keyring
  python3-dbusmock libnotify-bin unzip libarchive-tools xclip
  python3-onnx python3-numpy util-linux libcld2-dev
  pulseaudio pulseaudio-utils espeak-ng sox opus-tools
  mold ccache stress-ng minisign zbar-tools
  # scripts/package.sh and install.sh: run paths, the icon sizes, the entry check
  patchelf librsvg2-bin desktop-file-utils
  # the window's own title bar tested under a window manager
  metacity
)
# Some machines carry a Node.js build that bundles npm; Debian's own npm
# package conflicts with it, so it is only asked for where npm is absent.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The device lock's polkit action. Only a system-wide install can add it;
# without it (a self-updating copy in a user-owned root) the lock answers
# "unavailable".
policy="$(dirname "$0")/../desktop/polkit/app.quorvane.desktop.policy"
actions=/usr/share/polkit-1/actions
if ! cmp -s "$policy" "$actions/app.quorvane.desktop.policy"; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO install -D -m 0644 "$policy" "$actions/app.quorvane.desktop.policy"
fi

# The native inference libraries, from pinned tarballs into a cached prefix
# outside the tree (seconds when the cache is warm).
bash "$(dirname "$0")/native-setup.sh" >/dev/null

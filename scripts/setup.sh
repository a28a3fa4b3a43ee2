#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Retrivo needs.
# Idempotent: packages already present are left alone; the package lists are
# refreshed once per run, and only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache
  libsqlite3-dev sqlite3 libssl-dev openssl zlib1g-dev
  libimobiledevice-dev libplist-dev libusbmuxd-dev libimobiledevice-utils libplist-utils
  libcli11-dev nlohmann-json3-dev
  libheif-dev libheif-examples libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3
  # The desktop program (Qt 6.4): build, and the pieces its tests use
  # (Xvfb, a D-Bus session and the accessibility bus for the end-to-end test).
  qt6-base-dev qt6-svg-dev qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools libqt6uitools6
  libqt6opengl6-dev libgl-dev libxkbcommon-dev libxcb1-dev qt6-qpa-plugins libqt6svg6
  qt6-translations-l10n fonts-dejavu-core xvfb xauth dbus-x11 at-spi2-core python3-pyatspi imagemagick x11-apps
  # Printed pages are checked in PDF form (pdfinfo, pdftotext, pdftoppm).
  poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

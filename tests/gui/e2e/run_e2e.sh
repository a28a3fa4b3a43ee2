#!/usr/bin/env bash
# End-to-end test of the desktop program, as a person would use it:
# build/bin/retrivo runs under Xvfb on a freshly generated backup root, with
# a D-Bus session and the accessibility bus, and drive.py works it through
# AT-SPI (the interface screen readers use).
#
#   run_e2e.sh PROGRAM_FOLDER
#
# Exit 77 (skipped) when Xvfb, D-Bus, the accessibility bus or pyatspi is
# missing (scripts/setup.sh installs them).
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
command -v xvfb-run >/dev/null || skip "xvfb-run is not installed"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
command -v pdfinfo >/dev/null || skip "poppler-utils (pdfinfo, pdftotext) is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/make_sample_backup" "$work/backups" >/dev/null || { echo "no sample backups"; exit 1; }
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export HOME=$work RETRIVO_BACKUP_ROOT=$work/backups USBMUXD_SOCKET_ADDRESS=127.0.0.1:1
unset QT_QPA_PLATFORM

timeout 240 xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash "$here/session.sh" "$bin"

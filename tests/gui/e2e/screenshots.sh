#!/usr/bin/env bash
# Screenshots of the scan page for people to look at:
#   screenshots.sh PROGRAM_FOLDER OUT_DIR [Fusion palette: light|dark]
# Runs build/bin/retrivo under Xvfb on the generated sample backups and
# screenshots.py drives it through AT-SPI, capturing the screen at each step.
set -uo pipefail
bin=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/make_sample_backup" "$work/backups" >/dev/null || exit 1
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export HOME=$work RETRIVO_BACKUP_ROOT=$work/backups USBMUXD_SOCKET_ADDRESS=127.0.0.1:1 TZ=UTC
unset QT_QPA_PLATFORM
cat > "$work/session.sh" <<X
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
/usr/libexec/at-spi-bus-launcher --launch-immediately &
sleep 1
"$bin/retrivo" &
/usr/bin/python3 "$here/screenshots.py" "$out"
X
timeout 240 xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "$work/session.sh"
# The scanning state, held by the scan page test.
RETRIVO_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=xcb timeout 240 xvfb-run -a \
  -s "-screen 0 1280x800x24" "$bin/test_gui_scan_page" categoriesArriveDuringTheScan >/dev/null

#!/usr/bin/env bash
# Inside Xvfb and the D-Bus session: the accessibility bus, the program, the
# driver. The result is the driver's; the program must end after the driver
# closed its window.
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
# On a busy machine the X server can still be starting when the session
# begins: wait (up to 20 s) until its socket takes connections.
display=${DISPLAY#:}
display=${display%%.*}
for _ in $(seq 1 200); do
  [ -S "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
# The socket alone is not enough (it was once there while connections still
# failed): wait, up to 20 s more, until a client can open the display.
for _ in $(seq 1 200); do
  /usr/bin/python3 -c 'import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
display = x.XOpenDisplay(None)
if display:
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay(display)
sys.exit(0 if display else 1)' 2>/dev/null && break
  sleep 0.1
done
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
sleep 1
"$bin/retrivo" &
program=$!
/usr/bin/python3 "$here/drive.py"
result=$?
for _ in $(seq 1 100); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
  echo "FAIL: the program did not end after its window was closed"
  kill "$program"
  result=1
fi
kill "$launcher" 2>/dev/null
exit $result

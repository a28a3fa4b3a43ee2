#!/usr/bin/env bash
# Remakes the skin's three animations with ImageMagick (not part of the
# build; the GIFs are kept beside this script):
#   loading.gif          a turning arc on a pale ring, 48 x 48
#   DeviceScanning.gif   the same around a phone, 60 x 60
#   iTunesScanning.gif   the same around a backup folder, 60 x 60
# Drawn at four times the size and reduced; edges are cut hard, since a GIF
# pixel is either transparent or not.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=12

make() {  # name size inner-drawing...
  local name=$1 size=$2
  shift 2
  local big=$((size * 4)) c=$((size * 2)) r=$((size * 2 - 14))
  for i in $(seq 0 $((frames - 1))); do
    # An arc of 110 degrees starting at i / frames of a turn, drawn as short
    # lines (ImageMagick closes a stroked arc path with a chord).
    local arc
    arc=$(awk -v c="$c" -v r="$r" -v i="$i" -v n="$frames" 'BEGIN {
      pi = atan2(0, -1); a = 2 * pi * i / n - pi / 2; steps = 22;
      for (k = 0; k < steps; k++) {
        t0 = a + (110 * pi / 180) * k / steps; t1 = a + (110 * pi / 180) * (k + 1) / steps;
        printf "line %.1f,%.1f %.1f,%.1f ", c + r * cos(t0), c + r * sin(t0), c + r * cos(t1), c + r * sin(t1) } }')
    convert -size ${big}x${big} xc:none -fill none -strokewidth 12 \
      -stroke '#BFD5F6' -draw "ellipse $c,$c $r,$r 0,360" \
      -stroke '#2F80ED' -draw "stroke-linecap round $arc" \
      "$@" -resize ${size}x${size} -channel A -threshold 45% +channel \
      "$work/$name-$(printf %02d "$i").png"
  done
  convert -delay 8 -loop 0 -dispose previous "$work/$name"-*.png "$name.gif"
}

make loading 48
make DeviceScanning 60 -stroke '#17A398' -strokewidth 10 \
  -draw "roundrectangle 92,62 148,178 12,12" -draw "line 110,80 130,80"
make iTunesScanning 60 -stroke '#1FA971' -strokewidth 10 \
  -draw "path 'M 70,90 L 70,165 L 170,165 L 170,102 L 122,102 L 110,88 L 76,88 Z'"

#!/usr/bin/env bash
# Draws the sidebar's logo and square emblem with ImageMagick.
# The PNGs are committed; run this only to change the artwork.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/src/assets"
font="${BRAND_FONT:-/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf}"
green='#39ff14'
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The mark: a hexagon ring with a "V" cut of two strokes, drawn on a 256 px square.
mark() {
  local size=$1 file=$2
  convert -size 256x256 xc:none \
    -fill none -stroke "$green" -strokewidth 14 \
    -draw "polygon 128,18 223,73 223,183 128,238 33,183 33,73" \
    -stroke none -fill "$green" \
    -draw "polygon 70,78 100,78 128,160 156,78 186,78 140,204 116,204" \
    "$tmp/mark.png"
  # A soft glow of the same green behind the mark.
  convert "$tmp/mark.png" \( +clone -background "$green" -shadow 70x6+0+0 \) +swap \
    -background none -layers merge +repage -gravity center -extent 256x256 \
    -resize "${size}x${size}" "$file"
}

mark 256 "$out/vantrel-emblem.png"
mark 88 "$tmp/mark-small.png"

# The full logo: the mark, then the name in spaced capitals.
convert -background none -fill '#e4ece6' -font "$font" -pointsize 58 -kerning 7 \
  label:'VANTREL' "$tmp/name.png"
convert -size 380x96 xc:none \
  "$tmp/mark-small.png" -gravity west -geometry +2+0 -composite \
  "$tmp/name.png" -gravity west -geometry +102+2 -composite \
  -strip "$out/vantrel-logo.png"
convert "$out/vantrel-emblem.png" -strip "$out/vantrel-emblem.png"
echo "wrote $out/vantrel-logo.png and $out/vantrel-emblem.png"

#!/usr/bin/env bash
# The window at 200 % (QT_SCALE_FACTOR=2): twice the layout's size in device pixels, still fixed,
# the skin applied, and the option rings drawn in both states.
#
# Usage: scaling.sh <velmora executable>
# With VELMORA_SCREENSHOT=<file.png> it also saves a picture of the window there.
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"

program=$(realpath "$1")
start_desktop 2400x1400

start_velmora QT_SCALE_FACTOR=2

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1072 ] && [ "$HEIGHT" = 1086 ] || fail "client area is ${WIDTH}x${HEIGHT}, not 1072x1086"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'maximum size: 1072 by 1086' <<<"$hints" || fail "no fixed size at 200 %: $hints"

skin=$(skin_background "$(dirname "$program")/x/o.cjs")
background=$(pixel_at "$window" 6 6)
[ "$background" = "$skin" ] || fail "window background is $background, the skin asks for $skin"

# The ring of each option: along the option's middle row, the 36 px where the indicator lies
# (left of the caption) hold a line darker than the frame behind it. Option1 and Option2 in
# the layout's twips: left 360, middles 4657 and 5752; at 200 % that is 2/15 of a twip a pixel.
import -window "$window" "$work/window.png"
darkest() {
    convert "$work/window.png" -crop "36x1+44+$1" -colorspace gray -format '%[fx:int(255*minima)]' info:
}
[ "$(darkest 621)" -lt 130 ] || fail "the selected option shows no ring (darkest $(darkest 621))"
[ "$(darkest 767)" -lt 130 ] || fail "the unselected option shows no ring (darkest $(darkest 767))"

if [ -n "${VELMORA_SCREENSHOT:-}" ]; then
    screenshot_window "$window" "$VELMORA_SCREENSHOT"
fi
close_velmora
echo "PASS: at 200 % the window is 1072x1086, fixed, skinned, with both option rings drawn"

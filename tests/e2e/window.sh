#!/usr/bin/env bash
# Starts the built program in a private X server with a window manager, the way a person
# starts it on a first day: checks the window's title, size, icon and skin, the settings file
# of a first start, then closes the window by its close box and checks that the program ended.
#
# Usage: window.sh <velmora executable>
# With VELMORA_SCREENSHOT=<file.png> it also saves a picture of the window there.
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"

program=$(realpath "$1")
start_desktop

start_velmora

# The client area: the window's 8040 x 8145 twips at 15 twips a pixel.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 536 ] && [ "$HEIGHT" = 543 ] || fail "client area is ${WIDTH}x${HEIGHT}, not 536x543"

# Fixed size: the window tells the window manager it can be neither smaller nor larger.
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'minimum size: 536 by 543' <<<"$hints" || fail "no fixed minimum size: $hints"
grep -q 'maximum size: 536 by 543' <<<"$hints" || fail "no fixed maximum size: $hints"

# No maximize box: the Motif hints that Qt sets from the window's flags (flags, functions,
# decorations) name the functions and the decorations, maximizing among neither, and the
# window manager allows no maximizing.
read -r -a motif <<<"$(xprop -id "$window" _MOTIF_WM_HINTS | sed -n 's/.* = //p' | tr -d ',')"
[ "${#motif[@]}" -ge 3 ] || fail "the window has no Motif hints"
(((motif[0] & 3) == 3)) || fail "the Motif hints leave the buttons open: ${motif[*]}"
# Functions: bit 0 "all but those listed", bit 4 maximize. Decorations: bit 0 again, bit 6.
(((motif[1] & 0x11) == 0)) || fail "the Motif hints allow maximizing: ${motif[*]}"
(((motif[2] & 0x41) == 0)) || fail "the Motif hints ask for a maximize box: ${motif[*]}"
actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
if grep -q MAXIMIZE <<<"$actions"; then
    fail "the window manager allows maximizing: $actions"
fi
# Asked all the same, the window keeps its size. The window manager handles requests in order:
# once the second one shows, the first has been dealt with.
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
wmctrl -i -r "$window" -b add,above
eventually eval 'xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE' ||
    fail "the window manager did not answer"
state=$(xprop -id "$window" _NET_WM_STATE)
if grep -q MAXIMIZED <<<"$state"; then
    fail "the window was maximized: $state"
fi
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 536 ] && [ "$HEIGHT" = 543 ] || fail "asked to maximize, the window became ${WIDTH}x${HEIGHT}"
wmctrl -i -r "$window" -b remove,above

# The icon reaches the window manager (it is compiled into the program).
# (Read whole first: grep -q would stop reading early and fail the pipe under pipefail.)
icon=$(xprop -id "$window" _NET_WM_ICON)
grep -q '_NET_WM_ICON(CARDINAL) = ' <<<"$icon" || fail "window has no icon"

# The skin beside the program is applied.
skin=$(skin_background "$(dirname "$program")/x/o.cjs")
[ -n "$skin" ] || fail "no window background in the skin file"
background=$(pixel_at "$window" 3 3)
[ "$background" = "$skin" ] || fail "window background is $background, the skin asks for $skin"

# A first start shows no error box.
if xdotool search --name '^Application Error$' >/dev/null 2>&1; then
    fail "an error box opened at start"
fi

# The settings of a first start: written while loading, nothing about the window's size.
settings="$XDG_CONFIG_HOME/Tamberlin/Velmora.ini"
for _ in $(seq 100); do
    grep -q '^Option2=' "$settings" 2>/dev/null && break
    sleep 0.1
done
[ -f "$settings" ] || fail "no settings file at $settings"
expect_line() {
    grep -qxF -- "$1" "$settings" || fail "settings lack the line '$1'"
}
expect_line '[Velmora]'
expect_line 'Slider1=75'
expect_line "Text1=$HOME/Desktop/"
expect_line 'Option1=True'
expect_line 'Option2=False'
grep -q '^Snapshot=.' "$settings" || fail "settings lack a recorded Snapshot"
if grep -qE '^Form1(Width|Height)=' "$settings"; then
    fail "a first start stored the window's size"
fi

if [ -n "${VELMORA_SCREENSHOT:-}" ]; then
    screenshot_window "$window" "$VELMORA_SCREENSHOT"
fi

close_velmora
echo "PASS: window opened at 536x543, first-start settings written, closed cleanly"

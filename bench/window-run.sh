#!/usr/bin/env bash
# Click to "Done." in the real window: fills the list of the built program with a folder of
# photos through "Add All JPG File(s) In Folder", presses "Start Reducing" with the mouse and
# times each round from the click until the "Done." box has the focus, in a private X server.
# Prints the fastest round beside runbench's headless run of the same photos in the same
# invocation, and their ratio.
#
# Usage: bench/window-run.sh PROGRAM [PHOTOS] [ROUNDS] [RUNBENCH]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/e2e/support/desktop.bash"

program=$(realpath "$1")
photos=$(realpath "${2:-$here/photos}")
rounds=${3:-3}
runbench=${4:-$(dirname "$program")/bench/runbench}
count=$(find "$photos" -maxdepth 1 -iname '*.jpg' | wc -l)

start_desktop
start_accessibility
results="$HOME/Reduced"
mkdir -p "$results" "$XDG_CONFIG_HOME/Tamberlin"
printf '[Velmora]\nSlider1=75\nOption1=True\nOption2=False\nText1=%s/\nExtension=jpg\n' \
    "$results" >"$XDG_CONFIG_HOME/Tamberlin/Velmora.ini"
start_velmora

add_folder=(4080 3255 3840 405)
start=(120 7110 7800 405)
click_design "$window" "${add_folder[@]}"
box=$(await_window '^Velmora$' "$window") || fail "no extension box opened"
xdotool key ctrl+a
xdotool type jpg
xdotool key Return
await_window '^Please select folder:$' "$window" "$box" >/dev/null || fail "no folder dialog opened"
xdotool type --delay 10 "$photos"
xdotool key Return
await_focus "$window" || fail "the folder dialog did not close"
eventually eval '[ "$(atspi list | wc -l)" = "$count" ]' || fail "the list never held $count photos"

# The active window is watched through one long-lived xprop rather than by polling: a poller
# that starts programs every few milliseconds takes CPU from the run it times.
coproc spy { exec xprop -root -spy _NET_ACTIVE_WINDOW; }
remember "$spy_PID"
read -r _ <&"${spy[0]}" # the window that is active now
best=""
for round in $(seq "$rounds"); do
    rm -f "$results"/*
    click_design "$window" "${start[@]}"
    begin=$(date +%s%N)
    done_box=""
    while [ -z "$done_box" ]; do
        read -r -t 300 line <&"${spy[0]}" || fail "no \"Done.\" within 5 minutes"
        id=$((${line##* }))
        [ "$id" != 0 ] && [ "$id" != "$window" ] &&
            [ "$(xdotool getwindowname "$id" 2>/dev/null)" = Velmora ] && done_box=$id
    done
    end=$(date +%s%N)
    grep -qxF 'Done.' <<<"$(atspi message)" || fail "the box says: $(atspi message)"
    xdotool key Return
    await_focus "$window" || fail "the window did not get the focus back"
    [ "$(find "$results" -name '*_Reduced.jpg' | wc -l)" = "$count" ] || fail "not every photo was reduced"
    seconds=$(awk -v n=$((end - begin)) 'BEGIN { printf "%.3f", n / 1e9 }')
    echo "window round $round: $seconds s click to \"Done.\""
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$seconds
    fi
done

headless=$("$runbench" "$photos" --run-only -r "$rounds" | awk '/^Velmora run:/ { print $3; exit }')
echo "window, click to \"Done.\": $best s (fastest of $rounds)"
echo "headless run (runbench --run-only): ${headless:-?} s"
[ -n "$headless" ] && awk -v w="$best" -v h="$headless" \
    'BEGIN { printf "window / headless: %.3f\n", w / h }'

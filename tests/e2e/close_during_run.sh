#!/usr/bin/env bash
# Closes the window in the middle of a run: the program ends at once, with status 0, and does not
# finish the run; every result written so far is whole, no original is touched, and the next
# start removes what the cut-off run left behind.
#
# Usage: close_during_run.sh <velmora executable>
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"
source "$(dirname "$0")/support/pictures.bash"

program=$(realpath "$1")
start_desktop
start_accessibility
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# Twenty photo-sized pictures, enough for a run of several seconds; the results go to the
# desktop, the output folder of a first start.
pictures="$HOME/Pictures/Trip"
count=20
mkdir -p "$pictures" "$HOME/Desktop"
make_jpeg "$pictures/photo 01.jpg" 1 2400x1600
for i in $(seq -w 2 "$count"); do cp "$pictures/photo 01.jpg" "$pictures/photo $i.jpg"; done
(cd "$pictures" && md5sum ./*) >"$work/pictures.md5"
results="$HOME/Desktop"

start_velmora

# "Add All JPG File(s) In Folder" fills the list.
click_design "$window" 4080 3255 3840 405
box=$(await_window '^Velmora$' "$window") || fail "no extension box opened"
xdotool key ctrl+a
xdotool type jpg
xdotool key Return
await_window '^Please select folder:$' "$window" "$box" >/dev/null || fail "no folder dialog opened"
xdotool type --delay 10 "$pictures"
xdotool key Return
await_focus "$window" || fail "the folder dialog did not close"
eventually eval '[ "$(atspi list | wc -l)" = "$count" ]' || fail "the list holds: $(atspi list)"

# "Start Reducing", and the close box as soon as the first result is there.
click_design "$window" 120 7110 7800 405
eventually eval 'compgen -G "$results/*_Reduced.jpg" >/dev/null' || fail "the run wrote no result"
close_velmora

mapfile -t made < <(find "$results" -name '*_Reduced.jpg')
[ "${#made[@]}" -lt "$count" ] || fail "the run was over before the window closed"
for result in "${made[@]}"; do
    djpeg -outfile /dev/null "$result" 2>"$work/djpeg.log" || fail "$result is not whole"
done
(cd "$pictures" && md5sum --quiet -c "$work/pictures.md5") || fail "an original was changed"

# The next start removes what the run left: its private folder and any temporary file beside a
# result.
start_velmora
eventually eval '[ -z "$(ls -A "$TMPDIR")" ]' || fail "the temporary folder holds: $(ls -A "$TMPDIR")"
leftovers=$(find "$results" -name '*.velmora-*')
[ -z "$leftovers" ] || fail "left beside the results: $leftovers"
close_velmora
echo "PASS: closed after ${#made[@]} of $count results, the program ended at once with status 0"

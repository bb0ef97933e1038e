#!/usr/bin/env bash
# A person without a mouse: walks the tab order of the window, fills the list with the sample
# files (Space on the button, the question answered No), removes one entry with Delete, sets
# the quality with the arrow keys, switches the save option with the arrow keys, picks the
# output folder through "...", starts the run with Space, reads the help, and closes the window
# with Alt+F4. The test reads the focus and the texts through AT-SPI.
#
# Usage: keyboard.sh <velmora executable>
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"

program=$(realpath "$1")
samples="$(dirname "$program")/Samples"
start_desktop
start_accessibility
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
results="$HOME/Smaller"
mkdir -p "$results"
(cd "$samples" && md5sum ./*) >"$work/samples.md5"

start_velmora

focused() { atspi focus; }
expect_focus() {
    local now
    now=$(focused)
    [ "$now" = "$1" ] || fail "the focus is on '$now', not on '$1'"
}
press() {
    local key=$1 count=${2:-1} _
    for _ in $(seq "$count"); do xdotool key "$key"; done
}

# The tab order of the window's layout. The two save options are one stop: the selected one.
stops=(
    $'slider\tJPG quality'
    $'tree\tFiles to reduce'
    $'push button\tAbout quality'
    $'push button\tAdd JPG File(s)'
    $'push button\tAdd All JPG File(s) In Folder'
    $'push button\tClear List'
    $'push button\tLoad Sample/Example Files'
    $'push button\tStart Reducing'
    $'radio button\tSave results to this folder:'
    $'push button\tHelp'
    $'text\tOutput folder'
    $'push button\tBrowse for output folder'
)
expect_focus "${stops[0]}"
for stop in "${stops[@]:1}" "${stops[0]}"; do
    press Tab
    expect_focus "$stop"
done
press shift+Tab
expect_focus "${stops[11]}"
press Tab

# The quality: five steps left, one page down.
press Left 5
await_setting 'Slider1=70'
press Page_Down
await_setting 'Slider1=65'

# The sample files; the question about opening their folder is answered No.
press Tab 6
expect_focus "${stops[6]}"
press space
question=$(await_window '^Velmora$' "$window") || fail "no question about the sample folder"
grep -qF 'open the folder where these sample files are stored' <<<"$(atspi message)" ||
    fail "the question reads: $(atspi message)"
press Tab
expect_focus $'push button\tNo'
press space
await_focus "$window" || fail "the question did not close"
mapfile -t entries < <(atspi list)
[ "${#entries[@]}" = 4 ] || fail "the samples gave the list: ${entries[*]}"

# Delete removes the selected entry: the second one.
press shift+Tab 5
expect_focus "${stops[1]}"
press Home
press Down
press Delete
eventually eval '[ "$(atspi list | wc -l)" = 3 ]' || fail "Delete left: $(atspi list)"
mapfile -t kept < <(atspi list)
[ "${kept[*]}" = "${entries[0]} ${entries[2]} ${entries[3]}" ] || fail "Delete left: ${kept[*]}"

# The save option by arrow keys: down selects the other option, up comes back.
press Tab 7
expect_focus "${stops[8]}"
press Down
await_setting 'Option2=True'
expect_focus $'radio button\tSave results in folder of original file'
press Up
await_setting 'Option1=True'
await_setting 'Option2=False'

# The output folder through "...": the folder dialog takes a typed path.
press Tab 3
expect_focus "${stops[11]}"
press space
await_window '^Please select folder:$' "$window" >/dev/null || fail "no folder dialog opened"
xdotool type --delay 10 "$results"
press Return
await_focus "$window" || fail "the folder dialog did not close"
await_setting "LastFolderDot=$results"
await_setting "Text1=$results/"

# The run, started with Space; its closing message answered with Space.
press shift+Tab 4
expect_focus "${stops[7]}"
press space
done_box=$(await_window '^Velmora$' "$window" "$question") || fail "the run showed no message"
message=$(atspi message)
[ "$message" = "Done." ] || fail "the run said: $message"
press space
await_focus "$window" || fail "the message did not close"
for entry in "${kept[@]}"; do
    result="$results/$(basename "$entry" .jpg)_Reduced.jpg"
    djpeg -outfile /dev/null "$result" 2>"$work/djpeg.log" || fail "$result does not decode cleanly"
    # The converter's own tables: identify's estimate is not the slider's 65 (checked in the
    # settings above), only lower than the originals'.
    [ "$(identify -format '%Q' "$result")" -lt 90 ] || fail "$result was not re-encoded lower"
    for property in '%wx%h' '%[colorspace]'; do
        [ "$(identify -format "$property" "$result")" = "$(identify -format "$property" "$entry")" ] ||
            fail "$result differs from its original in $property"
    done
done
[ "$(ls -A "$results" | wc -l)" = 3 ] || fail "the output folder holds: $(ls -A "$results")"
(cd "$samples" && md5sum --quiet -c "$work/samples.md5") || fail "a sample file was changed"

# The help, then Alt+F4 closes the window.
press Tab 2
expect_focus "${stops[9]}"
press space
await_window '^Velmora$' "$window" "$question" "$done_box" >/dev/null || fail "no help message"
grep -qF 'actual JPG files' <<<"$(atspi message)" || fail "the help reads: $(atspi message)"
press Return
await_focus "$window" || fail "the help did not close"
close_velmora alt+F4
echo "PASS: tab order, Space, arrows, Delete, folder dialog and Alt+F4 work from the keyboard"

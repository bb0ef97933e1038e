#!/usr/bin/env bash
# A person reduces a folder of holiday pictures with the mouse and the keyboard, in a real
# window: "Add All JPG File(s) In Folder" (extension box, folder dialog), the quality slider,
# the output folder typed in, "Start Reducing", the message boxes; then checks every file on
# disk. Then the same with "Save results in folder of original file": the originals are
# replaced in place. The program runs unchanged; the test only reads it through AT-SPI.
#
# Usage: reduce_folder.sh <velmora executable>
# With VELMORA_SCREENSHOT=<file.png> it also saves a picture of the window with the filled list,
# the quality and the output folder set, just before the run.
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"
source "$(dirname "$0")/support/pictures.bash"

program=$(realpath "$1")
start_desktop
start_accessibility
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# The folder tree: a space in the folder's name, a space and Cyrillic letters in a file's name,
# a PNG that only calls itself .jpg, a text file, and a phone picture stored on its side.
pictures="$HOME/Pictures/Holiday 2024"
mkdir -p "$pictures/Old town/Night"
make_jpeg "$pictures/beach.jpg" 1 200x150
make_jpeg "$pictures/Old town/Старый мост.jpg" 2 160x120
make_jpeg "$pictures/Old town/Night/lanterns.jpg" 3 120x160
set_exif_orientation "$pictures/Old town/Night/lanterns.jpg" 6
convert -size 64x48 gradient:red-blue "png:$pictures/harbour.jpg"
echo "not a picture" >"$pictures/notes.txt"
jpegs=("$pictures/beach.jpg" "$pictures/Old town/Старый мост.jpg"
    "$pictures/Old town/Night/lanterns.jpg")
results="$HOME/Reduced"
mkdir -p "$results"
originals="$work/originals"
cp -a "$pictures" "$originals"

start_velmora

# Rectangles of the window's layout (twips on the client area) of the controls the mouse uses.
add_folder=(4080 3255 3840 405)
start=(120 7110 7800 405)
option2=(360 5625 3735 255)
text1=(840 5025 5670 345)
slider_left_end=(240 6390 300 495)

# "Add All JPG File(s) In Folder": the extension box, then the folder dialog.
click_design "$window" "${add_folder[@]}"
box=$(await_window '^Velmora$' "$window") || fail "no extension box opened"
prompt=$(atspi message)
grep -qxF 'Enter file extension to load:' <<<"$prompt" || fail "the box asks: $prompt"
xdotool key ctrl+a
xdotool type jpg
xdotool key Return
await_setting 'Extension=jpg'
await_window '^Please select folder:$' "$window" "$box" >/dev/null || fail "no folder dialog opened"
xdotool type --delay 10 "$pictures"
xdotool key Return
await_focus "$window" || fail "the folder dialog did not close"
await_setting "LastFolder=$pictures"

# The list: every .jpg of the tree, the chosen folder's own files before those of its
# subfolders, and those before the files one level deeper.
listed() { atspi list; }
eventually eval '[ "$(listed | wc -l)" = 4 ]' || fail "the list holds: $(listed)"
mapfile -t entries < <(listed)
top=$(printf '%s\n' "${entries[@]:0:2}" | sort | tr '\n' '|')
[ "$top" = "$pictures/beach.jpg|$pictures/harbour.jpg|" ] || fail "first level: ${entries[*]}"
[ "${entries[2]}" = "$pictures/Old town/Старый мост.jpg" ] || fail "second level: ${entries[*]}"
[ "${entries[3]}" = "$pictures/Old town/Night/lanterns.jpg" ] || fail "third level: ${entries[*]}"

# The quality from the keyboard: a click gives the slider the focus, Home goes to 1, eight
# pages of 5 to 41, one step left to 40.
click_design "$window" "${slider_left_end[@]}"
xdotool key Home
for _ in 1 2 3 4 5 6 7 8; do xdotool key Page_Up; done
xdotool key Left
await_setting 'Slider1=40'
[ "$(atspi value)" = 40 ] || fail "the slider reads $(atspi value)"

# The output folder typed without a trailing separator.
click_design "$window" "${text1[@]}"
xdotool key ctrl+a
xdotool type --delay 10 "$results"
await_setting "Text1=$results"

# Answers the next message box: checks that its text holds the given line, then presses OK.
answer_message() {
    local expected=$1 message box
    box=$(await_window '^Velmora$' "$window" "${answered[@]}") ||
        fail "no message box saying '$expected'"
    message=$(atspi message)
    grep -qxF -- "$expected" <<<"$message" || fail "the message box says: $message"
    xdotool key Return
    await_blur "$box" || fail "the message box saying '$expected' did not close"
    answered+=("$box")
    last_message=$message
}
answered=()

# Runs the list and answers its two message boxes: the PNG, then the end.
reduce() {
    click_design "$window" "${start[@]}"
    answer_message 'Invalid picture.'
    grep -qxF "$pictures/harbour.jpg" <<<"$last_message" ||
        fail "the invalid-picture message does not name the PNG: $last_message"
    answer_message 'Done.'
    await_focus "$window" || fail "the window did not get the focus back after the run"
}

quality() { identify -format '%Q' "$1"; }
size() { identify -format '%wx%h' "$1"; }
orientation() { identify -format '%[exif:Orientation]' "$1" 2>/dev/null || true; }
# A result must be a whole JPEG that decodes without a warning, re-encoded lower, with the
# original's size in pixels and its EXIF orientation.
check_result() {
    local result=$1 original=$2
    djpeg -outfile /dev/null "$result" 2>"$work/djpeg.log" || fail "$result does not decode cleanly"
    # The converter writes its own quantisation tables, so identify's estimate is not the
    # slider's number (the slider's 40 is checked in the settings the run reads); it must still
    # show a re-encoding well below the originals' 95.
    [ "$(quality "$result")" -lt 90 ] || fail "$result has quality $(quality "$result")"
    [ "$(size "$result")" = "$(size "$original")" ] || fail "$result is $(size "$result")"
    [ "$(orientation "$result")" = "$(orientation "$original")" ] ||
        fail "$result lost its orientation $(orientation "$original")"
    [ "$(stat -c %s "$result")" -lt "$(stat -c %s "$original")" ] || fail "$result is not smaller"
}

# The window as it stands before the run: the list filled, the quality and the folder chosen.
if [ -n "${VELMORA_SCREENSHOT:-}" ]; then
    screenshot_window "$window" "$VELMORA_SCREENSHOT"
fi

# First: results into the typed folder, as NAME_Reduced.jpg; the originals stay untouched.
reduce
for jpeg in "${jpegs[@]}"; do
    name=$(basename "$jpeg" .jpg)
    check_result "$results/${name}_Reduced.jpg" "$jpeg"
done
[ "$(orientation "$results/lanterns_Reduced.jpg")" = 6 ] || fail "the phone picture was turned"
made=$(cd "$results" && ls -A | sort | tr '\n' '|')
[ "$made" = "beach_Reduced.jpg|lanterns_Reduced.jpg|Старый мост_Reduced.jpg|" ] ||
    fail "the output folder holds: $made"
diff -r "$originals" "$pictures" >/dev/null || fail "the first run changed an original"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the run left behind: $(ls -A "$TMPDIR")"

# Then in place. One original is read-only, and stays so.
chmod a-w "$pictures/beach.jpg"
click_design "$window" "${option2[@]}"
await_setting 'Option2=True'
await_setting 'Option1=False'
reduce
for jpeg in "${jpegs[@]}"; do
    check_result "$jpeg" "$originals/${jpeg#"$pictures/"}"
done
[ "$(stat -c %a "$pictures/beach.jpg")" = 444 ] || fail "the read-only original became writable"
cmp -s "$pictures/harbour.jpg" "$originals/harbour.jpg" || fail "the PNG was changed"
cmp -s "$pictures/notes.txt" "$originals/notes.txt" || fail "the text file was changed"
now=$(cd "$pictures" && find . | sort | tr '\n' '|')
before=$(cd "$originals" && find . | sort | tr '\n' '|')
[ "$now" = "$before" ] || fail "the picture folder now holds: $now"
made_again=$(cd "$results" && ls -A | sort | tr '\n' '|')
[ "$made_again" = "$made" ] || fail "the in-place run wrote into the output folder: $made_again"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the run left behind: $(ls -A "$TMPDIR")"
[ "$(listed | wc -l)" = 4 ] || fail "the runs changed the list: $(listed)"

close_velmora
echo "PASS: folder scanned, reduced into a folder at quality 40, then in place; PNG reported"

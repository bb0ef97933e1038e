#!/usr/bin/env bash
# What a screen reader finds in the window, read through AT-SPI: every control a keyboard
# reaches carries a name and a description, each control has the role it looks like, and the
# slider tells its value.
#
# Usage: accessibility.sh <velmora executable>
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"

program=$(realpath "$1")
start_desktop
start_accessibility

start_velmora

atspi tree >"$work/tree.txt" || fail "AT-SPI could not read the program"
# Columns: depth, role, name, description, states.
expect_control() {
    awk -F '\t' -v role="$1" -v name="$2" '$2 == role && $3 == name { found = 1 } END { exit !found }' \
        "$work/tree.txt" || fail "no $1 named '$2': $(cat "$work/tree.txt")"
}
expect_control 'push button' 'Help'
expect_control 'tree' 'Files to reduce'
expect_control 'table column header' 'JPG or JPEG Files - Drag and drop here'
expect_control 'panel' 'Save Option'
expect_control 'text' 'Output folder'
expect_control 'push button' 'Browse for output folder'
expect_control 'radio button' 'Save results to this folder:'
expect_control 'radio button' 'Save results in folder of original file'
expect_control 'slider' 'JPG quality'
expect_control 'push button' 'About quality'
expect_control 'progress bar' 'Progress'
for caption in 'Add JPG File(s)' 'Add All JPG File(s) In Folder' 'Clear List' \
    'Load Sample/Example Files' 'Start Reducing'; do
    expect_control 'push button' "$caption"
done

# Every control that takes the keyboard focus has a name and a description.
unnamed=$(awk -F '\t' '$5 ~ /(^|,)focusable(,|$)/ && $2 != "table cell" && ($3 == "" || $4 == "")' \
    "$work/tree.txt")
[ -z "$unnamed" ] || fail "controls without a name or a description: $unnamed"
focusable=$(awk -F '\t' '$5 ~ /(^|,)focusable(,|$)/' "$work/tree.txt" | wc -l)
[ "$focusable" = 13 ] || fail "$focusable controls take the focus, not 13: $(cat "$work/tree.txt")"

# The selected option reads as checked; the slider tells its value, and the focus starts on it.
awk -F '\t' '$3 == "Save results to this folder:" && $5 ~ /(^|,)checked(,|$)/ { found = 1 }
    END { exit !found }' "$work/tree.txt" || fail "the selected save option does not read as checked"
[ "$(atspi value)" = 75 ] || fail "the slider reads $(atspi value), not 75"
[ "$(atspi focus)" = $'slider\tJPG quality' ] || fail "the focus starts on $(atspi focus)"

close_velmora
echo "PASS: $focusable focusable controls, each named and described for screen readers"

#!/usr/bin/env bash
# Drags onto the file list from a second program, as from a file manager (XDND between two X
# clients): a plain text is refused, a file list is taken: a file as it is, a folder with every
# file of its tree at the folder's place, dot-files, dot-folders and "~" names left out.
#
# Usage: drop.sh <velmora executable>; VELMORA_DRAG_SOURCE names the drag source helper.
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"

program=$(realpath "$1")
drag_source=${VELMORA_DRAG_SOURCE:-$(dirname "$program")/tests/velmora_dragsource}
[ -x "$drag_source" ] || fail "no drag source helper at $drag_source"
start_desktop
start_accessibility

dropped="$HOME/dropped"
mkdir -p "$dropped/album/deeper" "$dropped/album/.thumbs"
echo "a note" >"$dropped/notes.txt"
convert -size 32x24 xc:green "$dropped/album/one.jpg"
echo "any type" >"$dropped/album/deeper/two.txt"
convert -size 32x24 xc:gray "$dropped/album/.thumbs/one.jpg"
echo "hidden" >"$dropped/album/.hidden.jpg"
echo "lock" >"$dropped/album/~one.jpg"
convert -size 32x24 xc:blue "$dropped/last.png"

start_velmora

# Presses the mouse on the helper's window, moves it in steps onto the middle of the file list
# (layout rectangle 120, 630, 7800, 2535 twips) and releases it there. The short pauses let each
# position reach the list and its answer come back, as a hand's movement would.
drag_onto_list() {
    "$drag_source" "$@" >"$work/source.out" 2>"$work/source.log" &
    source_app=$!
    local y
    remember $source_app
    source_window=$(find_window '^Drag source$')
    [ -n "$source_window" ] || fail "the drag source did not open"
    await_focus "$source_window" || fail "the drag source never took the focus"
    xdotool mousemove --sync --window "$source_window" 100 50 mousedown 1
    for y in 60 80 100 120 126; do
        xdotool mousemove --window "$window" 268 "$y"
        sleep 0.2
    done
    xdotool mouseup 1
    eventually test -s "$work/source.out" || fail "the drag did not end"
    drag_result=$(cat "$work/source.out")
}

# Closes the drag source once the list has fetched what was dropped.
close_drag_source() {
    wmctrl -i -c "$source_window"
    wait_for_exit $source_app || fail "the drag source still runs after its window was closed"
    wait $source_app || fail "the drag source failed: $(cat "$work/source.log")"
    forget $source_app
}

# A text is no file list: the list refuses it, so the source sees no drop at all.
drag_onto_list --text "just words"
[ "$drag_result" = ignore ] || fail "the list took a dragged text"
close_drag_source
[ -z "$(atspi list)" ] || fail "a dragged text reached the list: $(atspi list)"

# A file, a folder and a file: the folder's files stand at the folder's place, level by level.
drag_onto_list "$dropped/notes.txt" "$dropped/album" "$dropped/last.png"
[ "$drag_result" = copy ] || fail "the list refused a file list"
expected=$(printf '%s\n' "$dropped/notes.txt" "$dropped/album/one.jpg" \
    "$dropped/album/deeper/two.txt" "$dropped/last.png")
eventually eval '[ "$(atspi list)" = "$expected" ]' || fail "the drop listed: $(atspi list)"
close_drag_source

close_velmora
echo "PASS: a text drag is refused; files and a folder dropped from another program are listed"

#!/usr/bin/env bash
# Installs the build into a private prefix and checks the layout: the program folder with the
# files the program reads beside itself, the launcher link in bin/, the desktop entry, the
# theme icons and the AppStream metadata, each valid. Then starts the program through the
# link and checks that it found its folder (the skin is applied) and closes it.
#
# Usage: install.sh <velmora executable in its build folder>
set -euo pipefail
source "$(dirname "$0")/support/desktop.bash"

program=$(realpath "$1")
build=$(dirname "$program")
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"

folder="$prefix/lib/velmora"
for file in velmora HAND-M.CUR drag.ico x/o.cjs; do
    [ -f "$folder/$file" ] || fail "the program folder lacks $file"
done
[ -x "$folder/velmora" ] || fail "the installed program is not executable"
samples=$(find "$folder/Samples" -name '*.jpg' | wc -l)
[ "$samples" -ge 3 ] || fail "the program folder holds $samples sample pictures"

launcher="$prefix/bin/velmora"
[ -L "$launcher" ] || fail "bin/velmora is not a link"
[ "$(realpath "$launcher")" = "$(realpath "$folder/velmora")" ] || fail "bin/velmora points elsewhere"

entry="$prefix/share/applications/com.example.velmora.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=velmora' "$entry" || fail "the desktop entry does not start bin/velmora"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 16 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no $size px icon"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"

unit="$prefix/lib/systemd/user/velmora-watch@.service"
[ -f "$unit" ] || fail "no systemd user unit for velmora-batch --watch"
grep -q '^ExecStart=.*velmora-batch --watch ' "$unit" || fail "the unit does not start a watch"

metainfo="$prefix/share/metainfo/com.example.velmora.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
    fail "the AppStream metadata is not valid: $(cat "$work/appstream.log")"

# Started through the link, the program finds its folder: the skin beside it is applied.
start_desktop
"$launcher" >"$work/velmora.log" 2>&1 &
app=$!
remember $app
window=$(find_window '^Velmora$')
[ -n "$window" ] || fail "no window titled Velmora appeared"
skin=$(skin_background "$folder/x/o.cjs")
background=$(pixel_at "$window" 3 3)
[ "$background" = "$skin" ] || fail "window background is $background, the skin asks for $skin"
close_velmora
echo "PASS: installed layout valid, the program started through bin/velmora and found its folder"

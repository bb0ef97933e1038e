#!/usr/bin/env bash
# velmora-batch --quality auto beside velmora-batch -q 75 on the same photos, in one invocation:
# wall and CPU seconds (user + system of the process), output bytes, and the ratio of speeds.
# Usage: auto-speed.sh path/to/velmora-batch [folder] [look] [rounds]
set -euo pipefail
batch=$(realpath "$1")
folder=$(realpath "${2:-bench/photos}")
look=${3:-good}
rounds=${4:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
# Fastest of the rounds, interleaved: "wall cpu bytes".
measure() {
    local best=""
    for _ in $(seq "$rounds"); do
        rm -rf "$work/out"
        local line
        /usr/bin/time -f '%e %U %S' -o "$work/time" "$batch" -o "$work/out" --keep-structure \
            --allow-larger "$@" "$folder" >/dev/null 2>&1 || true
        line=$(tail -1 "$work/time")
        local bytes
        bytes=$(find "$work/out" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
        line=$(echo "$line $bytes" | awk '{printf "%.2f %.2f %d", $1, $2 + $3, $4}')
        if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN {split(a, x); split(b, y); exit !(x[2] < y[2])}'; then
            best=$line
        fi
    done
    echo "$best"
}
inputs=$(find "$folder" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -printf '%s\n' | awk '{s += $1} END {print s}')
fixed=$(measure -q 75)
auto=$(measure --quality auto --look "$look")
echo "photos: $folder ($inputs bytes)"
echo "fixed 75:            wall $(echo "$fixed" | cut -d' ' -f1) s, CPU $(echo "$fixed" | cut -d' ' -f2) s, output/input $(echo "$fixed $inputs" | awk '{printf "%.3f", $3 / $4}')"
echo "auto, --look $look: wall $(echo "$auto" | cut -d' ' -f1) s, CPU $(echo "$auto" | cut -d' ' -f2) s, output/input $(echo "$auto $inputs" | awk '{printf "%.3f", $3 / $4}')"
echo "speed of --quality auto against fixed 75: $(echo "$fixed $auto" | awk '{printf "%.2f by wall clock, %.2f by CPU time", $1 / $4, $2 / $5}')"

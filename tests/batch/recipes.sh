#!/usr/bin/env bash
# The two GNU parallel recipes of docs/scale.md agree: shards of a folder and chunks of the list
# its find prints give the same tree under -o, byte for byte, and that find lists exactly the
# files the folder scan takes (hidden files and folders, files whose names begin with "~" and
# other extensions left out; .JPG, .jpeg and a folder beginning with "~" taken).
# Usage: recipes.sh path/to/velmora-batch
set -euo pipefail
batch=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
command -v parallel >/dev/null || { echo "GNU parallel is not installed (apt-get install parallel)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_STATE_HOME=$work/state
fail() { echo "FAIL: $*"; exit 1; }

photos=$work/photos
samples=("$source_dir"/resources/Samples/*.jpg)
mkdir -p "$photos"/2023/may "$photos"/2024 "$photos"/.thumbs "$photos"/~old "$photos/with space"
n=0
for path in 2023/a.jpg 2023/may/b.JPG 2023/may/c.jpeg 2024/d.jpg "with space/e f.jpg" \
    .thumbs/x.jpg ~old/y.jpg 2024/.hidden.jpg 2024/~lock.jpg 2024/notes.txt.jpg.png; do
    cp "${samples[$((n % ${#samples[@]}))]}" "$photos/$path"
    n=$((n + 1))
done
for i in 1 2 3 4 5 6; do cp "${samples[$((i % ${#samples[@]}))]}" "$photos/2024/p$i.jpg"; done

# The find of docs/scale.md, as printed there.
list_photos() {
    find "$1" -mindepth 1 -name '.*' -prune -o -type f ! -name '~*' \
        \( -iname '*.jpg' -o -iname '*.jpeg' \) -print
}

# What the folder scan takes, from a single run's JSON lines.
"$batch" -j 1 -o single --keep-structure --json "$photos" > single.jsonl
python3 -c '
import json, sys
for line in open(sys.argv[1]):
    o = json.loads(line)
    if not o.get("summary"):
        print(o["source"])' single.jsonl | sort > scanned.txt
list_photos "$photos" | sort > found.txt
[ "$(wc -l < scanned.txt)" -eq 12 ] || fail "the scan took $(wc -l < scanned.txt) files, not 12"
diff scanned.txt found.txt || fail "find and the folder scan take different files"

# Recipe one: shards of the folder.
parallel -j 2 --joblog shards.log \
    "$batch" -j 1 -o by-shard --keep-structure --skip-existing --shard {}/4 "$photos" ::: 0 1 2 3
# Recipe two: chunks of find's list, mirrored below the same folder.
list_photos "$photos" |
    parallel --pipe -N 3 -j 2 --joblog chunks.log \
        "$batch" -j 1 -o by-chunk --keep-structure --skip-existing --base "$photos" --files-from -
[ "$(tail -n +2 chunks.log | wc -l)" -ge 4 ] || fail "expected four chunks or more"
[ "$(find by-shard -type f | wc -l)" -eq 12 ] || fail "the shards made $(find by-shard -type f | wc -l) results"
diff -r single by-shard >/dev/null || fail "the shards' tree differs from a single run's"
diff -r by-shard by-chunk || fail "the chunks' tree differs from the shards'"
echo "recipes agree: $(find by-chunk -type f | wc -l) results"

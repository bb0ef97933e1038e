#!/usr/bin/env bash
# Scale-out with GNU parallel, on this machine with several job slots: a list split into shards
# and into chunks of --files-from - gives results byte-identical to one single run; a sharded
# batch halted half-way and resumed from its job log reduces every file exactly once and loses
# nothing. Usage: parallel.sh path/to/velmora-batch
set -euo pipefail
batch=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
command -v parallel >/dev/null || { echo "GNU parallel is not installed (apt-get install parallel)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_STATE_HOME=$work/state

# 48 pictures in three levels: the sample pictures under different names and folders.
for folder in in in/a in/a/b in/c; do
    mkdir -p "$folder"
    for copy in 1 2 3; do
        for picture in "$source_dir"/resources/Samples/*.jpg; do
            cp "$picture" "$folder/$copy-$(basename "$picture")"
        done
    done
done
count=$(find in -name '*.jpg' | wc -l)
[ "$count" -eq 48 ]

fail() { echo "FAIL: $*"; exit 1; }
same_tree() { diff -r "$1" "$2" >/dev/null || fail "$2 differs from $1"; }

"$batch" -o single --keep-structure -j 1 in
[ "$(find single -type f | wc -l)" -eq "$count" ] || fail "single run"

# Four shards over three job slots.
parallel -j 3 --joblog shards.log "$batch" -o sharded --keep-structure -j 1 --shard {}/4 in ::: 0 1 2 3
[ "$(tail -n +2 shards.log | awk '$7 != 0' | wc -l)" -eq 0 ] || fail "a shard job failed"
same_tree single sharded

# Chunks of seven paths from standard input, as a list would come from find or a database,
# mirrored below the folder they were found in.
(cd in && find . -name '*.jpg' |
    parallel --pipe -N 7 -j 3 --joblog ../chunks.log "$batch" -o ../chunks --keep-structure --base . -j 1 --files-from -)
[ "$(tail -n +2 chunks.log | wc -l)" -eq 7 ] || fail "expected 7 chunks"
same_tree single chunks

# Killed half-way: parallel halts once one of eight shard jobs is done, stopping the two still
# running with SIGTERM. Each job's JSON lines are kept, so the resume can be counted.
run_shards() {
    parallel -j 3 --joblog resume.log "$@" --term-seq TERM,20000,KILL,25 \
        "$batch -o resumed --keep-structure -j 1 --skip-existing --json --shard {}/8 in > json/{}-\$\$.jsonl" ::: 0 1 2 3 4 5 6 7
}
# The jobs are alike, so now and then the others finish with the first, before the halt reaches
# them: then the halt is tried again from nothing.
for attempt in 1 2 3 4 5; do
    rm -rf json resumed resume.log
    mkdir json
    run_shards --halt now,done=1 2>/dev/null || true
    # A job stopped in flight says so in its summary line (parallel's log leaves it out, so
    # --resume-failed runs it again).
    stopped=$(cat json/*.jsonl | grep -c '"interrupted":true' || true)
    halted=$(find resumed -type f 2>/dev/null | wc -l)
    [ "$stopped" -ge 1 ] && [ "$halted" -lt "$count" ] && break
done
[ "$stopped" -ge 1 ] || fail "no job was stopped in flight in $attempt attempts"
[ "$halted" -lt "$count" ] || fail "the batch ended before it was halted"
leftovers=$(find resumed -name '*.velmora-*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "temporary files left: $leftovers"
run_shards --resume-failed
same_tree single resumed
# Every picture reduced exactly once over both runs; the rest of its mentions are skips.
reduced=$(cat json/*.jsonl | grep -c '"outcome":"reduced"')
unique=$(cat json/*.jsonl | grep '"outcome":"reduced"' | sed 's/.*"source":"\([^"]*\)".*/\1/' | sort -u | wc -l)
[ "$reduced" -eq "$count" ] && [ "$unique" -eq "$count" ] || fail "reduced $reduced times, $unique pictures"
echo "halted with $halted of $count results ($stopped jobs stopped in flight, attempt $attempt); resumed: all $count reduced once, byte-identical to one run"

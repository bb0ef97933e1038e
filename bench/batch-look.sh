#!/usr/bin/env bash
# What a user of the installed command gets: reduces a folder of photos with velmora-batch at
# one quality and each photo with libjpeg-turbo (djpeg | cjpeg -quality Q -optimize), then
# compares the two per photo by how they look against the decoded photo (SSIMULACRA2, higher is
# better; butteraugli 3-norm, lower is better) and by size: the picture alone (without the
# APP1 to APP15 and COM segments, as cjpeg keeps no metadata) and the whole file a user gets
# (EXIF, colour profile and the rest kept). Prints the photos where Velmora looks worse
# than allowed (SSIMULACRA2 by over 0.5, butteraugli by over 3 %) and the mean size ratio.
#
# Usage: bench/batch-look.sh VELMORA-BATCH PHOTOS [QUALITY]
# Needs ssimulacra2 ($VELMORA_SSIMULACRA2 or PATH) and butteraugli_main (libjxl-devtools).
set -euo pipefail
batch=$(realpath "$1")
photos=$(realpath "$2")
quality=${3:-75}
ssimulacra2=${VELMORA_SSIMULACRA2:-$(command -v ssimulacra2)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$batch" -q "$quality" -o "$work/velmora" --allow-larger "$photos" >/dev/null 2>&1
mkdir -p "$work/libjpeg"
# Bytes of a JPEG file without its metadata segments.
picture_bytes() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, metadata = 2, 0
while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] != 0xDA:
    length = struct.unpack(">H", data[at + 2:at + 4])[0]
    if 0xE1 <= data[at + 1] <= 0xEF or data[at + 1] == 0xFE:
        metadata += 2 + length
    at += 2 + length
print(len(data) - metadata)
PY
}
printf '%-36s %8s %8s %7s %8s %8s %7s %7s %7s\n' photo SSIMU2 libjpeg diff BA libjpeg ratio picture file
for photo in "$photos"/*.jpg; do
    name=$(basename "$photo" .jpg)
    ours="$work/velmora/${name}_Reduced.jpg"
    theirs="$work/libjpeg/$name.jpg"
    djpeg "$photo" | cjpeg -quality "$quality" -optimize >"$theirs"
    s_ours=$("$ssimulacra2" "$photo" "$ours" | tail -1)
    s_theirs=$("$ssimulacra2" "$photo" "$theirs" | tail -1)
    b_ours=$(butteraugli_main "$photo" "$ours" --pnorm 3 | sed -n 's/^3-norm: //p')
    b_theirs=$(butteraugli_main "$photo" "$theirs" --pnorm 3 | sed -n 's/^3-norm: //p')
    awk -v n="$name" -v so="$s_ours" -v st="$s_theirs" -v bo="$b_ours" -v bt="$b_theirs" \
        -v zs="$(picture_bytes "$ours")" -v zo="$(stat -c %s "$ours")" \
        -v zt="$(picture_bytes "$theirs")" 'BEGIN {
        flag = (so < st - 0.5 ? "!" : " ") (bo > bt * 1.03 ? "!" : " ")
        printf "%-36s %8.2f %8.2f %7.2f %8.3f %8.3f %7.3f %7.3f %7.3f %s\n", n, so, st, so - st, bo, bt, bo / bt, zs / zt, zo / zt, flag
    }'
done | tee "$work/table"
awk '{ n++; picture += $8; file += $9; if ($4 < -0.5) s++; if ($7 > 1.03) b++ }
    END { printf "%d photos at quality %s: worse than allowed by SSIMULACRA2 %d, by butteraugli 3-norm %d; mean bytes of libjpeg-turbo'"'"'s: picture %.3f, whole file %.3f\n", n, q, s, b, picture / n, file / n }' \
    q="$quality" "$work/table"

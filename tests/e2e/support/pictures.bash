# Small pictures for the end-to-end tests. Sourced by the tests; not a test itself.

# A detailed JPEG at quality 95, the same for the same seed: make_jpeg FILE SEED WIDTHxHEIGHT
make_jpeg() {
    convert -seed "$2" -size "$3" plasma: -quality 95 "$1"
}

# Puts an EXIF block with the given orientation at the front of a JPEG, as a phone does when it
# stores a picture on its side: set_exif_orientation FILE VALUE
set_exif_orientation() {
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import struct, sys
path, value = sys.argv[1], int(sys.argv[2])
# Big-endian TIFF header, one IFD with one entry: Orientation (0x0112), SHORT, 1 value.
tiff = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1)
tiff += struct.pack(">HHIHH", 0x0112, 3, 1, value, 0) + struct.pack(">I", 0)
payload = b"Exif\x00\x00" + tiff
data = open(path, "rb").read()
assert data[:2] == b"\xff\xd8", "not a JPEG"
segment = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
open(path, "wb").write(data[:2] + segment + data[2:])
EOF
}

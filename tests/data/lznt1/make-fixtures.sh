#!/bin/bash
# Writes a 70,000-byte file into a compressed folder of a fresh NTFS volume through ntfs-3g and
# keeps the on-disk clusters of its two compression units. Needs root, /dev/fuse and the Debian
# packages ntfs-3g, attr, sleuthkit and python3. Run from anywhere; writes beside this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'mountpoint -q "$work/mnt" && umount "$work/mnt"; rm -rf "$work"' EXIT

# The same bytes as PlainText() in tests/ntfs/lznt1_test.cpp: numbered lines, with the
# unit's sixth 4 KiB block (20480-24575) replaced by xorshift32 noise that cannot compress.
python3 - "$work/plain.bin" <<'PY'
import sys
size, noise = 70000, range(20480, 24576)
text = bytearray()
i = 0
while len(text) < size:
    text += b"Kelvaro LZNT1 fixture line %05d: the quick brown fox jumps over the lazy dog.\n" % i
    i += 1
data = text[:size]
x = 0x2545F491
for p in noise:
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    data[p] = x & 0xFF
open(sys.argv[1], "wb").write(data)
PY

cd "$work"
truncate -s 8M ntfs.img
mkntfs -F -Q -q -c 4096 ntfs.img
mkdir mnt
ntfs-3g ntfs.img mnt
mkdir mnt/packed
setfattr -n system.ntfs_attrib_be -v 0x00000800 mnt/packed
cp plain.bin mnt/packed/text.bin
umount mnt

inode=$(ifind -n packed/text.bin ntfs.img)
icat ntfs.img "$inode" | cmp - plain.bin
# The $DATA cluster list, one entry per VCN, 0 for sparse: unit 0 is VCNs 0-15, unit 1 from 16.
mapfile -t lcns < <(istat ntfs.img "$inode" | sed -n '/^Type: \$DATA/,$p' | tail -n +2 | tr -s ' ' '\n' | grep -E '^[0-9]+$')
unit() { # name first-vcn
    local first=${lcns[$2]} n=0
    for ((v = $2; v < $2 + 16 && v < ${#lcns[@]}; v++)); do
        [[ ${lcns[$v]} == 0 ]] && break
        [[ ${lcns[$v]} == $((first + n)) ]] || { echo "unit at VCN $2 is not contiguous" >&2; exit 1; }
        n=$((n + 1))
    done
    ((n > 0 && n < 16)) || { echo "unit at VCN $2 is not compressed" >&2; exit 1; }
    dd if=ntfs.img of="$here/$1" bs=4096 skip="$first" count="$n" status=none
}
unit text.unit0.lznt1 0
unit text.unit1.lznt1 16
head -c 65536 plain.bin | sha256sum | sed 's/-$/text.unit0.lznt1 (65536 bytes)/'
tail -c +65537 plain.bin | sha256sum | sed 's/-$/text.unit1.lznt1 (4464 bytes, then zeros)/'

#!/usr/bin/env bash
# Makes the bundled demo volumes from the same files: a small FAT32 image with deleted photos,
# documents and a deleted folder (demo/demo-fat32.img.xz; mkfs.fat and mtools write it directly,
# nothing is mounted), and a small NTFS image with the same kinds of files, one of them
# compressed (demo/demo-ntfs.img.xz; made through the ntfs-3g mount, so it needs root and
# /dev/fuse). Needs cjpeg, python3 and xz too.
set -euo pipefail
export TZ=UTC LC_ALL=C.UTF-8 MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/demo.img

# A picture: a deterministic gradient with a few bands, as PPM, then JPEG.
picture() { # file seed width height when
    python3 - "$2" "$3" "$4" >"$work/p.ppm" <<'PY'
import sys
seed, w, h = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
out = sys.stdout.buffer
out.write(b"P6 %d %d 255\n" % (w, h))
row = bytearray()
for y in range(h):
    for x in range(w):
        r = (x * 255 // w + seed * 40) % 256
        g = (y * 255 // h + seed * 70) % 256
        b = ((x + y) // 8 * 16 + seed * 90) % 256 if (y // 20) % 3 else 240
        row += bytes((r, g, b))
out.write(row)
PY
    cjpeg -quality 85 "$work/p.ppm" >"$1"
    touch -d "$5" "$1"
}
# Text of n lines, stamped with a time.
text() { # file when lines...
    local f=$1 when=$2
    shift 2
    printf '%s\n' "$@" >"$f"
    touch -d "$when" "$f"
}

mkfs.fat -C -F 32 -S 512 -s 1 -n DEMO -i 4B564C30 "$img" $((34 * 1024)) >/dev/null

src=$work/src
mkdir -p "$src"
picture "$src/IMG_0001.JPG" 1 640 480 "2024-07-14 10:21:05"
picture "$src/IMG_0002.JPG" 2 640 480 "2024-07-14 10:22:40"
picture "$src/IMG_0003.JPG" 3 800 600 "2024-07-15 18:03:12"
picture "$src/IMG_0004.JPG" 4 640 480 "2024-07-15 18:04:00"
picture "$src/Beach.jpg" 5 1024 768 "2024-08-02 16:45:30"
picture "$src/Sunset.jpg" 6 1024 768 "2024-08-02 20:11:02"
text "$src/Packing list.txt" "2024-07-30 09:00:00" "Passport" "Sunscreen" "Camera charger" "Beach towel"
{
    echo "Chapter 1: Introduction"
    for i in $(seq 1 400); do echo "Paragraph $i of the thesis draft, kept here so that the file spans many clusters."; done
} >"$src/Thesis draft.txt"
touch -d "2024-11-20 23:41:00" "$src/Thesis draft.txt"
text "$src/Budget 2024.csv" "2024-01-05 12:00:00" "month,rent,food" "jan,900,320" "feb,900,305" "mar,900,340"
text "$src/Shopping.txt" "2024-10-01 08:30:00" "milk" "bread" "coffee"

m() { "$@" || { echo "make-demo: $* failed" >&2; exit 1; }; }
m mmd -i "$img" ::/DCIM ::/DCIM/100PHOTO "::/Holiday 2024" ::/Documents
m mcopy -m -i "$img" "$src/IMG_0001.JPG" "$src/IMG_0002.JPG" "$src/IMG_0003.JPG" "$src/IMG_0004.JPG" ::/DCIM/100PHOTO/
m mcopy -m -i "$img" "$src/Beach.jpg" "$src/Sunset.jpg" "$src/Packing list.txt" "::/Holiday 2024/"
m mcopy -m -i "$img" "$src/Thesis draft.txt" "$src/Budget 2024.csv" "$src/Shopping.txt" ::/Documents/
# Deleted: three photos, the thesis and the budget, and the whole holiday folder.
m mdel -i "$img" ::/DCIM/100PHOTO/IMG_0001.JPG ::/DCIM/100PHOTO/IMG_0002.JPG ::/DCIM/100PHOTO/IMG_0003.JPG
m mdel -i "$img" "::/Documents/Thesis draft.txt" "::/Documents/Budget 2024.csv"
m mdeltree -i "$img" "::/Holiday 2024"

mkdir -p "$repo/demo"
xz -9e -T1 -c "$img" >"$repo/demo/demo-fat32.img.xz"
( cd "$src" && sha256sum IMG_0001.JPG IMG_0002.JPG IMG_0003.JPG Beach.jpg Sunset.jpg "Packing list.txt" \
      "Thesis draft.txt" "Budget 2024.csv" ) >"$repo/demo/demo-files.sha256"
echo "make-demo: wrote demo/demo-fat32.img.xz ($(stat -c %s "$repo/demo/demo-fat32.img.xz") bytes)"

# The NTFS volume: 8 MiB, 4 KiB clusters, a fixed format time so the serial does not change.
nimg=$work/demo-ntfs.img
mnt=$work/mnt
truncate -s 8M "$nimg"
mkntfs -F -q -T -Q -s 512 -c 4096 -L DEMO -p 0 -H 0 -S 0 "$nimg" 2>/dev/null
mkdir -p "$mnt"
ntfs-3g -o compression "$nimg" "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT
mkdir -p "$mnt/DCIM/100PHOTO" "$mnt/Holiday 2024" "$mnt/Documents/Archive"
# New files in this folder are stored LZNT1-compressed.
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Documents/Archive"
cp -p "$src/IMG_0001.JPG" "$src/IMG_0002.JPG" "$src/IMG_0003.JPG" "$src/IMG_0004.JPG" "$mnt/DCIM/100PHOTO/"
cp -p "$src/Beach.jpg" "$src/Sunset.jpg" "$src/Packing list.txt" "$mnt/Holiday 2024/"
cp -p "$src/Budget 2024.csv" "$src/Shopping.txt" "$mnt/Documents/"
cp -p "$src/Thesis draft.txt" "$mnt/Documents/Archive/"
sync
rm "$mnt/DCIM/100PHOTO/IMG_0001.JPG" "$mnt/DCIM/100PHOTO/IMG_0002.JPG" "$mnt/DCIM/100PHOTO/IMG_0003.JPG"
rm "$mnt/Documents/Budget 2024.csv" "$mnt/Documents/Archive/Thesis draft.txt"
rm -r "$mnt/Holiday 2024"
umount "$mnt"
xz -9e -T1 -c "$nimg" >"$repo/demo/demo-ntfs.img.xz"
# The checksums of the recovered files: `make demo` writes them anew from a verified run.
rm -f "$repo/demo/demo-recovered.sha256"
echo "make-demo: wrote demo/demo-ntfs.img.xz ($(stat -c %s "$repo/demo/demo-ntfs.img.xz") bytes)"

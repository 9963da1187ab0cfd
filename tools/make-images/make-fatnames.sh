#!/usr/bin/env bash
# tests/data/fatnames.img: a 1.44 MB FAT12 floppy on the names and folders Windows leaves behind:
# a moved folder and a deleted folder whose cluster a new live folder took (their old entries lead
# to live folders, whose files are not deleted), a one-letter short name, short names that Windows
# keeps as lower-case flags (byte 12), and a creation time with its 10 ms part (byte 13).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkfs.fat mcopy mdel mdeltree mmove mmd mshowfat python3 fls istat icat fsstat blkstat

manifest_init fatnames
img=$WORK/fatnames.img
fat_new "$img" 12 1440 4B56F0AD KVNAMES

# fat_entry_poke PATH BYTE VALUE: set one byte of a root entry's short entry, found by its 8.3 name.
fat_entry_poke() {
    python3 - "$img" "$1" "$2" "$3" <<'EOF'
import struct, sys
img, name, at, value = sys.argv[1], sys.argv[2].upper(), int(sys.argv[3]), int(sys.argv[4])
base, _, ext = name.partition('.')
want = base.ljust(8).encode() + ext.ljust(3).encode()
with open(img, 'r+b') as f:
    boot = f.read(512)
    bps, spc, res, fats, entries = struct.unpack_from('<HBHBH', boot, 11)
    root = (res + fats * struct.unpack_from('<H', boot, 22)[0]) * bps
    f.seek(root)
    region = f.read(entries * 32)
    for i in range(entries):
        if region[i * 32:i * 32 + 11] == want:
            f.seek(root + i * 32 + at)
            f.write(bytes([value]))
            sys.exit(0)
sys.exit('no root entry ' + name)
EOF
}

# Everything is written first: mtools gives a new entry the first free slot of its folder and a new
# file the lowest free cluster, so nothing may be written once the deletions start, except where a
# case needs it.
fat_dir /Archive '2023-03-01 09:00:00'
fat_dir /Old '2023-03-01 09:01:00'
fat_file /Old/old.txt text 500 '2023-03-01 09:02:00'
fat_dir /Projects '2023-03-01 09:05:00'
fat_file /Projects/notes.txt text 6 '2023-03-01 09:06:00'
fat_file /Projects/Plan.doc doc 3000 '2023-03-01 09:07:00'
fat_file /Projects/draft.txt text 700 '2023-03-02 10:00:00'
fat_file /a text 100 '2023-03-05 12:00:00'
fat_file /README.TXT text 400 '2023-03-05 12:01:00'
fat_file /NOTES.txt text 300 '2023-03-05 12:02:00'
fat_file /sing.dat text 780 '2023-03-05 12:03:00'
# 184 units of 10 ms: created 1.84 s after the 2-second time word, shown as the next second.
fat_entry_poke sing.dat 13 184

# Old goes with its file; then a new folder in Archive takes Old's first cluster (the lowest free
# one), and a six-byte live file goes into it.
old_cluster=$(fat_first_cluster /Old)
mdeltree -i "$img" ::/Old
unset 'FAT_SRC[/Old/old.txt]'
fat_dir /Archive/New '2023-03-04 08:00:00'
[ "$(fat_first_cluster /Archive/New)" = "$old_cluster" ] || die "Archive\\New did not take Old's cluster"
fat_file /Archive/New/kept.txt text 6 '2023-03-04 08:01:00'

# Moving Projects into Archive writes a new entry there and deletes the old one in the root, which
# still points at the folder's cluster: the live folder's files must not come back as deleted.
fat_delete /Projects/draft.txt intact "deleted in the moved folder: listed there once, not under the old name"
sed -i 's|^\\Projects\\\tdraft.txt|\\Archive\\Moved\\\tdraft.txt|' "$DELETED_ROWS"
projects_cluster=$(fat_first_cluster /Projects)
mmove -i "$img" ::/Projects ::/Archive/Moved
for f in notes.txt Plan.doc; do
    FAT_SRC[/Archive/Moved/$f]=${FAT_SRC[/Projects/$f]}
    unset "FAT_SRC[/Projects/$f]"
done
[ "$(fat_first_cluster /Archive/Moved)" = "$projects_cluster" ] || die "the moved folder changed its cluster"

# Short names only. mtools keeps an all-lower-case part as its case flag, as Windows does.
fat_delete /a intact "one-letter 8.3 name: its only letter is the one lost, shown as _"
fat_delete /README.TXT intact "upper-case 8.3 name, no case flags"
fat_delete /NOTES.txt intact "8.3 name with the lower-case extension flag (byte 12 = 0x10)"
first=$(fat_first_cluster /sing.dat)
mdel -i "$img" ::/sing.dat
deleted_row '\' sing.dat "${FAT_SRC[/sing.dat]}" '2023-03-05 12:03:00' '2023-03-05 12:03:01' "$first" intact \
    "8.3 name with both lower-case flags (byte 12 = 0x18) and a 10 ms creation part of 1.84 s (byte 13)"

fat_live /Archive/Moved/notes.txt /Archive/Moved/Plan.doc /Archive/New/kept.txt

manifest_write "$DATA_OUT"
verify_image "$img" fat
# The Sleuth Kit reads the case flags and the 10 ms part as Windows does.
fls_out=$(fls -f fat -r -d -p -l "$img")
grep -q $'\t_ing.dat\t.*2023-03-05 12:03:01 (UTC)\t780\t' <<<"$fls_out" || die "fls does not show _ing.dat created 12:03:01"
grep -q $'\t_OTES.txt\t' <<<"$fls_out" || die "fls does not show _OTES.txt"
publish "$img" fat

#!/usr/bin/env bash
# tests/data/fatbin.img.xz: an 8 MiB FAT16 volume holding the recycle bin of Windows Vista and
# later, written as files with mtools and then emptied: `$Recycle.Bin\<SID>\$R...` files and a
# `$R...` folder, named by their `$I...` companions (version 1 and 2, deleted and live), and a
# `$R` file whose `$I` is damaged.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkfs.fat mcopy mdel mdeltree mmd mattrib mshowfat python3 fls istat icat fsstat blkstat xz

manifest_init fatbin
img=$WORK/fatbin.img
fat_new "$img" 16 8192 4B56B1A0 KVBIN -s 2

sid='S-1-5-21-3623811015-3361044348-30300820-1013'
bin="/\$RECYCLE.BIN/$sid"

# Everything is written first (mtools reuses free slots and clusters), then the bin is emptied.
fat_dir '/$RECYCLE.BIN' '2024-05-01 09:00:00'
mattrib -i "$img" +h +s '::/$RECYCLE.BIN'
fat_dir "$bin" '2024-05-01 09:00:02'
fat_dir /Users '2024-05-01 09:01:00'
fat_file /Users/keep.txt text 900 '2024-05-01 09:02:00'

# report.txt, recycled: 8.3 storage names, a version-2 $I; both deleted when the bin is emptied.
fat_file "$bin/\$RA1B2C3.txt" text 5000 '2024-04-30 16:00:00'
recycle_info 2 'C:\Users\Zid\Documents\Quarterly report.txt' 5000 '2024-05-06 07:08:09' "$WORK/src/\$IA1B2C3.txt"
fat_put "$WORK/src/\$IA1B2C3.txt" "$bin/\$IA1B2C3.txt" '2024-05-06 07:08:08' # FAT keeps even seconds
# A letter with a long extension (long storage names), a version-1 $I that stays live.
fat_file "$bin/\$RX9Y8Z7.docx" doc 7000 '2024-04-29 10:00:00'
recycle_info 1 'C:\Users\Zid\Desktop\Brief an Müller.docx' 7000 '2024-05-06 07:10:00' "$WORK/src/\$IX9Y8Z7.docx"
fat_put "$WORK/src/\$IX9Y8Z7.docx" "$bin/\$IX9Y8Z7.docx" '2024-05-06 07:10:00'
# A recycled folder with a subfolder.
fat_dir "$bin/\$RF0LDR1" '2024-04-20 12:00:00'
fat_file "$bin/\$RF0LDR1/Beach.jpg" jpeg 6000 '2023-08-14 15:30:00'
fat_dir "$bin/\$RF0LDR1/Day two" '2024-04-20 12:00:10'
fat_file "$bin/\$RF0LDR1/Day two/Notes.txt" text 1500 '2023-08-15 20:00:00'
recycle_info 2 'C:\Users\Zid\Pictures\Holiday 2023' 7500 '2024-05-06 07:12:00' "$WORK/src/\$IF0LDR1"
fat_put "$WORK/src/\$IF0LDR1" "$bin/\$IF0LDR1" '2024-05-06 07:12:00'
# A $I whose path length runs past its end: the $R keeps its storage name.
fat_file "$bin/\$RDAMAG1.txt" text 800 '2024-04-28 08:00:00'
recycle_info 2 'C:\Users\Zid\gone.txt' 800 '2024-05-06 07:14:00' "$WORK/src/\$IDAMAG1.txt" 500
fat_put "$WORK/src/\$IDAMAG1.txt" "$bin/\$IDAMAG1.txt" '2024-05-06 07:14:00'

# Emptying the bin: every $R and $I goes, except the letter's $I (as if that entry were left over).
fat_delete "$bin/\$RA1B2C3.txt" intact 'recycled file, 8.3 storage name; deleted version-2 $I gives C:\Users\Zid\Documents\Quarterly report.txt'
fat_delete "$bin/\$IA1B2C3.txt" intact 'deleted version-2 $I of $RA1B2C3.txt'
fat_delete "$bin/\$RX9Y8Z7.docx" intact 'recycled file, long storage name; live version-1 $I gives C:\Users\Zid\Desktop\Brief an Müller.docx'
fat_deltree "$bin/\$RF0LDR1" 'inside a recycled folder; deleted $IF0LDR1 gives C:\Users\Zid\Pictures\Holiday 2023'
fat_delete "$bin/\$IF0LDR1" intact 'deleted version-2 $I of the folder $RF0LDR1'
fat_delete "$bin/\$RDAMAG1.txt" intact 'recycled file whose $I is damaged (path length past its end): keeps its storage name'
fat_delete "$bin/\$IDAMAG1.txt" intact 'damaged $I'

# The Sleuth Kit shows the deleted folder's files under "_RF0LDR1", which the manifest path cannot say.
fls_out=$(fls -f fat -r -d -p "$img")
for f in Beach.jpg "Day two/Notes.txt"; do
    inode=$(awk -F'\t' -v p="\$RECYCLE.BIN/$sid/_RF0LDR1/$f" '$2 == p { split($1, h, " "); sub(":", "", h[length(h)]); print h[length(h)] }' <<<"$fls_out")
    [ -n "$inode" ] || die "fls does not list _RF0LDR1/$f"
    remember_inode "$(winpath "$bin/\$RF0LDR1/$f")" "${f##*/}" "$inode"
done

fat_live /Users/keep.txt "$bin/\$IX9Y8Z7.docx"
manifest_write "$DATA_OUT"
verify_image "$img" fat
publish "$img" fat

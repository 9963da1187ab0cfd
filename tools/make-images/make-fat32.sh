#!/usr/bin/env bash
# tests/data/fat32.img.xz: the smallest FAT32 volume mkfs.fat accepts with
# 512-byte clusters (about 66,500 clusters, so cluster numbers pass 65535).
# Holds an emptied recycle-bin entry with its INFO2 index, a file 25 folders
# deep, a file whose start cluster is above 65535, a deleted file in a live
# folder, a large contiguous file, a file whose start was reused by a live
# file, and a root directory that grew into a second, distant cluster.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkfs.fat mcopy mdel mattrib mshowfat python3 fls istat icat fsstat blkstat xz od

manifest_init fat32
img=$WORK/fat32.img
fat_new "$img" 32 33792 4B560032 KELVARO32 -s 1

fat_dir /RECYCLER '2008-03-16 09:00:00'
mattrib -i "$img" +h +s ::/RECYCLER
fat_dir /Office '2022-05-01 09:00:00'
fat_dir /Pictures '2021-08-01 09:00:00'
fat_dir /Deep '2023-01-01 00:00:00'
deep=/Deep
for i in $(seq -w 1 25); do
    deep="$deep/Level $i"
    fat_dir "$deep" '2023-01-01 00:00:00'
done

# The recycle bin as Windows XP leaves it after the item was purged: the
# index still names the file, the storage file Dc1.xls is deleted.
mkdir -p "$WORK/src/RECYCLER"
gen info2 1 7000 'C:\Docs\Budget 2009.xls' >"$WORK/src/RECYCLER/INFO2"
fat_put "$WORK/src/RECYCLER/INFO2" /RECYCLER/INFO2 '2008-03-16 09:00:00'
mattrib -i "$img" +h +s ::/RECYCLER/INFO2
fat_file /RECYCLER/Dc1.xls doc 7000 '2008-03-10 15:00:00'

fat_file /Office/Agenda.doc doc 2500 '2022-05-02 09:00:00'
fat_file '/Office/Minutes 2022.doc' doc 5000 '2022-05-03 17:45:00'
fat_file "$deep/Deep file.txt" text 1500 '2023-01-02 03:04:06'
fat_file /Video.avi noise 100000 '2021-12-31 23:59:58' 52494646
fat_file '/Pictures/Old photo.jpg' jpeg 4000 '2015-06-20 14:00:00'

fat32_next_free 65600
fat_file '/Far away.bin' noise 1500 '2020-10-10 10:10:10'
far_first=$(fat_first_cluster '/Far away.bin')
[ "$far_first" -gt 65535 ] || die "Far away.bin starts at $far_first, not above 65535"

# Enough root entries to fill the root's first cluster (16 entries), so the
# root directory continues in a cluster after the files written so far.
fat32_next_free $((far_first + 2))
fat_file '/Shopping list.txt' text 400 '2023-02-01 08:00:00'
fat_file '/Phone numbers.txt' text 300 '2023-02-01 08:05:00'
fat_file '/To do.txt' text 200 '2023-02-01 08:10:00'
root_sectors=$(istat "$img" 2 | sed -n '/^Sectors:/,$p' | tail -n +2 | wc -w)
[ "$root_sectors" -gt 1 ] || die "the root directory did not grow past one cluster"

# The old photo goes and a new one takes its first clusters. The search for
# free clusters restarts at the beginning, as after a remount.
old_first=$(fat_first_cluster '/Pictures/Old photo.jpg')
fat_delete '/Pictures/Old photo.jpg' overwritten "its first 4 of 8 clusters now belong to live New photo.jpg"
fat32_next_free 0xFFFFFFFF
fat_file '/New photo.jpg' jpeg 2000 '2023-03-01 12:00:00'
[ "$(fat_first_cluster '/New photo.jpg')" = "$old_first" ] ||
    die "New photo.jpg did not reuse Old photo.jpg's clusters"

fat_delete /RECYCLER/Dc1.xls intact \
    "recycle-bin storage name; the live RECYCLER\\INFO2 maps index 1 to C:\\Docs\\Budget 2009.xls"
fat_delete '/Office/Minutes 2022.doc' intact "deleted in a live folder"
fat_delete "$deep/Deep file.txt" intact "25 folders deep; only the 20 innermost folder names make it into the tool's path"
fat_delete /Video.avi intact "196 contiguous clusters"
fat_delete '/Far away.bin' intact "start cluster $far_first: needs the high word of the start cluster"

fat_live /RECYCLER/INFO2 /Office/Agenda.doc '/Shopping list.txt' '/Phone numbers.txt' '/To do.txt' '/New photo.jpg'

fat_cluster_used "$old_first" || die "Old photo.jpg's first cluster should be in use"
manifest_write "$DATA_OUT"
verify_image "$img" fat
publish "$img" fat

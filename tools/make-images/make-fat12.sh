#!/usr/bin/env bash
# tests/data/fat12.img: a 1.44 MB floppy (512-byte clusters, fixed root
# directory) with deleted files in the root and in a live folder, an 8.3-only
# name, an empty file, a file of exactly four clusters and a fragmented file
# whose first part took over the clusters of an older deleted one.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkfs.fat mcopy mdel mshowfat python3 fls istat icat fsstat blkstat xz

manifest_init fat12
img=$WORK/fat12.img
fat_new "$img" 12 1440 4B560012 KELVARO12

# Folders first, so their clusters come before the files.
fat_dir /Docs '2020-02-01 09:00:00'
fat_dir /Work '2020-03-01 08:00:00'

fat_file /Docs/plan.txt text 900 '2020-02-01 09:00:00'
fat_file '/Docs/Draft letter.txt' text 1300 '2020-02-03 10:15:20'
fat_file /REPORT.DOC doc 1800 '2019-11-05 14:30:00'
fat_file '/Holiday notes.txt' text 700 '2020-06-07 18:45:10'
fat_file '/Empty file.txt' text 0 '2021-01-01 00:00:00'
fat_file '/Exactly four clusters.bin' noise 2048 '2020-09-09 09:09:08'
fat_file /KEEP.TXT text 600 '2020-09-09 09:10:00'
fat_file /Alpha.txt text 3000 '2021-04-01 12:00:00'
fat_file /Beta.txt text 3000 '2021-04-02 12:00:00'
fat_file /Gamma.txt text 3000 '2021-04-03 12:00:00'

exact_first=$(fat_first_cluster '/Exactly four clusters.bin')
[ "$(fat_first_cluster /KEEP.TXT)" = $((exact_first + 4)) ] ||
    die "KEEP.TXT does not follow the four-cluster file directly"

# Beta goes; Delta is written into Work (so it cannot take Beta's directory
# slot), refills Beta's six clusters and goes on after Gamma.
beta_first=$(fat_first_cluster /Beta.txt)
fat_delete /Beta.txt overwritten \
    "its 6 clusters now hold the start of the newer deleted Work\\Delta notes.txt"
fat_file '/Work/Delta notes.txt' text 5000 '2021-05-10 16:20:00'
delta_chain=$(fat_chain '/Work/Delta notes.txt')
[[ $delta_chain == "<$beta_first-$((beta_first + 5))> <"*'>' ]] ||
    die "Delta notes.txt did not split around Gamma.txt: $delta_chain"
fat_delete '/Work/Delta notes.txt' fragmented \
    "clusters $delta_chain: Beta's old run, then past live Gamma.txt; the next-free-cluster rule rebuilds it"

fat_delete '/Docs/Draft letter.txt' intact "deleted in a live folder"
fat_delete /REPORT.DOC intact "8.3 name only: the first letter is lost and shows as _EPORT.DOC"
fat_delete '/Holiday notes.txt' intact "long name in the root"
fat_delete '/Empty file.txt' empty "size 0, owns no cluster"
fat_delete '/Exactly four clusters.bin' intact \
    "2048 bytes = exactly 4 clusters; the cluster after it belongs to live KEEP.TXT"

fat_live /Docs/plan.txt /KEEP.TXT /Alpha.txt /Gamma.txt

fat_cluster_used "$beta_first" && die "Beta's first cluster should be free again"
manifest_write "$DATA_OUT"
verify_image "$img" fat
publish "$img" fat

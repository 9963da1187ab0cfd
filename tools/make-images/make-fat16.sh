#!/usr/bin/env bash
# tests/data/fat16.img.xz: a 16 MiB FAT16 volume with 2 KiB clusters holding
# non-ASCII long names, real JPEG and PNG pictures, a deleted folder tree with
# a nested subfolder, a large contiguous file, and a file whose tail clusters
# were taken by a live file while its first clusters stayed free.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkfs.fat mcopy mdel mdeltree mshowfat python3 fls istat icat fsstat blkstat xz

manifest_init fat16
img=$WORK/fat16.img
fat_new "$img" 16 16384 4B560016 KELVARO16 -s 4

fat_dir /Photos '2021-07-01 10:00:00'
fat_dir /Projects '2019-01-10 08:30:00'
fat_dir /Projects/Old '2019-01-10 08:32:00'
fat_dir /Projects/Old/Archive '2019-01-10 08:34:00'
fat_dir /Tmp '2022-02-02 02:02:02'

fat_file /README.TXT text 1000 '2019-01-01 00:00:00'
fat_file /Photos/beach.jpg jpeg 5000 '2021-07-01 10:05:00'
fat_file /Photos/Фото.jpg jpeg 9000 '2021-07-14 10:20:30'
fat_file /Müller.txt text 2500 '2020-12-24 18:00:00'
fat_file /Chart.png png 6000 '2022-03-15 08:00:00'
fat_file /Projects/todo.txt text 500 '2019-01-10 08:31:00'
fat_file '/Projects/Old/Budget 2019.txt' text 4100 '2019-01-10 09:00:00'
fat_file /Projects/Old/Archive/Letter.doc doc 3000 '2018-11-11 11:11:10'
fat_file /Backup.zip noise 60000 '2022-01-20 20:20:20' 504b0304
fat_file /Interview.mp3 noise 20000 '2022-02-01 12:34:56' 494433

# Interview.mp3 goes. A scratch file takes its first 4 clusters and a live
# recording the next 3; then the scratch file is deleted and an empty file
# reuses its directory slot, so nothing claims the first 4 clusters any more.
mp3_first=$(fat_first_cluster /Interview.mp3)
fat_delete /Interview.mp3 overwritten \
    "of its 10 clusters the first 4 are free but hold other data, the next 3 belong to live Tmp\\Recording.wav"
fat_file /Tmp/SCRATCH.TMP noise 8192 '2022-02-02 02:10:00'
fat_file /Tmp/Recording.wav noise 6000 '2022-02-02 02:12:00' 52494646
[ "$(fat_chain /Tmp/SCRATCH.TMP)" = "<$mp3_first-$((mp3_first + 3))>" ] &&
    [ "$(fat_chain /Tmp/Recording.wav)" = "<$((mp3_first + 4))-$((mp3_first + 6))>" ] ||
    die "scratch and recording did not land inside Interview.mp3"
mdel -i "$img" ::/Tmp/SCRATCH.TMP
fat_file /Tmp/LOCK.TXT text 0 '2022-02-02 02:14:00'
grep -q CRATCH <<<"$(fls -r -d -p "$img")" && die "SCRATCH.TMP's entry was not reused"

fat_delete /Photos/Фото.jpg intact "Cyrillic long name (no ANSI equivalent in Western code pages); real JPEG with EXIF"
fat_delete /Müller.txt intact "Latin-1 long name"
fat_delete /Chart.png intact "real PNG"
fat_delete /Backup.zip intact "30 contiguous clusters, the last one partly used"
fat_deltree /Projects/Old "inside the deleted folder tree Projects\\Old (mdeltree), whose folders keep their . entries"

fat_live /README.TXT /Photos/beach.jpg /Projects/todo.txt /Tmp/Recording.wav /Tmp/LOCK.TXT

fat_cluster_used "$mp3_first" && die "Interview.mp3's first cluster should be free"
fat_cluster_used $((mp3_first + 4)) || die "Interview.mp3's fifth cluster should be in use"
manifest_write "$DATA_OUT"
verify_image "$img" fat
publish "$img" fat

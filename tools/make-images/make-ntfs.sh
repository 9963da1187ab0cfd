#!/usr/bin/env bash
# tests/data/ntfs.img.xz: a 16 MiB NTFS volume with 4 KiB clusters, filled
# through the ntfs-3g driver. Deleted: a resident file, non-resident files in
# the root and in a live folder, a fragmented file, files inside a deleted
# folder tree, an LZNT1-compressed file, a file with an alternate data stream,
# long, DOS-paired and non-ASCII names, and a file partly overwritten by a
# live file that grew into its clusters.
#
# Needs root and FUSE (/dev/fuse) for the mount.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkntfs ntfs-3g setfattr mountpoint python3 fls istat icat blkstat xz dd

manifest_init ntfs
img=$WORK/ntfs.img
ntfs_new "$img" 16M KELVARO

mkdir "$mnt/Reports" "$mnt/Old Stuff" "$mnt/Old Stuff/Sub" "$mnt/Compressed" "$mnt/Media"
# Files created in a folder marked compressed are compressed (needs the
# "compression" mount option).
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Compressed"

ntfs_file /readme.txt text 3000 '2020-01-01 09:00:00' '2020-01-01 09:00:00'
ntfs_file '/small note.txt' text 300 '2021-02-03 10:00:00' '2021-02-03 10:30:00'
ntfs_file '/Reports/Q3 summary.doc' doc 20000 '2021-09-30 16:00:00' '2021-10-01 08:15:00'

# Two files growing in turns: each grows into the next free stretch after
# the other one, so both end up in several runs.
SRC[/Reports/ledger.txt]=$WORK/src/Reports/ledger.txt
SRC[/Reports/journal.txt]=$WORK/src/Reports/journal.txt
gen text ntfs:/Reports/ledger.txt 20000 >"${SRC[/Reports/ledger.txt]}"
gen text ntfs:/Reports/journal.txt 16384 >"${SRC[/Reports/journal.txt]}"
: >"$mnt/Reports/ledger.txt"
: >"$mnt/Reports/journal.txt"
append /Reports/ledger.txt 0 8192
append /Reports/journal.txt 0 8192
append /Reports/ledger.txt 8192 8192
append /Reports/journal.txt 8192 8192
append /Reports/ledger.txt 16384 3616
CREATED[/Reports/ledger.txt]='2022-01-03 09:00:00'
MODIFIED[/Reports/ledger.txt]='2022-03-31 18:00:00'
CREATED[/Reports/journal.txt]='2022-01-03 09:05:00'
MODIFIED[/Reports/journal.txt]='2022-03-31 18:05:00'
INODE[/Reports/ledger.txt]=$(stat -c %i "$mnt/Reports/ledger.txt")
INODE[/Reports/journal.txt]=$(stat -c %i "$mnt/Reports/journal.txt")

ntfs_file '/Old Stuff/letter.txt' text 6000 '2017-04-04 12:00:00' '2017-04-05 12:00:00'
ntfs_file '/Old Stuff/Sub/Picture.png' png 7000 '2017-05-05 15:00:00' '2017-05-05 15:00:00'

# Compressed in 64 KiB units: text (compresses), zeros (no clusters at
# all), noise (stored as is), then text again (compresses). The tail is long
# enough to span all 16 clusters of the last unit, as Windows lays it out;
# ntfs-3g would otherwise give a short last unit a filler of fewer clusters.
SRC['/Compressed/Big log.txt']=$WORK/src/Compressed/Big-log.txt
mkdir -p "$WORK/src/Compressed"
{
    gen text 'ntfs:/Compressed/Big log.txt' 65536
    head -c 65536 /dev/zero
    gen noise 'ntfs:/Compressed/Big log.txt' 65536
    gen text 'ntfs:/Compressed/Big log.txt/tail' 63000
} >"${SRC['/Compressed/Big log.txt']}"
cp "${SRC['/Compressed/Big log.txt']}" "$mnt/Compressed/Big log.txt"
CREATED['/Compressed/Big log.txt']='2022-06-01 00:00:00'
MODIFIED['/Compressed/Big log.txt']='2022-06-30 23:59:59'
INODE['/Compressed/Big log.txt']=$(stat -c %i "$mnt/Compressed/Big log.txt")

ntfs_file /Фото.jpg jpeg 12000 '2019-07-14 10:20:30' '2019-07-14 10:20:30'
# The mark a browser leaves on a download, as an alternate data stream.
setfattr -n user.Zone.Identifier -v "0x$(printf '[ZoneTransfer]\r\nZoneId=3\r\n' | od -An -tx1 -v | tr -d ' \n')" "$mnt/Фото.jpg"
ntfs_file /Müller.txt text 5000 '2018-12-24 18:00:00' '2018-12-24 19:00:00'
long='/A rather long file name for the old 8.3 world.txt'
ntfs_file "$long" text 5000 '2016-02-29 12:00:00' '2016-03-01 12:00:00'
# A DOS name beside the long one, as Windows gives it.
setfattr -n system.ntfs_dos_name -v 'ARATHE~1.TXT' "$mnt$long"

# log.txt and the clip land side by side; the clip goes, and log.txt then
# grows into the clip's first three clusters.
SRC[/log.txt]=$WORK/src/log.txt
CREATED[/log.txt]='2023-01-01 00:00:00'
MODIFIED[/log.txt]='2023-01-09 00:00:00'
gen text ntfs:/log.txt 20480 >"${SRC[/log.txt]}"
: >"$mnt/log.txt"
append /log.txt 0 8192
INODE[/log.txt]=$(stat -c %i "$mnt/log.txt")
ntfs_file '/Media/Old clip.avi' noise 32768 '2014-08-08 08:08:08' '2014-08-08 08:08:08' 52494646
for path in "${!SRC[@]}"; do
    [ -e "$mnt$path" ] && set_times "$path"
done
ntfs_delete '/Media/Old clip.avi' overwritten "3 of its 8 clusters now belong to live log.txt, which grew after it was deleted"
append /log.txt 8192 12288

# Content is final: pin every time, then delete.
for path in "${!SRC[@]}"; do
    [ -e "$mnt$path" ] && set_times "$path"
done
ntfs_delete '/small note.txt' intact "resident: the data lives in the MFT record"
ntfs_delete '/Reports/Q3 summary.doc' intact "deleted in a live folder"
ntfs_delete /Reports/ledger.txt fragmented "three runs with live journal.txt in between"
ntfs_deltree '/Old Stuff' "inside the deleted folder tree Old Stuff"
ntfs_delete '/Compressed/Big log.txt' intact "LZNT1-compressed, 4 units of 16 clusters: compressed, all zeros (sparse), stored plainly, compressed and cut at the size"
ntfs_delete /Фото.jpg intact "Cyrillic name; has a Zone.Identifier stream, the row is the unnamed stream; real JPEG"
ntfs_delete /Müller.txt intact "Latin-1 name"
ntfs_delete "$long" intact "long Win32 name; it also had the DOS name ARATHE~1.TXT, which ntfs-3g removes from the record on deletion"

stop_driver

ntfs_rows /readme.txt /log.txt /Reports/journal.txt

# What the rows promise must really be on the volume.
nonsparse_runs() { grep -c 'Starting address: [0-9]' <<<"$(runs_of "$1")"; }
[ "$(nonsparse_runs "${INODE[/Reports/ledger.txt]}")" -ge 2 ] || die "ledger.txt is not fragmented"
big_runs=$(runs_of "${INODE['/Compressed/Big log.txt']}")
grep -q Compressed <<<"$big_runs" && grep -q Sparse <<<"$big_runs" || die "Big log.txt is not compressed"
clip_first=$(first_lcn "${INODE['/Media/Old clip.avi']}")
awk -v c="$clip_first" '
    /Starting address: [0-9]/ { s = $3 + 0; n = $5 + 0; if (c >= s && c < s + n) hit = 1 }
    END { exit !hit }' <<<"$(runs_of "${INODE[/log.txt]}")" || die "Old clip.avi's first cluster was not taken by log.txt"

manifest_write "$DATA_OUT"
verify_image "$img" ntfs
publish "$img" ntfs

#!/usr/bin/env bash
# tests/data/ntfslist.img.xz: a 16 MiB NTFS volume with 512-byte clusters whose deleted files keep
# their data runs (and a name) in extension records, found through an attribute list (which
# ntfs-3g writes non-resident):
# - Diary.txt grew a few clusters at a time between 2500 small live files: hundreds of
#   runs over several extension records, and its $FILE_NAME in one of them (put back there
#   after the deletion, see below).
# - Disks\backup.vhd is sparse: thousands of runs, a cluster of data and a hole in turns.
# - Logs\server.log is LZNT1-compressed: a run of data and a sparse filler for every unit.
# Extension records taken by other files (a file partly lost) cannot be made with ntfs-3g, which
# gives a file's extension records numbers above its base record and a new file the lowest free
# record; the in-memory volumes of tests/ntfs cover those rules.
#
# Needs root and FUSE (/dev/fuse) for the mount.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkntfs ntfs-3g setfattr mountpoint python3 fls istat icat blkstat xz dd

manifest_init ntfslist
ntfs_new "$WORK/ntfslist.img" 16M KVLIST 512

mkdir "$mnt/small"
mkdir -p "$WORK/src/Logs" "$WORK/src/Disks" "$WORK/src/small"

# Diary.txt grows by one cluster, then a small file takes the clusters after it, and so on:
# first on the fresh volume, where ntfs-3g lays them out in turns.
SRC[/Diary.txt]=$WORK/src/Diary.txt
gen log ntfslist:/Diary.txt $((2500 * 512)) >"${SRC[/Diary.txt]}"
python3 - "$mnt" "${SRC[/Diary.txt]}" <<'PY'
import os, sys
mnt, src = sys.argv[1], open(sys.argv[2], 'rb').read()
with open(mnt + '/Diary.txt', 'ab') as out:
    for i in range(2500):
        out.write(src[i * 512:(i + 1) * 512])
        out.flush()
        os.fsync(out.fileno())
        with open('%s/small/s%04d.bin' % (mnt, i), 'wb') as small:
            small.write(b'x' * 1024)
PY
INODE[/Diary.txt]=$(stat -c %i "$mnt/Diary.txt")
CREATED[/Diary.txt]='2022-08-01 10:00:00'
MODIFIED[/Diary.txt]='2022-08-01 10:30:00'
SRC[/small/s0000.bin]=$WORK/src/small/s0000.bin
cp "$mnt/small/s0000.bin" "${SRC[/small/s0000.bin]}"

mkdir "$mnt/Logs" "$mnt/Disks"
# Files created in a folder marked compressed are compressed.
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/Logs"
# backup.vhd: a cluster of data every other cluster, the rest never written (holes).
SRC[/Disks/backup.vhd]=$WORK/src/Disks/backup.vhd
gen log ntfslist:/Disks/backup.vhd $((3000 * 512)) >"$WORK/vhd.data"
for target in "${SRC[/Disks/backup.vhd]}" "$mnt/Disks/backup.vhd"; do
    python3 - "$WORK/vhd.data" "$target" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
with open(sys.argv[2], 'wb') as out:
    for i in range(len(data) // 512):
        out.seek(2 * i * 512)
        out.write(data[i * 512:(i + 1) * 512])
PY
done
INODE[/Disks/backup.vhd]=$(stat -c %i "$mnt/Disks/backup.vhd")
CREATED[/Disks/backup.vhd]='2021-11-11 11:11:11'
MODIFIED[/Disks/backup.vhd]='2021-11-12 12:12:12'

ntfs_file /Logs/server.log log 4000000 '2023-05-01 00:00:00' '2023-05-31 23:59:59'
for path in /Diary.txt /Disks/backup.vhd /Logs/server.log; do set_times "$path"; done
ntfs_delete /Diary.txt fragmented "hundreds of runs between small live files, in extension records; its name too"
ntfs_delete /Disks/backup.vhd fragmented "sparse: thousands of runs, data and holes in turns, in extension records"
ntfs_delete /Logs/server.log intact "LZNT1-compressed: a run of data and a sparse filler for each of its units, in extension records"
stop_driver
# ntfs-3g takes a deleted file's $FILE_NAME out of its extension record; Windows leaves it there.
# Put the names back as Windows would have left them (the remainder is still in each record).
[ "$(python3 "$TOOLS_DIR/ntfs_keep_names.py" "$img" | wc -l)" = 3 ] || die "not every extension record got its name back"

ntfs_rows /small/s0000.bin

# What the rows promise must really be on the volume.
attr_list_records() { # INODE: the records its attribute list names, base included
    icat "$img" "$1-32" 2>/dev/null | od -An -v -tu4 -w32 | awk '{ print $5 }' | sort -un
}
for path in /Diary.txt /Disks/backup.vhd /Logs/server.log; do
    [ "$(attr_list_records "${INODE[$path]}" | wc -l)" -ge 3 ] || die "$path has no extension records"
done
runs() { grep -c 'Starting address' <<<"$(istat -r "$img" "$1")"; }
[ "$(runs "${INODE[/Diary.txt]}")" -ge 200 ] || die "Diary.txt is not fragmented enough"
[ "$(runs "${INODE[/Disks/backup.vhd]}")" -ge 2000 ] || die "backup.vhd has fewer than two thousand runs"
[ "$(runs "${INODE[/Logs/server.log]}")" -ge 400 ] || die "server.log has too few runs"

manifest_write "$DATA_OUT"
verify_image "$img" ntfs
publish "$img" ntfs

#!/usr/bin/env bash
# tests/data/exfat.img.xz: a 16 MiB exFAT volume with 4 KiB clusters, filled
# through the FUSE exFAT driver. Deleted: contiguous files in the root and in a
# live folder, a long name that needs five name entries, non-ASCII names, a
# large contiguous file, a fragmented file whose FAT chain the driver cleared,
# a deleted folder tree with a nested subfolder, and a file partly overwritten
# by a live file that took some of its clusters.
#
# Needs root, a loop device and FUSE: the driver mounts only block devices
# when run as root. mkfs.exfat takes the serial from the clock and the driver
# stamps creation times with it: under libfaketime (package faketime) the
# clock stands still and the image comes out the same on every run. Without
# it the manifest's created column is read back from the image, to the even
# second The Sleuth Kit shows, and the tests' times will not match.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkfs.exfat mount.exfat-fuse losetup mountpoint python3 fls istat icat fsstat blkstat xz

manifest_init exfat
img=$WORK/exfat.img
mnt=$WORK/mnt
truncate -s 16M "$img"
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)
[ -n "$faketime_lib" ] || log "faketime not installed: serial and creation times will differ from the committed image"
frozen='2023-06-01 12:00:00'
LD_PRELOAD=$faketime_lib FAKETIME=$frozen mkfs.exfat -c 4K -L KELVARO "$img" >/dev/null
mkdir -p "$mnt"
loop=$(losetup -f --show "$img") || die "no loop device (root needed)"
driver_pid=
stop_driver() {
    if mountpoint -q "$mnt"; then umount "$mnt"; fi
    [ -z "$driver_pid" ] || wait "$driver_pid" || true
    driver_pid=
}
detach_loop() { losetup -d "$loop"; }
cleanup_hooks+=(stop_driver detach_loop)
mount_driver() {
    LD_PRELOAD=$faketime_lib FAKETIME=$frozen mount.exfat-fuse -o no_detach "$loop" "$mnt" 2>>"$WORK/exfat-fuse.log" &
    driver_pid=$!
    for _ in $(seq 100); do
        mountpoint -q "$mnt" && return
        sleep 0.1
    done
    cat "$WORK/exfat-fuse.log" >&2
    die "exfat-fuse could not mount the image (root and /dev/fuse needed)"
}
mount_driver

declare -A SRC MODIFIED
pending=()

# ex_file PATH KIND SIZE MODIFIED [EXTRA]: times on even seconds, as the
# peers show them (the 10 ms part is not theirs to show).
ex_file() {
    local path=$1 kind=$2 size=$3
    SRC[$path]=$WORK/src$path
    MODIFIED[$path]=$4
    mkdir -p "$(dirname "${SRC[$path]}")"
    gen "$kind" "$IMAGE_NAME:$path" "$size" "${@:5}" >"${SRC[$path]}"
    cp "${SRC[$path]}" "$mnt$path"
    touch -d "$4" "$mnt$path"
}

# append PATH OFFSET COUNT: one write at the end, allocated right now.
append() {
    dd if="${SRC[$1]}" of="$mnt$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" \
        oflag=append conv=notrunc bs=1M status=none
}

ex_delete() {
    rm "$mnt$1"
    pending+=("$1"$'\t'"$2"$'\t'"$3")
}

ex_deltree() {
    local dir=$1 note=$2 path paths
    mapfile -t paths < <(printf '%s\n' "${!SRC[@]}" | sort)
    for path in "${paths[@]}"; do
        [[ $path == "$dir"/* ]] && pending+=("$path"$'\t'intact$'\t'"$note")
    done
    rm -r "$mnt$dir"
}

mkdir -p "$mnt/Photos" "$mnt/Reports" "$mnt/Projects/Old/Archive" "$mnt/Tmp"

ex_file /readme.txt text 3000 '2020-01-01 09:00:00'
ex_file '/small note.txt' text 300 '2021-02-03 10:30:00'
ex_file /Photos/beach.jpg jpeg 5000 '2021-07-01 10:04:58'
ex_file /Photos/Фото.jpg jpeg 12000 '2019-07-14 10:20:30'
ex_file /Müller.txt text 2500 '2018-12-24 19:00:00'
long='/A rather long file name that needs five name entries in its set.txt'
ex_file "$long" text 7000 '2016-02-29 12:00:00'
ex_file /Backup.zip noise 200000 '2022-01-20 20:20:20' 504b0304
ex_file '/Projects/Old/Budget 2019.txt' text 4100 '2019-01-10 09:00:00'
ex_file /Projects/Old/Archive/Letter.doc doc 3000 '2018-11-11 11:11:10'
ex_file /Projects/todo.txt text 500 '2019-01-10 08:31:00'

# Two files growing in turns: each grows into the next free cluster after the
# other, so both are fragmented and have FAT chains.
for f in /Reports/ledger.txt /Reports/journal.txt; do
    SRC[$f]=$WORK/src$f
    mkdir -p "$(dirname "${SRC[$f]}")"
    gen text "$IMAGE_NAME:$f" 12288 >"${SRC[$f]}"
    : >"$mnt$f"
done
for off in 0 4096 8192; do
    append /Reports/ledger.txt $off 4096
    append /Reports/journal.txt $off 4096
done
MODIFIED[/Reports/ledger.txt]='2022-03-31 18:00:00'
MODIFIED[/Reports/journal.txt]='2022-03-31 18:05:00'
touch -d "${MODIFIED[/Reports/ledger.txt]}" "$mnt/Reports/ledger.txt"
touch -d "${MODIFIED[/Reports/journal.txt]}" "$mnt/Reports/journal.txt"

ex_file /Interview.mp3 noise 40000 '2022-02-01 12:34:56' 494433
# Interview.mp3, the last file written, goes first: the only free clusters
# before the end are then its own, and a live recording takes them from its
# start. Nothing is written after the other deletions.
ex_delete /Interview.mp3 overwritten "its first clusters now belong to live Tmp\\Recording.wav"
ex_file /Tmp/Recording.wav noise 16384 '2022-02-02 02:12:00' 52494646

ex_delete '/small note.txt' intact "contiguous, one cluster"
ex_delete /Photos/Фото.jpg intact "Cyrillic name in a live folder; real JPEG with EXIF"
ex_delete /Müller.txt intact "Latin-1 name"
ex_delete "$long" intact "67-character name in five name entries"
ex_delete /Backup.zip intact "49 contiguous clusters, the last one partly used"
ex_delete /Reports/ledger.txt fragmented \
    "3 clusters interleaved with live journal.txt; the driver cleared its FAT chain: the next free cluster after each one is the file's"
ex_deltree /Projects/Old "inside the deleted folder tree Projects\\Old"
stop_driver

for path in /readme.txt /Photos/beach.jpg /Projects/todo.txt /Reports/journal.txt /Tmp/Recording.wav; do
    live_row "$(winpath "$path")" "${path##*/}" "${SRC[$path]}"
done

# Where each deleted file starts, and when it was created, from the image.
fs=$(fsstat "$img")
heap=$(awk '/\*\* Cluster Heap:/ { print $4 }' <<<"$fs")
spc=$(awk '/^Cluster Size:/ { c = $3 } /^Sector Size:/ { s = $3 } END { print c / s }' <<<"$fs")
listing=$(fls -r -d -p "$img")
for row in "${pending[@]}"; do
    IFS=$'\t' read -r path expect note <<<"$row"
    rel=${path#/}
    inode=$(awk -F'\t' -v a="$rel" '$2 == a { split($1, h, " "); sub(":", "", h[length(h)]); print h[length(h)]; exit }' <<<"$listing")
    [ -n "$inode" ] || die "$path is not listed as deleted"
    remember_inode "$(winpath "$path")" "${path##*/}" "$inode"
    meta=$(istat "$img" "$inode")
    sector=$(awk '/^Sectors:/ { getline; print $1; exit }' <<<"$meta")
    created=$frozen
    [ -n "$faketime_lib" ] || created=$(awk -F'\t' '/^Created:/ { sub(/ \(UTC\)/, "", $2); print $2; exit }' <<<"$meta")
    deleted_row "$(winpath "$path")" "${path##*/}" "${SRC[$path]}" "${MODIFIED[$path]}" "$created" \
        $(((sector - heap) / spc + 2)) "$expect" "$note"
done

grep -qx Allocated <<<"$(blkstat "$img" "$(awk -F'\t' '$2 == "Interview.mp3" { print ($7 - 2) * '"$spc"' + '"$heap"' }' "$DELETED_ROWS")")" ||
    die "Interview.mp3's first cluster should be in use again"

manifest_write "$DATA_OUT"
verify_image "$img" exfat
publish "$img" exfat

#!/usr/bin/env bash
# What splitting a partitioned image costs: bench/partition_bench.sh [SIZE_GIB] [FOLDERS] [FILES_PER_FOLDER] [RUNS]
# Builds one sparse FAT32 file system (make_big_fat32.py, as scan_bench.sh does), then the same file
# system inside an MBR disk image and inside a GPT disk image (sfdisk writes the table onto the image
# file, dd copies the file system in at 1 MiB), scans the three with kelvaro-cli ($KELVARO_CLI) in
# turn RUNS times, prints wall time, CPU time and peak memory of each run, and checks that the three
# give the same records.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${KELVARO_CLI:-$here/../build/src/kelvaro-cli}
gib=${1:-64} folders=${2:-200} files=${3:-500} runs=${4:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-partition-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/make_big_fat32.py" "$work/bare.img" "$gib" "$folders" "$files"
sectors=$(($(stat -c %s "$work/bare.img") / 512))
for label in mbr gpt; do
    disk=$work/$label.img
    # 1 MiB before the file system, 1 MiB after it (room for the backup GPT).
    truncate -s $(((2048 + sectors + 2048) * 512)) "$disk"
    if [ "$label" = mbr ]; then
        printf 'label: dos\nstart=2048, size=%d, type=c\n' "$sectors"
    else
        printf 'label: gpt\nstart=2048, size=%d, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' "$sectors"
    fi | sfdisk --no-reread --no-tell-kernel -q "$disk" >/dev/null
    dd if="$work/bare.img" of="$disk" bs=4M seek=1M oflag=seek_bytes conv=notrunc,sparse status=none
done
for run in $(seq "$runs"); do
    for label in bare mbr gpt; do
        /usr/bin/time -f "$label run $run: %e s wall, %U s user, %S s system, %M KiB peak" \
            "$cli" scan --tsv "$work/$label.img" 2>&1 >"$work/$label.tsv" | grep " run "
    done
done
# The same records whatever holds the file system (the partition and offset columns aside).
for label in mbr gpt; do
    if cmp -s <(cut -f1-16 "$work/bare.tsv") <(cut -f1-16 "$work/$label.tsv"); then
        echo "$label: the same $(($(wc -l <"$work/bare.tsv") - 1)) records as the bare file system"
    else
        echo "$label: records DIFFER from the bare file system"
        exit 1
    fi
done

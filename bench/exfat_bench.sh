#!/usr/bin/env bash
# exFAT scan speed against The Sleuth Kit: bench/exfat_bench.sh [IMAGES_DIR]   (default /work/bench-images)
#
# Builds IMAGES_DIR/exfat-large.img once (root: a loop device and exfat-fuse): the tree of the FAT32
# bench image (100,100 files in 1,020 folders, from ../shared/bench/bench_tree.py) copied in through
# the driver, then 50 whole folders and every .tmp/.log/.bak/.old file deleted. Then times
# `kelvaro-cli scan --json` and `fls -r -d -p` on it with hyperfine (page cache warm), as the shared
# bench does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${KELVARO_CLI:-$here/../build/src/kelvaro-cli}
gen=${BENCH_TREE:-$here/../../shared/bench/bench_tree.py}
dir=${1:-/work/bench-images}
img=$dir/exfat-large.img
mkdir -p "$dir"

if [ ! -f "$img" ]; then
    tree=$dir/tmp-exfat-tree plan=$dir/exfat-large.delplan mnt=$dir/tmp-exfat-mnt
    rm -rf "$tree" && mkdir -p "$tree" "$mnt"
    python3 "$gen" fat "$tree" "$dir/exfat-large.manifest.json" "$plan"
    truncate -s 2G "$img.part"
    mkfs.exfat -c 4K -L BENCHEXFAT "$img.part" >/dev/null
    loop=$(losetup -f --show "$img.part")
    mount.exfat-fuse -o no_detach "$loop" "$mnt" &
    pid=$!
    for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
    cp -a "$tree"/. "$mnt"/
    # The plan is written for mtools (::/folder, ::/folder/*.tmp); the shell expands the patterns here.
    while IFS=$'\t' read -r op path; do
        path=$mnt/${path#::/}
        if [ "$op" = deltree ]; then rm -rf "$path"; else rm -f $path; fi
    done <"$plan"
    umount "$mnt"
    wait "$pid" || true
    losetup -d "$loop"
    rm -rf "$tree" "$mnt"
    mv "$img.part" "$img"
fi

cat "$img" >/dev/null
echo "records: $("$cli" scan --json "$img" 2>/dev/null | wc -l), fls lines: $(fls -r -d -p "$img" | wc -l)"
hyperfine -N --warmup 1 --runs "${RUNS:-5}" "$cli scan --json $img" "fls -r -d -p $img"

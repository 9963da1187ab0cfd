#!/usr/bin/env bash
# kelvaro-cli on a partitioned disk image: the committed FAT16 and exFAT images put into an MBR
# disk image, each becomes a volume with its own letter, partition number and offset, and their
# records are those of the bare images.
set -u
cli=$1 data=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xz -dc "$data/fat16.img.xz" >"$work/fat16.img" && xz -dc "$data/exfat.img.xz" >"$work/exfat.img" ||
    { echo "FAIL: cannot unpack the images"; exit 1; }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# entry TYPE FIRST_LBA SECTORS: one 16-byte MBR partition entry
entry() { printf "\\x00\\x00\\x00\\x00\\x$1\\x00\\x00\\x00$(le32 "$2")$(le32 "$3")"; }
disk=$work/disk.img
truncate -s $(((2048 + 32768 + 32768 + 2048) * 512)) "$disk"
# The exFAT partition's type byte says Linux: the boot sector decides what it holds.
{ entry 0e 2048 32768; entry 83 34816 32768; } | dd of="$disk" bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of="$disk" bs=1 seek=510 conv=notrunc status=none
dd if="$work/fat16.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
dd if="$work/exfat.img" of="$disk" bs=512 seek=34816 conv=notrunc status=none

table=$("$cli" drives x="$disk")
check "drives exit" 0 $?
check "first partition, given letter" "1 FAT12/16 FAT 1 1048576" "$(awk '$1 == "X:\\" { print $2, $3, $4, $8, $9 }' <<<"$table")"
check "second partition, next letter" "4 exFAT exFAT 2 17825792" "$(awk '$1 == "C:\\" { print $2, $3, $4, $8, $9 }' <<<"$table")"

"$cli" scan --json "$disk" >"$work/disk.json" 2>/dev/null
check "scan exit" 0 $?
"$cli" scan --json "$work/fat16.img" "$work/exfat.img" >"$work/bare.json" 2>/dev/null
# The same records, each with its partition and offset (a bare image: null and 0).
strip() { sed -E 's/,"partition":[^,]*,"offset":[0-9]+}/}/' "$1" | sort; }
check "records of the partitions are those of the bare images" "$(strip "$work/bare.json")" "$(strip "$work/disk.json")"
check "FAT16 records name partition 1" "$(grep -c '"fs":"FAT12/16"' "$work/disk.json")" \
    "$(grep '"fs":"FAT12/16"' "$work/disk.json" | grep -c '"partition":1,"offset":1048576}$')"
check "exFAT records name partition 2" 9 "$(grep '"fs":"exFAT"' "$work/disk.json" | grep -c '"partition":2,"offset":17825792}$')"
check "bare records have no partition" 0 "$(grep -vc '"partition":null,"offset":0}$' "$work/bare.json")"

# An entry that runs past the end of the image: said, and the rest of the disk still read.
entry 0c 67584 100000 | dd of="$disk" bs=1 seek=$((446 + 32)) conv=notrunc status=none
err=$("$cli" scan --json "$disk" 2>&1 >/dev/null)
check "scan exit with a bad entry" 0 $?
[[ $err == *"partition 3 runs"*"bytes past the end of the disk"* ]] ||
    { echo "FAIL: no message about partition 3: [$err]"; fail=1; }

exit $fail

#!/usr/bin/env bash
# --stats: one line per volume and work on stderr, after everything else; its figures agree with
# what the run did (records examined, files and bytes written) and the NTFS scan reads the MFT
# once (its bytes, the boot sector, the cluster bitmap and a lookup window or two).
set -u
cli=$1 data=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
# field NAME LINE: the value of NAME=... in a stats line
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$2"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xz -dc "$data/ntfs.img.xz" >"$work/ntfs.img"

err=$("$cli" scan -q --stats "$work/ntfs.img" 2>&1 >/dev/null); check "scan --stats exit" 0 $?
check "one scan line" 1 "$(grep -c '^stats C: scan ' <<<"$err")"
line=$(grep '^stats C: scan ' <<<"$err")
[[ $line =~ ^stats\ C:\ scan\ bytes_read=[0-9]+\ reads=[0-9]+\ bad_sectors=0\ examined=[0-9]+\ files_written=0\ bytes_written=0\ seconds=[0-9]+\.[0-9]{3}$ ]] ||
    { echo "FAIL: scan stats line [$line]"; fail=1; }
# ntfs.img: 82 MFT records of 1 KiB, 4 KiB clusters, a 512-byte cluster bitmap.
check "records examined" 82 "$(field examined "$line")"
bytes=$(field bytes_read "$line")
[ "$bytes" -ge $((82 * 1024)) ] && [ "$bytes" -le $((82 * 1024 + 512 + 3 * 32768)) ] ||
    { echo "FAIL: scan read $bytes bytes for an 82 KiB MFT"; fail=1; }
[ "$(field reads "$line")" -le 5 ] || { echo "FAIL: scan took $(field reads "$line") reads"; fail=1; }
"$cli" scan -q "$work/ntfs.img" 2>&1 >/dev/null | grep -q '^stats' && { echo "FAIL: stats without --stats"; fail=1; }

# Undelete: the scan's line, then the batch's, whose files and bytes are the manifest's.
err=$("$cli" undelete -q --stats --target "$work/out" "$work/ntfs.img" 2>&1 >/dev/null)
check "undelete --stats exit" 0 $?
check "scan then undelete" "scan undelete" "$(grep '^stats C: ' <<<"$err" | cut -d' ' -f3 | xargs)"
line=$(grep '^stats C: undelete ' <<<"$err")
manifest=$(ls "$work"/out/kelvaro-recovery-*.csv)
check "files written" "$(($(wc -l <"$manifest") - 1))" "$(field files_written "$line")"
check "bytes written" "$(awk -F, 'NR > 1 { s += $(NF - 4) } END { print s }' "$manifest")" \
    "$(field bytes_written "$line")"

# FAT: the scan's line counts the directory entries it examined.
line=$("$cli" scan -q --stats "$data/fat12.img" 2>&1 >/dev/null | grep '^stats C: scan ')
[ "$(field examined "$line")" -gt 0 ] && [ "$(field bytes_read "$line")" -gt 0 ] ||
    { echo "FAIL: FAT scan stats line [$line]"; fail=1; }
exit $fail

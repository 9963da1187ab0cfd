#!/usr/bin/env bash
# Errors that say why: a volume that cannot be opened or holds no file system Kelvaro reads keeps
# the drive error line, followed by the path, the reason and what to do; the exit code is 1.
set -u
cli=$1
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
has() { # description, text, needle...
    local what=$1 text=$2
    shift 2
    for n in "$@"; do
        [[ $text == *"$n"* ]] || { echo "FAIL: $what: no [$n] in [$text]"; fail=1; }
    done
}
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# Reading a file without read permission, as a user who is not root.
denied=$work/denied.img
head -c 2097152 /dev/zero >"$denied"
chmod 000 "$denied"
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null &&
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$cli" --version >/dev/null 2>&1; then
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        as_user=()
        echo "SKIP: denied file: cannot run $cli as nobody here"
    fi
else
    as_user=(env)
fi
if [ ${#as_user[@]} -gt 0 ]; then
    err=$("${as_user[@]}" "$cli" scan "$denied" 2>&1 >/dev/null)
    check "denied exit" 1 $?
    has "denied" "$err" "Scan C:\\ ..." "ERROR: Drive Error" "C:\\ $denied: Permission denied." "read permission"
    err=$("${as_user[@]}" "$cli" scan -q "$denied" 2>&1 >/dev/null)
    has "denied under -q" "$err" "$denied: Permission denied"
fi

# Content that is no FAT or NTFS volume, as libblkid names it (name, maker, expected text).
if command -v sfdisk >/dev/null; then
    head -c 4194304 /dev/zero >"$work/parted.img"
    echo 'start=2048, type=83' | sfdisk -q "$work/parted.img" >/dev/null
    err=$("$cli" scan "$work/parted.img" 2>&1 >/dev/null)
    check "partitioned exit" 1 $?
    has "partitioned" "$err" "ERROR: Drive Error" "C:\\ $work/parted.img: not a FAT or NTFS volume: dos partition table" "losetup"
else
    echo "SKIP: partitioned image: sfdisk is not installed"
fi
if command -v mkfs.ext4 >/dev/null; then
    head -c 4194304 /dev/zero >"$work/ext4.img"
    mkfs.ext4 -q -F "$work/ext4.img" >/dev/null 2>&1
    err=$("$cli" scan "$work/ext4.img" 2>&1 >/dev/null)
    check "ext4 exit" 1 $?
    has "ext4" "$err" "ERROR: Drive Error" "C:\\ $work/ext4.img: not a FAT or NTFS volume: ext4"
else
    echo "SKIP: ext4 image: mkfs.ext4 is not installed"
fi
head -c 2097152 /dev/zero >"$work/zero.img"
err=$("$cli" scan "$work/zero.img" 2>&1 >/dev/null)
check "empty exit" 1 $?
has "empty" "$err" "C:\\ $work/zero.img: not a FAT or NTFS volume: empty"

exit $fail

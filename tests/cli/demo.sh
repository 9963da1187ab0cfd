#!/usr/bin/env bash
# The bundled demo volumes: every deleted file comes back byte-identical.
set -u
cli=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
for fs in fat32 ntfs; do
    xz -dc "$repo/demo/demo-$fs.img.xz" >"$tmp/$fs.img" || exit 1
    "$cli" undelete --target "$tmp/$fs" "$tmp/$fs.img" 2>/dev/null || { echo "FAIL: $fs undelete exit $?"; fail=1; }
    while read -r sum name; do
        # FAT kept the photos' 8.3 names only, so their first letter comes back as "_".
        case $fs:$name in
        fat32:IMG_*) file=$(find "$tmp/$fs" -name "_${name#I}") ;;
        *) file=$(find "$tmp/$fs" -name "$name") ;;
        esac
        got=$([ -n "$file" ] && sha256sum "$file" | cut -d' ' -f1)
        [ "$got" = "$sum" ] || { echo "FAIL: $fs $name: expected $sum, got '${got}'"; fail=1; }
    done <"$repo/demo/demo-files.sha256"
done
exit $fail

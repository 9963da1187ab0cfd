#!/usr/bin/env bash
# The bundled demo volume: every deleted file comes back byte-identical.
set -u
cli=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
xz -dc "$repo/demo/demo-fat32.img.xz" >"$tmp/demo.img" || exit 1
"$cli" undelete --target "$tmp/out" "$tmp/demo.img" 2>/dev/null || { echo "FAIL: undelete exit $?"; exit 1; }
fail=0
# The photos kept 8.3 names only, so their first letter comes back as "_".
while read -r sum name; do
    case $name in
    IMG_*) file=$(find "$tmp/out" -name "_${name#I}") ;;
    *) file=$(find "$tmp/out" -name "$name") ;;
    esac
    got=$( [ -n "$file" ] && sha256sum "$file" | cut -d' ' -f1)
    [ "$got" = "$sum" ] || { echo "FAIL: $name: expected $sum, got '${got}'"; fail=1; }
done <"$repo/demo/demo-fat32.sha256"
exit $fail

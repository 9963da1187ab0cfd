#!/usr/bin/env bash
# The command-line half of `make demo`: unpacks the bundled demo volumes, lists their deleted
# files, undeletes them into OUT/fat32 and OUT/ntfs, and checks every recovered file against
# demo/demo-recovered.sha256. Ends with "N/N recovered files byte-identical"; exit 1 when a file
# is missing or differs.
# Usage: tools/demo/run-demo.sh KELVARO-CLI WORK-DIR OUT-DIR
# demo/demo-recovered.sha256 names each file where undelete writes it. When it is missing (after
# tools/demo/make-demo.sh), it is written anew from a run whose files all match the checksums of
# the originals, demo/demo-files.sha256.
set -uo pipefail
cli=$1 work=$2 out=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)
sums=$repo/demo/demo-recovered.sha256
mkdir -p "$work" || exit 1
log=$work/demo.log
: >"$log"

fail() {
    echo "demo: $1 (log: $log)" >&2
    tail -20 "$log" >&2
    exit 1
}

for fs in fat32 ntfs; do
    xz -dc "$repo/demo/demo-$fs.img.xz" >"$work/demo-$fs.img" || fail "cannot unpack demo/demo-$fs.img.xz"
done
echo "Deleted files on the demo volumes (kelvaro-cli scan demo-fat32.img demo-ntfs.img):"
"$cli" scan -q "$work/demo-fat32.img" "$work/demo-ntfs.img" 2>>"$log" || fail "the scan failed"

rm -rf "$out"
for fs in fat32 ntfs; do
    "$cli" undelete --target "$out/$fs" "$work/demo-$fs.img" 2>"$work/undelete-$fs.log"
    code=$?
    cat "$work/undelete-$fs.log" >>"$log"
    [ $code = 0 ] || fail "undelete of demo-$fs.img ended with exit code $code"
    echo "Undeleted into $out/$fs: $(tail -1 "$work/undelete-$fs.log")"
done

# The checksums of recovered files, from the originals' (the FAT32 photos have 8.3 names only,
# so their first letter comes back as "_").
if [ ! -s "$sums" ]; then
    tmp=$(mktemp)
    while read -r sum name; do
        for fs in fat32 ntfs; do
            case $fs:$name in
            fat32:IMG_*) look="_${name#I}" ;;
            *) look=$name ;;
            esac
            found=$(cd "$out" && find "$fs" -type f -name "$look")
            [ "$(printf '%s\n' "$found" | grep -c .)" = 1 ] || { rm -f "$tmp"; fail "$fs: no single recovered $name"; }
            [ "$(sha256sum <"$out/$found" | cut -d' ' -f1)" = "$sum" ] || { rm -f "$tmp"; fail "$found differs from the original"; }
            echo "$sum  $found" >>"$tmp"
        done
    done <"$repo/demo/demo-files.sha256"
    LC_ALL=C sort -k2 "$tmp" >"$sums" && rm -f "$tmp"
    echo "Wrote demo/demo-recovered.sha256 from this run (every file matches demo/demo-files.sha256)"
fi

total=$(grep -c . "$sums")
bad=$(cd "$out" && sha256sum -c "$sums" 2>/dev/null | grep -v ': OK$')
same=$((total - $(printf '%s' "$bad" | grep -c .)))
[ -z "$bad" ] || printf 'differs or missing: %s\n' "$bad" >&2
echo "$same/$total recovered files byte-identical"
[ "$same" = "$total" ]

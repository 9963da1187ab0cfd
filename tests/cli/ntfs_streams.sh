#!/usr/bin/env bash
# Named data streams of deleted NTFS files (ntfsads.img.xz): each is listed as NAME:STREAM with its
# own size, a Zone.Identifier only with --zone-identifiers, and each is undeleted into a file of
# that name beside its file, byte for byte as icat gives it (ntfsads.streams.tsv).
set -u
cli=$1 data=$2
fail=0
check() { # description, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fail=1
    fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xz -dc "$data/ntfsads.img.xz" >"$work/ads.img" || { echo "FAIL: cannot unpack ntfsads.img.xz"; exit 1; }

# path, name, size and sha256 of every file and stream: the manifest's rows and the streams'.
rows=$(tail -n +2 "$data/ntfsads.manifest.tsv" | cut -f1-4; tail -n +2 "$data/ntfsads.streams.tsv")
listed() { "$cli" scan --tsv "$@" "$work/ads.img" 2>/dev/null | awk -F'\t' 'NR > 1 { print $5 "\t" $4 "\t" $7 "\t" $8 }' | sort; }
want() { awk -F'\t' -v zone="$1" 'zone || $2 !~ /:Zone\.Identifier$/ { print "C:" $1 "\t" $2 "\t" $3 "\t100" }' <<<"$rows" | sed 's/\\/\\\\/g' | sort; }
check "listed (path, name, size, quality)" "$(want 0)" "$(listed)"
check "listed with --zone-identifiers" "$(want 1)" "$(listed --zone-identifiers)"

"$cli" undelete --zone-identifiers --target "$work/out" "$work/ads.img" >/dev/null 2>&1
check "undelete exit" 0 $?
while IFS=$'\t' read -r path name size sha; do
    out=$work/out${path//\\//}$name
    check "sha256 of ${out#"$work"/}" "$sha" "$([ -f "$out" ] && sha256sum <"$out" | cut -d' ' -f1)"
done <<<"$rows"
check "files written" "$(wc -l <<<"$rows")" "$(find "$work/out" -type f ! -name 'kelvaro-recovery-*' | wc -l)"

exit $fail

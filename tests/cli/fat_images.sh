#!/usr/bin/env bash
# kelvaro-cli scan and undelete on the committed FAT and exFAT images, checked against what their
# manifests say was deleted.
set -u
cli=$1 data=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The status the engine's rules give the rows the manifests do not mark intact:
# - fat12 Beta.txt: it and the newer deleted Delta notes.txt both start at cluster 27; the conflict
#   pass gives shared clusters to the newer file, so Beta loses all of its 6 and reads Overwritten.
# - fat12 Delta notes.txt (fragmented): rated by the free run from its start cluster, 27-32, against
#   5000 div 512 + 1 = 10 clusters: 60, Good. Its chain is the start cluster, then each next free
#   cluster: 27-32, then past live Gamma.txt (33-38) to 39-42. That is exactly where the file lay,
#   so the copy must come back byte-identical, as an intact one.
# - fat16 Interview.mp3: its first 4 clusters are free (they hold a deleted scratch file's data that
#   no record claims), then live Tmp\Recording.wav follows: 4 of 20000 div 2048 + 1 = 10, 40, Fair.
#   The rating counts free clusters and cannot see whose data they hold.
# - fat32 Old photo.jpg: its start cluster belongs to live New photo.jpg: 0, Overwritten.
# - exfat Interview.mp3: contiguous, its first 4 of 10 clusters taken by live Tmp\Recording.wav: 60, Good.
# - exfat ledger.txt (fragmented): its chain was cleared; the next free cluster after each one skips
#   live journal.txt's clusters, all 3 are free: 100, Good, and the copy comes back whole.
declare -A status_of=(
    ["fat12.img Beta.txt"]=Overwritten
    ["fat12.img Delta notes.txt"]=Good
    ["fat16.img Interview.mp3"]=Fair
    ["fat32.img Old photo.jpg"]=Overwritten
    ["exfat.img Interview.mp3"]=Good
    ["exfat.img ledger.txt"]=Good
)

# The records the scan must list for a manifest, one per line:
#   manifest-name  record-path  record-name  size  created  modified  output-file  expect
# The record's path is "C:\" and the 20 innermost folders of the manifest path. A name without a
# long-name entry (8.3, each part in one case: a lower-case part is kept as a flag) lost its first
# letter on deletion and shows "_" instead. Files in the recycle bin get back the name and folder
# the live INFO2 index holds for them.
expected_records() {
    awk -F'\t' -v OFS='\t' -v img="$1" '
        BEGIN {
            restored["fat32.img \\RECYCLER\\Dc1.xls"] = "\\Docs\\\tBudget 2009.xls"
            # The $Recycle.Bin of fatbin.img: $R files and a $R folder named by their $I files.
            bin = "fatbin.img \\$RECYCLE.BIN\\S-1-5-21-3623811015-3361044348-30300820-1013\\"
            restored[bin "$RA1B2C3.txt"] = "\\Users\\Zid\\Documents\\\tQuarterly report.txt"
            restored[bin "$RX9Y8Z7.docx"] = "\\Users\\Zid\\Desktop\\\tBrief an Müller.docx"
            restored[bin "$RF0LDR1\\Beach.jpg"] = "\\Users\\Zid\\Pictures\\Holiday 2023\\\tBeach.jpg"
            restored[bin "$RF0LDR1\\Day two\\Notes.txt"] = "\\Users\\Zid\\Pictures\\Holiday 2023\\Day two\\\tNotes.txt"
        }
        NR == 1 || $3 == 0 || $8 == "empty" { next } # an empty file owns no data: not listed
        {
            path = $1; name = $2; shown = name
            if ((img " " path name) in restored) {
                split(restored[img " " path name], r, "\t"); path = r[1]; shown = r[2]
            } else if (img != "exfat.img" && short_only(name)) { # exFAT keeps every letter
                shown = "_" substr(name, 2)
            }
            n = split(path, part, "\\")
            first = n - 1 - 19; if (first < 2) first = 2
            rec = "C:\\"; out = ""
            for (i = first; i < n; i++) { rec = rec part[i] "\\"; out = out part[i] "/" }
            print name, rec, shown, $3, $6, $5, out shown, $8
        }
        function short_only(s,   dot, base, ext) {
            if (s !~ /^([A-Z0-9_$]+|[a-z0-9_$]+)(\.([A-Z0-9_$]+|[a-z0-9_$]+))?$/) return 0
            dot = index(s, "."); base = dot ? substr(s, 1, dot - 1) : s; ext = dot ? substr(s, dot + 1) : ""
            return length(base) <= 8 && length(ext) <= 3
        }' "$2"
}

# The scan's TSV as: path name size created modified status, backslash escapes undone.
listed_records() {
    awk -F'\t' -v OFS='\t' '
        function unescape(s,   out, c) {
            out = ""
            while (length(s) > 0) {
                c = substr(s, 1, 1); s = substr(s, 2)
                if (c == "\\") {
                    c = substr(s, 1, 1); s = substr(s, 2)
                    c = c == "t" ? "\t" : c == "n" ? "\n" : c == "r" ? "\r" : c
                }
                out = out c
            }
            return out
        }
        NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
        {
            print unescape($col["path"]), unescape($col["name"]), $col["size"], $col["created"],
                  $col["modified"], $col["status"]
        }' "$1"
}

for image in fat12.img fat16.img fat32.img fatnames.img fatbin.img exfat.img; do
    base=${image%.img}
    manifest=$data/$base.manifest.tsv live=$data/$base.live.tsv
    img=$data/$image
    if [ ! -f "$img" ]; then
        img=$work/$image
        xz -dc "$data/$image.xz" >"$img" || { echo "FAIL: cannot unpack $image.xz"; fail=1; continue; }
    fi

    "$cli" scan --tsv "$img" >"$work/scan.tsv" 2>"$work/scan.err"
    check "$image: scan exit" 0 $?
    expected_records "$image" "$manifest" >"$work/expected"
    listed_records "$work/scan.tsv" >"$work/listed"

    # The listing is exactly the expected records: so no empty file and no live file is listed.
    want=$(awk -F'\t' -v OFS='\t' '{ print $2, $3, $4, $5, $6 }' "$work/expected" | sort)
    got=$(cut -f1-5 "$work/listed" | sort)
    check "$image: listed records (path name size created modified)" "$want" "$got"
    while IFS=$'\t' read -r path name _; do
        P="C:$path" N=$name awk -F'\t' '$1 == ENVIRON["P"] && $2 == ENVIRON["N"] { exit 1 }' "$work/listed" ||
            check "$image: live file listed" "" "$path$name"
    done < <(tail -n +2 "$live")

    while IFS=$'\t' read -r orig rec shown _ _ _ _ expect; do
        [ "$expect" = intact ] && continue
        status=$(P=$rec N=$shown awk -F'\t' '$1 == ENVIRON["P"] && $2 == ENVIRON["N"] { print $6 }' "$work/listed")
        check "$image: status of $orig ($expect)" "${status_of["$image $orig"]:-?}" "$status"
    done <"$work/expected"

    # A second batch into the same target finds every file there already and writes none again.
    for run in first second; do
        "$cli" undelete --target "$work/out-$base" "$img" >/dev/null 2>"$work/undelete.err"
        check "$image: $run undelete exit" 0 $?
        [ $run = first ] && line='^Undeleted successfully: ' || line='^Already recovered: '
        check "$image: $run undelete, files written" "$(wc -l <"$work/expected")" \
            "$(grep -c "$line" "$work/undelete.err")"
        check "$image: $run undelete, files in the target" "$(wc -l <"$work/expected")" \
            "$(find "$work/out-$base" -type f ! -name 'kelvaro-recovery-*.csv' 2>/dev/null | wc -l)"
        while IFS=$'\t' read -r orig _ _ _ _ _ out expect; do
            sha=$(N=$orig awk -F'\t' '$2 == ENVIRON["N"] { print $4 }' "$manifest")
            got=$([ -f "$work/out-$base/$out" ] && sha256sum <"$work/out-$base/$out" | cut -d' ' -f1)
            case $expect in
            intact | fragmented) check "$image: $run undelete, sha256 of $out" "$sha" "$got" ;;
            overwritten) [ -n "$got" ] && [ "$got" != "$sha" ] ||
                check "$image: $run undelete, $out written and not the original" "not $sha" "$got" ;;
            esac
        done <"$work/expected"
    done
    # Each batch's manifest names every file with the SHA-256 of what was written.
    check "$image: manifests" 2 "$(find "$work/out-$base" -name 'kelvaro-recovery-*.csv' | wc -l)"
    for m in "$work/out-$base"/kelvaro-recovery-*.csv; do
        check "$image: manifest rows" "$(wc -l <"$work/expected")" "$(tail -n +2 "$m" | wc -l)"
        while IFS= read -r row; do
            out=$(cut -d, -f6 <<<"$row") sha=$(cut -d, -f11 <<<"$row" | tr -d '\r')
            check "$image: manifest sha256 of $out" "$(sha256sum <"$work/out-$base/$out" | cut -d' ' -f1)" "$sha"
        done < <(tail -n +2 "$m" | grep -v '"')
    done
done

exit $fail

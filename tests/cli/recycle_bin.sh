#!/usr/bin/env bash
# The recycle bin of Windows Vista and later on FAT and on NTFS (fatbin.img.xz, ntfsbin.img.xz,
# the same bin on each): recycled files and the files of a recycled folder are listed under their
# original names and folders with their deletion times, and undeleted there byte for byte.
set -u
cli=$1 data=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC # deletion times are shown in local time

# manifest name -> where it is listed (path and name) and its deletion time.
restored='$RA1B2C3.txt	C:\Users\Zid\Documents\	Quarterly report.txt	"2024-05-06 07:08:09"
$RX9Y8Z7.docx	C:\Users\Zid\Desktop\	Brief an Müller.docx	"2024-05-06 07:10:00"
Beach.jpg	C:\Users\Zid\Pictures\Holiday 2023\	Beach.jpg	"2024-05-06 07:12:00"
Notes.txt	C:\Users\Zid\Pictures\Holiday 2023\Day two\	Notes.txt	"2024-05-06 07:12:00"'

for image in fatbin ntfsbin; do
    xz -dc "$data/$image.img.xz" >"$work/$image.img" || { echo "FAIL: cannot unpack $image.img.xz"; fail=1; continue; }
    # The bin keeps the rest under their storage names (FAT: a short name lost its "$" to "_").
    case $image in
    fatbin) bin='C:\$RECYCLE.BIN\S-1-5-21-3623811015-3361044348-30300820-1013\' lost=_ ;;
    ntfsbin) bin='C:\$Recycle.Bin\S-1-5-21-3623811015-3361044348-30300820-1013\' lost=$ ;;
    esac
    want=$(
        cut -f2- <<<"$restored"
        for n in IA1B2C3.txt IF0LDR1 RDAMAG1.txt IDAMAG1.txt; do printf '%s\t%s\tnull\n' "$bin" "$lost$n"; done
    )
    got=$("$cli" scan --json "$work/$image.img" 2>/dev/null |
        sed -n 's/.*"name":"\([^"]*\)","path":"\([^"]*\)".*"deleted":\("[^"]*"\|null\).*/\2\t\1\t\3/p' |
        sed 's/\\\\/\\/g')
    check "$image: listed (path, name, deletion time)" "$(sort <<<"$want")" "$(sort <<<"$got")"

    # Deletion times are stored in UTC: --utc shows them so in any zone.
    got=$(TZ=Asia/Tokyo "$cli" scan --json --utc --name 'Quarterly*' "$work/$image.img" 2>/dev/null |
        grep -o '"deleted":"[^"]*"')
    check "$image: --utc deletion time" '"deleted":"2024-05-06 07:08:09+00:00"' "$got"

    "$cli" undelete --target "$work/out-$image" "$work/$image.img" >/dev/null 2>&1
    check "$image: undelete exit" 0 $?
    while IFS=$'\t' read -r orig path name _; do
        sha=$(N=$orig awk -F'\t' '$2 == ENVIRON["N"] { print $4 }' "$data/$image.manifest.tsv")
        out=$work/out-$image/${path#C:\\}$name
        out=${out//\\//}
        check "$image: sha256 of $out" "$sha" "$([ -f "$out" ] && sha256sum <"$out" | cut -d' ' -f1)"
    done <<<"$restored"
done

exit $fail

#!/usr/bin/env bash
# kelvaro-cli preview: pictures, text, the hex view and the status texts, on a FAT volume made
# here from the preview test files (copied in, then deleted).
set -u
cli=$1 data=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { # description, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fail=1
    fi
}

img=$tmp/vol.img
mkfs.fat -C -F 16 -n PREVIEW "$img" 16384 >/dev/null || exit 1
export MTOOLS_SKIP_CHECK=1
for f in photo-le.jpg small.png small.gif tiny.pdf utf8-bom.txt; do
    mcopy -i "$img" "$data/preview/$f" "::$f" || exit 1
done
head -c 1000 /dev/zero | tr '\0' '\001' >"$tmp/ones.bin"
mcopy -i "$img" "$tmp/ones.bin" ::ones.bin || exit 1
for f in photo-le.jpg small.png small.gif tiny.pdf utf8-bom.txt ones.bin; do mdel -i "$img" "::$f"; done

id_of() { "$cli" scan --tsv "$img" 2>/dev/null | awk -F'\t' -v n="$1" 'toupper($4) ~ n {print $3}'; }
# Width and height of a PNG: two big-endian 32-bit numbers at byte 16.
size_of() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'; }

# The first letter of a deleted short name is lost, and mtools marks lower-case names as such:
# match on the rest, in upper case.
"$cli" preview --id "c:$(id_of HOTO-LE.JPG)" --out "$tmp/photo.png" "$img" 2>/dev/null
check "photo exit" 0 $?
check "photo size: 300 x 225 picture and the 200-pixel column" "500 225" "$(size_of "$tmp/photo.png")"
"$cli" preview --id "c:$(id_of MALL.PNG)" --out "$tmp/png.png" "$img" 2>/dev/null
check "png exit" 0 $?
check "png width" "264" "$(size_of "$tmp/png.png" | cut -d' ' -f1)"
"$cli" preview --id "c:$(id_of MALL.GIF)" --width 300 --out "$tmp/gif.png" "$img" 2>/dev/null
check "gif width" "264" "$(size_of "$tmp/gif.png" | cut -d' ' -f1)"
"$cli" preview --id "c:$(id_of TF8-BOM.TXT)" --width 321 --out "$tmp/text.png" "$img" 2>/dev/null
check "text width is the preview width" "321" "$(size_of "$tmp/text.png" | cut -d' ' -f1)"

# Binary data no previewer takes (no thumbnailer knows application/octet-stream).
out=$("$cli" preview --id "c:$(id_of NES.BIN)" --out "$tmp/bin.png" "$img" 2>/dev/null)
check "binary exit" 1 $?
check "binary status" "No previewer available for this file" "$out"
[ -e "$tmp/bin.png" ] && { echo "FAIL: a picture was written for a failed preview"; fail=1; }
"$cli" preview --admin --id "c:$(id_of NES.BIN)" --out "$tmp/hex.png" "$img" 2>/dev/null
check "hex view exit" 0 $?

"$cli" preview --out "$tmp/x.png" "$img" 2>/dev/null
check "missing --id" 2 $?
"$cli" preview --id c:1 --width 0 --out "$tmp/x.png" "$img" 2>/dev/null
check "bad --width" 2 $?
"$cli" preview --id c:99999 --out "$tmp/x.png" "$img" 2>/dev/null
check "unknown record" 1 $?
"$cli" --help | grep -q 'kelvaro-cli preview'
check "--help lists preview" 0 $?
exit $fail

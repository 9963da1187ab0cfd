#!/usr/bin/env bash
# tests/data/ntfsads.img.xz: a 16 MiB NTFS volume whose deleted files have named data streams
# (alternate data streams), written through ntfs-3g's xattr interface: resident and non-resident
# streams, a browser's Zone.Identifier mark, and a file whose unnamed stream is empty.
#
# Needs root and FUSE (/dev/fuse) for the mount.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkntfs ntfs-3g setfattr mountpoint python3 fls istat icat blkstat xz dd

manifest_init ntfsads
ntfs_new "$WORK/ntfsads.img" 16M KVADS

declare -A STREAM_SRC
# ntfs_stream PATH STREAM KIND SIZE: a named stream of the file PATH, content seeded by both
# (KIND zone: a Zone.Identifier's text).
ntfs_stream() {
    local src=$WORK/streams$1:$2
    mkdir -p "$(dirname "$src")"
    if [ "$3" = zone ]; then
        printf '[ZoneTransfer]\r\nZoneId=3\r\n' >"$src" # what a browser leaves on a download
    else
        gen "$3" "$IMAGE_NAME:$1:$2" "$4" >"$src"
    fi
    setfattr -n "user.$2" -v "0x$(od -An -tx1 -v "$src" | tr -d ' \n')" "$mnt$1"
    STREAM_SRC[$1:$2]=$src
}

mkdir "$mnt/Docs"
ntfs_file /Docs/Report.docx doc 20000 '2023-03-01 09:00:00' '2023-03-02 17:30:00'
ntfs_stream /Docs/Report.docx summary text 300
ntfs_stream /Docs/Report.docx Zone.Identifier zone 0
ntfs_file /Docs/Photo.jpg jpeg 9000 '2023-04-05 12:00:00' '2023-04-05 12:00:00'
ntfs_stream /Docs/Photo.jpg thumbnail noise 30000
ntfs_file /Docs/empty.txt text 0 '2023-05-06 07:00:00' '2023-05-06 07:00:00'
ntfs_stream /Docs/empty.txt notes text 9000
ntfs_file /Docs/kept.txt text 700 '2023-05-07 08:00:00' '2023-05-07 08:00:00'
ntfs_stream /Docs/kept.txt summary text 200
for path in "${!SRC[@]}"; do set_times "$path"; done

ntfs_delete /Docs/Report.docx intact "a resident stream 'summary' and a Zone.Identifier"
ntfs_delete /Docs/Photo.jpg intact "a non-resident stream 'thumbnail' of 30000 bytes"
ntfs_delete /Docs/empty.txt empty "an empty unnamed stream and a non-resident stream 'notes'"
stop_driver

ntfs_rows /Docs/kept.txt

# The streams: fls lists each as FILE:STREAM of the same record; icat reads them by attribute id.
fls_out=$(fls -f ntfs -r -d -p "$img")
streams_rows=$WORK/streams.rows
: >"$streams_rows"
for key in '/Docs/Report.docx:summary' '/Docs/Report.docx:Zone.Identifier' '/Docs/Photo.jpg:thumbnail' '/Docs/empty.txt:notes'; do
    file=${key%%:*} stream=${key#*:}
    attr=$(F="${file#/}:$stream" awk -F'\t' '$2 == ENVIRON["F"] { split($1, h, " "); sub(":", "", h[length(h)]); print h[length(h)] }' <<<"$fls_out")
    [ -n "$attr" ] || die "fls does not list ${file#/}:$stream as deleted"
    [ "$(icat -r "$img" "$attr" | sha256sum | cut -d' ' -f1)" = "$(sha_of "${STREAM_SRC[$key]}")" ] ||
        die "icat does not give ${file#/}:$stream back"
    printf '%s\t%s\t%s\t%s\n' "${file%/*}/" "${file##*/}:$stream" "$(stat -c %s "${STREAM_SRC[$key]}")" \
        "$(sha_of "${STREAM_SRC[$key]}")" >>"$streams_rows"
done
[ "$(istat "$img" "${INODE[/Docs/Photo.jpg]}" | grep -c 'thumbnail.*Non-Resident')" = 1 ] ||
    die "Photo.jpg's thumbnail stream is not non-resident"

manifest_write "$DATA_OUT"
verify_image "$img" ntfs
publish "$img" ntfs
# The streams' own sizes and hashes, which the manifest (one row per file) does not hold.
{
    printf 'path\tname\tsize\tsha256\n'
    sed 's|/|\\|g' "$streams_rows"
} >"$DATA_DIR/$IMAGE_NAME.streams.tsv"

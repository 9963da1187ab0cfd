# Shared helpers for the make-*.sh scripts; source it, do not run it.
#
# Every script builds one image in a scratch folder, records each file it
# deletes (and each file it leaves alive) as it goes, writes the manifests,
# and then checks the finished image with The Sleuth Kit before copying
# anything into tests/data.

set -euo pipefail
# With pipefail a reader that quits early (grep -q, awk exit, head) can kill
# the writer with SIGPIPE and fail the script at random: capture output into
# a variable first and search that.

# Fixed zone and a UTF-8 locale: mtools stores local times and converts long
# names through the locale, so both must not depend on who runs the script.
export TZ=UTC LC_ALL=C.UTF-8
# Keep a developer's ~/.mtoolsrc out of the way; images are addressed with -i.
export MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1

TOOLS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "$TOOLS_DIR/../.." && pwd)
DATA_DIR=$REPO_DIR/tests/data

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvaro-img.XXXXXX")
DATA_OUT=$WORK/out
mkdir -p "$DATA_OUT"
cleanup_hooks=()
cleanup() {
    local h
    for h in "${cleanup_hooks[@]}"; do eval "$h" || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

die() { echo "${0##*/}: $*" >&2; exit 1; }
log() { echo "${0##*/}: $*" >&2; }

need() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null ||
            die "missing tool '$t'; apt-get install dosfstools mtools ntfs-3g attr sleuthkit xz-utils python3 (see docs/test-images.md)"
    done
}

# gen KIND SEED SIZE [EXTRA] > file: deterministic content, see content.py.
gen() { python3 "$TOOLS_DIR/content.py" "$@"; }

# make_src FILE KIND SEED SIZE TIME [EXTRA]: create a source file under
# $WORK/src with its modification time set, ready to be copied in.
make_src() {
    local file=$1 kind=$2 seed=$3 size=$4 when=$5
    shift 5
    mkdir -p "$(dirname "$file")"
    gen "$kind" "$seed" "$size" "$@" >"$file"
    touch -d "$when" "$file"
}

# ---------------------------------------------------------------- manifests

MANIFEST_COLS='path	name	size	sha256	modified	created	first_cluster	expect	note'
LIVE_COLS='path	name	size	sha256'

manifest_init() {
    IMAGE_NAME=$1
    DELETED_ROWS=$WORK/deleted.rows
    LIVE_ROWS=$WORK/live.rows
    INODE_MAP=$WORK/inode.map
    : >"$DELETED_ROWS"
    : >"$LIVE_ROWS"
    : >"$INODE_MAP"
}

sha_of() { sha256sum "$1" | cut -d' ' -f1; }

# deleted_row WINPATH NAME SRCFILE MODIFIED CREATED FIRST EXPECT NOTE
deleted_row() {
    local size
    size=$(stat -c %s "$3")
    case $7 in intact | overwritten | fragmented | empty) ;; *) die "bad expect '$7'" ;; esac
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
        "$1" "$2" "$size" "$(sha_of "$3")" "$4" "$5" "$6" "$7" "$8" >>"$DELETED_ROWS"
}

# live_row WINPATH NAME SRCFILE
live_row() {
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$(stat -c %s "$3")" "$(sha_of "$3")" >>"$LIVE_ROWS"
}

# remember_inode WINPATH NAME INODE: where the checker finds the entry when
# the path The Sleuth Kit prints would not lead to it (NTFS).
remember_inode() { printf '%s%s\t%s\n' "$1" "$2" "$3" >>"$INODE_MAP"; }

manifest_write() {
    local dir=$1
    { echo "$MANIFEST_COLS"; cat "$DELETED_ROWS"; } >"$dir/$IMAGE_NAME.manifest.tsv"
    { echo "$LIVE_COLS"; cat "$LIVE_ROWS"; } >"$dir/$IMAGE_NAME.live.tsv"
}

# ------------------------------------------------------------ verification

# tsk_inode FLS_FILE WINPATH NAME: the entry's address in The Sleuth
# Kit's listing. Short-name-only entries lose their first letter when
# deleted, which the listing shows as "_".
tsk_inode() {
    local fls=$1 rel=${2#\\} name=$3 mapped
    # Through the environment: awk -v would read "\b" in "\Disks\backup.vhd" as a backspace.
    mapped=$(K="$2$3" awk -F'\t' '$1 == ENVIRON["K"] { print $2 }' "$INODE_MAP")
    if [ -n "$mapped" ]; then echo "$mapped"; return; fi
    rel=${rel//\\//}
    awk -F'\t' -v a="$rel$name" -v b="${rel}_${name:1}" '
        { split($1, h, " "); p = $2 }
        p == a || p == b { sub(":", "", h[length(h)]); split(h[length(h)], n, "-"); print n[1]; exit }
    ' "$fls"
}

fail=0
check() {
    if eval "$2"; then
        :
    else
        echo "FAILED: $1" >&2
        fail=1
    fi
}

# verify_image IMG FSTYPE: every manifest row must be a deleted entry
# of the right size and time, and its content must match what the row
# promises.
verify_image() {
    local img=$1 fstype=$2 fls=$WORK/verify.fls
    local path name size sha modified created first expect note inode got meta tsk_size tsk_mtime
    fls -f "$fstype" -r -d -p -l "$img" >"$fls"
    while IFS=$'\t' read -r path name size sha modified created first expect note; do
        inode=$(tsk_inode "$fls" "$path" "$name")
        if [ -z "$inode" ]; then
            echo "FAILED: $path$name is not listed as deleted" >&2
            fail=1
            continue
        fi
        meta=$(istat -f "$fstype" "$img" "$inode")
        tsk_size=$(awk '/^Size:/ && !n++ { print $2 }' <<<"$meta")
        [ -n "$tsk_size" ] || tsk_size=$(awk -F'\t' -v i="$inode" '{ split($1, h, " "); sub(":", "", h[length(h)]); split(h[length(h)], n, "-") } n[1] == i && $2 !~ /:[^\/]*$/ { print $7; exit }' "$fls")
        check "$path$name size $tsk_size, expected $size" '[ "$tsk_size" = "$size" ]'
        tsk_mtime=$(awk -F'\t' '/^(Written|File Modified):/ && !n++ { print $2 }' <<<"$meta")
        check "$path$name modified '$tsk_mtime', expected $modified" '[ "${tsk_mtime%%.*}" = "$modified" ] || [ "${tsk_mtime% (UTC)}" = "$modified" ]'
        got=$(icat -f "$fstype" -r "$img" "$inode" 2>/dev/null | sha256sum | cut -d' ' -f1)
        case $expect in
        intact) check "$path$name content differs from the original" '[ "$got" = "$sha" ]' ;;
        overwritten) check "$path$name content unexpectedly intact" '[ "$got" != "$sha" ]' ;;
        # The Sleuth Kit follows NTFS run lists and, for FAT, skips clusters
        # in use, so a fragmented file must come back whole from it too.
        fragmented) check "$path$name is not rebuilt whole" '[ "$got" = "$sha" ]' ;;
        empty) check "$path$name is not empty" '[ "$size" = 0 ]' ;;
        esac
    done < <(tail -n +2 "$DATA_OUT/$IMAGE_NAME.manifest.tsv")

    # Live files must still be there and unchanged.
    local lfls=$WORK/verify-live.fls lpath lname lsize lsha lrel linode
    fls -f "$fstype" -r -u -p "$img" >"$lfls"
    while IFS=$'\t' read -r lpath lname lsize lsha; do
        lrel=${lpath#\\}
        lrel=${lrel//\\//}
        linode=$(awk -F'\t' -v a="$lrel$lname" '$2 == a { split($1, h, " "); sub(":", "", h[length(h)]); split(h[length(h)], n, "-"); print n[1]; exit }' "$lfls")
        if [ -z "$linode" ]; then
            echo "FAILED: live $lpath$lname missing" >&2
            fail=1
            continue
        fi
        got=$(icat -f "$fstype" "$img" "$linode" | sha256sum | cut -d' ' -f1)
        check "live $lpath$lname changed" '[ "$got" = "$lsha" ]'
    done < <(tail -n +2 "$DATA_OUT/$IMAGE_NAME.live.tsv")

    [ "$fail" = 0 ] || die "verification of $IMAGE_NAME failed"
    log "verified $(($(wc -l <"$DATA_OUT/$IMAGE_NAME.manifest.tsv") - 1)) deleted and $(($(wc -l <"$DATA_OUT/$IMAGE_NAME.live.tsv") - 1)) live entries"
}

# publish IMG: copy the image, manifests and listing into tests/data;
# images above 2 MiB go in xz-compressed.
publish() {
    local img=$1 fstype=$2
    mkdir -p "$DATA_DIR"
    rm -f "$DATA_DIR/$IMAGE_NAME.img" "$DATA_DIR/$IMAGE_NAME.img.xz"
    if [ "$(stat -c %s "$img")" -gt $((2 * 1024 * 1024)) ]; then
        xz -9 -T1 -c "$img" >"$DATA_DIR/$IMAGE_NAME.img.xz"
    else
        cp "$img" "$DATA_DIR/$IMAGE_NAME.img"
    fi
    cp "$DATA_OUT/$IMAGE_NAME.manifest.tsv" "$DATA_OUT/$IMAGE_NAME.live.tsv" "$DATA_DIR/"
    fls -f "$fstype" -r -d -p -l "$img" >"$DATA_DIR/$IMAGE_NAME.fls.txt"
    log "wrote $(cd "$REPO_DIR" && ls -1 tests/data/"$IMAGE_NAME".* | tr '\n' ' ')"
}

# ------------------------------------------------------------------- FAT
#
# Files are copied in one at a time with mcopy -m, so every entry takes its
# times from the source file and the allocation order is the order of the
# calls. Image paths are written Unix style (/Docs/plan.txt).

declare -A FAT_WHEN FAT_SRC

# fat_new IMG BITS KIB VOLID LABEL [mkfs.fat options]
fat_new() {
    FAT_IMG=$1
    local bits=$2 kib=$3 volid=$4 label=$5
    shift 5
    rm -f "$FAT_IMG"
    # --invariant pins the label entry's time; -i then sets our own serial.
    mkfs.fat -C --invariant -i "$volid" -n "$label" -F "$bits" "$@" "$FAT_IMG" "$kib" >/dev/null
}

winpath() {   # /Docs/Old/x.txt -> \Docs\Old\   (the folder part, Windows form)
    local dir=${1%/*}/
    echo "${dir//\//\\}"
}

# fat_dir PATH TIME: an empty folder copied in, so it carries TIME.
fat_dir() {
    FAT_DIRS=$((${FAT_DIRS:-0} + 1))
    local stage=$WORK/dirs/$FAT_DIRS/${1##*/}
    mkdir -p "$stage"
    touch -d "$2" "$stage"
    mcopy -i "$FAT_IMG" -s -m "$stage" "::${1%/*}/"
}

# fat_file PATH KIND SIZE TIME [EXTRA]: content seeded by image name + path.
fat_file() {
    local path=$1 kind=$2 size=$3 when=$4
    shift 4
    local src=$WORK/src$path
    make_src "$src" "$kind" "$IMAGE_NAME:$path" "$size" "$when" "$@"
    fat_put "$src" "$path" "$when"
}

# fat_put SRC PATH TIME: copy a ready-made file in (its name must match PATH).
fat_put() {
    touch -d "$3" "$1"
    mcopy -i "$FAT_IMG" -m "$1" "::${2%/*}/"
    FAT_WHEN[$2]=$3
    FAT_SRC[$2]=$1
}

# fat32_next_free LAST: set the FSInfo hint. mtools allocates from LAST + 1;
# 0xFFFFFFFF ("unknown") makes it search from the start of the volume again.
fat32_next_free() {
    local sector hex
    sector=$(od -An -tu2 -j48 -N2 "$FAT_IMG" | tr -d ' ')
    hex=$(printf '%08x' "$1")
    printf "\\x${hex:6:2}\\x${hex:4:2}\\x${hex:2:2}\\x${hex:0:2}" |
        dd of="$FAT_IMG" bs=1 seek=$((sector * 512 + 0x1EC)) conv=notrunc status=none
}

# fat_chain PATH: the file's cluster ranges as mshowfat prints them ("<3-8> <15-16>").
fat_chain() {
    mshowfat -i "$FAT_IMG" "::$1" | sed 's/^[^<]*//'
}

fat_first_cluster() {
    local chain
    chain=$(fat_chain "$1")
    case $chain in
    \<*) chain=${chain#<}; echo "${chain%%[->]*}" ;;
    *) echo 0 ;;    # an empty file owns no cluster
    esac
}

# fat_delete PATH EXPECT NOTE: remember where the file lay, then delete it.
fat_delete() {
    local path=$1 first
    first=$(fat_first_cluster "$path")
    mdel -i "$FAT_IMG" "::$path"
    deleted_row "$(winpath "$path")" "${path##*/}" "${FAT_SRC[$path]}" \
        "${FAT_WHEN[$path]}" "${FAT_WHEN[$path]}" "$first" "$2" "$3"
}

# fat_deltree DIR NOTE: delete a folder with everything below it; each file
# in it becomes an intact row, so nothing may be written afterwards.
fat_deltree() {
    local dir=$1 path paths
    mapfile -t paths < <(printf '%s\n' "${!FAT_SRC[@]}" | sort)
    for path in "${paths[@]}"; do
        [[ $path == "$dir"/* ]] || continue
        deleted_row "$(winpath "$path")" "${path##*/}" "${FAT_SRC[$path]}" \
            "${FAT_WHEN[$path]}" "${FAT_WHEN[$path]}" "$(fat_first_cluster "$path")" intact "$2"
        unset 'FAT_SRC[$path]'
    done
    mdeltree -i "$FAT_IMG" "::$dir"
}

fat_live() {
    local path
    for path in "$@"; do live_row "$(winpath "$path")" "${path##*/}" "${FAT_SRC[$path]}"; done
}

# fat_cluster_used CLUSTER: true when the allocation table marks it in use.
fat_cluster_used() {
    local stat first spc
    stat=$(fsstat "$FAT_IMG")
    first=$(awk '/Cluster Area:/ && !n++ { print $4 }' <<<"$stat")
    spc=$(awk '/^Cluster Size:/ { c = $3 } /^Sector Size:/ { s = $3 } END { print c / s }' <<<"$stat")
    grep -qx Allocated <<<"$(blkstat "$FAT_IMG" $((first + ($1 - 2) * spc)))"
}

# ------------------------------------------------------------------ NTFS
#
# Files are written through the ntfs-3g driver (root and /dev/fuse). Paths
# are Unix style below the mount point ($mnt).

declare -A SRC CREATED MODIFIED INODE
pending=()

# ntfs_new IMG SIZE LABEL [CLUSTER]: format a volume (4 KiB clusters unless
# CLUSTER says otherwise) and mount it at $mnt until stop_driver (or the end
# of the script).
ntfs_new() {
    img=$1
    mnt=$WORK/mnt
    truncate -s "$2" "$img"
    # -T fixes the format time, which also seeds the volume serial.
    mkntfs -F -q -T -Q -s 512 -c "${4:-4096}" -L "$3" -p 0 -H 0 -S 0 "$img" 2>/dev/null
    mkdir -p "$mnt"
    cleanup_hooks+=(stop_driver)
    ntfs_mount
}

# ntfs_mount: mount $img at $mnt again (after stop_driver).
ntfs_mount() {
    # ntfs-3g stamps change times and folder times with the clock. Under
    # libfaketime (package faketime) the clock stands still and the image comes
    # out byte-identical on every run; without it only those stamps differ.
    local faketime_lib
    faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)
    [ -n "$faketime_lib" ] ||
        log "faketime not installed: the image will not be byte-identical to the committed one"
    # In the foreground (no_detach) and in the background here, so that after the
    # unmount we can wait until the driver has written its last block.
    LD_PRELOAD=$faketime_lib FAKETIME='2023-06-01 12:00:00' \
        ntfs-3g -o no_detach,streams_interface=xattr,compression "$img" "$mnt" 2>"$WORK/ntfs-3g.log" &
    ntfs_pid=$!
    for _ in $(seq 100); do
        mountpoint -q "$mnt" && break
        sleep 0.1
    done
    mountpoint -q "$mnt" || { cat "$WORK/ntfs-3g.log" >&2; die "ntfs-3g could not mount the image (root and /dev/fuse needed)"; }
}

stop_driver() {
    [ -n "${ntfs_pid:-}" ] || return 0
    if mountpoint -q "$mnt"; then umount "$mnt"; else kill "$ntfs_pid" 2>/dev/null || true; fi
    wait "$ntfs_pid" || true
    ntfs_pid=
}

# NTFS times in big-endian hex, for ntfs-3g's system.ntfs_times_be.
ntfs_time() { printf '%016x' $((($(date -u -d "$1" +%s) + 11644473600) * 10000000)); }

# set_times PATH: creation, modification and access time as planned. Done
# once the content is final, as every write moves the modification time.
set_times() {
    setfattr -n system.ntfs_times_be \
        -v "0x$(ntfs_time "${CREATED[$1]}")$(ntfs_time "${MODIFIED[$1]}")$(ntfs_time "${MODIFIED[$1]}")" \
        "$mnt$1"
}

# ntfs_file PATH KIND SIZE CREATED MODIFIED [EXTRA]
ntfs_file() {
    local path=$1 kind=$2 size=$3
    SRC[$path]=$WORK/src$path
    CREATED[$path]=$4
    MODIFIED[$path]=$5
    mkdir -p "$(dirname "${SRC[$path]}")"
    gen "$kind" "$IMAGE_NAME:$path" "$size" "${@:6}" >"${SRC[$path]}"
    cp "${SRC[$path]}" "$mnt$path"
    INODE[$path]=$(stat -c %i "$mnt$path")
}

# ntfs_put SRC PATH CREATED MODIFIED: copy a ready-made file in.
ntfs_put() {
    SRC[$2]=$1
    CREATED[$2]=$3
    MODIFIED[$2]=$4
    cp "$1" "$mnt$2"
    INODE[$2]=$(stat -c %i "$mnt$2")
}

# append PATH OFFSET COUNT: copy part of the source file onto the end of the
# copy on the volume, one write, so ntfs-3g allocates for it right now.
append() {
    dd if="${SRC[$1]}" of="$mnt$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" \
        oflag=append conv=notrunc bs=1M status=none
}

# ntfs_delete PATH EXPECT NOTE: the row is written after the unmount, when
# the run list can be read from the image.
ntfs_delete() {
    rm "$mnt$1"
    pending+=("$1"$'\t'"$2"$'\t'"$3")
}

ntfs_deltree() {
    local dir=$1 note=$2 path paths
    mapfile -t paths < <(printf '%s\n' "${!SRC[@]}" | sort)
    for path in "${paths[@]}"; do
        [[ $path == "$dir"/* ]] && pending+=("$path"$'\t'intact$'\t'"$note")
    done
    rm -r "$mnt$dir"
}

# runs_of INODE: the unnamed $DATA's part of istat; first_lcn INODE: its
# first cluster, "-" when resident.
runs_of() { istat -r "$img" "$1" | sed -n '/^Type: \$DATA (128-[0-9]*)   Name: N\/A/,/^Type:/p'; }
first_lcn() {
    local runs
    runs=$(runs_of "$1")
    # Only the $DATA line itself: the range ends on the next attribute's line, which may be resident.
    if grep -q 'Name: N/A   Resident' <<<"${runs%%$'\n'*}"; then echo -; return; fi
    awk '/Starting address:/ { sub(",", "", $3); print $3; exit }' <<<"$runs"
}

# ntfs_rows LIVE...: once unmounted, the rows of every deleted file and of
# the live files named.
ntfs_rows() {
    local row path expect note dir
    for row in "${pending[@]}"; do
        IFS=$'\t' read -r path expect note <<<"$row"
        dir=${path%/*}/
        remember_inode "${dir//\//\\}" "${path##*/}" "${INODE[$path]}"
        deleted_row "${dir//\//\\}" "${path##*/}" "${SRC[$path]}" "${MODIFIED[$path]}" "${CREATED[$path]}" \
            "$(first_lcn "${INODE[$path]}")" "$expect" "$note"
    done
    for path in "$@"; do
        dir=${path%/*}/
        live_row "${dir//\//\\}" "${path##*/}" "${SRC[$path]}"
    done
}

# ------------------------------------------------------------ recycle bin

# recycle_info VERSION WINPATH SIZE DELETED OUT [UNITS]: a $I file of the recycle bin (Windows
# Vista and later) for an item of SIZE bytes deleted at DELETED (UTC) from WINPATH; see content.py.
recycle_info() {
    python3 "$TOOLS_DIR/content.py" recycle "$1" "$3" "$4" "$2" "${@:6}" >"$5"
}

#!/usr/bin/env bash
# NTFS at the speed of the disk: times `kelvaro-cli scan` and `undelete` of every deleted file on
# the shared bench's large NTFS image, side by side with ntfsundelete and the bare read of the MFT
# (`icat IMAGE 0`), and takes the bytes and reads Kelvaro asked of the volume from --stats.
#   bench/ntfs_speed.sh [IMAGES_DIR]
# IMAGES_DIR (default /work/bench-images) holds ntfs-large.img, or gets it from the shared bench's
# make-bench-images.sh (root, FUSE, about two minutes); never give a folder inside the repository.
# Environment: KELVARO_CLI (default build/src/kelvaro-cli), RUNS (scan runs, default 5),
# SLOW_RUNS (undelete runs, default 3), OUT (scratch for recovered files, default
# IMAGES_DIR/out-speed), MAKER (the image script), COLD (1: one more run of each command after
# dropping the page cache, as root; default 1 when that is possible).
# Commands take turns (Kelvaro, peer, Kelvaro, ...); each run prints wall and CPU seconds and peak
# memory, then the medians. Quote medians, with the load average the script prints.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${KELVARO_CLI:-$here/../build/src/kelvaro-cli}
images=${1:-/work/bench-images}
runs=${RUNS:-5}
slow=${SLOW_RUNS:-3}
out=${OUT:-$images/out-speed}
maker=${MAKER:-$here/../../shared/bench/make-bench-images.sh}
cold=${COLD:-$([ -w /proc/sys/vm/drop_caches ] && echo 1 || echo 0)}
for t in /usr/bin/time ntfsundelete icat; do
    command -v "$t" >/dev/null || { echo "${0##*/}: missing '$t' (apt-get install time ntfs-3g sleuthkit)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "${0##*/}: no kelvaro-cli at $cli (build it, or set KELVARO_CLI)" >&2; exit 1; }
case $(cd "$here/.." && pwd)/ in "$(mkdir -p "$images" && cd "$images" && pwd)"/*)
    echo "${0##*/}: $images is inside the repository" >&2; exit 1 ;;
esac
img=$images/ntfs-large.img
if [ ! -f "$img" ]; then
    [ -x "$maker" ] || { echo "${0##*/}: no $img and no image script at $maker (set MAKER)" >&2; exit 1; }
    "$maker" "$images" ntfs-large || exit 1
fi
# Commands are kept as words: no pattern in them is expanded.
set -f
# A build from before --stats still runs, without the bytes read.
stats=--stats
"$cli" scan --help | grep -q -- --stats || stats=
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$out"' EXIT
declare -A wall cpu rss

# An empty $out with the peer's folder in it: ntfsundelete -d does not create its folder, and
# against a missing one it writes nothing (every file "Couldn't create file").
fresh() { rm -rf "$out" && mkdir -p "$out/n"; }

# once LABEL COLD(0|1) COMMAND...: one run; undelete runs start from an empty, synced $out.
once() {
    local label=$1 drop=$2
    shift 2
    fresh && sync
    if [ "$drop" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
    /usr/bin/time -o "$scratch/time" -f '%e %U %S %M %I' "$@" >/dev/null 2>"$scratch/err"
    local w u s k i
    read -r w u s k i <"$scratch/time"
    local st
    st=$(grep -o 'stats C: [a-z]* bytes_read=[0-9]* reads=[0-9]*' "$scratch/err" | sed 's/stats C: //' |
        paste -sd ';')
    # Files written: a run that wrote nothing is no figure.
    st="$st files=$(find "$out" -type f | wc -l)"
    if [ "$drop" = 1 ]; then
        awk -v l="$label" -v w="$w" -v u="$u" -v s="$s" -v i="$i" -v st="$st" \
            'BEGIN { printf "%-28s cold: %7.3f s wall, %6.3f s CPU, %7.1f MB from the disk %s\n", l, w, u + s, i * 512 / 1e6, st }'
        return
    fi
    awk -v l="$label" -v w="$w" -v u="$u" -v s="$s" -v k="$k" -v st="$st" \
        'BEGIN { printf "%-28s %7.3f s wall, %6.3f s CPU, %7.1f MiB peak %s\n", l, w, u + s, k / 1024, st }'
    wall[$label]+="$w "
    cpu[$label]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
    rss[$label]=$k
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# pair N LABEL_A "CMD A" LABEL_B "CMD B": N turns of A then B after one warm-up of each, then
# one cold run of each.
pair() {
    local n=$1 la=$2 ca=$3 lb=$4 cb=$5 r
    cat "$img" >/dev/null
    fresh
    $ca >/dev/null 2>&1
    fresh
    $cb >/dev/null 2>&1
    for r in $(seq "$n"); do
        once "$la" 0 $ca
        once "$lb" 0 $cb
    done
    if [ "$cold" = 1 ]; then
        once "$la" 1 $ca
        once "$lb" 1 $cb
    fi
}

echo "image: $img ($(du -h --apparent-size "$img" | cut -f1)); kelvaro-cli: $cli"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
pair "$runs" "kelvaro scan" "$cli scan -q $stats --json $img" "ntfsundelete -s" "ntfsundelete -s $img"
pair "$runs" "kelvaro scan (again)" "$cli scan -q $stats --json $img" "icat IMAGE 0 (the MFT)" "icat $img 0"
pair "$slow" "kelvaro undelete" "$cli undelete -q $stats --target $out/k $img" \
    "ntfsundelete -u" "ntfsundelete -u -m * -d $out/n $img"
pair "$slow" "kelvaro undelete --flat" "$cli undelete -q $stats --flat --target $out/k $img" \
    "ntfsundelete -u (again)" "ntfsundelete -u -m * -d $out/n $img"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians (warm):"
for l in "kelvaro scan" "ntfsundelete -s" "kelvaro scan (again)" "icat IMAGE 0 (the MFT)" "kelvaro undelete" \
    "ntfsundelete -u" "kelvaro undelete --flat" "ntfsundelete -u (again)"; do
    printf '  %-28s %7.3f s wall, %6.3f s CPU, %7.1f MiB peak\n' "$l" "$(median "${wall[$l]}")" \
        "$(median "${cpu[$l]}")" "$(awk -v k="${rss[$l]}" 'BEGIN { print k / 1024 }')"
done

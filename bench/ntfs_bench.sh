#!/usr/bin/env bash
# Times an NTFS scan against ntfsundelete, The Sleuth Kit and the bare read of the MFT, and an
# undelete of one large file against a plain copy of its clusters:
#   bench/ntfs_bench.sh [IMAGE] [RUNS]
# IMAGE comes from tools/make-images/make-ntfs-bench.sh; without one the script makes it under
# $TMPDIR and removes it at the end (needs root and /dev/fuse, about two minutes). Each command
# runs RUNS times (default 3) with its output thrown away; every run prints wall and CPU time and
# peak memory, then the median wall time of each command.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${KELVARO_CLI:-$here/../build/src/kelvaro-cli}
runs=${2:-3}
for t in /usr/bin/time ntfsundelete fls icat istat fsstat dd; do
    command -v "$t" >/dev/null || { echo "${0##*/}: missing tool '$t' (apt-get install time ntfs-3g sleuthkit)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "${0##*/}: no kelvaro-cli at $cli (build it, or set KELVARO_CLI)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kv-ntfs-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
img=${1:-}
if [ -z "$img" ]; then
    img=$scratch/ntfs-bench.img
    "$here/../tools/make-images/make-ntfs-bench.sh" "$img" >/dev/null
fi
# With pipefail a reader that quits early kills its writer: outputs are kept in variables first.
# The record number of the big deleted file, left beside the image by the make script.
if [ -f "$img.big" ]; then
    big=$(cat "$img.big")
else
    listing=$(fls -d -p "$img")
    big=$(awk -F'\t' '$2 == "BIG.BIN" { split($1, a, " "); sub(/-.*/, "", a[3]); print a[3]; exit }' <<<"$listing")
fi
[ -n "$big" ] || { echo "${0##*/}: no deleted BIG.BIN in $img" >&2; exit 1; }
# One run on disk: first cluster and length, for the plain copy.
runlist=$(istat -r "$img" "$big")
read -r lcn clusters < <(awk '/Starting address:/ { sub(",", "", $3); print $3, $5; exit }' <<<"$runlist")
size=$(awk '/\$DATA .*Non-Resident/ { print $(NF - 2); exit }' <<<"$runlist")
fsinfo=$(fsstat "$img")
cluster_bytes=$(awk '/^Cluster Size:/ { print $3; exit }' <<<"$fsinfo")
# A resident deleted file: undeleting it costs the same scan and next to no copying.
found=$("$cli" scan --tsv "$img" 2>/dev/null)
small=$(awk -F'\t' '$4 ~ /report\.txt$/ && $7 < 600 { print $3; exit }' <<<"$found")
[ -n "$small" ] || { echo "${0##*/}: no deleted resident file in $img" >&2; exit 1; }
unset listing runlist fsinfo found

out=$scratch/out
mkdir -p "$out"
declare -A walls

# bench LABEL COMMAND...: runs COMMAND $runs times, output to /dev/null, after one warm-up run.
bench() {
    local label=$1 run wall user sys kib
    shift
    rm -rf "${out:?}"/*
    "$@" >/dev/null 2>&1 || true
    walls[$label]=
    for run in $(seq "$runs"); do
        rm -rf "${out:?}"/*
        /usr/bin/time -o "$scratch/time" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || true
        read -r wall user sys kib <"$scratch/time"
        awk -v l="$label" -v r="$run" -v w="$wall" -v u="$user" -v s="$sys" -v k="$kib" \
            'BEGIN { printf "%-26s run %d: %6.2f s wall, %6.2f s CPU, %7.1f MiB peak\n", l, r, w, u + s, k / 1024 }'
        walls[$label]+="$wall "
    done
}

echo "image: $img; BIG.BIN is record $big, $size bytes in $clusters clusters from $lcn"
bench "kelvaro-cli scan --json" "$cli" scan --json "$img"
bench "ntfsundelete -s" ntfsundelete -s "$img"
bench "fls -r -d -p" fls -r -d -p "$img"
bench "icat IMAGE 0 (MFT)" icat "$img" 0
bench "kelvaro-cli undelete big" "$cli" undelete --target "$out" --id "c:$big" "$img"
bench "kelvaro-cli undelete small" "$cli" undelete --target "$out" --id "c:$small" "$img"
bench "dd of BIG.BIN's run" dd if="$img" of="$out/BIG.BIN" bs=1M iflag=skip_bytes,count_bytes \
    skip=$((lcn * cluster_bytes)) count="$size" status=none

echo "median wall time of $runs runs:"
for label in "kelvaro-cli scan --json" "ntfsundelete -s" "fls -r -d -p" "icat IMAGE 0 (MFT)" \
    "kelvaro-cli undelete big" "kelvaro-cli undelete small" "dd of BIG.BIN's run"; do
    printf '  %-26s %s s\n' "$label" "$(tr ' ' '\n' <<<"${walls[$label]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
done
echo "undelete big minus undelete small is the copy alone; compare it with dd."

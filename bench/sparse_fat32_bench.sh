#!/usr/bin/env bash
# A full-size FAT32 volume that is nearly empty: bench/sparse_fat32_bench.sh [FILES]
# Builds a sparse 130 GiB image under $TMPDIR (2^28 - 16 clusters of 512 bytes, both tables all
# free but for the root folder; only the boot sector, the tables' first entries and the root are
# written) whose root lists FILES deleted 4 GiB files (at most 16) spread over the volume, so every
# assumed chain runs over millions of free clusters. Scans it with kelvaro-cli ($KELVARO_CLI) and
# prints wall time, CPU time and peak memory of each of three runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${KELVARO_CLI:-$here/../build/src/kelvaro-cli}
files=${1:-16}
img=$(mktemp "${TMPDIR:-/tmp}/kv-sparse-XXXXXX.img")
trap 'rm -f "$img"' EXIT
python3 "$here/make_sparse_fat32.py" "$img" "$files"
for run in 1 2 3; do
    /usr/bin/time -f "run $run: %e s wall, %U s user, %S s system, %M KiB peak" "$cli" scan --tsv "$img" 2>&1 >/dev/null |
        grep '^run'
done

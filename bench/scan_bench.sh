#!/usr/bin/env bash
# Times a FAT32 scan on a large sparse image: bench/scan_bench.sh [SIZE_GIB] [FOLDERS] [FILES_PER_FOLDER]
# Builds the image under $TMPDIR (sparse: only metadata takes disk space), scans it three times
# with kelvaro-cli and prints wall time and peak memory of each run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${KELVARO_CLI:-$here/../build/src/kelvaro-cli}
gib=${1:-64} folders=${2:-200} files=${3:-500}
img=$(mktemp "${TMPDIR:-/tmp}/kv-bench-XXXXXX.img")
trap 'rm -f "$img"' EXIT
python3 "$here/make_big_fat32.py" "$img" "$gib" "$folders" "$files"
for run in 1 2 3; do
    /usr/bin/time -f "run $run: %e s wall, %M KiB peak" "$cli" scan --tsv "$img" 2>&1 >/dev/null | grep '^run'
done

#!/usr/bin/env bash
# Builds the fuzz entry points with clang (libFuzzer, AddressSanitizer, UBSan) and runs each for
# a bounded time. Usage: tools/fuzz.sh [SECONDS_EACH] [TARGET...]   (default 60 s, all targets)
# Seeds come from tests/data/preview (pictures) and fuzz/seeds (small volumes, records and files,
# xz-compressed where large; the exFAT target builds its own volume around the input, the
# partition reader starts from nothing); corpora and any crash files stay in build-fuzz/. Each
# target runs on one core, niced (FUZZ_NICE, default 10), so that a shared machine stays usable.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(png jpeg gif bmp exif fat_scan ntfs_scan mft_record lznt1 recycler settings exfat partitions)
build=${KELVARO_FUZZ_BUILD:-$repo/build-fuzz}

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DKELVARO_FUZZ=ON -DKELVARO_TESTS=OFF \
    -DKELVARO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

# Copies the seeds of `dir` (fuzz/seeds/<dir>) into the corpus, unpacking the compressed ones.
seed() {
    local f
    for f in "$repo/fuzz/seeds/$1"/*; do
        case $f in
        *.xz) xz -dc "$f" > "$corpus/$(basename "$f" .xz)" ;;
        *) cp "$f" "$corpus/" ;;
        esac
    done
}

status=0
for t in "${targets[@]}"; do
    corpus=$build/corpus-$t
    mkdir -p "$corpus" "$build/crashes-$t"
    max_len=65536
    case $t in
    png) cp -n "$repo"/tests/data/preview/*.png "$corpus"/ ;;
    jpeg | exif) cp -n "$repo"/tests/data/preview/*.jpg "$corpus"/ ;;
    gif) cp -n "$repo"/tests/data/preview/*.gif "$corpus"/ ;;
    bmp) cp -n "$repo"/tests/data/preview/*.bmp "$corpus"/ ;;
    fat_scan) seed fat; max_len=65537 ;;
    ntfs_scan) seed ntfs ;;
    mft_record) seed mft; max_len=4096 ;;
    lznt1) seed lznt1 ;;
    recycler) seed recycler ;;
    settings) seed settings; max_len=4096 ;;
    esac
    echo "== fuzz_$t for ${seconds}s"
    # -rss_limit_mb catches an allocation the parsers should have refused; -timeout a hang.
    if ! nice -n "${FUZZ_NICE:-10}" "$build/fuzz/fuzz_$t" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=10 -max_len=$max_len -artifact_prefix="$build/crashes-$t/" -print_final_stats=1 \
        2>"$build/fuzz_$t.log"; then
        echo "fuzz_$t: FOUND A PROBLEM, see $build/fuzz_$t.log and $build/crashes-$t/"
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb" "$build/fuzz_$t.log" || true
done
exit $status

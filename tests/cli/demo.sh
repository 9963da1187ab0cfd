#!/usr/bin/env bash
# The command-line path of `make demo` (tools/demo/run-demo.sh): the bundled demo volumes give back
# every deleted file byte-identical, and the shipped checksums of the recovered files are those of
# the originals the volumes were made from.
set -u
cli=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

bash "$repo/tools/demo/run-demo.sh" "$cli" "$tmp/work" "$tmp/out" >"$tmp/account" 2>"$tmp/err"
check "demo: exit" 0 $?
check "demo: last line" "16/16 recovered files byte-identical" "$(tail -1 "$tmp/account")"
check "demo: nothing on stderr" "" "$(cat "$tmp/err")"
check "demo: one summary line per volume" 2 "$(grep -c '^Undeleted into .*: 8 files written (322830 bytes), 0 failed, 0 skipped as already there$' "$tmp/account")"
check "demo: the account is short" 1 "$(($(wc -l <"$tmp/account") <= 25))"

# Each recovered file's checksum is one of the originals', each original's on both volumes.
sums=$repo/demo/demo-recovered.sha256
check "checksums: files" 16 "$(grep -c . "$sums")"
while read -r sum name; do
    check "checksums: $name on both volumes" 2 "$(grep -c "^$sum " "$sums")"
done <"$repo/demo/demo-files.sha256"

# A recovered file that differs is counted and named, and the demo fails: here a kelvaro-cli that
# writes one byte too many into Beach.jpg of the NTFS volume.
cat >"$tmp/bad-cli" <<BAD
#!/usr/bin/env bash
"$cli" "\$@" || exit
[ "\$1 \$3" = "undelete $tmp/out2/ntfs" ] && printf x >>"$tmp/out2/ntfs/Holiday 2024/Beach.jpg"
exit 0
BAD
chmod +x "$tmp/bad-cli"
bash "$repo/tools/demo/run-demo.sh" "$tmp/bad-cli" "$tmp/work2" "$tmp/out2" >"$tmp/account" 2>"$tmp/err"
check "a changed file: exit" 1 $?
check "a changed file: last line" "15/16 recovered files byte-identical" "$(tail -1 "$tmp/account")"
check "a changed file: named" 1 "$(grep -c 'ntfs/Holiday 2024/Beach.jpg: FAILED' "$tmp/err")"
exit $fail

#!/usr/bin/env bash
# kelvaro-cli undelete and what it may do to the target folder: links in it are never written
# through, files in it never replaced, a rerun writes nothing, times and the manifest, --json,
# and files given to the user behind sudo. On the FAT12 test image (Docs\Draft letter.txt 1300
# bytes, Holiday notes.txt 700 bytes, modified 2020-02-03 10:15:20 and 2020-06-07 18:45:10).
set -u
cli=$1 data=$2
img=$data/fat12.img
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
draft=4669c3486150142d4b74199efc6814d9d4744f80c6d8720d4aa08e64554ad31e
holiday=1b9ebc18f565e11a4847db5bd86a4060c67e044ed7cb57ed770b1f1c13f54345
sha() { sha256sum <"$1" | cut -d' ' -f1; }
# Names with a space, under 2 KB: Draft letter.txt and Holiday notes.txt.
undelete() { "$cli" undelete --name ' ' --at-most 2 "$@" "$img"; }
export TZ=UTC # the dates below are the image's local times

# A shared target where another user planted links where deleted names will go.
shared=$work/shared elsewhere=$work/elsewhere
mkdir -p "$shared" "$elsewhere/docs"
echo "someone else's file" >"$elsewhere/victim"
ln -s "$elsewhere/victim" "$shared/Holiday notes.txt"
ln -s "$elsewhere/docs" "$shared/Docs"
undelete --target "$shared" >/dev/null 2>"$work/err"
check "links: exit" 0 $?
check "links: the linked file is untouched" "someone else's file" "$(cat "$elsewhere/victim")"
check "links: nothing in the linked folder" "" "$(ls -A "$elsewhere/docs")"
check "links: said" 2 "$(grep -c '^Link in the way, not followed: ' "$work/err")"
check "links: file beside the link" "$holiday" "$(sha "$shared/Holiday notes (2).txt")"
check "links: folder beside the link" "$draft" "$(sha "$shared/Docs (2)/Draft letter.txt")"

# A file of the user's in the target keeps its bytes; a rerun writes nothing.
target=$work/target
mkdir -p "$target"
echo "my own notes" >"$target/Holiday notes.txt"
undelete --target "$target" --json >"$work/rows" 2>"$work/err"
check "existing: exit" 0 $?
check "summary: last line" "2 files written (2000 bytes), 0 failed, 0 skipped as already there" "$(tail -1 "$work/err")"
check "existing: kept" "my own notes" "$(cat "$target/Holiday notes.txt")"
check "existing: recovered beside it" "$holiday" "$(sha "$target/Holiday notes (2).txt")"
check "times: modified date restored" "2020-06-07 18:45:10" \
    "$(date -d "@$(stat -c %Y "$target/Holiday notes (2).txt")" '+%Y-%m-%d %H:%M:%S')"
check "times: folder follows its file" "2020-02-03 10:15:20" \
    "$(date -d "@$(stat -c %Y "$target/Docs")" '+%Y-%m-%d %H:%M:%S')"
check "--json: one row a file" 2 "$(grep -c '^{"drive":"c","fs":"FAT12/16",' "$work/rows")"
check "--json: hash of what was written" 1 "$(grep -c "\"output\":\"Docs/Draft letter.txt\".*\"sha256\":\"$draft\"" "$work/rows")"
manifest=$(ls "$target"/kelvaro-recovery-*.csv)
check "manifest: header" "drive,fs,entry_id,path,name,output,size,quality,result,result_text,sha256" \
    "$(head -1 "$manifest" | tr -d '\r')"
check "manifest: row" "C:\\,Holiday notes.txt,Holiday notes (2).txt,700,100,0,Undeleted successfully,$holiday" \
    "$(grep 'Holiday notes (2)' "$manifest" | cut -d, -f4- | tr -d '\r')"
before=$(find "$target" -type f ! -name 'kelvaro-recovery-*' | sort)
undelete --target "$target" >/dev/null 2>"$work/err"
check "rerun: exit" 0 $?
check "rerun: already recovered" 2 "$(grep -c '^Already recovered: ' "$work/err")"
check "rerun: summary" "0 files written (0 bytes), 0 failed, 2 skipped as already there" "$(tail -1 "$work/err")"
undelete --target "$target" -q >/dev/null 2>"$work/err"
check "rerun -q: nothing said when all went well" "" "$(cat "$work/err")"
touch "$work/a-file"
undelete --target "$work/a-file/out" -q >/dev/null 2>"$work/err"
check "failed -q: exit" 1 $?
check "failed -q: the summary still said" "0 files written (0 bytes), 2 failed, 0 skipped as already there" \
    "$(cat "$work/err")"
check "rerun: nothing new" "$before" "$(find "$target" -type f ! -name 'kelvaro-recovery-*' | sort)"

undelete --target "$work/untimed" --no-times >/dev/null 2>&1
check "--no-times: time of writing" 1 "$(($(stat -c %Y "$work/untimed/Holiday notes.txt") > $(date +%s) - 600))"

# Run as root through sudo, the files and folders belong to the user who asked.
if [ "$(id -u)" = 0 ]; then
    mkdir "$work/sudo"
    SUDO_UID=4321 SUDO_GID=4322 undelete --target "$work/sudo/out" >/dev/null 2>&1
    check "sudo: owners" "4321:4322 4321:4322 4321:4322 4321:4322 4321:4322" \
        "$(stat -c %u:%g "$work/sudo/out" "$work/sudo/out/Docs" "$work/sudo/out/Docs/Draft letter.txt" \
            "$work/sudo/out/Holiday notes.txt" "$work/sudo/out"/kelvaro-recovery-*.csv | paste -sd' ')"
    check "sudo: the folder above the target was there" "0:0" "$(stat -c %u:%g "$work/sudo")"
fi
exit $fail

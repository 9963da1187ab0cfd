#!/usr/bin/env bash
# kelvaro-cli's SORT and FILTER options on the FAT12 test image, whose deleted files are
# Beta.txt 3000 (overwritten), Delta notes.txt 5000, Draft letter.txt 1300, _EPORT.DOC 1800,
# Holiday notes.txt 700 and Exactly four clusters.bin 2048.
set -u
cli=$1 data=$2
img=$data/fat12.img
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
# The name column of a TSV listing, one line.
names() { "$cli" scan --tsv "$@" "$img" 2>/dev/null | awk -F'\t' 'NR > 1 {print $4}' | paste -sd'|'; }

# SORT: smallest, oldest, worst or A first; --desc reverses (args | names in order).
while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    check "sort $args" "$want" "$(names $args | tr '|' ',')"
done <<'CASES'
--sort name|Beta.txt,Delta notes.txt,Draft letter.txt,Exactly four clusters.bin,Holiday notes.txt,_EPORT.DOC
--sort name --desc|_EPORT.DOC,Holiday notes.txt,Exactly four clusters.bin,Draft letter.txt,Delta notes.txt,Beta.txt
--sort size|Holiday notes.txt,Draft letter.txt,_EPORT.DOC,Exactly four clusters.bin,Beta.txt,Delta notes.txt
--sort=size --desc|Delta notes.txt,Beta.txt,Exactly four clusters.bin,_EPORT.DOC,Draft letter.txt,Holiday notes.txt
--sort modified|_EPORT.DOC,Draft letter.txt,Holiday notes.txt,Exactly four clusters.bin,Beta.txt,Delta notes.txt
--sort created --desc|Delta notes.txt,Beta.txt,Exactly four clusters.bin,Holiday notes.txt,Draft letter.txt,_EPORT.DOC
--sort status --name=.txt|Beta.txt,Delta notes.txt,Draft letter.txt,Holiday notes.txt
CASES

# --name: a part of the name, or with * ? [ a shell wildcard over the whole name; case ignored.
while IFS='|' read -r pattern want; do
    check "--name '$pattern'" "$want" "$(names --sort name --name "$pattern" | tr '|' ',')"
done <<'CASES'
notes|Delta notes.txt,Holiday notes.txt
.TXT|Beta.txt,Delta notes.txt,Draft letter.txt,Holiday notes.txt
*.txt|Beta.txt,Delta notes.txt,Draft letter.txt,Holiday notes.txt
*.doc|_EPORT.DOC
?eta.TXT|Beta.txt
[bd]*|Beta.txt,Delta notes.txt,Draft letter.txt
*four|
four*|
*four*|Exactly four clusters.bin
[|
CASES

check "name and overwritten" "Delta notes.txt|Holiday notes.txt" "$(names --sort name --name NOTES --hide-overwritten)"
check "more than 2 KB, modified in 2021" "Beta.txt|Delta notes.txt" \
    "$(names --sort size --at-least 2 --modified 2021-01-01..2021-12-31)"
check "at most 2 KB is less than 2048 bytes" "Holiday notes.txt|Draft letter.txt|_EPORT.DOC" \
    "$(names --sort size --at-most 2)"

# Bad values: exit 2 with one line naming the argument (args, then the text the line must hold).
while IFS='|' read -r bad named; do
    # shellcheck disable=SC2086
    err=$("$cli" scan $bad "$img" 2>&1 >/dev/null)
    check "exit for $bad" 2 $?
    check "one line for $bad" 1 "$(printf '%s\n' "$err" | wc -l)"
    [[ $err == *"$named"* ]] || { echo "FAIL: message does not name $named: [$err]"; fail=1; }
done <<'CASES'
--sort bogus|bogus
--modified 2021-02-29..2021-03-01|2021-02-29..2021-03-01
--created 2021-01-01|2021-01-01
--at-least -1|-1
--at-most 99999999999999999|99999999999999999
--at-least 1x|1x
--modified 2021-01-01..2021-01-02 --created 2021-01-01..2021-01-02|--created
CASES
"$cli" undelete --target /tmp --sort name "$img" >/dev/null 2>&1
check "--sort is not an undelete option" 2 $?

# The filter picks what undelete writes.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" undelete --target "$work" --flat --name holiday "$img" 2>/dev/null
check "undelete exit" 0 $?
check "undeleted files" "Holiday notes.txt" "$(ls "$work" | grep -v '^kelvaro-recovery-')"

exit $fail

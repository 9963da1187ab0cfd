#!/usr/bin/env bash
# kelvaro-cli's SORT and FILTER options on the FAT12 test image, whose deleted files are
# Beta.txt 3000 (overwritten), Delta notes.txt 5000, Draft letter.txt 1300, _EPORT.DOC 1800,
# Holiday notes.txt 700 and Exactly four clusters.bin 2048.
set -u
cli=$1 data=$2
img=$data/fat12.img
fail=0
check() { # description, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fail=1
    fi
}
# The name column of a TSV listing, one line.
names() { "$cli" scan --tsv "$@" "$img" 2>/dev/null | awk -F'\t' 'NR > 1 {print $4}' | paste -sd'|'; }

check "by name" "Beta.txt|Delta notes.txt|Draft letter.txt|Exactly four clusters.bin|Holiday notes.txt|_EPORT.DOC" \
    "$(names --sort name)"
check "by size, largest first" \
    "Delta notes.txt|Beta.txt|Exactly four clusters.bin|_EPORT.DOC|Draft letter.txt|Holiday notes.txt" \
    "$(names --sort size)"
check "by size, --desc" \
    "Holiday notes.txt|Draft letter.txt|_EPORT.DOC|Exactly four clusters.bin|Beta.txt|Delta notes.txt" \
    "$(names --sort size --desc)"

check "name and overwritten" "Delta notes.txt|Holiday notes.txt" "$(names --sort name --name NOTES --hide-overwritten)"
check "more than 2 KB, modified in 2021" "Delta notes.txt|Beta.txt" \
    "$(names --sort size --at-least 2 --modified 2021-01-01..2021-12-31)"
check "at most 2 KB is less than 2048 bytes" "_EPORT.DOC|Draft letter.txt|Holiday notes.txt" \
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
check "undeleted files" "Holiday notes.txt" "$(ls "$work")"

exit $fail

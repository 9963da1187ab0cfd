#!/usr/bin/env bash
# kv_catalog_gen: a well-formed catalog file compiles; each kind of mistake stops the build with
# the file, the line and the reason.
set -u
gen=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
header=$'base\t30000\nlanguage\tGerman\nlocales\tde\nentries\t91\ndirection\tltr\n'

printf '%s0\tDeutsch\n34\t" Liste ... "\n90\tOrdnerstruktur beibehalten\n' "$header" > "$dir/good.txt"
if ! "$gen" "$dir/out.cpp" "$dir/good.txt"; then echo "FAIL: a good file was refused"; fail=1; fi
grep -q '" Liste ... "' "$dir/out.cpp" || { echo "FAIL: quoted text lost its blanks"; fail=1; }

# case name | body after the header | words the message must hold
while IFS='|' read -r name body words; do
    printf '%s%b\n' "$header" "$body" > "$dir/bad.txt"
    err=$("$gen" "$dir/out.cpp" "$dir/bad.txt" 2>&1) && { echo "FAIL: $name was accepted"; fail=1; continue; }
    [[ $err == *bad.txt:* && $err == *"$words"* ]] || { echo "FAIL: $name: message [$err]"; fail=1; }
done <<'CASES'
trailing blank|0\tDeutsch\n12\tSuche starten |between double quotes
leading blank|0\tDeutsch\n38\t Durchsuche|between double quotes
past the count|0\tDeutsch\n91\t"Gesamtgröße: "|beyond
number twice|0\tDeutsch\n1\tLaufwerke\n1\tLaufwerk|twice
bad UTF-8|0\tDeutsch\n1\tLaufwerk\xe4|UTF-8
no tab|0 Deutsch|no TAB
empty quoted|0\tDeutsch\n1\t""|empty text
no own name|1\tLaufwerke|message 0
carriage return|0\tDeutsch\r|carriage return
CASES

# Two languages whose numbers overlap cannot both be compiled in.
printf 'base\t30050\nlanguage\tOther\nlocales\txx\nentries\t10\ndirection\tltr\n0\tX\n' > "$dir/other.txt"
"$gen" "$dir/out.cpp" "$dir/good.txt" "$dir/other.txt" 2>/dev/null && { echo "FAIL: overlapping bases accepted"; fail=1; }
exit $fail

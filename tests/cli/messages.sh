#!/usr/bin/env bash
# kelvaro-cli messages and --language: the catalog as compiled in, the stored language and the
# desktop's locale, a scan's texts in another language while JSON stays English.
set -u
cli=$1 data=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config LC_ALL=C.UTF-8
unset LANGUAGE LC_MESSAGES LANG

out=$("$cli" messages); check "messages exit" 0 $?
check "English has 116 lines" 116 "$(wc -l <<<"$out")"
check "blanks kept" $'34\t Building list. Please wait ... ' "$(sed -n 35p <<<"$out")"
check "a number without text" $'5\t' "$(sed -n 6p <<<"$out")"

# By base and by code: the language's own count, numbered from 0 without a gap.
for entry in 0:114 5000:88 30000:91 1500:116 de:91 zh_TW:116 he_IL.UTF-8:88 en:116; do
    lang=${entry%:*} count=${entry#*:}
    out=$("$cli" messages --language "$lang")
    check "$lang exit" 0 $?
    check "$lang numbers" "$(seq 0 $((count - 1)))" "$(cut -f1 <<<"$out")"
done
check "own name first" $'0\tDeutsch' "$("$cli" --language 30000 messages | head -1)"

for bad in 12345 xx ""; do
    err=$("$cli" messages --language "$bad" 2>&1 >/dev/null); check "--language [$bad] exit" 2 $?
    [[ $err == *--language*"\"$bad\""* ]] || { echo "FAIL: message does not name --language: [$err]"; fail=1; }
done

# No stored language: the desktop's, and the settings file is neither made nor changed.
check "locale" $'0\tSvenska' "$(LC_ALL=sv_SE.UTF-8 "$cli" messages | head -1)"
[ -e "$XDG_CONFIG_HOME" ] && { echo "FAIL: kelvaro-cli created $XDG_CONFIG_HOME"; fail=1; }
mkdir -p "$XDG_CONFIG_HOME/kelvaro"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro]\n"language"=dword:00001388\n' \
    >"$XDG_CONFIG_HOME/kelvaro/settings.reg"
check "stored language" $'0\tעברית' "$(LC_ALL=sv_SE.UTF-8 "$cli" messages | head -1)"
check "--language wins" $'0\tEnglish' "$("$cli" messages --language en | head -1)"

# A scan in German: the table and the status lines are German; JSON's status word stays English.
table=$("$cli" scan --language de "$data/fat12.img" 2>"$home/err"); check "scan exit" 0 $?
[[ $(head -1 <<<"$table") == Dateiname* ]] || { echo "FAIL: German header: [$(head -1 <<<"$table")]"; fail=1; }
grep -qx 'Durchsuche C:\\ ...' "$home/err" || { echo "FAIL: German status lines: [$(cat "$home/err")]"; fail=1; }
json=$("$cli" scan --json --language de "$data/fat12.img" 2>/dev/null)
check "JSON status words" "" "$(grep -o '"status":"[^"]*"' <<<"$json" | grep -v '"status":"\(Good\|Fair\|Overwritten\|Error\|Compressed\|Encrypted\|\)"')"
grep -q '"status":"Good"' <<<"$json" || { echo "FAIL: no English status in JSON"; fail=1; }

exit $fail

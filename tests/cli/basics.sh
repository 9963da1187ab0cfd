#!/usr/bin/env bash
# kelvaro-cli: version, help, usage errors and the drive table.
set -u
cli=$1 data=$2 public=$3
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

out=$("$cli" --version); check "--version exit" 0 $?
[[ $out =~ ^kelvaro-cli\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: version line [$out]"; fail=1; }

"$cli" --help | grep -q 'kelvaro-cli scan'; check "--help lists scan" 0 $?

"$cli" 2>/dev/null; check "no command" 2 $?
err=$("$cli" frobnicate 2>&1 >/dev/null); check "unknown command" 2 $?
[[ $err == *frobnicate* ]] || { echo "FAIL: message does not name the argument: [$err]"; fail=1; }
err=$("$cli" drives /no/such/image.dd 2>&1 >/dev/null); check "missing volume" 2 $?
[[ $err == */no/such/image.dd* ]] || { echo "FAIL: message does not name the volume: [$err]"; fail=1; }

# Every command answers --help with its own options, exit 0.
for cmd in scan undelete drives preview; do
    out=$("$cli" "$cmd" --help); check "$cmd --help exit" 0 $?
    [[ $out == *"Usage: kelvaro-cli $cmd"* && $out == *--quiet* ]] || { echo "FAIL: $cmd --help: [$out]"; fail=1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$data/fat12.img

# -q: no status lines, the records still on stdout; usage errors still said.
out=$("$cli" scan -q --tsv "$img" 2>"$work/err"); check "-q exit" 0 $?
check "-q status lines" "" "$(cat "$work/err")"
check "-q records" 7 "$(printf '%s\n' "$out" | wc -l)"
err=$("$cli" -q scan --sort bogus "$img" 2>&1 >/dev/null); check "-q usage error exit" 2 $?
[[ $err == *bogus* ]] || { echo "FAIL: -q hid the usage error: [$err]"; fail=1; }
"$cli" scan -q -v "$img" >/dev/null 2>&1; check "-q with -v" 2 $?
err=$("$cli" scan -v --tsv "$img" 2>&1 >/dev/null)
[[ $err == *"C:\\ = $img (FAT"* ]] || { echo "FAIL: -v does not say what C: is: [$err]"; fail=1; }

# --opt=value, and -- before a volume whose name starts with "-".
cp "$img" "$work/-dash.img"
got=$(cd "$work" && "$cli" scan -q --tsv --name=holiday -- -dash.img | awk -F'\t' 'NR > 1 {print $4}')
check "--name=holiday -- -dash.img" "Holiday notes.txt" "$got"

# --utc: UTC with the offset stated (the FAT12 image's Holiday notes.txt is 2020-06-07 18:45:10 local).
got=$(TZ=Europe/Berlin "$cli" scan -q --json --utc --name holiday "$img" | grep -o '"modified":"[^"]*"')
check "--utc" '"modified":"2020-06-07 16:45:10+00:00"' "$got"
# NTFS keeps UTC: --utc gives the same times whatever the zone.
ntfs=$public/dftt-07-ntfs-undel/7-ntfs-undel.dd
utc_ny=$(TZ=America/New_York "$cli" scan -q --tsv --utc "$ntfs" | cut -f10,11)
utc_tokyo=$(TZ=Asia/Tokyo "$cli" scan -q --tsv --utc "$ntfs" | cut -f10,11)
check "--utc on NTFS does not depend on the zone" "$utc_ny" "$utc_tokyo"
[[ $utc_ny == *"2004-02-29 "*"+00:00"* ]] || { echo "FAIL: NTFS --utc times: [$utc_ny]"; fail=1; }

# undelete --id: a record that does not exist, or a letter no volume has, is a usage error.
err=$("$cli" undelete -q --target "$work/out" --id c:99999 "$img" 2>&1 >/dev/null); check "missing --id exit" 2 $?
[[ $err == *c:99999* ]] || { echo "FAIL: message does not name the id: [$err]"; fail=1; }
err=$("$cli" undelete -q --target "$work/out" --id q:1 "$img" 2>&1 >/dev/null); check "--id on no volume" 2 $?
[[ $err == *q:1* ]] || { echo "FAIL: message does not name the id: [$err]"; fail=1; }
[ -e "$work/out" ] && { echo "FAIL: a usage error wrote into the target"; fail=1; }

# No Qt GUI library in kelvaro-cli (previews run the companion program), and no display warning
# without a display or a runtime folder (sudo, cron, ssh).
check "Qt libraries linked" 0 "$(ldd "$cli" | grep -c 'libQt')"
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$cli" scan -q "$img" 2>&1 >/dev/null)
check "stderr without a display" "" "$err"

# An image named on the command line is scanned whatever its size (a 360 KiB floppy).
mkfs.fat -C "$work/small.img" 360 >/dev/null
printf 'small but found\n' >"$work/note.txt"
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/small.img" "$work/note.txt" ::note.txt
MTOOLS_SKIP_CHECK=1 mdel -i "$work/small.img" ::note.txt
got=$("$cli" scan -q --tsv "$work/small.img" | awk -F'\t' 'NR > 1 {print $4, $7}'); check "360 KiB image exit" 0 $?
check "360 KiB image" "_ote.txt 16" "$got"

# drives --json: one object per volume, with the label, and for kind 0 what is there.
head -c 2097152 /dev/zero >"$work/zero.img"
got=$("$cli" drives --json "$img" "$work/zero.img")
check "drives --json lines" 2 "$(printf '%s\n' "$got" | wc -l)"
has_all() {
    for k in "${@:2}"; do [[ $1 == *"$k"* ]] || { echo "FAIL: drives --json: no [$k] in [$1]"; fail=1; }; done
}
has_all "$(printf '%s\n' "$got" | sed -n 1p)" '"drive":"c"' '"kind":1' '"fs":"FAT12/16"' '"label":"KELVARO12"' \
    '"removable":false' '"content":null' "\"path\":\"$img\""
has_all "$(printf '%s\n' "$got" | sed -n 2p)" '"drive":"d"' '"kind":0' '"content":"empty"' '"model":null'

table=$("$cli" drives "$public/dftt-06-fat-undel/6-fat-undel.dd" n="$public/dftt-07-ntfs-undel/7-ntfs-undel.dd")
check "drives exit" 0 $?
row_c=$(echo "$table" | awk '$1 == "C:\\" {print $2, $3, $4, $6}')
row_n=$(echo "$table" | awk '$1 == "N:\\" {print $2, $3, $4, $6}')
check "FAT16 image row" "1 FAT12/16 FAT 1024" "$row_c"
check "NTFS image row" "3 NTFS NTFS 1024" "$row_n"

exit $fail

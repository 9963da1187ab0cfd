#!/usr/bin/env bash
# kelvaro-cli: version, help, usage errors and the drive table.
set -u
cli=$1 data=$2 public=$3
fail=0
check() { # description, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fail=1
    fi
}

out=$("$cli" --version); check "--version exit" 0 $?
[[ $out =~ ^kelvaro-cli\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: version line [$out]"; fail=1; }

"$cli" --help | grep -q 'kelvaro-cli scan'; check "--help lists scan" 0 $?

"$cli" 2>/dev/null; check "no command" 2 $?
err=$("$cli" frobnicate 2>&1 >/dev/null); check "unknown command" 2 $?
[[ $err == *frobnicate* ]] || { echo "FAIL: message does not name the argument: [$err]"; fail=1; }
err=$("$cli" drives /no/such/image.dd 2>&1 >/dev/null); check "missing volume" 2 $?
[[ $err == */no/such/image.dd* ]] || { echo "FAIL: message does not name the volume: [$err]"; fail=1; }

table=$("$cli" drives "$public/dftt-06-fat-undel/6-fat-undel.dd" n="$public/dftt-07-ntfs-undel/7-ntfs-undel.dd")
check "drives exit" 0 $?
row_c=$(echo "$table" | awk '$1 == "C:\\" {print $2, $3, $4, $6}')
row_n=$(echo "$table" | awk '$1 == "N:\\" {print $2, $3, $4, $6}')
check "FAT16 image row" "1 FAT12/16 FAT 1024" "$row_c"
check "NTFS image row" "3 NTFS NTFS 1024" "$row_n"

exit $fail

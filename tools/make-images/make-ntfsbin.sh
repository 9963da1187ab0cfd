#!/usr/bin/env bash
# tests/data/ntfsbin.img.xz: a 16 MiB NTFS volume holding the recycle bin of Windows Vista and
# later, written as files through ntfs-3g and then emptied: `$Recycle.Bin\<SID>\$R...` files and
# a `$R...` folder, named by their `$I...` companions (version 1 and 2, deleted and live), and a
# `$R` file whose `$I` is damaged.
#
# Needs root and FUSE (/dev/fuse) for the mount.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need mkntfs ntfs-3g setfattr mountpoint python3 fls istat icat blkstat xz dd

manifest_init ntfsbin
ntfs_new "$WORK/ntfsbin.img" 16M KVBIN

sid='S-1-5-21-3623811015-3361044348-30300820-1013'
bin="/\$Recycle.Bin/$sid"
mkdir -p "$mnt$bin" "$mnt/Users"
# Hidden and system, as Windows leaves the bin.
setfattr -n system.ntfs_attrib_be -v 0x00000016 "$mnt/\$Recycle.Bin"

ntfs_file /Users/keep.txt text 900 '2024-05-01 09:02:00' '2024-05-01 09:02:00'

# recycle_put PATH VERSION ORIGINAL SIZE DELETED [UNITS]: a $I file, created when its item was recycled.
recycle_put() {
    local path=$1 src=$WORK/src$1
    mkdir -p "$(dirname "$src")"
    recycle_info "$2" "$3" "$4" "$5" "$src" "${@:6}"
    ntfs_put "$src" "$path" "$5" "$5"
}

# report.txt: a deleted version-2 $I.
ntfs_file "$bin/\$RA1B2C3.txt" text 5000 '2024-04-30 15:00:00' '2024-04-30 16:00:00'
recycle_put "$bin/\$IA1B2C3.txt" 2 'C:\Users\Zid\Documents\Quarterly report.txt' 5000 '2024-05-06 07:08:09'
# A letter: its version-1 $I stays live.
ntfs_file "$bin/\$RX9Y8Z7.docx" doc 7000 '2024-04-29 09:00:00' '2024-04-29 10:00:00'
recycle_put "$bin/\$IX9Y8Z7.docx" 1 'C:\Users\Zid\Desktop\Brief an Müller.docx' 7000 '2024-05-06 07:10:00'
# A recycled folder with a subfolder.
mkdir -p "$mnt$bin/\$RF0LDR1/Day two"
ntfs_file "$bin/\$RF0LDR1/Beach.jpg" jpeg 6000 '2023-08-14 15:30:00' '2023-08-14 15:30:00'
ntfs_file "$bin/\$RF0LDR1/Day two/Notes.txt" text 1500 '2023-08-15 19:00:00' '2023-08-15 20:00:00'
recycle_put "$bin/\$IF0LDR1" 2 'C:\Users\Zid\Pictures\Holiday 2023' 7500 '2024-05-06 07:12:00'
# A $I whose path length runs past its end.
ntfs_file "$bin/\$RDAMAG1.txt" text 800 '2024-04-28 07:00:00' '2024-04-28 08:00:00'
recycle_put "$bin/\$IDAMAG1.txt" 2 'C:\Users\Zid\gone.txt' 800 '2024-05-06 07:14:00' 500

for path in "${!SRC[@]}"; do
    set_times "$path"
done

# Emptying the bin: every $R and $I goes, except the letter's $I.
ntfs_delete "$bin/\$RA1B2C3.txt" intact 'recycled file; deleted version-2 $I gives C:\Users\Zid\Documents\Quarterly report.txt'
ntfs_delete "$bin/\$IA1B2C3.txt" intact 'deleted version-2 $I of $RA1B2C3.txt (resident)'
ntfs_delete "$bin/\$RX9Y8Z7.docx" intact 'recycled file; live version-1 $I gives C:\Users\Zid\Desktop\Brief an Müller.docx'
ntfs_deltree "$bin/\$RF0LDR1" 'inside a recycled folder; deleted $IF0LDR1 gives C:\Users\Zid\Pictures\Holiday 2023'
ntfs_delete "$bin/\$IF0LDR1" intact 'deleted version-2 $I of the folder $RF0LDR1'
ntfs_delete "$bin/\$RDAMAG1.txt" intact 'recycled file whose $I is damaged (path length past its end): keeps its storage name'
ntfs_delete "$bin/\$IDAMAG1.txt" intact 'damaged $I'

stop_driver
ntfs_rows /Users/keep.txt "$bin/\$IX9Y8Z7.docx"
manifest_write "$DATA_OUT"
verify_image "$img" ntfs
publish "$img" ntfs

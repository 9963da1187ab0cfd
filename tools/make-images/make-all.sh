#!/usr/bin/env bash
# Rebuilds the test images in tests/data: all of them, or those named
# (fat12 fat16 fat32 fatnames fatbin ntfs ntfsbin ntfslist ntfsads exfat). The NTFS and exFAT images
# need root and FUSE.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
images=("$@")
[ ${#images[@]} -gt 0 ] || images=(fat12 fat16 fat32 fatnames fatbin ntfs ntfsbin ntfslist ntfsads exfat)
for name in "${images[@]}"; do
    [ -f "$here/make-$name.sh" ] || { echo "make-all.sh: no image called '$name'" >&2; exit 2; }
    echo "== $name" >&2
    bash "$here/make-$name.sh"
done

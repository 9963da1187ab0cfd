#!/usr/bin/env bash
# Makes a large NTFS image for bench/ntfs_bench.sh:
#   tools/make-images/make-ntfs-bench.sh [IMAGE] [FOLDERS] [FILES_PER_FOLDER]
# Default: $TMPDIR/kelvaro-ntfs-bench.img, 2,000 folders of 100 files, so about 200,000 MFT
# records. Most files are resident (0 to 599 bytes); every tenth holds 2 to 4 clusters. Every
# other file of each folder is then deleted, and so is BIG.BIN, one 200 MiB non-resident file
# written first so that it lies in one run: the undelete throughput run copies it back.
# Writes IMAGE and IMAGE.big (the MFT record number of BIG.BIN). Not a test fixture: it is too
# big to commit. Needs root and FUSE (/dev/fuse) for the ntfs-3g mount.
set -euo pipefail
export TZ=UTC LC_ALL=C.UTF-8

img=${1:-${TMPDIR:-/tmp}/kelvaro-ntfs-bench.img}
folders=${2:-2000}
per=${3:-100}
big_mib=${BIG_MIB:-200}

for t in mkntfs ntfs-3g mountpoint python3; do
    command -v "$t" >/dev/null || { echo "${0##*/}: missing tool '$t' (apt-get install ntfs-3g python3)" >&2; exit 1; }
done

mnt=$(mktemp -d "${TMPDIR:-/tmp}/kelvaro-ntfs-bench-mnt.XXXXXX")
log=$mnt.log
ntfs_pid=
cleanup() {
    if [ -n "$ntfs_pid" ]; then
        if mountpoint -q "$mnt"; then umount "$mnt"; else kill "$ntfs_pid" 2>/dev/null || true; fi
        wait "$ntfs_pid" || true
    fi
    rmdir "$mnt" 2>/dev/null || true
    rm -f "$log"
}
trap cleanup EXIT

rm -f "$img" "$img.big"
# Sparse: only what is written takes disk space (about 250 MiB of MFT and data, plus BIG.BIN).
truncate -s 4G "$img"
# -T fixes the format time and the volume serial; -Q skips zeroing the volume.
mkntfs -F -q -T -Q -s 512 -c 4096 -L KVBENCH "$img" 2>/dev/null

# A still clock (package faketime) keeps the driver's own time stamps fixed from run to run.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)
# In the foreground (no_detach) and in the background here, so that after the unmount we can
# wait until the driver has written its last block.
LD_PRELOAD=$faketime_lib FAKETIME='2024-01-01 12:00:00' ntfs-3g -o no_detach "$img" "$mnt" >"$log" 2>&1 &
ntfs_pid=$!
for _ in $(seq 100); do
    mountpoint -q "$mnt" && break
    sleep 0.1
done
mountpoint -q "$mnt" || { cat "$log" >&2; echo "${0##*/}: ntfs-3g could not mount $img (root and /dev/fuse needed)" >&2; exit 1; }

python3 - "$mnt" "$folders" "$per" "$big_mib" "$img.big" <<'EOF'
import os, random, sys
mnt, folders, per, big_mib, big_out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
rng = random.Random(20240101)

# First, so that its clusters lie in one run ahead of the small files.
big = os.path.join(mnt, "BIG.BIN")
with open(big, "wb") as f:
    for _ in range(big_mib):
        f.write(rng.randbytes(1 << 20))
big_record = os.stat(big).st_ino

text = b"Kelvaro benchmark file. The quick brown fox jumps over the lazy dog. " * 300
doomed = []
for d in range(folders):
    folder = os.path.join(mnt, f"Folder {d // 100:02d}", f"Sub {d:04d}")
    os.makedirs(folder, exist_ok=True)
    for i in range(per):
        n = d * per + i
        # Every tenth file is non-resident: 2 to 4 clusters of 4 KiB.
        size = (n * 37) % 600 if n % 10 else 4096 * (2 + n % 3) - 100
        path = os.path.join(folder, f"document {n:06d} report.txt")
        with open(path, "wb") as f:
            f.write(text[:size] if size <= len(text) else (text * (size // len(text) + 1))[:size])
        if i % 2:
            doomed.append(path)
for path in doomed:
    os.unlink(path)
os.unlink(big)
with open(big_out, "w") as f:
    f.write(f"{big_record}\n")
print(f"{folders * per} files in {folders} folders, {len(doomed)} deleted; BIG.BIN was record {big_record}",
      file=sys.stderr)
EOF

umount "$mnt"
wait "$ntfs_pid" || true
ntfs_pid=
echo "$img"

#!/usr/bin/env python3
"""Writes a sparse, full-size FAT32 image that is nearly empty: 2^28 - 16 clusters of 512 bytes
(130 GiB), both tables free but for the root folder, and FILES (at most 16) deleted 4 GiB files in
the root spread over the volume. Only the boot sector, the tables' first entries and the root are
written.

usage: make_sparse_fat32.py IMAGE FILES"""
import struct
import sys

from fat32_boot import boot_sector

path, files = sys.argv[1], min(int(sys.argv[2]), 16)
bps, spc, reserved, nfats = 512, 1, 32, 2
clusters = (1 << 28) - 16
spf = ((clusters + 2) * 4 + bps - 1) // bps
data_start = reserved + nfats * spf
total = data_start + clusters * spc
boot = boot_sector(bps, spc, reserved, nfats, total, spf)
head = struct.pack("<III", 0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFFF)  # clusters 0, 1 and the root
date = ((2022 - 1980) << 9) | (5 << 5) | 17
root = bytearray(512)
for i in range(files):
    first = 1000 + i * (clusters // 16)
    e = bytearray(32)
    e[0:11] = b"\xE5IG%05dBIN" % i
    e[11] = 0x20
    struct.pack_into("<HHHHHHHI", e, 14, 0x6000, date, date, first >> 16, 0x6000, date, first & 0xFFFF,
                     0xFFFFFFFF)
    root[32 * i:32 * i + 32] = e
with open(path, "wb") as f:
    f.truncate(total * bps)
    f.write(boot)
    for k in range(nfats):
        f.seek((reserved + k * spf) * bps)
        f.write(head)
    f.seek(data_start * bps)
    f.write(root)

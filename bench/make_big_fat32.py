#!/usr/bin/env python3
"""Writes a large, sparse FAT32 image for timing scans: SIZE GiB, 32 KiB clusters,
FOLDERS folders under the root with FILES deleted files each (long names, 1..40 clusters,
start clusters spread over the volume), the rest of the volume half allocated.

usage: make_big_fat32.py IMAGE SIZE_GIB FOLDERS FILES
Only metadata is written; the data area stays sparse (reads as zeros)."""
import random
import struct
import sys

from fat32_boot import boot_sector

path, gib, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
bps, spc, reserved, nfats = 512, 64, 32, 2
total = gib * 1024 * 1024 * 1024 // bps
clusters = (total - reserved) // spc  # first guess, refined below
spf = (clusters * 4 + bps - 1) // bps
data_start = reserved + nfats * spf
clusters = (total - data_start) // spc
cb = bps * spc
rnd = random.Random(7)

boot = boot_sector(bps, spc, reserved, nfats, total, spf)

fat = bytearray(spf * bps)
def set_fat(c, v):
    struct.pack_into("<I", fat, c * 4, v)
set_fat(0, 0x0FFFFFF8)
set_fat(1, 0x0FFFFFFF)
# Half of the volume in use, in runs, so free-cluster searches have something to skip.
c = 2
while c < clusters + 2:
    run = rnd.randint(1, 400)
    if rnd.random() < 0.5:
        for k in range(c, min(c + run, clusters + 2)):
            set_fat(k, 0x0FFFFFFF)
    c += run

def lfn_entries(name, short):
    chk = 0
    for b in short:
        chk = (((chk & 1) << 7) + (chk >> 1) + b) & 0xFF
    units = [ord(ch) for ch in name] + [0]
    while len(units) % 13:
        units.append(0xFFFF)
    parts = [units[i:i + 13] for i in range(0, len(units), 13)]
    out = []
    for i, p in enumerate(parts):
        e = bytearray(32)
        e[0] = (i + 1) | (0x40 if i == len(parts) - 1 else 0)
        e[11], e[13] = 0x0F, chk
        for j, u in enumerate(p[:5]):
            struct.pack_into("<H", e, 1 + 2 * j, u)
        for j, u in enumerate(p[5:11]):
            struct.pack_into("<H", e, 14 + 2 * j, u)
        for j, u in enumerate(p[11:13]):
            struct.pack_into("<H", e, 28 + 2 * j, u)
        out.append(e)
    return list(reversed(out))

def short_entry(short, attr, first, size, deleted):
    e = bytearray(32)
    e[0:11] = short
    if deleted:
        e[0] = 0xE5
    e[11] = attr
    date = ((2022 - 1980) << 9) | (5 << 5) | 17
    struct.pack_into("<HHHHHHHI", e, 14, 0x6000, date, date, first >> 16, 0x6000, date, first & 0xFFFF, size)
    return e

next_dir_cluster = [3]
dir_clusters = {}
def alloc_dir(n):
    start = next_dir_cluster[0]
    for k in range(n):
        set_fat(start + k, start + k + 1 if k + 1 < n else 0x0FFFFFFF)
    next_dir_cluster[0] += n
    return start

writes = []  # (offset, bytes)
def cluster_offset(c):
    return (data_start + (c - 2) * spc) * bps

root_entries = []
per_dir = (files * 3 + 2) * 32
dir_len = (per_dir + cb - 1) // cb
for f in range(folders):
    start = alloc_dir(dir_len)
    short = b"DIR%05d   " % f
    root_entries += lfn_entries("Folder %d" % f, short) + [short_entry(short, 0x10, start, 0, False)]
    body = bytearray()
    body += short_entry(b".          ", 0x10, start, 0, False)
    body += short_entry(b"..         ", 0x10, 0, 0, False)
    for i in range(files):
        short = b"F%07dJPG" % i
        first = rnd.randint(next_dir_cluster[0] + 10, clusters)
        size = rnd.randint(1, 40) * cb - rnd.randint(0, cb - 1)
        for e in lfn_entries("Photo %d-%d.jpg" % (f, i), short) + [short_entry(short, 0x20, first, size, True)]:
            if e[11] == 0x0F:
                e[0] = 0xE5
            body += e
    writes.append((cluster_offset(start), bytes(body)))
set_fat(2, 0x0FFFFFFF)
root = b"".join(root_entries)
root_len = (len(root) + cb - 1) // cb
set_fat(2, 0x0FFFFFFF)
# Root cluster 2 holds only the first cluster's worth; chain the rest after the folders.
rstart = next_dir_cluster[0]
if root_len > 1:
    set_fat(2, rstart)
    for k in range(root_len - 1):
        set_fat(rstart + k, rstart + k + 1 if k + 2 < root_len else 0x0FFFFFFF)
    next_dir_cluster[0] += root_len - 1
writes.append((cluster_offset(2), root[:cb]))
for k in range(1, root_len):
    writes.append((cluster_offset(rstart + k - 1), root[k * cb:(k + 1) * cb]))

with open(path, "wb") as out:
    out.truncate(total * bps)
    out.seek(0)
    out.write(boot)
    for i in range(nfats):
        out.seek((reserved + i * spf) * bps)
        out.write(fat)
    for off, data in writes:
        out.seek(off)
        out.write(data)
print("%s: %d GiB, %d clusters, %d deleted files" % (path, gib, clusters, folders * files))

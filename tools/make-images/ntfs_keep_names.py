#!/usr/bin/env python3
"""Puts back the $FILE_NAME that ntfs-3g takes out of an extension record when it deletes a file.

Windows leaves a deleted file's attributes where they were and only clears the in-use flags;
ntfs-3g removes the name attribute first, moving the end marker over its header and leaving
the rest behind it. Where a free extension record's end marker is followed by such a remainder
(a resident, unnamed attribute header whose value is a well-formed $FILE_NAME), this writes the
type and length back and moves the end marker behind it, as Windows would have left the record.

Usage: ntfs_keep_names.py IMAGE   (prints the records it changed)
"""
import struct
import sys


def main(path):
    with open(path, 'r+b') as f:
        boot = f.read(512)
        sector, = struct.unpack_from('<H', boot, 0x0B)
        cluster = sector * boot[0x0D]
        mft_lcn, = struct.unpack_from('<q', boot, 0x30)
        code = struct.unpack_from('<b', boot, 0x40)[0]
        size = 1 << -code if code < 0 else code * cluster

        def read(at, n):
            f.seek(at)
            return bytearray(f.read(n))

        def unfix(r):
            usa, count = struct.unpack_from('<HH', r, 4)
            for i in range(1, count):
                r[512 * i - 2:512 * i] = r[usa + 2 * i:usa + 2 * i + 2]
            return r

        def fix(r):
            usa, count = struct.unpack_from('<HH', r, 4)
            for i in range(1, count):
                r[usa + 2 * i:usa + 2 * i + 2] = r[512 * i - 2:512 * i]
                r[512 * i - 2:512 * i] = r[usa:usa + 2]
            return r

        def end_of(r):
            p, = struct.unpack_from('<H', r, 0x14)
            while p + 8 <= len(r):
                t, n = struct.unpack_from('<II', r, p)
                if t == 0xFFFFFFFF:
                    return p
                if n == 0 or p + n > len(r):
                    return None
                p += n
            return None

        # The MFT's own runs, from record 0.
        mft = unfix(read(mft_lcn * cluster, size))
        runs = []
        p, = struct.unpack_from('<H', mft, 0x14)
        while True:
            t, n = struct.unpack_from('<II', mft, p)
            if t == 0x80 and mft[p + 8] and mft[p + 9] == 0:
                q = p + struct.unpack_from('<H', mft, p + 0x20)[0]
                data_size, = struct.unpack_from('<q', mft, p + 0x30)
                lcn = 0
                while mft[q]:
                    L, F = mft[q] & 15, mft[q] >> 4
                    length = int.from_bytes(mft[q + 1:q + 1 + L], 'little')
                    lcn += int.from_bytes(mft[q + 1 + L:q + 1 + L + F], 'little', signed=True)
                    runs += [lcn + i for i in range(length)]
                    q += 1 + L + F
                break
            p += n
        records = data_size // size

        def offsets(number):  # byte offsets of the record's pieces, one per cluster it spans
            at, out = number * size, []
            while at < (number + 1) * size:
                out.append(runs[at // cluster] * cluster + at % cluster)
                at += min(cluster - at % cluster, (number + 1) * size - at)
            return out

        def load(number):
            r = bytearray()
            for at in offsets(number):
                r += read(at, min(cluster, size - len(r)))
            return unfix(r) if r[:4] == b'FILE' else None

        def store(number, r):
            fix(r)
            done = 0
            for at in offsets(number):
                n = min(cluster - at % cluster, size - done)
                f.seek(at)
                f.write(r[done:done + n])
                done += n

        bases = set()
        for number in range(16, records):
            r = load(number)
            if r is None:
                continue
            flags, = struct.unpack_from('<H', r, 0x16)
            base, = struct.unpack_from('<Q', r, 0x20)
            e = end_of(r)
            if flags & 1 or base == 0 or e is None or e + 0x18 + 0x42 > size:
                continue
            value_len, value_at = struct.unpack_from('<IH', r, e + 0x10)
            v = e + 0x18
            if r[e + 8] != 0 or r[e + 9] != 0 or value_at != 0x18 or value_len < 0x42 or r[v + 0x41] > 3:
                continue
            if 0x42 + 2 * r[v + 0x40] != value_len:
                continue
            length = (0x18 + value_len + 7) & ~7
            if e + length + 8 > size:
                continue
            struct.pack_into('<II', r, e, 0x30, length)
            struct.pack_into('<II', r, e + length, 0xFFFFFFFF, 0)
            struct.pack_into('<I', r, 0x18, e + length + 8)
            store(number, r)
            bases.add(base & 0xFFFFFFFFFFFF)
            print(number)

        # Taking the name out also shortened the base record's attribute list by its entry, in
        # the record only: the list's clusters still hold every entry. Give the list its length back.
        for number in sorted(bases):
            r = load(number)
            p, = struct.unpack_from('<H', r, 0x14)
            while struct.unpack_from('<I', r, p)[0] not in (0x20, 0xFFFFFFFF):
                p += struct.unpack_from('<I', r, p + 4)[0]
            if struct.unpack_from('<I', r, p)[0] != 0x20 or not r[p + 8]:
                continue
            q = p + struct.unpack_from('<H', r, p + 0x20)[0]
            L, F = r[q] & 15, r[q] >> 4
            lcn = int.from_bytes(r[q + 1 + L:q + 1 + L + F], 'little', signed=True)
            allocated, data_size = struct.unpack_from('<qq', r, p + 0x28)
            value = read(lcn * cluster, allocated)
            end = 0
            while end + 0x1A <= allocated:
                t, n = struct.unpack_from('<IH', value, end)
                if t == 0 or t == 0xFFFFFFFF or n < 0x1A or end + n > allocated:
                    break
                end += n
            if end > data_size:
                struct.pack_into('<qq', r, p + 0x30, end, end)
                store(number, r)


if __name__ == '__main__':
    main(sys.argv[1])

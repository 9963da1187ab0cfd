"""The FAT32 boot sector the bench images share (make_big_fat32.py, make_sparse_fat32.py)."""
import struct


def boot_sector(bps, spc, reserved, nfats, total, spf):
    """512 bytes: geometry, table size, root cluster 2, FSInfo in sector 1, backup in sector 6."""
    boot = bytearray(512)
    boot[0:3] = b"\xEB\x58\x90"
    boot[3:11] = b"BENCH   "
    struct.pack_into("<HBHBHHBHHHII", boot, 11, bps, spc, reserved, nfats, 0, 0, 0xF8, 0, 63, 255, 0, total)
    struct.pack_into("<IHHIHH", boot, 36, spf, 0, 0, 2, 1, 6)
    boot[66] = 0x29
    boot[82:90] = b"FAT32   "
    boot[510:512] = b"\x55\xAA"
    return boot

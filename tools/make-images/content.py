#!/usr/bin/env python3
"""Deterministic file contents for the test images.

Every kind writes exactly SIZE bytes to stdout and depends only on its
arguments, so a rebuilt image holds the same data and the manifests' hashes
stay valid. Lines and blocks carry the seed and a running number, so a
cluster read from the wrong place never looks like the right one.

  content.py text  SEED SIZE           numbered text lines
  content.py noise SEED SIZE [MAGIC]   incompressible bytes, optional hex prefix
  content.py doc   SEED SIZE           OLE2 signature followed by text
  content.py jpeg  SEED SIZE           decodable 64x48 greyscale JPEG with EXIF
  content.py png   SEED SIZE           decodable 48x32 RGB PNG
  content.py log   SEED SIZE           short numbered lines (compress well)
  content.py info2 INDEX SIZE PATH     recycle-bin INFO2 index with one record
  content.py recycle VERSION SIZE DELETED PATH [UNITS]
                                       recycle-bin $I file (Vista and later)
"""
import datetime
import hashlib
import struct
import sys
import zlib

WORDS = ("amber", "basalt", "cedar", "delta", "ember", "fjord", "garnet",
         "harbour", "indigo", "juniper", "kestrel", "lagoon", "meadow",
         "nickel", "orchard", "pewter", "quartz", "russet", "saffron",
         "tundra", "umber", "violet", "willow", "xenon", "yarrow", "zephyr")


def text(seed, size):
    out = bytearray()
    n = 0
    while len(out) < size:
        n += 1
        h = hashlib.sha256(f"{seed}/{n}".encode()).digest()
        words = " ".join(WORDS[b % len(WORDS)] for b in h[:8])
        out += f"{seed} line {n:05d}: {words}\r\n".encode()
    return bytes(out[:size])


def log(seed, size):
    out = bytearray()
    n = 0
    while len(out) < size:
        n += 1
        out += f"{seed} {n:08d}\n".encode()
    return bytes(out[:size])


def noise(seed, size, magic=b""):
    out = bytearray(magic)
    n = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}#{n}".encode()).digest()
        n += 1
    return bytes(out[:size])


def doc(seed, size):
    # Only the compound-file signature and a 512-byte header area: enough for
    # content sniffing, not a document any office program would open.
    head = bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504)
    return (head + text(seed, size))[:size]


def fit(body_before, body_after, size, filler):
    """Insert filler segments between two parts so the total is size bytes."""
    need = size - len(body_before) - len(body_after)
    if need < 0:
        sys.exit(f"content.py: size {size} is below the minimum "
                 f"{len(body_before) + len(body_after)}")
    return body_before + filler(need) + body_after


def exif_block(seed):
    """APP1 payload: TIFF header, IFD0 (description, make, model, date) and
    an EXIF sub-IFD with the date the picture was taken."""
    desc = f"Kelvaro fixture {seed}".encode() + b"\0"
    make = b"Kelvaro Test\0"
    model = b"Fixture Cam 1\0"
    stamp = b"2019:07:14 10:20:30\0"
    ifd0_count, exif_count = 5, 1
    ifd0_at = 8
    exif_at = ifd0_at + 2 + 12 * ifd0_count + 4
    data_at = exif_at + 2 + 12 * exif_count + 4
    data = bytearray()

    def place(blob):
        off = data_at + len(data)
        data.extend(blob)
        if len(data) % 2:
            data.append(0)
        return off

    def entry(tag, typ, count, value):
        return struct.pack("<HHII", tag, typ, count, value)

    ifd0 = struct.pack("<H", ifd0_count)
    ifd0 += entry(0x010E, 2, len(desc), place(desc))
    ifd0 += entry(0x010F, 2, len(make), place(make))
    ifd0 += entry(0x0110, 2, len(model), place(model))
    ifd0 += entry(0x0132, 2, len(stamp), place(stamp))
    ifd0 += entry(0x8769, 4, 1, exif_at)
    ifd0 += struct.pack("<I", 0)
    sub = struct.pack("<H", exif_count)
    sub += entry(0x9003, 2, len(stamp), place(stamp))
    sub += struct.pack("<I", 0)
    tiff = b"II*\0" + struct.pack("<I", ifd0_at) + ifd0 + sub + bytes(data)
    return b"Exif\0\0" + tiff


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def jpeg(seed, size, width=64, height=48):
    # Baseline greyscale JPEG whose blocks are flat: each block has only a DC
    # coefficient, so the encoder fits in a few lines and any decoder shows a
    # blocky diagonal gradient.
    shift = hashlib.sha256(seed.encode()).digest()[0]
    dc_bits = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
    dc_vals = list(range(12))
    codes, code, k = {}, 0, 0
    for length, count in enumerate(dc_bits, start=1):
        for _ in range(count):
            codes[dc_vals[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    bits = []

    def put(value, length):
        bits.extend((value >> (length - 1 - i)) & 1 for i in range(length))

    prev = 0
    for by in range(height // 8):
        for bx in range(width // 8):
            grey = 30 + (bx * 19 + by * 23 + shift) % 196
            dc = (grey - 128) * 8
            diff, prev = dc - prev, dc
            cat = abs(diff).bit_length()
            put(*codes[cat])
            if cat:
                put(diff if diff > 0 else diff + (1 << cat) - 1, cat)
            put(0, 1)                       # end of block (AC table: "0")
    bits.extend([1] * (-len(bits) % 8))
    scan = bytearray()
    for i in range(0, len(bits), 8):
        byte = int("".join(map(str, bits[i:i + 8])), 2)
        scan.append(byte)
        if byte == 0xFF:
            scan.append(0)
    head = b"\xFF\xD8" + segment(0xE1, exif_block(seed))
    tail = segment(0xDB, b"\x00" + b"\x01" * 64)
    tail += segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    tail += segment(0xC4, b"\x00" + bytes(dc_bits) + bytes(dc_vals))
    tail += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    tail += segment(0xDA, b"\x01\x01\x00\x00\x3F\x00") + bytes(scan) + b"\xFF\xD9"

    def comments(n):
        # COM segments of at most 65535 bytes; a tail too short for its own
        # segment header is spread over the previous one.
        out, left, part = bytearray(), n, 0
        while left:
            if left < 4:
                sys.exit("content.py: jpeg size falls 1-3 bytes past a segment")
            take = min(left, 65535 + 2)
            if 0 < left - take < 4:
                take -= 4
            payload = text(f"{seed}/com{part}", take - 4)
            out += segment(0xFE, payload)
            left -= take
            part += 1
        return bytes(out)

    return fit(head, tail, size, comments)


def png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def png(seed, size, width=48, height=32):
    shift = hashlib.sha256(seed.encode()).digest()[0]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(((x * 5 + shift) % 256, (y * 8) % 256, (x * y + shift) % 256))
    # Level 0 keeps the stored deflate blocks identical on every zlib.
    head = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    tail = png_chunk(b"IDAT", zlib.compress(bytes(raw), 0)) + png_chunk(b"IEND", b"")

    def comment(n):
        if n == 0:
            return b""
        if n < 12 + 8:
            sys.exit("content.py: png size leaves no room for a text chunk")
        return png_chunk(b"tEXt", b"Comment\0" + text(seed, n - 12 - 8))

    return fit(head, tail, size, comment)


def info2(index, size, path):
    """Recycle-bin index as the NT family writes it: a 20-byte header and
    800-byte records with the former path in ANSI and in UTF-16."""
    head = struct.pack("<IIIII", 5, 0, 0, 800, 0)
    ansi = path.encode("cp1252")[:259].ljust(260, b"\0")
    wide = path.encode("utf-16-le")[:518].ljust(520, b"\0")
    drive = ord(path[0].upper()) - ord("A")
    deleted = 128500000000000000    # 2008-03-16 UTC, in 100 ns units since 1601
    rec = ansi + struct.pack("<IIQI", index, drive, deleted, size) + wide
    return head + rec


def recycle(version, size, deleted, path, units=None):
    """A $I file: version 1 with a fixed 520-byte path field, version 2 with
    the path's length in UTF-16 units (NUL included) before it; `units`
    overrides that length (a damaged file). `deleted` is UTC."""
    when = datetime.datetime.strptime(deleted, "%Y-%m-%d %H:%M:%S")
    when = when.replace(tzinfo=datetime.timezone.utc)
    stamp = (int(when.timestamp()) + 11644473600) * 10000000
    wide = (path + "\0").encode("utf-16-le")
    head = struct.pack("<qqq", version, size, stamp)
    if version == 1:
        return head + wide.ljust(520, b"\0")
    return head + struct.pack("<I", len(wide) // 2 if units is None else units) + wide


def main(argv):
    kinds = {"text": text, "log": log, "noise": noise, "doc": doc, "jpeg": jpeg, "png": png}
    if len(argv) >= 4 and argv[1] == "info2":
        data = info2(int(argv[2]), int(argv[3]), argv[4])
    elif len(argv) in (6, 7) and argv[1] == "recycle":
        units = int(argv[6]) if len(argv) == 7 else None
        data = recycle(int(argv[2]), int(argv[3]), argv[4], argv[5], units)
    elif len(argv) in (4, 5) and argv[1] in kinds:
        seed, size = argv[2], int(argv[3])
        if argv[1] == "noise" and len(argv) == 5:
            data = noise(seed, size, bytes.fromhex(argv[4]))
        else:
            data = kinds[argv[1]](seed, size)
        assert len(data) == size, (argv, len(data))
    else:
        sys.exit(__doc__)
    sys.stdout.buffer.write(data)


if __name__ == "__main__":
    main(sys.argv)

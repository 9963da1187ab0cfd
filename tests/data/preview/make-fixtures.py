#!/usr/bin/env python3
"""Makes the preview test files. Run from this folder; needs cjpeg (libjpeg-turbo-progs).

Pictures are small and made from a fixed pattern so that the files are the same on every run.
EXIF blocks are written here in both byte orders, so every field value is known.
"""
import struct
import subprocess
import zlib


def pattern(w, h):
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            row += bytes(((x * 255) // max(1, w - 1), (y * 255) // max(1, h - 1), ((x + y) * 7) & 255))
        rows.append(bytes(row))
    return rows


def ppm(w, h):
    return b"P6\n%d %d\n255\n" % (w, h) + b"".join(pattern(w, h))


def jpeg(w, h, *args):
    return subprocess.run(["cjpeg", "-quality", "85", *args], input=ppm(w, h), capture_output=True,
                          check=True).stdout


def exif_app1(order):
    """An APP1 "Exif" segment with IFD0 and an EXIF sub-directory, in the byte order "II" or "MM"."""
    e = "<" if order == "II" else ">"
    entries0, entries1, extra = [], [], bytearray()
    # Offsets count from the TIFF header. Layout: header (8), IFD0, sub-IFD, then the data area.
    ifd0_tags = [
        (0x010E, 2, b"Harbour at dusk\0"),
        (0x010F, 2, b"Kvx\0"),  # count 4: lies in the entry itself
        (0x0110, 2, b"Field Camera 7  \0"),  # trailing blanks are trimmed
        (0x0112, 3, 6),
        (0x011A, 5, (72, 1)),
        (0x0131, 2, b"kelvaro-fixtures\0"),
        (0x0132, 2, b"2024:05:17 18:42:07\0"),
        (0x8769, 4, None),  # filled below
    ]
    sub_tags = [
        (0x829A, 5, (10, 2000)),
        (0x829D, 5, (28, 10)),
        (0x8822, 3, 8),
        (0x8827, 3, 400),
        (0x9003, 2, b"2024:05:17 18:42:06\0"),
        (0x9201, 5, (8, 1)),
        (0x9202, 5, (40, 10)),
        (0x9207, 3, 5),
        (0x9208, 3, 1),
        (0x9209, 3, 25),
        (0xA002, 3, 640),
        (0xA003, 4, 480),
    ]
    ifd0_size = 2 + 12 * len(ifd0_tags) + 4
    sub_size = 2 + 12 * len(sub_tags) + 4
    data_start = 8 + ifd0_size + sub_size
    sub_offset = 8 + ifd0_size

    def entry(tag, typ, val):
        nonlocal extra
        if typ == 2:
            if len(val) <= 4:
                return struct.pack(e + "HHI", tag, typ, len(val)) + val.ljust(4, b"\0")
            off = data_start + len(extra)
            extra += val
            return struct.pack(e + "HHII", tag, typ, len(val), off)
        if typ == 3:
            return struct.pack(e + "HHIHH", tag, typ, 1, val, 0)
        if typ == 4:
            return struct.pack(e + "HHII", tag, typ, 1, val if val is not None else sub_offset)
        if typ == 5:
            off = data_start + len(extra)
            extra += struct.pack(e + "II", *val)
            return struct.pack(e + "HHII", tag, typ, 1, off)
        raise ValueError(typ)

    ifd0 = struct.pack(e + "H", len(ifd0_tags)) + b"".join(entry(*t) for t in ifd0_tags) + b"\0\0\0\0"
    sub = struct.pack(e + "H", len(sub_tags)) + b"".join(entry(*t) for t in sub_tags) + b"\0\0\0\0"
    tiff = order.encode() + struct.pack(e + "HI", 42, 8) + ifd0 + sub + bytes(extra)
    body = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def insert_after_app0(jpg, *segments):
    assert jpg[:4] == b"\xff\xd8\xff\xe0"
    app0_end = 4 + struct.unpack(">H", jpg[4:6])[0]
    return jpg[:app0_end] + b"".join(segments) + jpg[app0_end:]


def png(w, h):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + r for r in pattern(w, h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def gif(w, h):
    # 256-colour grey palette; LZW with a clear code before every 254 pixels keeps codes 9 bits wide.
    palette = b"".join(bytes((i, i, i)) for i in range(256))
    pixels = [((x * 8 + y * 4) & 255) for y in range(h) for x in range(w)]
    codes = []
    for i, p in enumerate(pixels):
        if i % 254 == 0:
            codes.append(256)
        codes.append(p)
    codes.append(257)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 255)
    blocks = b"".join(bytes((len(out[i:i + 255]),)) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + palette +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x08" + blocks + b"\0;")


def bmp(w, h):
    stride = (w * 3 + 3) & ~3
    rows = pattern(w, h)
    pix = b"".join(bytes(b for px in range(w) for b in reversed(r[px * 3:px * 3 + 3])).ljust(stride, b"\0")
                   for r in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pix), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pix), 0, 0, 14 + len(header)) + header + pix


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


base = jpeg(400, 300)
write("photo-le.jpg", insert_after_app0(base, exif_app1("II")))
write("photo-be.jpg", insert_after_app0(base, exif_app1("MM")))
# The EXIF block in the second APP1 segment; the first holds an XMP packet.
xmp = b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"
write("photo-xmp-first.jpg",
      insert_after_app0(base, b"\xff\xe1" + struct.pack(">H", len(xmp) + 2) + xmp, exif_app1("II")))
write("plain.jpg", jpeg(40, 20))
write("wide.jpg", jpeg(1200, 900, "-quality", "30"))
write("progressive.jpg", jpeg(40, 20, "-progressive"))
write("small.png", png(40, 20))
write("small.gif", gif(40, 20))
write("small.bmp", bmp(40, 20))
write("utf8-bom.txt", "\ufeffGrüße\x01 aus Kelvaro\r\nZweite Zeile\n".encode("utf-8"))
write("utf16.txt", "\ufeffHello, world\r\n".encode("utf-16-le"))
write("tiny.pdf", b"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n")

#!/usr/bin/env python3
"""Rebuilds the fuzz seed corpora in tests/fuzz/corpus/ from scratch: tiny
valid pictures of each kind the readers take. Needs python3 and, for the JPEG
seeds, cjpeg (Debian's libjpeg-turbo-progs); for WebP cwebp (webp), for HEIC
and AVIF heif-enc (libheif-examples). GIF, BMP and TIFF are written here."""
import os
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(w, h, depth, ctype, rows, extra=b""):
    ihdr = struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def colour(x, y):
    return bytes(((x * 40) & 255, (y * 50) & 255, ((x + y) * 20) & 255))


def png_seeds():
    w, h = 8, 6
    yield "rgb8.png", png(w, h, 8, 2, [b"".join(colour(x, y) for x in range(w)) for y in range(h)])
    yield "rgba8.png", png(w, h, 8, 6, [b"".join(colour(x, y) + bytes([x * 30]) for x in range(w))
                                        for y in range(h)])
    yield "grey1.png", png(w, h, 1, 0, [bytes([0b10110010]) for _ in range(h)])
    yield "grey16.png", png(w, h, 16, 0, [b"".join(struct.pack(">H", x * 9000) for x in range(w))
                                          for y in range(h)])
    plte = chunk(b"PLTE", bytes(range(48))) + chunk(b"tRNS", bytes([0, 128]))
    yield "palette4_trns.png", png(w, h, 4, 3, [bytes([0x01, 0x23, 0x45, 0x67]) for _ in range(h)],
                                   plte)
    yield "greyalpha8.png", png(w, h, 8, 4, [b"".join(bytes([x * 30, 255 - x * 30]) for x in range(w))
                                             for y in range(h)])
    yield "rgb16.png", png(2, 2, 16, 2, [bytes(range(12)), bytes(range(12, 24))])


def ppm(w, h, grey=False):
    if grey:
        return b"P5 %d %d 255\n" % (w, h) + bytes((x * 16 + y * 8) & 255 for y in range(h) for x in range(w))
    return b"P6 %d %d 255\n" % (w, h) + b"".join(colour(x, y) for y in range(h) for x in range(w))


def jpeg_seeds():
    with tempfile.TemporaryDirectory() as tmp:
        for name, grey, args in [("colour.jpg", False, []), ("progressive.jpg", False, ["-progressive"]),
                                 ("grey.jpg", True, []), ("colour444.jpg", False, ["-sample", "1x1"]),
                                 ("restart.jpg", False, ["-restart", "1"])]:
            src = os.path.join(tmp, "in.ppm")
            with open(src, "wb") as f:
                f.write(ppm(16, 12, grey))
            yield name, subprocess.run(["cjpeg", "-quality", "50"] + args + [src],
                                       check=True, capture_output=True).stdout


def exif_jpeg(jpeg, orientation):
    """The JPEG with an EXIF APP1 block holding the orientation after SOI."""
    exif = (b"Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01" +
            struct.pack(">H", orientation) + b"\0\0\0\0\0\0")
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[2:]


# ---- GIF, BMP, TIFF, written from their published layouts --------------------

def lzw_literals(indices, min_size):
    """GIF LZW data that codes every pixel as a literal, clearing the table
    before its codes would grow wider."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    width = min_size + 1
    room = (1 << width) - (1 << min_size) - 2
    codes = [clear]
    for i, v in enumerate(indices):
        if i and i % room == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 255)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255])
                      for i in range(0, len(out), 255))
    return bytes([min_size]) + blocks + b"\0"


def gif(w, h, table_bits, indices, interlaced=False, screen=None, extension=b""):
    sw, sh = screen or (w, h)
    n = 1 << table_bits
    table = b"".join(colour(i, i * 3) for i in range(n))
    head = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80 | 0x70 | (table_bits - 1), 0, 0) + table
    desc = b"," + struct.pack("<HHHHB", 0, 0, w, h, 0x40 if interlaced else 0)
    return head + extension + desc + lzw_literals(indices, max(2, table_bits)) + b";"


def gif_seeds():
    w, h = 8, 6
    idx = [(x + y * 3) % 16 for y in range(h) for x in range(w)]
    yield "plain.gif", gif(w, h, 4, idx)
    yield "interlaced.gif", gif(w, h, 4, idx, interlaced=True)
    comment = b"!\xfe\x05hello\0" + b"!\xf9\x04\x01\0\0\x03\0"
    yield "offset_screen_comment.gif", gif(w, h, 4, idx, screen=(10, 9), extension=comment)
    yield "two_colours.gif", gif(w, h, 1, [(x ^ y) & 1 for y in range(h) for x in range(w)])


def bmp(w, h, bpp, rows, table=b"", compression=0, top_down=False, masks=b""):
    """rows: the stored rows, already padded, in file order."""
    data = b"".join(rows)
    off = 14 + 40 + len(masks) + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bpp, compression,
                       len(data), 2835, 2835, len(table) // 4, 0)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + masks + table + data


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def bmp_seeds():
    w, h = 8, 6
    table = b"".join(colour(i, i) [::-1] + b"\0" for i in range(16))
    yield "rgb24.bmp", bmp(w, h, 24, [pad4(b"".join(colour(x, y)[::-1] for x in range(w)))
                                      for y in range(h)])
    yield "rgb32_topdown.bmp", bmp(w, h, 32, [b"".join(colour(x, y)[::-1] + b"\x80" for x in range(w))
                                              for y in range(h)], top_down=True)
    yield "pal4.bmp", bmp(w, h, 4, [pad4(bytes([0x01, 0x23, 0x45, 0x67])) for _ in range(h)], table)
    yield "pal8.bmp", bmp(w, h, 8, [pad4(bytes(range(y, y + w))) for y in range(h)], table)
    yield "mono1.bmp", bmp(w, h, 1, [pad4(bytes([0xA5 ^ y])) for y in range(h)], table[:8])
    yield "bitfields16.bmp", bmp(w, h, 16, [pad4(b"".join(struct.pack("<H", x * 2000 + y) for x in range(w)))
                                            for y in range(h)], compression=3,
                                 masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F))
    rle8 = bytes([3, 1, 0, 3, 5, 6, 7, 0, 2, 0, 0, 0, 0, 2, 1, 1, 4, 9, 0, 0, 0, 1])
    yield "rle8.bmp", bmp(w, h, 8, [rle8], table, compression=1)
    rle4 = bytes([4, 0x12, 0, 4, 0x34, 0x56, 0, 0, 8, 0x77, 0, 1])
    yield "rle4.bmp", bmp(w, h, 4, [rle4], table, compression=2)


def tiff(w, h, spp, bps, photometric, data, extra_tags=()):
    """A little-endian TIFF with one uncompressed strip."""
    tags = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, bps), (259, 3, 1, 1), (262, 3, 1, photometric),
            (273, 4, 1, 0), (277, 3, 1, spp), (278, 4, 1, h), (279, 4, 1, len(data))]
    tags += list(extra_tags)
    tags.sort()
    ifd_at = 8
    ifd_len = 2 + 12 * len(tags) + 4
    blobs, blob_at = b"", ifd_at + ifd_len
    entries = b""
    out_tags = []
    for tag, typ, count, value in tags:
        if isinstance(value, bytes):
            out_tags.append((tag, typ, count, blob_at + len(blobs)))
            blobs += value
        else:
            out_tags.append((tag, typ, count, value))
    data_at = blob_at + len(blobs)
    for tag, typ, count, value in out_tags:
        if tag == 273:
            value = data_at
        if typ == 3 and count == 1:
            entries += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            entries += struct.pack("<HHII", tag, typ, count, value)
    ifd = struct.pack("<H", len(tags)) + entries + b"\0\0\0\0"
    return b"II*\0" + struct.pack("<I", ifd_at) + ifd + blobs + data


def tiff_seeds():
    w, h = 8, 6
    rgb = b"".join(colour(x, y) for y in range(h) for x in range(w))
    yield "rgb8.tif", tiff(w, h, 3, 8, 2, rgb)
    yield "grey8_orientation6.tif", tiff(w, h, 1, 8, 1, bytes(range(w * h)), [(274, 3, 1, 6)])
    cmap = struct.pack("<768H", *[(i * 257 * k) & 0xFFFF for k in (3, 5, 7) for i in range(256)])
    yield "palette8.tif", tiff(w, h, 1, 8, 3, bytes(range(w * h)), [(320, 3, 768, cmap)])
    rgba = b"".join(colour(x, y) + bytes([x * 30]) for y in range(h) for x in range(w))
    yield "rgba8.tif", tiff(w, h, 4, 8, 2, rgba, [(338, 3, 1, 2)])
    yield "ycbcr_rgba_reader.tif", tiff(w, h, 1, 8, 0, bytes(range(w * h)))


def tool_seeds(tool_args, suffix, names):
    """Encodes the PNG seeds `names` with an encoding tool."""
    pngs = dict(png_seeds())
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in names:
            src = os.path.join(tmp, "in.png")
            dst = os.path.join(tmp, "out" + suffix)
            with open(src, "wb") as f:
                f.write(pngs[name])
            subprocess.run(tool_args(src, dst, args), check=True, capture_output=True)
            with open(dst, "rb") as f:
                yield name[:-4] + "_" + "_".join(a.strip("-") for a in args) + suffix, f.read()


def webp_seeds():
    return tool_seeds(lambda s, d, a: ["cwebp", "-quiet"] + a + [s, "-o", d], ".webp",
                      [("rgb8.png", ["-lossless"]), ("rgba8.png", ["-q", "50"]),
                       ("rgb8.png", ["-q", "30"])])


def heif_seeds():
    return tool_seeds(lambda s, d, a: ["heif-enc", "-q", "30"] + a + [s, "-o", d], ".heif",
                      [("rgb8.png", []), ("rgba8.png", ["-A"])])


XPM_ONE = b'''/* XPM */
static char * one[] = {
"4 3 3 1",
"  c #000000",
". c #FF8000",
"X c None",
" .X.",
"..  ",
"X.X "};'''

XPM_TWO = b'''/* XPM */
static char * two[] = {
/* columns rows colors chars-per-pixel */
"3 2 4 2 ",
"aa c #F00",
"ab c #00FF00",
"ba\tc #000000000FFF",
"bb s sym c #123456789",
/* pixels */
"aaabba",
"bbabzz"
};
'''


PALETTE_HEX = b"""; the IIgs colours, lo-res order
000000
DD0033
000099
#DD22DD
007722

555555
2222FF
66AAFF
885500
FF6600
AAAAAA
FF9988
11DD00
FFFF00
44FF99
ffffff
"""

PALETTE_GPL = b"""GIMP Palette
Name: test
Columns: 4
#
  0   0   0\tblack
221   0  51 magenta
  0   0 153
221  34 221 purple
  0 119  34
 85  85  85 grey 1
 34  34 255
102 170 255
136  85   0
255 102   0
170 170 170 grey 2
255 153 136
 17 221   0
255 255   0
 68 255 153
255 255 255 white
"""


def packbytes(data):
    """A PackBytes stream of `data`: long runs where bytes repeat, else literals."""
    out, i, lit = bytearray(), 0, bytearray()
    def flush():
        nonlocal lit
        while lit:
            part, lit = lit[:64], lit[64:]
            out.extend(bytes([len(part) - 1]) + part)
    while i < len(data):
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 256:
            run += 1
        if run >= 4:
            flush()
            out.extend(bytes([0xC0 | (run // 4 - 1), data[i]]))
            i += run // 4 * 4
        else:
            lit.append(data[i])
            i += 1
    flush()
    return bytes(out)


def le16(v):
    return struct.pack("<H", v)


def apf_block(name, data):
    return struct.pack("<I", 5 + len(name) + len(data)) + bytes([len(name)]) + name + data


def apf_main(master, width, tables, lines):
    """lines: (mode, unpacked bytes) pairs."""
    d = le16(master) + le16(width) + le16(len(tables))
    d += b"".join(b"".join(le16(w) for w in t) for t in tables) + le16(len(lines))
    packs = [packbytes(px) for _, px in lines]
    d += b"".join(le16(len(p)) + le16(mode) for p, (mode, _) in zip(packs, lines))
    return apf_block(b"MAIN", d + b"".join(packs))


def view_seeds():
    grey = [k * 0x111 for k in range(16)]
    red = [0x0F00 | k for k in range(16)]
    line = bytes(range(0, 160))
    yield "view_apf", "multipal.apf", (
        apf_main(0, 320, [grey], [(k, line) for k in range(4)]) +
        apf_block(b"MULTIPAL", le16(4) + b"".join(le16(w) for w in red) * 4))
    yield "view_apf", "modes_640_fill.apf", (
        apf_block(b"NOTE", b"\x02\x00hi") +
        apf_main(0x80, 640, [grey, red], [(0x80, line), (0x21, bytes(160)), (0x01, line)]))
    yield "view_apf", "narrow.apf", apf_main(0, 16, [grey], [(0, bytes([0x12] * 8))] * 3)
    screen = bytes(range(256)) * 2 + bytes(8192 - 512)
    yield "view_packed", "hgr_every_display", bytes([0x80]) + packbytes(screen)
    yield "view_packed", "dhgr", bytes([1]) + packbytes(screen * 2)
    shr = bytes(32000) + bytes([0x80, 0x20, 0x05]) + bytes(197) + bytes(56) + \
        b"".join(le16(w) for w in grey) * 16
    yield "view_packed", "shr", bytes([2]) + packbytes(shr)
    yield "view_packed", "3201", bytes([3]) + bytes([0xC1, 0xD0, 0xD0, 0]) + \
        b"".join(le16(w) for w in red) * 200 + packbytes(bytes(range(160)) + bytes(31840))
    yield "view_packed", "paintworks", bytes([4]) + b"".join(le16(w) for w in red) + \
        bytes(2 + 512) + packbytes(bytes(32000))
    # Every input is also decoded as the packed lo-res pages.
    yield "view_packed", "lores", bytes([0]) + packbytes(bytes(range(256)) * 4)
    yield "view_packed", "dlores", bytes([1]) + packbytes(bytes(range(256)) * 8)
    fot = bytearray(screen)
    fot[120] = 1
    yield "view_screen", "fot_hgr_colour", bytes([3]) + bytes(fot)
    yield "view_screen", "hgr_short", bytes([1]) + screen[:8184]
    yield "view_screen", "dhgr_every_display", bytes([0x82]) + screen * 2
    yield "view_screen", "lores", bytes([6]) + bytes(range(256)) * 4
    yield "view_screen", "dlores", bytes([6]) + bytes(range(256)) * 8
    yield "view_screen", "pnt_apf", bytes([7]) + apf_main(0, 320, [grey], [(0, line)] * 2)


def write(folder, name, data):
    os.makedirs(os.path.join(ROOT, folder), exist_ok=True)
    with open(os.path.join(ROOT, folder, name), "wb") as f:
        f.write(data)


def main():
    pngs = dict(png_seeds())
    jpegs = dict(jpeg_seeds())
    xpms = {"one.xpm": XPM_ONE, "two.xpm": XPM_TWO}
    for name, data in pngs.items():
        write("png_read", name, data)
    for name, data in jpegs.items():
        write("jpeg_read", name, data)
    for name, data in xpms.items():
        write("xpm_read", name, data)
    write("jpeg_read", "exif_orientation_6.jpg", exif_jpeg(jpegs["colour.jpg"], 6))
    for folder, seeds in (("gif_read", gif_seeds()), ("bmp_read", bmp_seeds()),
                          ("tiff_read", tiff_seeds()), ("webp_read", webp_seeds()),
                          ("heif_read", heif_seeds())):
        for name, data in seeds:
            write(folder, name, data)
    write("palette_read", "iigs.txt", PALETTE_HEX)
    write("palette_read", "iigs_crlf.txt", PALETTE_HEX.replace(b"\n", b"\r\n"))
    write("palette_read", "iigs.gpl", PALETTE_GPL)
    write("palette_read", "short.txt", b"000000\n#FFFFFF\n")
    write("packbytes", "runs", b"AAAABBBBAAAABBBBCCCCCCCCCxyz")
    write("packbytes", "mixed", bytes(range(70)) + b"\x41" * 259 + b"ABCDABCDAB" + b"ABAB" * 9)
    # Pipeline: first byte's bits 0-1 pick the reader (0 XPM, 1 PNG, 2 JPEG),
    # bit 2 the standard super hi-res screen, bit 3 the monochrome screens,
    # bit 4 the kernel, bit 5 the 3200-colour super hi-res
    # pass, bits 6-7 the hi-res palette (vorlix, iigs, ntsc, colliding colours).
    write("pipeline", "xpm_shr", bytes([0x20]) + XPM_ONE)
    write("pipeline", "png_atkin", bytes([0x11]) + pngs["rgb8.png"])
    write("pipeline", "png_palette_shr", bytes([0x31]) + pngs["palette4_trns.png"])
    write("pipeline", "jpeg", bytes([0x02]) + jpegs["colour.jpg"])
    write("pipeline", "jpeg_grey_shr", bytes([0x22]) + jpegs["grey.jpg"])
    write("pipeline", "png_iigs_mono", bytes([0x49]) + pngs["rgb8.png"])
    write("pipeline", "png_collisions_mono_atkin", bytes([0xD9]) + pngs["rgba8.png"])
    write("pipeline", "png_shr16_atkin", bytes([0x15]) + pngs["rgb8.png"])
    write("pipeline", "xpm_shr16", bytes([0x04]) + XPM_ONE)
    for folder, name, data in view_seeds():
        write(folder, name, data)


if __name__ == "__main__":
    main()

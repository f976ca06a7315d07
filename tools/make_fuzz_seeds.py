#!/usr/bin/env python3
"""Rebuilds the fuzz seed corpora in tests/fuzz/corpus/ from scratch: tiny
valid pictures of each kind the readers take. Needs python3 and, for the JPEG
seeds, cjpeg (Debian's libjpeg-turbo-progs)."""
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
    fot = bytearray(screen)
    fot[120] = 1
    yield "view_screen", "fot_hgr_colour", bytes([3]) + bytes(fot)
    yield "view_screen", "hgr_short", bytes([1]) + screen[:8184]
    yield "view_screen", "dhgr_every_display", bytes([0x82]) + screen * 2
    yield "view_screen", "lores", bytes([6]) + bytes(range(256)) * 4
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

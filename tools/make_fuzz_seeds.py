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


if __name__ == "__main__":
    main()

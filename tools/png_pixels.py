#!/usr/bin/env python3
"""Prints whether two PNG files hold the same pixels (as RGB), whatever their
encoding: colour type, bit depth, palette, filters and deflate level may differ.
Handles what vorlix writes: non-interlaced 8-bit RGB and 1/2/4/8-bit palette,
and 8-bit RGBA as browsers write it (alpha dropped).
    python3 tools/png_pixels.py a.png b.png   (status 0: same pixels)"""
import struct
import sys
import zlib


def rgb_rows(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG file')
    pos, idat, plte = 8, b'', None
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, lace = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            plte = [body[i:i + 3] for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    if lace or (ctype, depth) not in ((2, 8), (6, 8), (3, 1), (3, 2), (3, 4), (3, 8)):
        raise ValueError(f'{path}: colour type {ctype} depth {depth} interlace {lace} not handled')
    bpp = {2: 3, 6: 4}.get(ctype, 1)
    stride = (w * (bpp * 8 if ctype != 3 else depth) + 7) // 8
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if ctype == 2:
            rows.append(bytes(line))
        elif ctype == 6:
            rows.append(bytes(b for i, b in enumerate(line) if i % 4 != 3))
        else:
            per = 8 // depth
            idx = [(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1) for x in range(w)]
            rows.append(b''.join(plte[i] for i in idx))
    return w, h, rows


if __name__ == '__main__':
    same = rgb_rows(sys.argv[1]) == rgb_rows(sys.argv[2])
    print('same pixels' if same else 'different pixels')
    sys.exit(0 if same else 1)

#!/usr/bin/env python3
"""Lays PNG previews out as one contact sheet: two panels a row, in the order
given, then each pair again with a quarter of its middle doubled, so that a
dither's own pixels show. Panels of one row must be the same size.
    python3 tools/png_sheet.py OUT.png a1.png b1.png [a2.png b2.png ...]"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_pixels import rgb_rows  # noqa: E402


def write_png(path, w, h, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\0' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def middle_doubled(panel):
    """The middle quarter (half across, half down) of a panel, each pixel 2x2."""
    w, h, rows = panel
    x0, y0 = w // 4, h // 4
    out = []
    for y in range(y0, y0 + h // 2):
        row = rows[y]
        line = b''.join(row[3 * x:3 * x + 3] * 2 for x in range(x0, x0 + w // 2))
        out += [line, line]
    return (w, h, out)


def main():
    out, names = sys.argv[1], sys.argv[2:]
    if not names or len(names) % 2:
        sys.exit('usage: png_sheet.py OUT.png a1.png b1.png [a2.png b2.png ...]')
    panels = [rgb_rows(n) for n in names]
    pairs = [panels[i:i + 2] for i in range(0, len(panels), 2)]
    pairs += [[middle_doubled(p) for p in pair] for pair in pairs]
    width = max(a[0] + b[0] for a, b in pairs)
    rows = []
    for a, b in pairs:
        for y in range(max(a[1], b[1])):
            line = (a[2][y] if y < a[1] else b'\0' * 3 * a[0]) + (b[2][y] if y < b[1] else b'\0' * 3 * b[0])
            rows.append(line + b'\0' * (3 * width - len(line)))
    write_png(out, width, len(rows), rows)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Rebuilds tests/data/bad/: small damaged and hostile pictures, each named for
what it breaks, with a README listing them. Standard library only; the output
is the same on every run. Files whose names begin with "tolerated_" hold
damage the readers accept by design, and those beginning with "ok_" are valid
pictures at the edge of the limits: both convert. Every other file must be
refused with the reader's message. Special files (a FIFO, a link to
/dev/zero) cannot be committed: the tests and tools/check_limits.sh make them
when they run."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fuzz_seeds import bmp, colour, gif, lzw_literals, pad4, tiff  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "bad")

# ---- PNG pieces -------------------------------------------------------------

SIG = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, length=None):
    body = kind + data
    n = len(data) if length is None else length
    return struct.pack(">I", n) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def ihdr(w, h, depth=8, ctype=2, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, interlace))


def noise(n, seed=12345):
    """n repeatable bytes that do not compress (a linear congruential generator)."""
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 16 & 255)
    return bytes(out)


def good_png(w=32, h=32):
    raw = b"".join(b"\0" + noise(w * 3, seed=y + 1) for y in range(h))
    return SIG + ihdr(w, h) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def claim_png(w, h, interlace=0, rows=0):
    """A header claiming w x h RGB pixels and image data for its first rows."""
    data = zlib.compress(bytes(rows * (w * 3 + 1))) if rows else b"\0\0"
    return SIG + ihdr(w, h, interlace=interlace) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def wide_png_start():
    """16777216 x 1 RGB: the start of the row's compressed data, 2 KB in all."""
    data = zlib.compress(b"\0" + bytes(3 << 24), 9)
    head = SIG + ihdr(1 << 24, 1)
    return head + chunk(b"IDAT", data[:2048 - len(head) - 24]) + chunk(b"IEND", b"")


def wide_png():
    """16777216 x 1 RGB, complete: a grey ramp, every 65536th pixel one step lighter."""
    row = b"".join(bytes([v, v, v]) * 65536 for v in range(256))
    return SIG + ihdr(1 << 24, 1) + chunk(b"IDAT", zlib.compress(b"\0" + row, 9)) + chunk(b"IEND", b"")


def flip(b, at):
    return b[:at] + bytes([b[at] ^ 0xFF]) + b[at + 1:]


def text_bomb():
    """141 bytes: IHDR 1x1, then a tEXt chunk claiming 0x7FFFFFFF bytes."""
    head = SIG + ihdr(1, 1) + struct.pack(">I", 0x7FFFFFFF) + b"tEXt"
    return head + b"x" * (141 - len(head))


def png_files():
    good = good_png()
    idat_crc = len(good) - 12 - 4  # last four bytes before IEND
    return [
        ("empty.png", b"", "empty file"),
        ("text_named.png", b"This is a text file, not a picture.\n", "text named .png"),
        ("truncated_in_header.png", good[:20], "cut inside IHDR"),
        ("truncated_in_image_data.png", good[:len(good) // 2], "cut inside IDAT"),
        ("bad_crc_ihdr.png", flip(good, 8 + 8 + 13), "IHDR checksum wrong"),
        ("bad_crc_idat.png", flip(good, idat_crc), "IDAT checksum wrong"),
        ("size_0x0.png", claim_png(0, 0), "IHDR width and height 0"),
        ("size_1000000x1000000.png", claim_png(1000000, 1000000), "pixels past 4 GiB"),
        ("text_chunk_claims_2gb.png", text_bomb(), "tEXt chunk claims 0x7FFFFFFF bytes"),
        ("claims_30000x30000_holds_2_rows.png", claim_png(30000, 30000, rows=2),
         "2.7 GB claimed, two rows of data"),
        ("interlaced_claims_30000x30000.png", claim_png(30000, 30000, interlace=1),
         "interlaced, over the area limit"),
        ("interlaced_claims_16000x16000.png", claim_png(16000, 16000, interlace=1, rows=1),
         "interlaced, within the area limit, over the buffer budget"),
        ("interlaced_claims_9000x9000.png", claim_png(9000, 9000, interlace=1, rows=1),
         "interlaced, within the buffer budget, a few bytes of data"),
        ("claims_16000x16000_holds_2_rows.png", claim_png(16000, 16000, rows=2),
         "within the limit, two rows of data"),
        ("size_16385x16384.png", claim_png(16385, 16384), "one column over the area limit"),
        ("claims_16777216x1.png", wide_png_start(), "16777216 x 1 in 2 KB: the row is cut short"),
        ("ok_16777216x1.png", wide_png(), "16777216 x 1, complete: converts"),
    ]

# ---- JPEG pieces ------------------------------------------------------------

SOI, EOI = b"\xff\xd8", b"\xff\xd9"


def seg(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def dqt():
    return seg(0xDB, b"\0" + b"\1" * 64)


def sof(w, h, marker=0xC0, precision=8, comps=((1, 0x11),)):
    body = struct.pack(">BHHB", precision, h, w, len(comps))
    return seg(marker, body + b"".join(bytes([c, samp, 0]) for c, samp in comps))


YCC_420 = ((1, 0x22), (2, 0x11), (3, 0x11))


def dht(table_class, counts=None):
    """One 1-bit code for symbol 0 (DC: no difference; AC: end of block)."""
    counts = counts or [1] + [0] * 15
    return seg(0xC4, bytes([table_class << 4]) + bytes(counts) + bytes(sum(counts)))


def sos(ss, se, comps=1):
    return seg(0xDA, bytes([comps]) + bytes(sum(([c, 0x00] for c in range(1, comps + 1)), [])) +
               bytes([ss, se, 0]))


def baseline_jpeg(w, h, precision=8, counts=None, data=None):
    """A mid-grey picture: two 1-bit codes per 8 x 8 block (or the given data)."""
    if data is None:
        blocks = ((w + 7) // 8) * ((h + 7) // 8)
        data = bytes(blocks * 2 // 8) + (b"\x3f" if blocks * 2 % 8 else b"")
    return (SOI + dqt() + sof(w, h, precision=precision) + dht(0, counts) + dht(1) + sos(0, 63) +
            data + EOI)


def progressive_jpeg(w, h, scans):
    """Progressive, every scan a DC scan of the one block row's 1-bit codes."""
    out = SOI + dqt() + sof(w, h, marker=0xC2) + dht(0)
    return out + (sos(0, 0) + b"\x7f") * scans + EOI


def claim_jpeg(w, h, marker, size):
    """A colour 4:2:0 JPEG of `size` bytes with start-of-frame `marker` claiming
    w x h: one DC scan of all components (Huffman tables unless arithmetic)."""
    tables = b"" if marker in (0xC9, 0xCA) else dht(0) + dht(1)
    out = SOI + dqt() + sof(w, h, marker=marker, comps=YCC_420) + tables + sos(0, 0 if marker in (0xC2, 0xCA) else 63, 3)
    return out + noise(size - len(out) - 2, seed=3).replace(b"\xff", b"\x7f") + EOI


def jpeg_files():
    good = baseline_jpeg(64, 64)
    header_end = len(SOI + dqt()) + 6
    png = good_png(4, 4)
    return [
        ("empty.jpg", b"", "empty file"),
        ("tolerated_png_data.jpg", png, "PNG data named .jpg: read as PNG, with a note"),
        ("truncated_in_header.jpg", good[:header_end], "cut inside the frame header"),
        ("corrupt_huffman_table.jpg", baseline_jpeg(64, 64, counts=[3] + [0] * 15),
         "three 1-bit Huffman codes"),
        ("size_0x0.jpg", baseline_jpeg(0, 0), "frame width and height 0"),
        ("precision_12.jpg", baseline_jpeg(64, 64, precision=12), "12-bit samples"),
        ("many_scans.jpg", progressive_jpeg(8, 8, 1000), "progressive, 1000 scans"),
        ("progressive_claims_30000x30000.jpg", progressive_jpeg(30000, 30000, 1),
         "progressive, 30000 x 30000 claimed in a few bytes"),
        ("claims_65500x65500.jpg", baseline_jpeg(65500, 65500, data=bytes(64)),
         "pixels past 4 GiB"),
        ("arith_progressive_claims_37837x37837.jpg", claim_jpeg(37837, 37837, 0xCA, 1096),
         "arithmetic-coded progressive, 37837 x 37837 in 1096 bytes"),
        ("arith_progressive_claims_16000x16000.jpg", claim_jpeg(16000, 16000, 0xCA, 820),
         "arithmetic-coded progressive 4:2:0, 16000 x 16000 in 820 bytes: a 733 MiB buffer, "
         "over the default budget"),
        ("progressive_claims_37837x37837.jpg", claim_jpeg(37837, 37837, 0xC2, 13932),
         "Huffman progressive 4:2:0, 37837 x 37837 in 13932 bytes"),
        ("progressive_claims_16000x16000.jpg", claim_jpeg(16000, 16000, 0xC2, 13932),
         "Huffman progressive 4:2:0 within the area limit, over the buffer budget"),
        ("claims_16000x16000.jpg", claim_jpeg(16000, 16000, 0xC0, 13932),
         "baseline 4:2:0 within the limit, far too short"),
        ("tolerated_cut_in_scan_data.jpg", good[:-8],
         "cut inside the scan: libjpeg warns and fills the rest"),
    ]

# ---- XPM pieces -------------------------------------------------------------


def xpm(values, colours=('"a c #FF0000",',), rows=None):
    rows = ['"aaaa",'] * 4 if rows is None else rows
    lines = ["/* XPM */", "static char *pic[] = {", '"%s",' % values] + list(colours) + rows
    return ("\n".join(lines) + "\n};\n").encode()


def xpm_files():
    return [
        ("empty.xpm", b"", "empty file"),
        ("size_negative.xpm", xpm("-4 4 1 1"), "negative width"),
        ("size_zero.xpm", xpm("0 0 1 1"), "zero width and height"),
        ("size_huge.xpm", xpm("20000000 1 1 1"), "width past 2^24"),
        ("size_overflow.xpm", xpm("40000 40000 1 1"), "w x h x 3 past 32 bits"),
        ("cpp_0.xpm", xpm("4 4 1 0"), "0 characters per pixel"),
        ("cpp_8.xpm", xpm("4 4 1 8"), "8 characters per pixel"),
        ("cpp_huge.xpm", xpm("4 4 1 99999999999999999999"), "characters per pixel past long"),
        ("three_numbers.xpm", xpm("4 4 1"), "fewer than four numbers"),
        ("missing_rows.xpm", xpm("4 4 1 1", rows=['"aaaa",'] * 2), "two of four rows"),
        ("line_too_long.xpm", xpm("4 4 1 1", rows=['"' + "a" * 66000 + '",'] + ['"aaaa",'] * 3),
         "a row of 66000 characters"),
        ("no_quote.xpm", b"/* XPM */\nstatic char *pic[] = {\n4 4 1 1\n};\n", "no quoted string"),
        ("garbage.xpm", noise(512, seed=7).replace(b'"', b"\0"), "binary garbage"),
        ("tolerated_short_rows.xpm", xpm("4 4 1 1", rows=['"aa",'] * 4),
         "rows of two of four pixels: the rest is black"),
        ("empty_rows_65533x21845.xpm", xpm("65533 21845 0 1", colours=(), rows=['"",'] * 21845),
         "65533 x 21845 of empty rows: over the area limit"),
        ("nul_bytes.xpm", bytes(70000), "70000 zero bytes: no quote, no line end"),
    ]

# ---- GIF, BMP, TIFF, WebP, HEIF ----------------------------------------------

TEXT = b"This is a text file, not a picture.\n"


def gif_claim(w, h, interlaced=False, pixels=64):
    """A frame claiming w x h whose data ends after a few pixels."""
    good = gif(8, 8, 4, [i % 16 for i in range(pixels)])
    head = good[:6] + struct.pack("<HH", w, h) + good[10:13 + 48]
    desc = b"," + struct.pack("<HHHHB", 0, 0, w, h, 0x40 if interlaced else 0)
    return head + desc + lzw_literals([i % 16 for i in range(pixels)], 4)[:-1]


def gif_files():
    good = gif(32, 32, 4, [(x + y) % 16 for y in range(32) for x in range(32)])
    return [
        ("empty.gif", b"", "empty file"),
        ("text_named.gif", TEXT, "text named .gif"),
        ("truncated_in_image_data.gif", good[:len(good) // 2], "cut inside the LZW data"),
        ("no_image.gif", good[:13 + 48] + b";", "no frame before the end"),
        ("bad_colour_index.gif", gif(8, 8, 1, [i % 4 for i in range(64)]), "indices 2 and 3 of a 2-colour table"),
        ("claims_65535x65535.gif", gif_claim(65535, 65535), "screen and frame over the area limit"),
        ("claims_16000x16000_holds_64_pixels.gif", gif_claim(16000, 16000), "within the limit, 64 pixels of data"),
        ("interlaced_claims_16000x16000.gif", gif_claim(16000, 16000, True),
         "interlaced, within the limit, 64 pixels of data"),
    ]


def bmp_files():
    table = b"".join(colour(i, i)[::-1] + b"\0" for i in range(4))
    rows = [pad4(b"".join(colour(x, y)[::-1] for x in range(16))) for y in range(16)]
    good = bmp(16, 16, 24, rows)
    big_row = pad4(b"\x40" * (16000 * 3))
    return [
        ("empty.bmp", b"", "empty file"),
        ("text_named.bmp", TEXT, "text named .bmp"),
        ("truncated_in_pixels.bmp", good[:len(good) // 2], "cut inside the pixel rows"),
        ("claims_1000000x1000000.bmp", bmp(1000000, 1000000, 24, [b"\0" * 16]), "over the area limit"),
        ("claims_16000x16000_holds_2_rows.bmp", bmp(16000, 16000, 24, [big_row, big_row]),
         "bottom-up, within the limit, two rows of data"),
        ("rle8_claims_16000x16000_holds_2_rows.bmp",
         bmp(16000, 16000, 8, [bytes([255, 1] * 63 + [0, 0]) * 2], table, compression=1),
         "RLE8 within the limit, two rows of runs, no end"),
        ("bad_colour_index.bmp", bmp(8, 2, 8, [bytes(range(8)) * 2], table), "indices 4-7 of a 4-colour table"),
        ("unsupported_compression.bmp", bmp(8, 2, 24, [pad4(b"\0" * 24)] * 2, compression=4),
         "JPEG inside BMP"),
    ]


def tiff_files():
    good = tiff(16, 16, 3, 8, 2, bytes(range(256)) * 3)
    return [
        ("empty.tif", b"", "empty file"),
        ("text_named.tif", TEXT, "text named .tif"),
        ("truncated_in_header.tif", good[:40], "cut inside the directory"),
        ("truncated_in_pixels.tif", good[:len(good) - 300], "cut inside the strip"),
        ("claims_100000x100000.tif", tiff(100000, 100000, 3, 8, 2, b"\0" * 64), "over the area limit"),
        ("claims_16000x16000_holds_2_rows.tif", tiff(16000, 16000, 3, 8, 2, b"\x40" * 96000),
         "within the limit, one strip claimed, two rows of data"),
        ("tolerated_palette_without_colormap.tif", tiff(8, 8, 1, 8, 3, bytes(64)),
         "palette picture without a colour map: libtiff reads it as grey"),
    ]


def webp_lossless_header(w, h, data):
    vp8l = b"\x2f" + struct.pack("<I", (w - 1) | (h - 1) << 14) + data
    body = b"WEBP" + b"VP8L" + struct.pack("<I", len(vp8l)) + vp8l + b"\0" * (len(vp8l) & 1)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def webp_files():
    good = webp_lossless_header(4, 4, bytes(range(40)))
    return [
        ("empty.webp", b"", "empty file"),
        ("text_named.webp", TEXT, "text named .webp"),
        ("truncated.webp", good[:20], "cut inside the VP8L header"),
        ("claims_16383x16383.webp", webp_lossless_header(16383, 16383, bytes(range(40))),
         "lossless, the largest size, 40 bytes of data"),
        ("damaged_lossless_data.webp", good, "lossless data that does not decode"),
    ]


def box(kind, body, full=None):
    """An ISO box; `full` is (version, flags) for a full box."""
    if full is not None:
        body = struct.pack(">I", full[0] << 24 | full[1]) + body
    return struct.pack(">I", 8 + len(body)) + kind + body


def heif_boxes(data, start, end):
    """{type: (offset, size)} of the first boxes of each type in data[start:end]."""
    found, at = {}, start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        found.setdefault(kind, (at, size))
        at += size
    return found


def heif_grid(heic, grids, primary, irot=None, grid_ispe=(280, 192)):
    """A HEIC of one coded 280x192 tile (item 1, taken from `heic`) and grid
    items over it. `grids` lists (item id, descriptor extents): each extent
    is a bytes string placed in mdat, with `gap` bytes (if the entry is a
    tuple (bytes, gap)) written right after it; the library joins the extents.
    `primary` is the grid item shown; the others are hidden. `irot` (in 90
    degree steps) turns the primary picture. Every grid's ispe property says
    `grid_ispe`, whatever its descriptor states."""
    top = heif_boxes(heic, 0, len(heic))
    meta_at, meta_size = top[b"meta"]
    inner = heif_boxes(heic, meta_at + 12, meta_at + meta_size)
    ipco_at, ipco_size = heif_boxes(heic, inner[b"iprp"][0] + 8, meta_at + meta_size)[b"ipco"]
    props = heif_boxes(heic, ipco_at + 8, ipco_at + ipco_size)
    hvcc = heic[props[b"hvcC"][0]:sum(props[b"hvcC"])]
    pixi = heic[props[b"pixi"][0]:sum(props[b"pixi"])]
    iloc_at = inner[b"iloc"][0]
    # The rocket's iloc: version 0, 4-byte offsets and lengths, one item, one extent.
    tile_off, tile_len = struct.unpack(">II", heic[iloc_at + 20:iloc_at + 28])
    tile = heic[tile_off:tile_off + tile_len]
    hdlr = heic[inner[b"hdlr"][0]:sum(inner[b"hdlr"])]

    def build(mdat_at):
        payload, ext = bytearray(tile), []
        for item, extents in grids:
            spans = []
            for e in extents:
                data, gap = e if isinstance(e, tuple) else (e, b"")
                spans.append((mdat_at + len(payload), len(data)))
                payload += data + gap
            ext.append((item, spans))
        iloc = struct.pack(">BBH", 0x44, 0x00, 1 + len(grids))
        iloc += struct.pack(">HHHII", 1, 0, 1, mdat_at, len(tile))
        for item, spans in ext:
            iloc += struct.pack(">HHH", item, 0, len(spans))
            for off, n in spans:
                iloc += struct.pack(">II", off, n)
        infe = box(b"infe", struct.pack(">HH4sB", 1, 0, b"hvc1", 0), (2, 1))
        for item, _ in grids:
            infe += box(b"infe", struct.pack(">HH4sB", item, 0, b"grid", 0),
                        (2, 0 if item == primary else 1))
        iref = box(b"iref", box(b"dimg", struct.pack(">HHH", primary, 1, 1)), (0, 0))
        ispe = box(b"ispe", struct.pack(">II", 280, 192), (0, 0))
        grid_size = box(b"ispe", struct.pack(">II", *grid_ispe), (0, 0))
        ipco = hvcc + ispe + pixi + grid_size + (box(b"irot", bytes([irot])) if irot is not None else b"")
        assoc = struct.pack(">HB", 1, 3) + bytes([0x81, 0x02, 0x03])
        for item, _ in grids:
            mine = [0x04, 0x03] + ([0x85] if irot is not None and item == primary else [])
            assoc += struct.pack(">HB", item, len(mine)) + bytes(mine)
        ipma = box(b"ipma", struct.pack(">I", 1 + len(grids)) + assoc, (0, 0))
        meta = box(b"meta", hdlr + box(b"pitm", struct.pack(">H", primary), (0, 0)) +
                   box(b"iloc", iloc, (0, 0)) +
                   box(b"iinf", struct.pack(">H", 1 + len(grids)) + infe, (0, 0)) + iref +
                   box(b"iprp", box(b"ipco", ipco) + ipma), (0, 0))
        return heic[:top[b"ftyp"][1]] + meta, bytes(payload)

    head, _ = build(0)
    head, payload = build(len(head) + 8)
    return head + box(b"mdat", payload)


def grid_descriptor(w, h):
    return struct.pack(">BBBBHH", 0, 0, 0, 0, w, h)


def heif_files():
    with open(os.path.join(ROOT, "..", "pictures", "rocket_280x192.heic"), "rb") as f:
        heic = f.read()
    at = heic.index(b"ispe") + 8

    def claim(w, h):
        return heic[:at] + struct.pack(">II", w, h) + heic[at + 8:]
    with open(os.path.join(ROOT, "..", "pictures", "rocket_280x192.avif"), "rb") as f:
        avif = f.read()
    # The rocket's iloc: one item, one extent; its length is the last field.
    iloc_at, iloc_size = heif_boxes(avif, 40, len(avif))[b"iloc"]
    empty_av1 = avif[:iloc_at + iloc_size - 4] + b"\0" * 4 + avif[iloc_at + iloc_size:]
    with open(os.path.join(ROOT, "grid_claims_41983x53504.heic"), "rb") as f:
        found_by_fuzzing = f.read()
    big = grid_descriptor(16000, 16000)
    # The first extent holds the version and flags, and right after it in the
    # file stand the bytes of a small grid; the second holds the real rest.
    # The ispe properties claim 16 x 16, so a lowered -maxpixels passes them.
    two_extents = heif_grid(heic, [(2, [(big[:2], grid_descriptor(16, 16)[2:]), big[2:]])], 2,
                            grid_ispe=(16, 16))
    decoys = [(2 + i, [grid_descriptor(16, 16)]) for i in range(64)]
    after_decoys = heif_grid(heic, decoys + [(66, [big])], 66, grid_ispe=(16, 16))
    return [
        ("empty.heic", b"", "empty file"),
        ("text_named.heic", TEXT, "text named .heic"),
        ("truncated_in_data.heic", heic[:len(heic) // 2], "cut inside the coded picture"),
        ("claims_60000x60000.heic", claim(60000, 60000), "ispe over the area limit"),
        ("grid_claims_41983x53504.heic", found_by_fuzzing,
         "a grid picture whose descriptor (read past its idat box, as libheif reads it) states "
         "41983x53504: refused before decoding (found by fuzz_heif_read; libheif allocated "
         "4.5 GB for it)"),
        ("ispe_claims_16000x16000.heic", claim(16000, 16000),
         "ispe says 16000x16000: its buffer is over the -maxpixels budget"),
        ("tolerated_ispe_claims_6000x6000.heic", claim(6000, 6000),
         "ispe says 6000x6000 (within the buffer budget), the coded picture is 280x192: decoded at its real size"),
        ("grid_in_two_extents_claims_16000x16000.heic", two_extents,
         "a one-tile grid whose descriptor is in two extents: the bytes after the first state "
         "16x16, as does its ispe, the joined descriptor 16000x16000 (libheif allocated 1.5 GB "
         "for it)"),
        ("grid_after_64_decoys_claims_16000x16000.heic", after_decoys,
         "64 hidden grids of 16x16, then the shown one, a one-tile grid stating 16000x16000 "
         "(its ispe: 16x16)"),
        ("av01_item_holds_no_data.avif", empty_av1,
         "the AV1 picture's one extent is 0 bytes long: refused before decoding (the AV1 decoder "
         "leaked 40 bytes on it)"),
    ]


# ---- output -----------------------------------------------------------------


def main():
    os.makedirs(ROOT, exist_ok=True)
    files = (png_files() + jpeg_files() + xpm_files() + gif_files() + bmp_files() + tiff_files() +
             webp_files() + heif_files())
    for name, data, _ in files:
        with open(os.path.join(ROOT, name), "wb") as f:
            f.write(data)
    with open(os.path.join(ROOT, "README.md"), "w") as f:
        f.write("# Damaged and hostile pictures\n\n"
                "Made by tools/make_bad_corpus.py (run it to rebuild them). Every file must be\n"
                "refused with its reader's message, except those named tolerated_*, which\n"
                "the readers accept by design and convert.\n\n"
                "| file | bytes | what it breaks |\n|---|---|---|\n")
        for name, data, what in files:
            f.write("| %s | %d | %s |\n" % (name, len(data), what))


if __name__ == "__main__":
    main()

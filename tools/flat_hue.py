#!/usr/bin/env python3
"""How flat colours keep their hue on composite displays: each colour fills a
280x192 picture, which vorlix programs convert (-hgr and -dhgr, with the
options given); the screen file is shown through each composite decoder
(vorlix -ntsc NAME -view) and the light of the rendering's middle (linear
light averaged, as the eye does from a distance) is compared with the colour:
the CIELAB hue angle error in degrees and the colour shown.
    python3 tools/flat_hue.py VIEWER 'NAME=PROG OPTIONS' ... [-members a,b,..]
VIEWER renders the files (it must know every member; the member `colour`
is the colour display, no -ntsc); each NAME=... is one way of making them,
e.g. old='/tmp/vorlix_base -ntsc' new='build/release/vorlix -ntsc'."""
import math
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_pixels import rgb_rows  # noqa: E402

COLOURS = [
    ('deep red', '8B1A0A'), ('brick red', 'A0402A'), ('firebrick', 'B22222'),
    ('skin light', 'F1C27D'), ('skin medium', 'C68642'), ('skin dark', '8D5524'),
    ('navy', '1F2A5A'), ('olive', '6B6B23'),
]


def linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def lab_of_linear(r, g, b):
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883

    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116
    return 116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))


def srgb_hex(r, g, b):
    def enc(v):
        v = max(0.0, min(1.0, v))
        v = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
        return round(v * 255)
    return '#%02X%02X%02X' % (enc(r), enc(g), enc(b))


def write_xpm(path, hexcol):
    w, h = 280, 192
    with open(path, 'w') as f:
        f.write('/* XPM */\nstatic char *flat[] = {\n"%d %d 1 1",\n"a c #%s",\n' % (w, h, hexcol))
        for y in range(h):
            f.write('"%s"%s\n' % ('a' * w, ',' if y < h - 1 else '};'))


LINEAR = [linear(v) for v in range(256)]


def mean_light(png):
    """The mean linear light of the rendering away from its edges."""
    _, _, rows = rgb_rows(png)
    s = [0.0, 0.0, 0.0]
    n = 0
    for y in range(64, len(rows) - 64):
        row = rows[y]
        for k in range(3):
            s[k] += sum(LINEAR[v] for v in row[3 * 80 + k:len(row) - 3 * 80:3])
        n += len(row) // 3 - 160
    return [v / n for v in s]


def main():
    args = sys.argv[1:]
    members = ['centred', 'causal', 'wide', 'notch', 'comb', 'slow']
    if '-members' in args:
        i = args.index('-members')
        members = args[i + 1].split(',')
        del args[i:i + 2]
    viewer = os.path.abspath(args[0])
    ways = [a.split('=', 1) for a in args[1:]]
    work = tempfile.mkdtemp()
    print('%-12s %-8s %-5s %-6s %s' % ('colour', 'hex', 'mode', 'way',
                                      ' '.join('%16s' % m for m in members)))
    for name, hexcol in COLOURS:
        lab0 = lab_of_linear(*(linear(int(hexcol[i:i + 2], 16)) for i in (0, 2, 4)))
        h0 = math.degrees(math.atan2(lab0[2], lab0[1]))
        for mode in ('-hgr', '-dhgr'):
            for way, cmd in ways:
                d = os.path.join(work, way + mode)
                os.makedirs(d, exist_ok=True)
                write_xpm(os.path.join(d, 'flat.xpm'), hexcol)
                prog, *opts = shlex.split(cmd)
                subprocess.run([os.path.abspath(prog) if os.sep in prog else prog, '-quiet',
                                '-nopreview', mode] + opts + ['flat.xpm'], cwd=d,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                screen = 'flat' + ('.dhgr' if mode == '-dhgr' else '.hgr')
                cells = []
                for m in members:
                    shown = [] if m == 'colour' else ['-ntsc', m]
                    subprocess.run([viewer, '-quiet'] + shown + ['-view', screen], cwd=d,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                    lin = mean_light(os.path.join(d, screen + '.png'))
                    lab = lab_of_linear(*lin)
                    h = math.degrees(math.atan2(lab[2], lab[1]))
                    dh = (h - h0 + 180) % 360 - 180
                    cells.append('%+5.0f° %s' % (dh, srgb_hex(*lin)))
                print('%-12s #%s %-5s %-6s %s' % (name, hexcol, mode[1:], way,
                                                  ' '.join('%16s' % c for c in cells)))


if __name__ == '__main__':
    main()

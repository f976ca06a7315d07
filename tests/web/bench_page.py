#!/usr/bin/env python3
"""Times the built page (build/web) in headless Chromium beside the command
line (build/release/vorlix -j 1) on the same pixels, and prints a table. A
benchmark, not a test: it checks nothing and always exits 0 when it ran.
    /usr/bin/python3 tests/web/bench_page.py [--runs N] [--loads N]

Figures (medians of the runs; page and command line runs alternate):
  worker    performance.now() in the worker around vorlix_convert alone
            (converting and making the preview's RGBA, no copying)
  page      what the user waits for: from the page handing the conversion to
            its worker (after the 60 ms settle delay) to the preview put on
            its canvas: the pixel copy, both postMessages, vorlix_convert,
            copying files and preview out of the module, and drawing it
  native    wall time of build/release/vorlix -j 1 -quiet on a PNG of the
            pixels the page decoded, less the median wall time of starting
            and ending the program (vorlix with no arguments): reading the
            PNG, converting, writing the Apple II file and the preview PNG
  first     from navigation start (empty cache) to the first preview on the
            page's canvas: loading the page, compiling the .wasm, the
            converter's start, choosing the 640x480 JPEG through the file
            input (chromedriver's latency included), the browser decoding it,
            the settle delay and the first conversion
  size      gzip -9 of vorlix.wasm, vorlix.js and the page's JS, each file
            on its own (as a server compresses them), summed"""
import base64
import gzip
import shutil
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import ROOT, VORLIX, PICTURES, serve, browser, call, choose  # noqa: E402

PHOTO = os.path.join(PICTURES, 'rocket_640x480.jpg')
WEB = os.path.join(ROOT, 'build', 'web')
PAGE_JS = sorted(n for n in os.listdir(os.path.join(ROOT, 'web')) if n.endswith('.js'))

# Each case: label, the page's controls, runs, the limit (ms, or a multiple
# of the native time).
CASES = [
    ('HGR', {'mode': 'hgr'}, None, (100, 'ms')),
    ('DHGR', {'mode': 'dhgr'}, None, (100, 'ms')),
    ('HGR -ntsc', {'mode': 'hgr', 'display': 'composite'}, None, (2, 'x')),
    ('DHGR -ntsc', {'mode': 'dhgr', 'display': 'composite'}, None, (2, 'x')),
    ('HGR -lookahead 8', {'mode': 'hgr', 'lookahead': 8}, None, (2, 'x')),
    ('DHGR -lookahead 8', {'mode': 'dhgr', 'lookahead': 8}, None, (2, 'x')),
    ('-3200 (-q 16)', {'mode': '3200', 'quality': 16}, 3, (3, 'x')),
]


def write_png(path, w, h, rgba):
    """An 8-bit RGB PNG with no colour chunks, as the command line reads the
    page's pixels."""
    rows = b''.join(b'\0' + bytes(rgba[y * w * 4:(y + 1) * w * 4][i] for i in range(w * 4)
                                  if i % 4 != 3) for y in range(h))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack(
            '>I', zlib.crc32(kind + body))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(rows, 6)) + chunk(b'IEND', b''))


def wall(args):
    t0 = time.perf_counter()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode and len(args) > 1:
        sys.exit(f'{" ".join(args)}: {done.stderr.decode(errors="replace")}')
    return (time.perf_counter() - t0) * 1000


def gzip_size():
    names = ['vorlix.wasm', 'vorlix.js'] + PAGE_JS
    sizes = {n: len(gzip.compress(open(os.path.join(WEB, n), 'rb').read(), 9)) for n in names}
    return sum(sizes.values()), sizes


def first_results(driver, url, loads):
    """Milliseconds from navigation start to the first preview, per load."""
    out = []
    for _ in range(loads):
        driver.execute_cdp_cmd('Network.clearBrowserCache', {})
        driver.get(url)
        call(driver, 'window.vorlixTest.ready()')
        choose(driver, PHOTO)
        # The file is read and decoded before a conversion is even scheduled.
        shown = call(driver, 'new Promise((done) => { const t = setInterval(() => {'
                     ' const r = window.vorlixTest.timing();'
                     ' if (r) { clearInterval(t); done(r.shownAt); } }, 5); })')
        out.append(shown)
    return out


def main():
    runs = int(sys.argv[sys.argv.index('--runs') + 1]) if '--runs' in sys.argv else 5
    loads = int(sys.argv[sys.argv.index('--loads') + 1]) if '--loads' in sys.argv else 3
    server = serve(WEB)
    url = f'http://127.0.0.1:{server.server_address[1]}/index.html'
    driver = browser()
    tmp = tempfile.mkdtemp(prefix='vorlix-bench-')
    rows = []
    try:
        first = first_results(driver, url, loads)
        src = call(driver, 'window.vorlixTest.source()')
        png = os.path.join(tmp, 'rocket_640x480.png')
        write_png(png, src['w'], src['h'], base64.b64decode(src['base64']))
        start = statistics.median(wall([VORLIX]) for _ in range(9))
        for label, controls, n, limit in CASES:
            n = n or runs
            driver.execute_script('window.vorlixTest.reset()')
            driver.execute_script('window.vorlixTest.set(arguments[0])', controls)
            words = call(driver, 'window.vorlixTest.settled()')['words']
            out = os.path.join(tmp, 'out')
            os.makedirs(out, exist_ok=True)
            native, worker, page = [], [], []
            for _ in range(n):
                native.append(wall([VORLIX, '-j', '1', '-quiet', '-o', out, *words, png]) - start)
                driver.execute_script('window.vorlixTest.again()')
                call(driver, 'window.vorlixTest.settled()')
                t = driver.execute_script('return window.vorlixTest.timing()')
                worker.append(t['worker']['convertMs'])
                page.append(t['ms'])
            rows.append((label, ' '.join(words), statistics.median(native),
                         statistics.median(worker), statistics.median(page), n, limit))
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(tmp, ignore_errors=True)
    total, sizes = gzip_size()
    print(f'machine: {os.uname().machine}, {os.cpu_count()} cores; '
          f'{time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}')
    print(f'process start (vorlix, no arguments): {start:.1f} ms, taken off native')
    print(f'{"case":<20} {"words":<28} {"native":>8} {"worker":>8} {"page":>8} '
          f'{"ratio":>6} {"limit":>7} {"runs":>4}')
    for label, words, nat, wk, pg, n, (lim, unit) in rows:
        ratio = wk / nat if nat > 0 else float('inf')
        ok = pg <= lim if unit == 'ms' else ratio <= lim
        lim_s = f'{lim} ms' if unit == 'ms' else f'{lim}x'
        print(f'{label:<20} {words:<28} {nat:8.1f} {wk:8.1f} {pg:8.1f} {ratio:5.2f}x '
              f'{lim_s:>7} {n:>4} {"" if ok else "OVER"}')
    fm = statistics.median(first)
    print(f'first preview from navigation start: {fm:.0f} ms median of {loads} '
          f'({", ".join(f"{v:.0f}" for v in first)}), limit 2000 ms {"" if fm <= 2000 else "OVER"}')
    print(f'gzip -9 size: {total} bytes ({total / 1e6:.2f} MB), limit 1.5 MB; '
          + ', '.join(f'{k} {v}' for k, v in sizes.items()))


if __name__ == '__main__':
    main()

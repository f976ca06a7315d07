#!/usr/bin/env python3
"""Drives the built page (build/web) in headless Chromium and checks it against
the command line (build/release/vorlix): the same words on the same picture
give the same file bytes and preview pixels; a disk image made in the page
holds every converted picture; an Apple II file dropped on the page shows as
-view shows it, a disk image's pictures and a BIN/AUX pair too; bad inputs
give their message and leave the page working.
Saves a screenshot as build/web-test/page.png.
    /usr/bin/python3 tests/web/page_test.py [-k NAME]  (status 0: all passed)"""
import base64
import functools
import hashlib
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import png_pixels  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

VORLIX = os.path.join(ROOT, 'build', 'release', 'vorlix')
PICTURES = os.path.join(ROOT, 'tests', 'data', 'pictures')
ROCKET = os.path.join(PICTURES, 'rocket_280x192.png')
ARTEFACTS = os.path.join(ROOT, 'build', 'web-test')

# Each case: the page's controls, and the command line's words they must give.
CASES = [
    ('hgr', {'mode': 'hgr'}, ['-hgr']),
    ('dhgr composite', {'mode': 'dhgr', 'display': 'composite'}, ['-dhgr', '-ntsc']),
    ('hgr composite causal', {'mode': 'hgr', 'display': 'composite', 'decoder': 'causal'},
     ['-hgr', '-ntsc', 'causal']),
    ('3200 q2 seed7', {'mode': '3200', 'quality': 2, 'seed': 7},
     ['-3200', '-q', '2', '-seed', '7']),
    ('shr', {'mode': 'shr', 'seed': 7}, ['-shr', '-seed', '7']),
    ('shr640', {'mode': 'shr640', 'seed': 7}, ['-shr640', '-seed', '7']),
    ('mono lookahead 8', {'mode': 'hgr', 'display': 'mono', 'lookahead': 8},
     ['-hgr', '-mono', '-lookahead', '8']),
    ('bayer8 fill crop', {'mode': 'hgr', 'dither': 'bayer8', 'fit': 'fill',
                          'crop': '200x150+40+20'},
     ['-hgr', '-dither', 'bayer8', '-fit', 'fill', '-crop', '200x150+40+20']),
    ('dhgr pack iigs tone', {'mode': 'dhgr', 'pack': True, 'display': 'palette:iigs',
                             'brightness': 20, 'saturation': 150, 'gamma': 1.5,
                             'serpentine': True, 'diffusion': 0.75},
     ['-dhgr', '-palette', 'iigs', '-pack', '-serpentine', '-diffusion', '0.75',
      '-brightness', '20', '-saturation', '150', '-gamma', '1.5']),
    ('gr pack iigs', {'mode': 'gr', 'pack': True, 'display': 'palette:iigs'},
     ['-gr', '-palette', 'iigs', '-pack']),
    ('dgr atkinson', {'mode': 'dgr', 'dither': 'atkinson', 'display': 'composite'},
     ['-dgr', '-dither', 'atkinson']),
]


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser():
    opts = webdriver.ChromeOptions()
    opts.binary_location = '/usr/bin/chromium'
    for a in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage',
              '--window-size=1500,1000', '--force-color-profile=srgb'):
        opts.add_argument(a)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=opts)
    driver.set_script_timeout(300)
    return driver


def call(driver, expr):
    """Runs a promise-returning expression in the page and gives its value."""
    return driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        f'Promise.resolve().then(() => {expr}).then(done,'
        ' (e) => done({error: String(e && e.message || e)}));')


def drop(driver, name, data):
    """Drops a file on the page as a person would (a drop event)."""
    driver.execute_script(
        'const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));'
        'const dt = new DataTransfer();'
        'dt.items.add(new File([bytes], arguments[0]));'
        "document.getElementById('drop').dispatchEvent("
        "new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));",
        name, base64.b64encode(data).decode())


def drop_all(driver, files):
    """Drops several files at once, as a person drops a selection."""
    driver.execute_script(
        'const dt = new DataTransfer();'
        'for (const [name, b64] of arguments[0])'
        '  dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));'
        "document.getElementById('drop').dispatchEvent("
        "new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));",
        [[name, base64.b64encode(data).decode()] for name, data in files])


def choose(driver, path):
    """Picks a file through the page's file input."""
    driver.find_element('id', 'file-input').send_keys(path)


def cli(words, picture, folder):
    subprocess.run([VORLIX, '-o', folder, *words, picture], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def preview_rows(p):
    raw = base64.b64decode(p['base64'])
    stride = p['w'] * 4
    return [bytes(b for i, b in enumerate(raw[y * stride:(y + 1) * stride]) if i % 4 != 3)
            for y in range(p['h'])]


def fake_png(w, h):
    """A PNG header claiming w x h, with a scrap of image data."""
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack(
            '>I', zlib.crc32(kind + body))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b''))


class Run:
    def __init__(self, driver, tmp):
        self.driver, self.tmp, self.failures = driver, tmp, []

    def check(self, ok, what):
        print(('ok   ' if ok else 'FAIL ') + what, flush=True)
        if not ok:
            self.failures.append(what)

    def settle(self):
        return call(self.driver, 'window.vorlixTest.settled()')

    def conversions(self):
        """Every case: words, file bytes and preview pixels as the command line's."""
        src = call(self.driver, 'window.vorlixTest.source()')
        self.check(png_pixels.rgb_rows(ROCKET)[2] == preview_rows(src),
                   'the browser decodes the PNG to the pixels libpng gives')
        for label, controls, words in CASES:
            t0 = time.time()
            self.driver.execute_script('window.vorlixTest.reset()')
            self.driver.execute_script('window.vorlixTest.set(arguments[0])', controls)
            got = self.settle()
            secs = time.time() - t0
            self.check(got.get('ok') and got['words'] == words,
                       f'{label}: page words {got.get("words")} ({secs:.1f} s)')
            if not got.get('ok'):
                print(got.get('status'))
                continue
            out = os.path.join(self.tmp, label.replace(' ', '_'))
            os.makedirs(out)
            cli(words, ROCKET, out)
            for i, f in enumerate(got['files']):
                page = base64.b64decode(call(self.driver, f'window.vorlixTest.file({i})')['base64'])
                path = os.path.join(out, f['name'])
                same = os.path.exists(path) and open(path, 'rb').read() == page
                self.check(same, f'{label}: {f["name"]} ({len(page)} bytes) equals the command line\'s')
            pv = call(self.driver, 'window.vorlixTest.preview()')
            cli_png = os.path.join(out, pv['name'])
            same = os.path.exists(cli_png) and png_pixels.rgb_rows(cli_png)[2] == preview_rows(pv)
            self.check(same, f'{label}: preview {pv["name"]} has the command line\'s pixels')
            if label == 'dhgr composite':
                saved = os.path.join(out, 'page_preview.png')
                with open(saved, 'wb') as fh:
                    fh.write(base64.b64decode(call(self.driver, 'window.vorlixTest.previewPng()')))
                self.check(png_pixels.rgb_rows(saved)[2] == png_pixels.rgb_rows(cli_png)[2],
                           'the preview PNG saved from the page has the command line\'s pixels')

    def crop_drag(self):
        """A crop box dragged on the picture becomes -crop in source pixels."""
        from selenium.webdriver.common.action_chains import ActionChains
        d = self.driver
        d.execute_script('window.vorlixTest.reset()')
        d.execute_script("window.vorlixTest.set({mode: 'hgr'})")
        self.settle()
        canvas = d.find_element('id', 'source')
        d.execute_script('arguments[0].scrollIntoView()', canvas)
        w, h = canvas.size['width'], canvas.size['height']
        scale_x = 280 / d.execute_script('return arguments[0].getBoundingClientRect().width', canvas)
        scale_y = 192 / d.execute_script('return arguments[0].getBoundingClientRect().height', canvas)
        # Offsets are from the canvas's centre; from (40, 20) to (240, 180) CSS pixels.
        ActionChains(d).move_to_element_with_offset(canvas, 40 - w // 2, 20 - h // 2) \
            .click_and_hold().move_by_offset(100, 80).move_by_offset(100, 80).release().perform()
        got = self.settle()
        crop = d.execute_script("return document.getElementById('crop').value")
        want = [200 * scale_x, 160 * scale_y, 40 * scale_x, 20 * scale_y]
        # Within a source pixel: the pointer lands on whole CSS pixels from a
        # centre that may not be on one.
        parts = [int(v) for v in re.split('[x+]', crop)] if crop else []
        near = len(parts) == 4 and all(abs(a - b) <= 1.5 for a, b in zip(parts, want))
        want = 'about %dx%d+%d+%d' % tuple(round(v) for v in want)
        self.check(near and got['words'] == ['-hgr', '-crop', crop],
                   f'dragging on the picture crops it: {crop!r} (want {want!r}), words {got["words"]}')
        out = os.path.join(self.tmp, 'crop_drag')
        os.makedirs(out)
        cli(got['words'], ROCKET, out)
        page = base64.b64decode(call(d, 'window.vorlixTest.file(0)')['base64'])
        self.check(open(os.path.join(out, got['files'][0]['name']), 'rb').read() == page,
                   'the dragged crop\'s file equals the command line\'s')

    def alpha(self):
        """A picture with transparency: the stored colours, as libpng gives
        them with alpha dropped (a 2D canvas would lose those under alpha 0)."""
        d = self.driver
        logo = os.path.join(PICTURES, 'logo_500x500_rgba.png')
        n = d.execute_script('return window.vorlixTest.count()')
        choose(d, logo)
        self.wait_for(lambda s: d.execute_script('return window.vorlixTest.count()') == n + 1)
        d.execute_script('window.vorlixTest.reset()')
        got = self.settle()
        src = call(d, 'window.vorlixTest.source()')
        self.check(png_pixels.rgb_rows(logo)[2] == preview_rows(src),
                   'an RGBA PNG decodes to the colours libpng stores')
        out = os.path.join(self.tmp, 'alpha')
        os.makedirs(out)
        cli(got['words'], logo, out)
        page = base64.b64decode(call(d, 'window.vorlixTest.file(0)')['base64'])
        self.check(open(os.path.join(out, got['files'][0]['name']), 'rb').read() == page,
                   f'an RGBA PNG: {got["files"][0]["name"]} equals the command line\'s')

    def cancel(self):
        """A setting changed during a super hi-res search stops it (the worker
        is replaced); the newer setting's result still equals the command line's."""
        d = self.driver
        d.execute_script('window.vorlixTest.reset()')
        # The slider ends at 64, where the search on the test picture takes
        # about 0.3 s: too short to change a setting while it runs. The test
        # widens the slider for a search of a few seconds.
        d.execute_script("document.getElementById('quality').max = 2000")
        t0 = time.time()
        d.execute_script("window.vorlixTest.set({mode: '3200', quality: 1000, seed: 7})")
        got = self.settle()
        full = time.time() - t0
        self.check('1000' in got['words'] and
                   d.execute_script('return window.vorlixTest.progressReports()') > 0,
                   f'a super hi-res search reports its progress ({got["words"]}, {full:.1f} s)')
        workers = d.execute_script('return window.vorlixTest.workers()')
        d.execute_script("window.vorlixTest.set({seed: 8})")
        # Changed once the search has run past the page's threshold for
        # stopping it (a quick job is left to finish).
        end = time.time() + 20
        while time.time() < end and d.execute_script('return window.vorlixTest.runningMs()') < 300:
            time.sleep(0.02)
        t0 = time.time()
        d.execute_script("window.vorlixTest.set({mode: 'hgr'})")
        got = self.settle()
        secs = time.time() - t0
        d.execute_script("document.getElementById('quality').max = 64")
        page = base64.b64decode(call(d, 'window.vorlixTest.file(0)')['base64'])
        out = os.path.join(self.tmp, 'cancel')
        os.makedirs(out)
        cli(['-hgr'], ROCKET, out)
        cli_file = os.path.join(out, got['files'][0]['name'])
        self.check(got['words'] == ['-hgr'] and open(cli_file, 'rb').read() == page,
                   f'HGR chosen during a -3200 -q 1000 search: its own file {secs:.1f} s later')
        self.check(d.execute_script('return window.vorlixTest.workers()') == workers + 1
                   and secs < full,
                   'the search was stopped by replacing the worker')

    def view(self):
        """The command line's HGR file dropped on the page shows as -view shows it."""
        src = os.path.join(self.tmp, 'hgr')
        name = [f for f in os.listdir(src) if not f.endswith('.png')][0]
        drop(self.driver, name, open(os.path.join(src, name), 'rb').read())
        self.wait_for(lambda s: 'Apple II file' in self.driver.find_element('id', 'pictures').text
                      and name in s['text'] or s['kind'] == 'error')
        pv = call(self.driver, 'window.vorlixTest.preview()')
        out = os.path.join(self.tmp, 'view')
        os.makedirs(out)
        subprocess.run([VORLIX, '-o', out, '-view', os.path.join(src, name)], check=True,
                       stdout=subprocess.DEVNULL)
        png = os.path.join(out, os.listdir(out)[0])
        self.check(png_pixels.rgb_rows(png)[2] == preview_rows(pv),
                   f'dropped {name} shows as -view shows it')

    def view_files(self):
        """A disk image made by -disk shows each picture on it, named by its
        path on the disk, with -view's pixels; a BIN/AUX pair dropped together
        is one picture; a lone half and a damaged image say so."""
        d = self.driver
        work = os.path.join(self.tmp, 'view_files')
        os.makedirs(work)
        for name in ('rocket.png', 'wide.png'):
            shutil.copy(ROCKET, os.path.join(work, name))
        shutil.copy(os.path.join(PICTURES, 'horse_400x328.png'), os.path.join(work, 'horse.png'))
        quiet = {'cwd': work, 'check': True, 'stdout': subprocess.DEVNULL,
                 'stderr': subprocess.DEVNULL}
        subprocess.run([VORLIX, '-disk', 'pics.po', 'rocket.png', '-dhgr', '-pack', 'horse.png',
                        '-shr', '-seed', '1', 'wide.png'], **quiet)
        subprocess.run([VORLIX, '-view', 'pics.po'], **quiet)
        count = lambda: d.execute_script('return window.vorlixTest.count()')  # noqa: E731
        n = count()
        image = open(os.path.join(work, 'pics.po'), 'rb').read()
        drop(d, 'pics.po', image)
        self.wait_for(lambda s: count() == n + 3 or s['kind'] == 'error', secs=60)
        listed = d.execute_script('return window.vorlixTest.listed()')[n:]
        self.check([p['name'] for p in listed] == ['ROCKET', 'HORSE', 'WIDE']
                   and all(p['from'] == 'pics.po' for p in listed),
                   f'pics.po: each picture listed by its path on the disk {listed}')
        for i, p in enumerate(listed):
            d.execute_script(f'window.vorlixTest.pick({n + i})')
            pv = call(d, 'window.vorlixTest.preview()')
            png = os.path.join(work, f'pics.po.{p["name"]}.png')
            self.check(pv['name'] == os.path.basename(png) and os.path.exists(png)
                       and png_pixels.rgb_rows(png)[2] == preview_rows(pv),
                       f'pics.po: {p["name"]} shows as -view shows it, saved as {pv["name"]}')
        saved = os.path.join(work, 'page_saved.png')
        with open(saved, 'wb') as fh:
            fh.write(base64.b64decode(call(d, 'window.vorlixTest.previewPng()')))
        self.check(png_pixels.rgb_rows(saved)[2] == png_pixels.rgb_rows(
            os.path.join(work, 'pics.po.WIDE.png'))[2], 'pics.po: a picture\'s PNG downloads')

        subprocess.run([VORLIX, '-dhgr', 'rocket.png'], **quiet)
        screen = open(os.path.join(work, 'rocket.dhgr'), 'rb').read()
        pair = os.path.join(work, 'pair')
        os.makedirs(pair)
        for name, half in (('PIC.BIN', screen[8192:]), ('PIC.AUX', screen[:8192])):
            with open(os.path.join(pair, name), 'wb') as fh:
                fh.write(half)
        subprocess.run([VORLIX, '-view', 'PIC.BIN'], **{**quiet, 'cwd': pair})
        n = count()
        drop_all(d, [('PIC.BIN', screen[8192:]), ('PIC.AUX', screen[:8192])])
        s = self.wait_for(lambda s: 'two files' in s['text'] or s['kind'] == 'error', secs=60)
        pv = call(d, 'window.vorlixTest.preview()')
        self.check(count() == n + 1 and 'two files' in s['text']
                   and png_pixels.rgb_rows(os.path.join(pair, 'PIC.BIN.png'))[2] == preview_rows(pv),
                   f'PIC.BIN and PIC.AUX dropped together show as one picture: "{s["text"]}" '
                   f'({count() - n} added)')
        d.execute_script("document.getElementById('status').textContent = ''")
        drop(d, 'PIC.AUX', screen[:8192])
        s = self.wait_for(lambda s: s['text'] != '')
        self.check('PIC.AUX' in s['text'] and 'together with PIC.BIN' in s['text'],
                   f'a lone PIC.AUX says where its other half is: "{s["text"]}"')

        cut = os.path.join(work, 'cut.po')
        with open(cut, 'wb') as fh:
            fh.write(image[:3 * 512])
        said = subprocess.run([VORLIX, '-view', 'cut.po'], cwd=work, capture_output=True,
                              text=True).stdout.strip()
        n = count()
        d.execute_script("document.getElementById('status').textContent = ''")
        drop(d, 'cut.po', image[:3 * 512])
        s = self.wait_for(lambda s: s['text'] != '')
        self.check(s['kind'] == 'error' and said and s['text'] == said and count() == n,
                   f'a damaged image gets the command line\'s message: "{s["text"]}"')

    def wait_for(self, test, secs=30):
        end = time.time() + secs
        while time.time() < end:
            s = self.driver.execute_script('return window.vorlixTest.status()')
            if test(s):
                return s
            time.sleep(0.05)
        return s

    def bad_inputs(self):
        """Each bad input gives its message; the page keeps its pictures and works."""
        count = self.driver.execute_script('return window.vorlixTest.count()')
        heic = open(os.path.join(PICTURES, 'rocket_280x192.heic'), 'rb').read()
        cases = [('notes.txt', b'just some words\n', "Can't view"),
                 ('broken.A2FC', bytes(range(256)) * 3, "Can't view"),
                 ('huge.png', fake_png(20000, 20000), 'over the limit'),
                 ('photo.heic', heic, 'HEIC'),
                 ('scan.tif', b'II*\0' + bytes(60), 'TIFF pictures are not decoded'),
                 ('fake.png', b'not a picture at all', 'could not decode')]
        for name, data, expect in cases:
            self.driver.execute_script("document.getElementById('status').textContent = ''")
            drop(self.driver, name, data)
            s = self.wait_for(lambda s: s['text'] != '')
            self.check(s['kind'] == 'error' and expect in s['text'] and name in s['text'],
                       f'{name}: says "{s["text"]}"')
        after = self.driver.execute_script('return window.vorlixTest.count()')
        self.check(after == count, 'bad inputs add nothing to the page')

    def disk(self):
        """A disk image of every converted picture, read back by -view."""
        choose(self.driver, os.path.join(PICTURES, 'horse_400x328.png'))
        self.wait_for(lambda s: self.driver.execute_script('return window.vorlixTest.count()') == 3)
        self.driver.execute_script('window.vorlixTest.reset()')
        self.driver.execute_script("window.vorlixTest.set({mode: 'dhgr'})")
        self.check(self.settle().get('ok'), 'a second picture converts after the bad inputs')
        horse = call(self.driver, 'window.vorlixTest.preview()')
        for image in ('page.po', 'page.2mg'):
            got = call(self.driver, f'window.vorlixTest.disk("{image}")')
            if 'error' in got:
                self.check(False, f'{image}: {got["error"]}')
                continue
            path = os.path.join(self.tmp, got['name'])
            with open(path, 'wb') as fh:
                fh.write(base64.b64decode(got['base64']))
            out = os.path.join(self.tmp, image + '.view')
            os.makedirs(out)
            shown = subprocess.run([VORLIX, '-o', out, '-view', path], capture_output=True,
                                   text=True).stdout
            pngs = sorted(os.listdir(out))
            # The rocket (last converted with the tone case's words) and the horse.
            self.check(len(pngs) == 2 and shown.count('Viewing') == 2,
                       f'{image}: -view lists {len(pngs)} pictures: {shown.strip()!r}')
            rows = [png_pixels.rgb_rows(os.path.join(out, p))[2] for p in pngs]
            self.check(preview_rows(horse) in rows, f'{image}: the horse on it shows as in the page')


def main():
    only = sys.argv[sys.argv.index('-k') + 1] if '-k' in sys.argv else ''
    os.makedirs(ARTEFACTS, exist_ok=True)
    server = serve(os.path.join(ROOT, 'build', 'web'))
    url = f'http://127.0.0.1:{server.server_address[1]}/'
    driver = browser()
    tmp = tempfile.mkdtemp(prefix='vorlix-web-')
    started = time.time()
    try:
        driver.get(url)
        loaded = call(driver, 'window.vorlixTest.ready()')
        run = Run(driver, tmp)
        run.check(loaded is True, f'page loads the converter ({call(driver, "window.vorlixLoadMs")} ms)')
        choose(driver, ROCKET)
        run.wait_for(lambda s: driver.execute_script('return window.vorlixTest.count()') == 1)
        run.settle()
        for step in ('conversions', 'crop_drag', 'cancel', 'view', 'bad_inputs', 'disk', 'alpha',
                     'view_files'):
            if only in step:
                getattr(run, step)()
        unnamed = driver.execute_script(
            "return [...document.querySelectorAll('input, select, button')]"
            ".filter((el) => !(el.labels && el.labels.length) && !el.getAttribute('aria-label')"
            " && !el.textContent.trim()).map((el) => el.id || el.outerHTML.slice(0, 60))")
        run.check(not unnamed, f'every control, with pictures and files listed, has a label {unnamed}')
        # The screenshot shows the rocket as double hi-res.
        driver.execute_script("document.querySelector('#pictures button').click()")
        driver.execute_script("window.vorlixTest.reset();"
                              "window.vorlixTest.set({mode: 'dhgr'})")
        run.settle()
        driver.save_screenshot(os.path.join(ARTEFACTS, 'page.png'))
        logs = driver.get_log('browser') if hasattr(driver, 'get_log') else []
        for entry in logs:
            if entry.get('level') == 'SEVERE':
                print('browser:', entry.get('message'))
    finally:
        driver.quit()
        server.shutdown()
    print(f'browser tests took {time.time() - started:.0f} s; screenshot {ARTEFACTS}/page.png')
    if run.failures:
        print(f'{len(run.failures)} failed (outputs kept in {tmp})')
        return 1
    shutil.rmtree(tmp)
    return 0


if __name__ == '__main__':
    sys.exit(main())

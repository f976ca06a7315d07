// The page: pictures in, controls, the two views, downloads. The controls'
// choices, ranges and defaults come from the converter's option table
// (vorlix_options_json), and every setting becomes the command line's words,
// so the page and `vorlix` make the same files from the same words.
import {Core} from './core.js';
import {classify, decodePicture, looksLikePictureName} from './decode.js';
import {base64, canvasPng, saveBlob, saveBytes} from './downloads.js';

const $ = (id) => document.getElementById(id);
const DEBOUNCE_MS = 60;
// The page keeps every picture's pixels in memory and copies them into the
// module, so it takes less than the command line's -maxpixels.
const PAGE_MAX_PIXELS = 64 * 1024 * 1024;
const MAX_APPLE2_BYTES = 64 * 1024 * 1024;
const HEAD_BYTES = 256 * 1024;

// Sliders: control id -> option word, step, and the range used when the
// option table gives none.
const SLIDERS = {
  brightness: {word: '-brightness', step: '1', min: -100, max: 100, def: '0'},
  contrast: {word: '-contrast', step: '1', min: -100, max: 100, def: '0'},
  saturation: {word: '-saturation', step: '1', min: 0, max: 400, def: '100'},
  gamma: {word: '-gamma', step: '0.05', min: 0.1, max: 10, def: '1'},
  diffusion: {word: '-diffusion', step: '0.05', min: 0, max: 1, def: '1'},
  quality: {word: '-q', step: '1', min: 1, max: 100, def: '16'},
};
const SELECTS = {dither: '-dither', fit: '-fit'};
const HIRES = ['hgr', 'dhgr'];
const LORES = ['gr', 'dgr'];  // take the palette and -pack, not the hi-res display options
const SUPER = ['3200', 'shr', 'shr640'];

const core = new Core(showProgress);
let table = new Map();     // option word -> entry of the option table
let pictures = [];         // {key, name, kind, w, h, rgba, settings, words, result, generation}
let current = null;
let nextKey = 1;
let timer = 0;
let inFlight = 0;
let ready = null;
let lastTiming = null;  // the latest conversion shown, for tools/web_bench.sh

function opt(word) {
  return table.get(word) || {};
}

function numberOr(v, fallback) {
  const n = Number(v);
  return v === undefined || v === null || v === '' || Number.isNaN(n) ? fallback : n;
}

// ---- controls from the option table ---------------------------------------

function fillSelect(select, choices, def) {
  select.replaceChildren(...choices.map((c) => new Option(c, c)));
  select.dataset.default = def;
  select.value = def;
}

function buildControls() {
  for (const [id, word] of Object.entries(SELECTS)) {
    const o = opt(word);
    const choices = o.choices && o.choices.length ? o.choices : [o.default || ''];
    fillSelect($(id), choices, o.default || choices[0]);
  }
  for (const [id, s] of Object.entries(SLIDERS)) {
    const o = opt(s.word), el = $(id);
    el.min = numberOr(o.min, s.min);
    el.max = numberOr(o.max, s.max);
    el.step = s.step;
    el.dataset.default = o.default !== undefined && o.default !== null ? String(o.default) : s.def;
    el.value = el.dataset.default;
    el.title = (o.usage || '').trim();
  }
  // The composite display's decoders, as -ntsc takes them (the first is the
  // default): they change the preview, not the screen.
  const decoders = opt('-ntsc').decoders || [];
  fillSelect($('decoder'), decoders.length ? decoders : ['centred'], decoders[0] || 'centred');
  const look = opt('-lookahead');
  const ahead = $('lookahead');
  ahead.replaceChildren(new Option('default (0; composite: HGR 8, DHGR 12)', ''));
  for (let n = numberOr(look.min, 0); n <= numberOr(look.max, 12); ++n) {
    ahead.append(new Option(n === 0 ? '0 (one pass)' : `${n} dots`, String(n)));
  }
  ahead.dataset.default = '';
  // Display colours the table does not offer are left out.
  const palettes = opt('-palette').choices;
  const paletteDefault = opt('-palette').default || 'vorlix';
  for (const o of [...$('display').options]) {
    const name = o.value.startsWith('palette:') ? o.value.slice(8) : null;
    if (name && palettes && palettes.length && !palettes.includes(name)) o.remove();
  }
  $('display').dataset.default = `palette:${paletteDefault}`;
  $('mode').dataset.default = 'hgr';
  for (const el of document.querySelectorAll('#controls input, #controls select')) {
    if (el.dataset.default === undefined) el.dataset.default = el.type === 'checkbox' ? '' : el.value;
    const word = el.dataset.word || SELECTS[el.id];
    if (word && opt(word).usage) el.title = opt(word).usage.trim();
  }
  resetControls();
}

const CONTROL_IDS = ['mode', 'display', 'decoder', 'lookahead', 'pack', 'raw', 'quality', 'seed', 'dither',
                     'serpentine', 'diffusion', 'fit', 'crop', 'brightness', 'contrast',
                     'saturation', 'gamma'];

function readSettings() {
  const s = {};
  for (const id of CONTROL_IDS) {
    const el = $(id);
    s[id] = el.type === 'checkbox' ? el.checked : el.value;
  }
  return s;
}

function applySettings(s) {
  for (const id of CONTROL_IDS) {
    const el = $(id);
    if (el.type === 'checkbox') el.checked = !!s[id];
    else el.value = s[id];
  }
  refreshControls();
}

function resetControls() {
  for (const id of CONTROL_IDS) {
    const el = $(id);
    if (el.type === 'checkbox') el.checked = false;
    else el.value = el.dataset.default || '';
  }
  refreshControls();
}

// Controls that do nothing in the chosen mode are disabled (and so give no words).
function refreshControls() {
  const mode = $('mode').value;
  const hires = HIRES.includes(mode);
  const lores = LORES.includes(mode);
  for (const id of ['display', 'pack']) $(id).disabled = !hires && !lores;
  $('lookahead').disabled = !hires;
  $('decoder').disabled = !hires || $('display').value !== 'composite';
  $('raw').disabled = mode !== '3200';
  for (const id of ['quality', 'seed']) $(id).disabled = !SUPER.includes(mode);
  for (const id of Object.keys(SLIDERS)) $(`${id}-out`).value = $(id).value;
  const crop = $('crop');
  const bad = crop.value !== '' && !parseCrop(crop.value);
  crop.setAttribute('aria-invalid', bad ? 'true' : 'false');
  drawCropBox();
}

function parseCrop(text) {
  const m = /^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(text.trim());
  if (!m) return null;
  const [w, h, x, y] = m.slice(1).map(Number);
  return w > 0 && h > 0 ? {w, h, x, y} : null;
}

// The settings as the command line's words, only those that differ from the
// defaults (so the command shown is the shortest that does the same).
function wordsOf(s) {
  const words = [`-${s.mode}`];
  const differs = (id) => !$(id).disabled && String(s[id]) !== ($(id).dataset.default || '');
  if (HIRES.includes(s.mode)) {
    if (s.display === 'composite') {
      words.push('-ntsc');
      if (differs('decoder')) words.push(s.decoder);
    }
    else if (s.display === 'mono') words.push('-mono');
    else if (differs('display')) words.push('-palette', s.display.slice(8));
    if (s.lookahead !== '') words.push('-lookahead', s.lookahead);
    if (s.pack) words.push('-pack');
  }
  if (LORES.includes(s.mode)) {
    if (s.display.startsWith('palette:') && differs('display')) {
      words.push('-palette', s.display.slice(8));
    }
    if (s.pack) words.push('-pack');
  }
  if (s.mode === '3200' && s.raw) words.push('-raw');
  if (SUPER.includes(s.mode)) {
    if (differs('quality')) words.push('-q', s.quality);
    if (s.seed !== '') words.push('-seed', s.seed);
  }
  if (differs('dither')) words.push('-dither', s.dither);
  if (s.serpentine) words.push('-serpentine');
  if (differs('diffusion')) words.push('-diffusion', s.diffusion);
  if (differs('fit')) words.push('-fit', s.fit);
  if (parseCrop(s.crop)) words.push('-crop', s.crop.trim());
  for (const id of ['brightness', 'contrast', 'saturation', 'gamma']) {
    if (differs(id)) words.push(SLIDERS[id].word, s[id]);
  }
  return words;
}

function shellWord(w) {
  return /^[\w.,+#\/-]+$/.test(w) ? w : `'${w.replace(/'/g, `'\\''`)}'`;
}

// ---- status ----------------------------------------------------------------

function say(text, kind = 'info') {
  const st = $('status');
  st.textContent = text;
  st.className = kind;
}

let progressReports = 0;  // for the tests: the core's reports seen

function showProgress(done, total) {
  if (total) progressReports += 1;
  const bar = $('progress');
  bar.hidden = !total;
  if (total) {
    bar.max = total;
    bar.value = done;
  }
}

// ---- pictures --------------------------------------------------------------

function listPictures() {
  const list = $('pictures');
  list.replaceChildren(...pictures.map((p) => {
    const li = document.createElement('li');
    const pick = document.createElement('button');
    pick.type = 'button';
    pick.textContent = p.kind !== 'view' ? p.name
        : p.from ? `${p.name} (on ${p.from})` : `${p.name} (Apple II file)`;
    pick.setAttribute('aria-pressed', p === current ? 'true' : 'false');
    pick.onclick = () => select(p);
    const drop = document.createElement('button');
    drop.type = 'button';
    drop.textContent = '×';
    drop.setAttribute('aria-label', `Remove ${p.name}`);
    drop.onclick = () => removePicture(p);
    li.append(pick, drop);
    return li;
  }));
  $('dl-disk').disabled = !pictures.some((p) => p.kind === 'picture' && p.result && p.result.ok);
}

function removePicture(p) {
  pictures = pictures.filter((q) => q !== p);
  if (p.kind === 'picture') core.forget(p.key);
  if (current === p) select(pictures[pictures.length - 1] || null);
  listPictures();
}

function select(p) {
  current = p;
  $('controls').querySelectorAll('fieldset').forEach((f) => { f.disabled = !p || p.kind !== 'picture'; });
  if (p && p.kind === 'picture') applySettings(p.settings);
  drawSource();
  showResult();
  listPictures();
  if (p && p.kind === 'picture' && !sameWords(p.words, wordsOf(p.settings))) schedule(0);
}

function sameWords(a, b) {
  return !!a && a.join('\n') === b.join('\n');
}

function drawSource() {
  const canvas = $('source');
  const p = current;
  if (!p || p.kind !== 'picture') {
    canvas.width = canvas.height = 0;
    $('source-caption').textContent = !p ? 'Source'
        : p.from ? `${p.name} on ${p.from}: an Apple II file, shown as its screen`
        : `${p.name}: an Apple II file, shown as its screen`;
    drawCropBox();
    return;
  }
  canvas.width = p.w;
  canvas.height = p.h;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(p.rgba.buffer), p.w, p.h), 0, 0);
  $('source-caption').textContent = `${p.name}, ${p.w}×${p.h}`;
  applyZoom();
}

function showResult() {
  const p = current;
  const r = p && p.result;
  const canvas = $('result');
  const buttons = $('file-buttons');
  buttons.replaceChildren();
  $('dl-preview').disabled = !(r && r.preview);
  $('command').textContent = p && p.words && p.kind === 'picture'
      ? ['vorlix', ...p.words, p.name].map(shellWord).join(' ') : '';
  if (!r) {
    canvas.width = canvas.height = 0;
    return;
  }
  if (r.preview) {
    canvas.width = r.preview.w;
    canvas.height = r.preview.h;
    const px = new Uint8ClampedArray(r.preview.rgba.buffer, r.preview.rgba.byteOffset, r.preview.w * r.preview.h * 4);
    canvas.getContext('2d').putImageData(new ImageData(px, r.preview.w, r.preview.h), 0, 0);
    $('result-caption').textContent = `Apple II screen (${r.preview.w}×${r.preview.h} dots)`;
  }
  if (p.kind === 'picture') {
    for (const f of r.files) {
      buttons.append(fileButton(f.name, f.data, `Apple II file ${f.name}`));
      if (f.naps && f.naps !== f.name) buttons.append(fileButton(f.naps, f.data, `ProDOS-typed name ${f.naps}`));
    }
  }
  applyZoom();
}

function fileButton(name, data, label) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = name;
  b.setAttribute('aria-label', `Download ${label}`);
  b.onclick = () => saveBytes(data, name);
  return b;
}

async function addFile(file) {
  const head = new Uint8Array(await file.slice(0, HEAD_BYTES).arrayBuffer());
  const what = classify(file.name, head);
  if (what.kind === 'undecoded') {
    throw new Error(`${what.format} pictures are not decoded by browsers: save it as JPEG or ` +
                    `PNG (or convert it with the command line, which reads ${what.format})`);
  }
  if (what.kind === 'picture' || looksLikePictureName(file.name)) {
    const limit = Math.min(PAGE_MAX_PIXELS, numberOr(opt('-maxpixels').default, PAGE_MAX_PIXELS));
    if (what.size && what.size[0] * what.size[1] > limit) {
      throw new Error(`${what.size[0]}×${what.size[1]} is over the limit of ${limit} pixels`);
    }
    const {w, h, rgba} = await decodePicture(file, limit);
    const p = {key: nextKey++, name: file.name, kind: 'picture', w, h, rgba,
               settings: readSettings(), words: null, result: null};
    pictures.push(p);
    if (p.settings.crop) p.settings.crop = '';  // a crop belongs to its picture
    select(p);
    return;
  }
  if (file.size > MAX_APPLE2_BYTES) {
    throw new Error(`${file.size} bytes is too large for an Apple II picture file`);
  }
  const data = new Uint8Array(await file.arrayBuffer());
  const r = await core.view(data, file.name);
  if (!r) return;
  let note = '';
  const half = (await core.companion(file.name, file.size)) || '';
  if (half && r.ok) {
    note = ` (${file.name} alone; if it is one half of a double hi-res picture, ` +
           `drop it together with ${half} to see the whole picture)`;
  }
  showViewed(r, file.name, note);
}

// The pictures of a view as entries of the list: the file's screen, or each
// picture on a disk image, named by its path on the disk.
function showViewed(r, name, note = '') {
  if (!r.pictures.length) {
    throw new Error(r.message.trim() || 'not a picture the browser decodes, nor an Apple II picture file');
  }
  const onDisk = r.pictures.length > 1 || r.pictures[0].name !== name;
  let first = null;
  for (const pic of r.pictures) {
    const preview = {w: pic.w, h: pic.h, name: pic.file, rgba: pic.rgba};
    const p = {key: nextKey++, name: pic.name, kind: 'view', from: onDisk ? name : '',
               result: {ok: true, message: '', files: [], preview}};
    pictures.push(p);
    first = first || p;
  }
  select(first);
  say((r.message.trim() || `${name}: shown as its screen`) + note, r.ok ? 'info' : 'error');
}

// The two files of the two-file double hi-res form, dropped together.
async function addPair(file, other) {
  const [data, second] = await Promise.all([file.arrayBuffer(), other.arrayBuffer()]);
  const r = await core.viewPair(new Uint8Array(data), file.name, new Uint8Array(second), other.name);
  if (r) showViewed(r, file.name);
}

// The file among `files` that -view would show together with `file`, if any.
// Pictures the browser decodes are not asked about, so adding one never waits
// behind a running search.
async function companionAmong(file, files) {
  if (files.length < 2 || file.size > MAX_APPLE2_BYTES || looksLikePictureName(file.name)) return null;
  const name = (await core.companion(file.name, file.size)) || '';
  return (name && files.find((f) => f !== file && f.name === name)) || null;
}

async function addFiles(files) {
  await ready;
  const paired = new Set();
  for (const file of files) {
    if (paired.has(file)) continue;
    try {
      const other = await companionAmong(file, files);
      if (other) {
        paired.add(other);
        await addPair(file, other);
      } else {
        await addFile(file);
      }
    } catch (e) {
      say(e.message.includes(file.name) ? e.message : `${file.name}: ${e.message}`, 'error');
    }
  }
}

// ---- converting ------------------------------------------------------------

function schedule(delay = DEBOUNCE_MS) {
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = 0;
    convertCurrent();
  }, delay);
}

async function convertCurrent() {
  const p = current;
  if (!p || p.kind !== 'picture') return;
  p.settings = readSettings();
  const words = wordsOf(p.settings);
  if (sameWords(p.words, words) && p.result) return;
  inFlight += 1;
  const started = performance.now();
  if (SUPER.includes(p.settings.mode)) {
    say('Searching super hi-res palettes… (changing a setting stops it)');
    // Until the core reports lines done, the bar only says it is working.
    $('progress').hidden = false;
    $('progress').removeAttribute('value');
  }
  try {
    const r = await core.convert(p.key, p.rgba, p.w, p.h, p.name, words);
    if (!r) return;  // a newer request replaced it
    p.words = words;
    p.result = r;
    p.generation = r.generation;
    if (current === p) {
      showResult();
      const now = performance.now();
      const ms = Math.round(now - started);
      lastTiming = {ms: now - started, shownAt: now, worker: r.timing};
      // Progress lines overwrite themselves with \r on a terminal: keep the last.
      const lines = r.message.split('\n').map((l) => l.split('\r').pop()).join('\n').trim();
      $('said').textContent = lines;
      $('said-box').hidden = !lines;
      if (r.ok) say(`Converted in ${ms} ms.`);
      else say(lines || 'the conversion failed', 'error');
    }
    listPictures();
  } catch (e) {
    say(`${p.name}: ${e.message}`, 'error');
  } finally {
    inFlight -= 1;
    showProgress(0, 0);
  }
}

// Pictures whose kept result went with an ended worker are converted again
// with the words they were shown with, then the disk image is made of them.
async function buildDisk(name) {
  if (!/\.(po|hdv|2mg)$/i.test(name)) throw new Error('a disk image name ends in .po, .hdv or .2mg');
  const done = pictures.filter((p) => p.kind === 'picture' && p.result && p.result.ok);
  if (!done.length) throw new Error('no converted picture to put on a disk');
  for (const p of done) {
    if (p.generation === core.generation) continue;
    const r = await core.request({type: 'convert', key: p.key, rgba: p.rgba.slice(), w: p.w, h: p.h,
                                  name: p.name, words: p.words});
    if (!r || !r.ok) throw new Error(`${p.name} could not be converted again`);
    p.result = r;
    p.generation = core.generation;
  }
  const r = await core.disk(name, done.map((p) => p.key));
  if (!r || !r.ok || !r.files.length) throw new Error((r && r.message.trim()) || 'the disk image failed');
  return r;
}

// ---- zoom and crop ---------------------------------------------------------

function applyZoom() {
  const z = $('zoom').value;
  const result = $('result'), source = $('source');
  if (z === 'fit') {
    result.style.width = source.style.width = '100%';
  } else {
    const width = result.width ? result.width * Number(z) : 560 * Number(z);
    result.style.width = `${width}px`;
    source.style.width = `${width}px`;
  }
  result.classList.toggle('dots', z !== 'fit');
  drawCropBox();
}

function drawCropBox() {
  const box = $('crop-box'), canvas = $('source');
  const c = parseCrop($('crop').value);
  if (!c || !current || current.kind !== 'picture' || !canvas.width) {
    box.hidden = true;
    return;
  }
  const sx = canvas.clientWidth / canvas.width, sy = canvas.clientHeight / canvas.height;
  box.hidden = false;
  box.style.left = `${canvas.offsetLeft + c.x * sx}px`;
  box.style.top = `${canvas.offsetTop + c.y * sy}px`;
  box.style.width = `${c.w * sx}px`;
  box.style.height = `${c.h * sy}px`;
}

function wireCropDrag() {
  const canvas = $('source');
  let from = null;
  const at = (e) => {
    const r = canvas.getBoundingClientRect();
    const x = Math.round((e.clientX - r.left) * canvas.width / r.width);
    const y = Math.round((e.clientY - r.top) * canvas.height / r.height);
    return {x: Math.max(0, Math.min(canvas.width, x)), y: Math.max(0, Math.min(canvas.height, y))};
  };
  canvas.addEventListener('pointerdown', (e) => {
    if (!current || current.kind !== 'picture') return;
    from = at(e);
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!from) return;
    const to = at(e);
    const w = Math.abs(to.x - from.x), h = Math.abs(to.y - from.y);
    if (w < 2 || h < 2) return;
    $('crop').value = `${w}x${h}+${Math.min(from.x, to.x)}+${Math.min(from.y, to.y)}`;
    refreshControls();
    schedule();
  });
  const end = () => { from = null; };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
}

// ---- wiring ----------------------------------------------------------------

function wire() {
  const form = $('controls');
  form.addEventListener('input', () => { refreshControls(); schedule(); });
  form.addEventListener('change', () => { refreshControls(); schedule(); });
  $('crop-clear').onclick = () => { $('crop').value = ''; refreshControls(); schedule(); };
  $('reset').onclick = () => { resetControls(); schedule(); };
  $('zoom').onchange = applyZoom;
  window.addEventListener('resize', drawCropBox);
  $('file-input').onchange = (e) => { addFiles([...e.target.files]); e.target.value = ''; };
  const drop = $('drop');
  for (const target of [drop, document.body]) {
    target.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
    target.addEventListener('dragleave', () => drop.classList.remove('over'));
    target.addEventListener('drop', (e) => {
      e.preventDefault();
      e.stopPropagation();
      drop.classList.remove('over');
      addFiles([...e.dataTransfer.files]);
    });
  }
  drop.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); $('file-input').click(); }
  });
  $('dl-preview').onclick = async () => {
    const r = current && current.result;
    if (r && r.preview) saveBlob(await canvasPng($('result')), r.preview.name);
  };
  $('dl-disk').onclick = async () => {
    const name = $('disk-name').value.trim();
    try {
      say(`Making ${name}…`);
      const r = await buildDisk(name);
      saveBytes(r.files[0].data, r.files[0].name);
      say(r.message.trim() || `${r.files[0].name}: ${r.files[0].data.length} bytes`);
    } catch (e) {
      say(`${name}: ${e.message}`, 'error');
    }
  };
  wireCropDrag();
}

// Hooks for the browser tests: they drive the same controls and functions as
// a person does, and read back the bytes the downloads would save.
function testHooks() {
  const settled = async () => {
    for (;;) {
      await ready;
      const p = current;
      const fresh = !p || p.kind !== 'picture' || sameWords(p.words, wordsOf(readSettings()));
      if (!timer && !inFlight && fresh) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    const r = current && current.result;
    return {words: current && current.words, ok: !!(r && r.ok), message: r ? r.message : '',
            files: r ? r.files.map((f) => ({name: f.name, naps: f.naps, size: f.data.length})) : [],
            status: $('status').textContent, statusKind: $('status').className};
  };
  window.vorlixTest = {
    ready: () => ready.then(() => true),
    set(values) {
      for (const [id, v] of Object.entries(values)) {
        const el = $(id);
        if (el.type === 'checkbox') el.checked = !!v;
        else el.value = String(v);
        el.dispatchEvent(new Event('change', {bubbles: true}));
      }
    },
    reset() { resetControls(); schedule(); },
    // Converts the current picture again with the same words (a benchmark's
    // repeat); settled() then waits for it.
    again() {
      if (current) current.words = null;
      schedule(0);
    },
    timing: () => lastTiming,
    settled,
    file: (i) => ({name: current.result.files[i].name, naps: current.result.files[i].naps,
                   base64: base64(current.result.files[i].data)}),
    source: () => ({w: current.w, h: current.h, base64: base64(current.rgba)}),
    preview: () => {
      const pv = current.result.preview;
      return {w: pv.w, h: pv.h, name: pv.name, base64: base64(pv.rgba)};
    },
    previewPng: async () => base64(new Uint8Array(await (await canvasPng($('result'))).arrayBuffer())),
    disk: async (name) => {
      const r = await buildDisk(name);
      return {name: r.files[0].name, base64: base64(r.files[0].data)};
    },
    status: () => ({text: $('status').textContent, kind: $('status').className}),
    count: () => pictures.length,
    listed: () => pictures.map((p) => ({name: p.name, from: p.from || '', kind: p.kind})),
    pick(i) { select(pictures[i]); },
    workers: () => core.generation,
    progressReports: () => progressReports,
    runningMs: () => (core.running ? performance.now() - core.running.started : -1),
  };
}

async function main() {
  wire();
  testHooks();
  say('Loading the converter…');
  const t0 = performance.now();
  ready = core.start().then((options) => {
    table = new Map(options.map((o) => [o.word, o]));
    buildControls();
    window.vorlixLoadMs = performance.now() - t0;
    say('Ready: choose or drop pictures.');
  });
  try {
    await ready;
  } catch (e) {
    say(`The converter did not load: ${e.message}`, 'error');
  }
}

main();

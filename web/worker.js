// Runs the converter (vorlix.wasm) off the page's thread (a module worker). Messages in:
// {type:'init', wasm}, {type:'convert', id, key, rgba, w, h, name, words},
// {type:'view', id, data, name}, {type:'viewPair', id, data, name, other, otherName},
// {type:'companion', id, name, size}, {type:'disk', id, name, keys},
// {type:'forget', key}. Each answer carries the request's id. Results of
// conversions stay here under their picture's key, because the disk image is
// built from them.
import createVorlix from './vorlix.js';

let core = null;     // the module
let api = null;      // cwrapped functions
const kept = new Map();  // picture key -> VorlixResult pointer
let currentId = 0;

function wrap(m) {
  const f = (name, ret, args) => m.cwrap(name, ret, args);
  return {
    optionsJson: f('vorlix_options_json', 'string', []),
    convert: f('vorlix_convert', 'number', ['number', 'number', 'number', 'string', 'string']),
    view: f('vorlix_view', 'number', ['number', 'number', 'string']),
    viewPair: f('vorlix_view_pair', 'number',
                ['number', 'number', 'string', 'number', 'number', 'string']),
    companion: f('vorlix_view_companion', 'string', ['string', 'number']),
    pictureCount: f('vorlix_result_picture_count', 'number', ['number']),
    pictureName: f('vorlix_result_picture_name', 'string', ['number', 'number']),
    pictureFile: f('vorlix_result_picture_file_name', 'string', ['number', 'number']),
    pictureW: f('vorlix_result_picture_width', 'number', ['number', 'number']),
    pictureH: f('vorlix_result_picture_height', 'number', ['number', 'number']),
    pictureRgba: f('vorlix_result_picture_rgba', 'number', ['number', 'number']),
    disk: f('vorlix_disk_image', 'number', ['string', 'number', 'number', 'number']),
    ok: f('vorlix_result_ok', 'number', ['number']),
    message: f('vorlix_result_message', 'string', ['number']),
    fileCount: f('vorlix_result_file_count', 'number', ['number']),
    fileName: f('vorlix_result_file_name', 'string', ['number', 'number']),
    napsName: f('vorlix_result_file_naps_name', 'string', ['number', 'number']),
    fileData: f('vorlix_result_file_data', 'number', ['number', 'number']),
    fileSize: f('vorlix_result_file_size', 'number', ['number', 'number']),
    previewW: f('vorlix_result_preview_width', 'number', ['number']),
    previewH: f('vorlix_result_preview_height', 'number', ['number']),
    previewRgba: f('vorlix_result_preview_rgba', 'number', ['number']),
    previewName: f('vorlix_result_preview_name', 'string', ['number']),
    free: f('vorlix_result_free', null, ['number']),
  };
}

// Copies bytes out of the module's memory (which may have grown meanwhile).
function bytes(ptr, len) {
  return ptr && len ? core.HEAPU8.slice(ptr, ptr + len) : new Uint8Array(0);
}

function toHeap(data) {
  const p = core._malloc(Math.max(1, data.length));
  if (!p) return 0;
  core.HEAPU8.set(data, p);
  return p;
}

// Everything the page needs from a result, as plain transferable data.
function unpack(r) {
  const out = {ok: !!api.ok(r), message: api.message(r) || '', files: [], preview: null};
  const n = api.fileCount(r);
  for (let i = 0; i < n; ++i) {
    out.files.push({name: api.fileName(r, i), naps: api.napsName(r, i),
                    data: bytes(api.fileData(r, i), api.fileSize(r, i))});
  }
  const w = api.previewW(r), h = api.previewH(r);
  if (w && h) {
    out.preview = {w, h, name: api.previewName(r), rgba: bytes(api.previewRgba(r), w * h * 4)};
  }
  return out;
}

function transfers(out) {
  const t = out.files.map((f) => f.data.buffer);
  if (out.preview) t.push(out.preview.rgba.buffer);
  return t;
}

function reply(id, r, keepAs, convertMs) {
  const t0 = performance.now();
  const out = unpack(r);
  // For tools/web_bench.sh: the core's own time, and copying its result out.
  out.timing = {convertMs, unpackMs: performance.now() - t0};
  if (keepAs !== undefined && out.ok) {
    if (kept.has(keepAs)) api.free(kept.get(keepAs));
    kept.set(keepAs, r);
  } else {
    api.free(r);
  }
  postMessage({type: 'done', id, result: out}, transfers(out));
}

function convert(msg) {
  const p = toHeap(msg.rgba);
  if (!p) throw new Error('not enough memory for this picture');
  try {
    const t0 = performance.now();
    const r = api.convert(p, msg.w, msg.h, msg.name, msg.words.join('\n'));
    reply(msg.id, r, msg.key, performance.now() - t0);
  } finally {
    core._free(p);
  }
}

// A view's answer: the result and every picture it shows (each picture file
// of a disk image), named by its path on the disk.
function replyView(id, r) {
  const out = unpack(r);
  out.pictures = [];
  const n = api.pictureCount(r);
  for (let i = 0; i < n; ++i) {
    const w = api.pictureW(r, i), h = api.pictureH(r, i);
    out.pictures.push({name: api.pictureName(r, i), file: api.pictureFile(r, i), w, h,
                       rgba: bytes(api.pictureRgba(r, i), w * h * 4)});
  }
  api.free(r);
  postMessage({type: 'done', id, result: out},
              [...transfers(out), ...out.pictures.map((p) => p.rgba.buffer)]);
}

function view(msg) {
  const p = toHeap(msg.data);
  if (!p) throw new Error('not enough memory for this file');
  try {
    replyView(msg.id, api.view(p, msg.data.length, msg.name));
  } finally {
    core._free(p);
  }
}

function viewPair(msg) {
  const p = toHeap(msg.data), q = toHeap(msg.other);
  try {
    if (!p || !q) throw new Error('not enough memory for these files');
    replyView(msg.id, api.viewPair(p, msg.data.length, msg.name, q, msg.other.length, msg.otherName));
  } finally {
    if (p) core._free(p);
    if (q) core._free(q);
  }
}

function disk(msg) {
  const ptrs = msg.keys.map((k) => kept.get(k)).filter((p) => p);
  if (ptrs.length !== msg.keys.length) throw new Error('a picture is no longer converted');
  const list = core._malloc(Math.max(1, ptrs.length * 4));
  new Uint32Array(core.HEAPU8.buffer, list, ptrs.length).set(ptrs);
  try {
    reply(msg.id, api.disk(msg.name, list, ptrs.length, 0));
  } finally {
    core._free(list);
  }
}

async function init(msg) {
  const config = {
    vorlixProgress: (done, total) => postMessage({type: 'progress', id: currentId, done, total}),
    print: () => {},
    printErr: (line) => console.warn(line),
  };
  // The page compiles the .wasm once; a restarted worker only instantiates it.
  if (msg.wasm) {
    config.instantiateWasm = (imports, ready) => {
      WebAssembly.instantiate(msg.wasm, imports).then((inst) => ready(inst, msg.wasm));
      return {};
    };
  }
  core = await createVorlix(config);
  core.vorlixProgress = config.vorlixProgress;
  api = wrap(core);
  postMessage({type: 'ready', options: api.optionsJson()});
}

onmessage = async (e) => {
  const msg = e.data;
  currentId = msg.id;
  try {
    if (msg.type === 'init') await init(msg);
    else if (msg.type === 'convert') convert(msg);
    else if (msg.type === 'view') view(msg);
    else if (msg.type === 'viewPair') viewPair(msg);
    else if (msg.type === 'companion') {
      postMessage({type: 'done', id: msg.id, result: api.companion(msg.name, msg.size)});
    }
    else if (msg.type === 'disk') disk(msg);
    else if (msg.type === 'forget' && kept.has(msg.key)) {
      api.free(kept.get(msg.key));
      kept.delete(msg.key);
    }
  } catch (err) {
    postMessage({type: 'failed', id: msg.id, message: String(err && err.message || err)});
  }
};

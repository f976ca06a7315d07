// The page's side of the converter: one worker at a time, one request at a
// time. A newer conversion supersedes the one waiting; one already running is
// stopped by ending its worker when it has run long (a super hi-res search),
// since the core cannot be interrupted from here otherwise.

const LONG_MS = 200;

let wasmModule = null;  // compiled once, handed to every worker

export class Core {
  constructor(onProgress) {
    this.onProgress = onProgress;
    this.generation = 0;  // which worker holds kept results
    this.nextId = 1;
    this.running = null;  // {id, msg, resolve, reject, started, supersedable}
    this.queue = [];
    this.options = null;
  }

  async start() {
    if (!wasmModule) {
      try {
        wasmModule = await WebAssembly.compileStreaming(fetch('vorlix.wasm'));
      } catch (e) {
        wasmModule = null;  // the worker fetches it itself
      }
    }
    this.worker = new Worker('worker.js', {type: 'module'});
    this.generation += 1;
    const worker = this.worker;
    const ready = new Promise((resolve, reject) => {
      worker.onmessage = (e) => {
        if (e.data.type === 'ready') resolve(e.data.options);
        else if (e.data.type === 'failed') reject(new Error(e.data.message));
      };
      worker.onerror = (e) => reject(new Error(e.message || 'the converter did not load'));
    });
    worker.postMessage({type: 'init', id: 0, wasm: wasmModule});
    const json = await ready;
    worker.onmessage = (e) => this.answer(e.data);
    worker.onerror = (e) => {
      e.preventDefault();
      this.fail(e.message || 'the converter stopped');
    };
    this.options = JSON.parse(json);
    this.pump();
    return this.options;
  }

  // Sends a request; the promise gives the unpacked result, or null when a
  // newer request of the same `lane` replaced it.
  request(msg, lane) {
    return new Promise((resolve, reject) => {
      const job = {id: this.nextId++, msg, lane, resolve, reject};
      if (lane) {
        for (const old of this.queue.filter((j) => j.lane === lane)) old.resolve(null);
        this.queue = this.queue.filter((j) => j.lane !== lane);
        const r = this.running;
        if (r && r.lane === lane && performance.now() - r.started > LONG_MS) this.restart();
      }
      this.queue.push(job);
      this.pump();
    });
  }

  pump() {
    if (this.running || !this.queue.length || !this.options) return;
    const job = this.queue.shift();
    job.started = performance.now();
    this.running = job;
    const msg = {...job.msg, id: job.id};
    // A picture's pixels are sent as the copy made for this request: moved,
    // not copied once more.
    this.worker.postMessage(msg, msg.rgba ? [msg.rgba.buffer] : []);
  }

  answer(data) {
    const job = this.running;
    if (!job || data.id !== job.id) return;
    if (data.type === 'progress') {
      this.onProgress(data.done, data.total);
      return;
    }
    this.running = null;
    if (data.type === 'done') {
      const superseded = job.lane && this.queue.some((j) => j.lane === job.lane);
      job.resolve(superseded ? null : data.result);
    } else {
      job.reject(new Error(data.message));
      // A failure inside the module may leave it unusable: start afresh.
      this.restart();
    }
    this.pump();
  }

  fail(message) {
    const job = this.running;
    this.running = null;
    if (job) job.reject(new Error(message));
    this.restart();
  }

  // Ends the worker (and what it kept) and starts another.
  restart() {
    const job = this.running;
    this.running = null;
    if (job) job.resolve(null);
    this.worker.terminate();
    this.options = null;
    this.onProgress(0, 0);
    this.start().catch((e) => console.error(e));
  }

  convert(key, rgba, w, h, name, words) {
    // The source stays with the page: the worker gets a copy of its own.
    return this.request({type: 'convert', key, rgba: rgba.slice(), w, h, name, words}, 'convert')
        .then((r) => (r ? {...r, generation: this.generation} : r));
  }

  view(data, name) {
    return this.request({type: 'view', data, name});
  }

  // Both files of the two-file double hi-res form, shown as -view shows `name`.
  viewPair(data, name, other, otherName) {
    return this.request({type: 'viewPair', data, name, other, otherName});
  }

  // The name of the file that -view shows with a file of `size` bytes named `name`, or ''.
  companion(name, size) {
    return this.request({type: 'companion', name, size});
  }

  disk(name, keys) {
    return this.request({type: 'disk', name, keys});
  }

  forget(key) {
    if (this.worker) this.worker.postMessage({type: 'forget', id: 0, key});
  }
}

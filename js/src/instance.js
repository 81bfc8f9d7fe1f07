// One instance of pcxread.wasm per open file: instantiation without emscripten's JavaScript,
// the imports the wasm asks for, and the suspension that lets a synchronous read in C wait for
// an asynchronous Blob read (binaryen's asyncify: the wasm stack is saved, the promise awaited,
// the call replayed up to the read, which then returns). Knows nothing of pages or pictures.
import { wasmBase64 } from "./wasm-binary.js";

// The indexes of the shim's facts (shim.c, its Fact enum): the same order, only ever appended.
export const FACTS = [
  "width", "height", "kind", "bitsPerPixel", "nativeRowBytes", "paletteEntries",
  "offset", "version", "encoding", "bitsPerPlane", "planes", "bytesPerLine",
  "paletteInfo", "headerWidth", "headerHeight", "horizontalDpi", "verticalDpi",
  "rowsDelivered", "rowsMissing", "rowsCut",
  "xmin", "ymin", "xmax", "ymax", "paletteSource", "resolutionX", "resolutionY",
  // pcxread_row_bytes of each form, in pcxread_form's order
  "rowBytesNative", "rowBytesIndexed8", "rowBytesRgb8", "rowBytesRgba8", "rowBytesGray8",
  "verdict", "findingCount", "findingSeverity", "findingPage",
];

const AsyncNormal = 0;
const AsyncUnwinding = 1;
const AsyncRewinding = 2;

let compiled = null;    // the one WebAssembly.Module, compiled on first use

function wasmBytes() {
  const text = atob(wasmBase64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function compiledModule() {
  if (compiled === null) {
    compiled = WebAssembly.compile(wasmBytes());
    compiled.catch(() => { compiled = null; });
  }
  return compiled;
}

// WASI's "function not supported": the wasm reaches the file calls only through pcxread's
// path-opening code, which the package never calls.
const ENOSYS = 52;

// An instance whose file was closed, kept for the next open: instantiating costs about as much
// as decoding a small page. Only one, and only while its memory is small, since a wasm memory
// never shrinks.
let idle = null;
const IDLE_MEMORY_BYTES = 16 << 20;

// A running pcxread.wasm and the source its reads are served from. source.readSync(position,
// size) gives a Uint8Array at once, or source.read(position, size) a promise of one.
export class Instance {
  static async create(source) {
    if (idle !== null) {
      const reused = idle;
      idle = null;
      reused.source = source;
      return reused;
    }
    const instance = new Instance(source);
    const imports = {
      pcxjs: {
        read: (sourceId, position, buffer, size) => instance.#read(position, buffer, size),
        rows: (sink, first, count, rows, rowBytes) => instance.#rows(sink, first, count, rows, rowBytes),
      },
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: {
        proc_exit: (code) => { throw new WebAssembly.RuntimeError("pcxread.wasm exited with " + code); },
        fd_write: () => ENOSYS,
        fd_close: () => ENOSYS,
        fd_seek: () => ENOSYS,
      },
    };
    const wasm = await WebAssembly.instantiate(await compiledModule(), imports);
    instance.exports = wasm.exports;
    instance.exports._initialize();
    return instance;
  }

  constructor(source) {
    this.source = source;
    this.exports = null;
    this.broken = null;         // the trap that ended this instance: every later call fails
    this.pending = null;        // the read a suspended call waits for
    this.resumeValue = 0;       // what the replayed read returns
    this.asyncData = 0;         // the save area of the suspended call
    this.sinks = new Map();     // sink number -> function (first row, their bytes) taking rows
    this.nextSink = 1;
    this.queue = Promise.resolve();
  }

  get memory() { return new Uint8Array(this.exports.memory.buffer); }

  // Called when the instance's reader has been freed: it may serve the next open.
  release() {
    if (this.broken || this.sinks.size > 0 || this.exports.memory.buffer.byteLength > IDLE_MEMORY_BYTES) return;
    this.source = null;
    idle = this;
  }

  // Runs the export name with args, suspending as often as the reads ask, and then then(result)
  // (what the call left in the shim's record, read before any other call can change it); the
  // promise is then's value, or the result. Calls on one instance take their turn, since only
  // one can be suspended at a time.
  call(name, args = [], then = (result) => result) {
    const run = async () => then(await this.#run(name, args));
    const result = this.queue.then(run, run);
    this.queue = result.catch(() => {});
    return result;
  }

  async #run(name, args) {
    if (this.broken) throw this.broken;
    const e = this.exports;
    try {
      let result = e[name](...args);
      while (e.asyncify_get_state() === AsyncUnwinding) {
        e.asyncify_stop_unwind();
        this.resumeValue = await this.pending.catch(() => -1);
        this.pending = null;
        e.asyncify_start_rewind(this.asyncData);   // as the unwind left it: not reset
        result = e[name](...args);
      }
      return result;
    } catch (failure) {
      this.broken = failure;    // a trap leaves the wasm's state undefined: never call it again
      throw failure;
    }
  }

  text(pointer) {
    const memory = this.memory;
    let end = pointer;
    while (memory[end] !== 0) ++end;
    return new TextDecoder().decode(memory.subarray(pointer, end));
  }

  facts(pointer) {
    const values = new Float64Array(this.exports.memory.buffer, pointer, FACTS.length);
    const facts = {};
    FACTS.forEach((name, i) => { facts[name] = values[i]; });
    return facts;
  }

  addSink(take) {
    const sink = this.nextSink++;
    this.sinks.set(sink, take);
    return sink;
  }

  removeSink(sink) { this.sinks.delete(sink); }

  #rows(sink, first, count, rows, rowBytes) {
    const take = this.sinks.get(sink);
    if (take === undefined) return 1;
    return take(first, new Uint8Array(this.exports.memory.buffer, rows, count * rowBytes)) ? 1 : 0;
  }

  // The import pcxjs.read: bytes now when the source has them, else a suspension.
  #read(position, buffer, size) {
    const e = this.exports;
    if (e.asyncify_get_state() === AsyncRewinding) {
      e.asyncify_stop_rewind();
      return this.resumeValue;
    }
    try {
      const now = this.source.readSync(position, size);
      if (now !== null) return this.#copy(now, buffer, size);
    } catch (failure) {
      this.source.failure ??= failure;
      return -1;
    }
    this.pending = this.source.read(position, size).then(
      (bytes) => this.#copy(bytes, buffer, size),
      (failure) => { this.source.failure ??= failure; return -1; });
    this.asyncData = e.pcxjs_async_data();         // emptied for this suspension
    e.asyncify_start_unwind(this.asyncData);
    return 0;
  }

  #copy(bytes, buffer, size) {
    const count = Math.min(bytes.length, size);
    this.memory.set(count === bytes.length ? bytes : bytes.subarray(0, count), buffer);
    return count;
  }
}

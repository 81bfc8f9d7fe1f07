// pcxfilter for JavaScript: PCX, DCX and Ami Pro Snapshot pictures read by the same module as
// the native library, built for WebAssembly. open() takes bytes or a Blob and gives the file's
// format and pages; a page decodes into RGBA (or another form) row by row, so a picture is held
// once, in JavaScript, and a Blob is read in slices, never copied whole.
import { Instance } from "./instance.js";

const FORMATS = { 1502: "pcx", 1539: "dcx", 5002: "ami" };
const FILE_IDS = { pcx: 1502, dcx: 1539, ami: 5002 };
const KINDS = { 1: "mono", 2: "gray", 3: "palette", 4: "rgb", 5: "rgba" };
// Where a palette comes from (pcxread_palette_source), by number.
const PALETTE_SOURCES = ["none", "eight", "default16", "header16", "fixed256", "trailing256"];
const FORMS = { native: 0, indexed8: 1, rgb8: 2, rgba8: 3, gray8: 4 };
const ROW_BYTES_FACTS = { native: "rowBytesNative", indexed8: "rowBytesIndexed8", rgb8: "rowBytesRgb8",
  rgba8: "rowBytesRgba8", gray8: "rowBytesGray8" };
// pcxread's statuses by number (PCXREAD_ERR_...), as PcxError.code names them.
const STATUSES = ["OK", "ARGUMENT", "MEMORY", "MODULE", "IO", "FORMAT", "REFUSED", "UNSUPPORTED",
  "LIMIT", "TRUNCATED", "PAGE", "BUFFER", "STOPPED"];
const STRICT = 1;
const VERDICTS = ["valid", "valid-with-warnings", "invalid"];
const SEVERITIES = { 1: "note", 2: "warning", 3: "error" };

// The default slice of a Blob read at once: large enough that a page is a few reads, small
// enough that a file of gigabytes costs one slice of memory.
const DEFAULT_SLICE_BYTES = 1 << 20;

/** A file that could not be opened or a page that could not be decoded: message is pcxread's
    reason, status its number, code its name ("FORMAT", "LIMIT", ...), page the index. */
export class PcxError extends Error {
  constructor(status, reason, page = null, options = undefined) {
    super(reason, options);
    this.name = "PcxError";
    this.status = status;
    this.code = STATUSES[status] ?? "UNKNOWN";
    this.reason = reason;
    this.page = page;
  }
}

// An instance for the calls that read no file (identify, libraryVersion), made once.
let utility = null;
function utilityInstance() {
  utility ??= Instance.create(new BytesSource(new Uint8Array(0)));
  utility.catch(() => { utility = null; });
  return utility;
}

/** The format of data starting with head ("pcx", "dcx", "ami"), or null: pcxread's own
    reading of the first 4 bytes, which are enough. */
export async function identify(head) {
  const b = bytesOf(head).subarray(0, 4);
  const instance = await utilityInstance();
  const e = instance.exports;
  instance.memory.set(b, e.pcxjs_identify_head());
  return FORMATS[e.pcxjs_identify(b.length)] ?? null;
}

function bytesOf(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError("expected a Uint8Array, an ArrayBuffer, a typed array or a Blob");
}

class BytesSource {
  constructor(bytes) { this.bytes = bytes; this.size = bytes.length; this.failure = null; }
  readSync(position, size) { return this.bytes.subarray(position, position + size); }
}

// A Blob read a slice at a time: slices of sliceBytes at multiples of it, the last few kept, so
// that reading jumps (to a DCX file's page table, to a palette at the end) find theirs again. A
// read outside them suspends the wasm until its slice has come; a read reaching past a slice's
// end is cut there (pcxread reads on).
const KEPT_SLICES = 4;

class BlobSource {
  constructor(blob, sliceBytes) {
    this.blob = blob;
    this.size = blob.size;
    this.sliceBytes = sliceBytes;
    this.slices = new Map();    // slice number -> its bytes, the most recently used last
    this.failure = null;
  }
  readSync(position, size) {
    if (position >= this.size) return new Uint8Array(0);
    const number = Math.floor(position / this.sliceBytes);
    const slice = this.slices.get(number);
    if (slice === undefined) return null;
    this.slices.delete(number);
    this.slices.set(number, slice);
    const at = position - number * this.sliceBytes;
    return slice.subarray(at, at + size);
  }
  async read(position, size) {
    const number = Math.floor(position / this.sliceBytes);
    const start = number * this.sliceBytes;
    const end = Math.min(this.size, start + this.sliceBytes);
    const slice = new Uint8Array(await this.blob.slice(start, end).arrayBuffer());
    if (slice.length !== end - start) throw new Error(`the Blob gave ${slice.length} bytes of ${end - start}`);
    this.slices.set(number, slice);
    if (this.slices.size > KEPT_SLICES) this.slices.delete(this.slices.keys().next().value);
    const at = position - start;
    return slice.subarray(at, at + size);
  }
}

function sourceOf(data, sliceBytes) {
  if (typeof Blob !== "undefined" && data instanceof Blob) return new BlobSource(data, sliceBytes);
  return new BytesSource(bytesOf(data));
}

// A limit for pcxread: undefined or 0 its default, Infinity none, else a positive count.
function limit(value, name) {
  if (value === undefined || value === null || value === 0) return 0;
  if (value === Infinity) return -1;
  if (!Number.isFinite(value) || value < 1 || !Number.isInteger(value))
    throw new RangeError(`${name} must be a positive integer, Infinity or 0, not ${value}`);
  return value;
}

/** One page of an open file: its size and layout as delivered, palette, resolution and the
    fields of its own header as the file states them. */
class Page {
  #file;
  #facts;
  constructor(file, index, facts, palette, layout) {
    this.#file = file;
    this.#facts = facts;
    this.index = index;
    this.width = facts.width;
    this.height = facts.height;
    this.kind = KINDS[facts.kind];
    this.bits = facts.bitsPerPixel;
    this.rowBytes = facts.nativeRowBytes;
    this.layout = layout;
    this.palette = palette;
    this.paletteSource = PALETTE_SOURCES[facts.paletteSource] ?? "none";
    // pcxread's: the header's dots per inch when they are plausible, else none.
    this.resolution = facts.resolutionX > 0 && facts.resolutionY > 0
      ? { x: facts.resolutionX, y: facts.resolutionY, unit: "dpi" } : null;
    const dpi = [facts.horizontalDpi, facts.verticalDpi];
    this.header = {
      offset: facts.offset,
      version: facts.version,
      encoding: facts.encoding,
      bitsPerPlane: facts.bitsPerPlane,
      planes: facts.planes,
      bytesPerLine: facts.bytesPerLine,
      paletteInfo: facts.paletteInfo,
      width: facts.headerWidth,
      height: facts.headerHeight,
      window: { xmin: facts.xmin, ymin: facts.ymin, xmax: facts.xmax, ymax: facts.ymax },
      dpi,
    };
    this.report = null;     // rows delivered, missing and cut by the last decode
  }

  /** Bytes of one row in form; 0 when the page has no such form. */
  rowBytesOf(form = "rgba8") {
    if (!(form in FORMS)) throw new RangeError(`no form "${form}"; expected ${Object.keys(FORMS).join(", ")}`);
    return this.#facts[ROW_BYTES_FACTS[form]];      // pcxread_row_bytes's
  }

  /** The page's rows in form, one after another: { data, width, height, rowBytes, form,
      report }. A page that ends early gives zero rows for the rest (unless the file was
      opened strict), and report.rowsMissing or report.rowsCut says so. Options: into, a
      Uint8Array or Uint8ClampedArray of at least rowBytesOf(form) * height bytes that the
      rows are written to (data is then a view of its first bytes), so that pages decoded
      one after another can share one buffer; a failed decode may leave it partly written. */
  async decode(form = "rgba8", options = {}) {
    return this.#file.decodePage(this, form, options.into);
  }

  /** The page as RGBA bytes, 4 a pixel, top row first. */
  async rgba() {
    const { data } = await this.decode("rgba8");
    return new Uint8ClampedArray(data.buffer, data.byteOffset, data.byteLength);
  }

  /** The page as an ImageData (a plain { data, width, height, colorSpace } where the platform
      has no ImageData, as in Node). */
  async toImageData() {
    const data = await this.rgba();
    if (typeof ImageData !== "undefined" && this.width > 0 && this.height > 0)
      return new ImageData(data, this.width, this.height);
    return { data, width: this.width, height: this.height, colorSpace: "srgb" };
  }
}

class PcxFile {
  #instance;
  #js;
  #source;
  constructor(instance, js, source, format) {
    this.#instance = instance;
    this.#js = js;
    this.#source = source;
    this.format = format;
    this.pages = [];
  }

  get closed() { return this.#js === 0; }

  /** Examines the whole file, as pcxread_validate does (every page's header, palette and
      lines, decoded and thrown away): { verdict, findings: [{ severity, page, code,
      message }] }, page the index or null for the file. Rejects only when the file cannot be
      examined (the source failed). */
  async validate() {
    if (this.#js === 0) throw new Error("the file is closed");
    const instance = this.#instance;
    const facts = () => instance.facts(instance.exports.pcxjs_facts(this.#js));
    const result = await turn(instance, this.#js, this.#source, null, "pcxjs_validate", [], facts);
    if (result.failure) throw result.failure;
    const findings = [];
    for (let index = 0; index < result.value.findingCount; ++index) {
      const found = await turn(instance, this.#js, this.#source, null, "pcxjs_finding", [index], (js) => ({
        facts: facts(),
        code: instance.text(instance.exports.pcxjs_finding_code(js)),
        message: instance.text(instance.exports.pcxjs_finding_text(js)),
      }));
      if (found.failure) throw found.failure;
      const { facts: f, code, message } = found.value;
      findings.push({ severity: SEVERITIES[f.findingSeverity], page: f.findingPage > 0 ? f.findingPage - 1 : null, code, message });
    }
    return { verdict: VERDICTS[result.value.verdict], findings };
  }

  /** Releases the reader and its wasm instance; the pages can no longer decode. */
  close() {
    if (this.#js === 0) return;
    const js = this.#js;
    this.#js = 0;
    const instance = this.#instance;
    instance.call("pcxjs_free", [js]).then(() => instance.release(), () => {});
  }

  async decodePage(page, form, into) {
    if (!(form in FORMS)) throw new RangeError(`no form "${form}"; expected ${Object.keys(FORMS).join(", ")}`);
    if (this.#js === 0) throw new Error("the file is closed");
    if (page.error) throw page.error;
    const rowBytes = page.rowBytesOf(form);    // 0 for a form the page has not: pcxread says why
    if (into !== undefined && into !== null) {
      if (!(into instanceof Uint8Array || into instanceof Uint8ClampedArray))
        throw new TypeError("into must be a Uint8Array or a Uint8ClampedArray");
      if (into.length < rowBytes * page.height)
        throw new RangeError(`into holds ${into.length} bytes; the page in ${form} needs ${rowBytes * page.height}`);
    }
    // Before the picture's memory is taken: a small file may claim a huge page.
    const checked = await turn(this.#instance, this.#js, this.#source, page.index, "pcxjs_check", [page.index]);
    if (checked.failure) throw checked.failure;
    let data;
    try {
      data = into ? new Uint8Array(into.buffer, into.byteOffset, rowBytes * page.height)
        : new Uint8Array(rowBytes * page.height);
    } catch (failure) {
      throw new PcxError(2, `not enough memory for a page of ${rowBytes * page.height} bytes`, page.index, { cause: failure });
    }
    const sink = this.#instance.addSink((first, rows) => {
      data.set(rows, first * rowBytes);
      return false;
    });
    const instance = this.#instance;
    const decoded = await turn(instance, this.#js, this.#source, page.index, "pcxjs_decode",
      [page.index, FORMS[form], sink], (js) => instance.facts(instance.exports.pcxjs_facts(js)))
      .finally(() => instance.removeSink(sink));
    const { rowsDelivered, rowsMissing, rowsCut } = decoded.value ?? {};
    if (decoded.value) page.report = { rowsDelivered, rowsMissing, rowsCut };
    if (decoded.failure) throw decoded.failure;
    return { data, width: page.width, height: page.height, rowBytes, form, report: page.report };
  }
}

// Calls a shim export on js that answers a status, in the instance's turn: { failure (a
// PcxError, or null), value (what then(js) read from the shim's record) }. A trap of the wasm
// becomes a PcxError too.
async function turn(instance, js, source, page, name, args, then = () => undefined) {
  try {
    return await instance.call(name, [js, ...args], (status) => ({
      failure: source.failure ? sourceFailure(source, page)
        : status !== 0 ? failureOf(instance, js, status, page) : null,
      value: then(js),
    }));
  } catch (failure) {
    if (failure instanceof WebAssembly.RuntimeError)
      throw new PcxError(3, `the WebAssembly module stopped: ${failure.message}`, page, { cause: failure });
    throw failure;
  }
}

// pcxread's names of its limits, as this package's options name them.
const OPTION_NAMES = [["pcxread_options.max_pixels", "the maxPixels option"],
  ["pcxread_options.max_expansion", "the maxExpansion option"]];

function failureOf(instance, js, status, page) {
  let reason = instance.text(instance.exports.pcxjs_message(js));
  for (const [theirs, ours] of OPTION_NAMES) reason = reason.replace(theirs, ours);
  return new PcxError(status, reason, page);
}

// A source that failed while pcxread read it: whatever pcxread made of the missing bytes, the
// call failed, with the source's own error as the cause.
function sourceFailure(source, page) {
  const cause = source.failure;
  source.failure = null;
  return new PcxError(4, `cannot read the data: ${cause?.message ?? cause}`, page, { cause });
}

/** Opens a PCX, DCX or Ami Pro Snapshot file from a Uint8Array (a Node Buffer too), an
    ArrayBuffer, a typed array or a Blob (a File). Resolves to { format, pages, close() };
    rejects with a PcxError carrying pcxread's reason. Options: format ("pcx", "dcx", "ami":
    read as that instead of identifying), strict (a page that ends early fails), maxPixels
    and maxExpansion (pcxread's limits: 0 the default, Infinity none), readBufferKiB (the
    module's read buffer), sliceBytes (how much of a Blob is read at once). */
export async function open(data, options = {}) {
  const sliceBytes = options.sliceBytes ?? DEFAULT_SLICE_BYTES;
  if (!Number.isInteger(sliceBytes) || sliceBytes < 1) throw new RangeError(`sliceBytes must be a positive integer, not ${sliceBytes}`);
  let format = 0;
  if (options.format !== undefined && options.format !== null) {
    format = FILE_IDS[options.format];
    if (format === undefined) throw new RangeError(`no format "${options.format}"; expected pcx, dcx or ami`);
  }
  const maxPixels = limit(options.maxPixels, "maxPixels");
  const maxExpansion = limit(options.maxExpansion, "maxExpansion");
  const readBufferKiB = options.readBufferKiB ?? 64;
  if (!Number.isInteger(readBufferKiB) || readBufferKiB < 0 || readBufferKiB > 0xffffffff)
    throw new RangeError(`readBufferKiB must be a positive integer or 0, not ${readBufferKiB}`);

  const source = sourceOf(data, sliceBytes);
  const instance = await Instance.create(source);
  const js = instance.exports.pcxjs_new(0, source.size);
  if (js === 0) throw new PcxError(2, "not enough memory for a reader");
  const fail = async (failure) => {
    await instance.call("pcxjs_free", [js]).catch(() => {});
    return failure;
  };
  const opened = await turn(instance, js, source, null, "pcxjs_open",
    [format, options.strict ? STRICT : 0, maxPixels, maxExpansion, readBufferKiB]);
  if (opened.failure) throw await fail(opened.failure);

  const e = instance.exports;
  const fileId = e.pcxjs_format(js);
  const file = new PcxFile(instance, js, source, FORMATS[fileId]);
  file.mime = instance.text(e.pcxjs_format_mime(fileId));
  const count = e.pcxjs_page_count(js);
  for (let index = 0; index < count; ++index) {
    const described = await turn(instance, js, source, index, "pcxjs_page", [index], () => {
      const facts = instance.facts(e.pcxjs_facts(js));
      const at = e.pcxjs_palette(js);
      const bytes = instance.memory.subarray(at, at + 3 * facts.paletteEntries);
      const palette = [];
      for (let i = 0; i < facts.paletteEntries; ++i) palette.push([bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]]);
      return { facts, palette: palette.length > 0 ? palette : null, layout: instance.text(e.pcxjs_layout(js)) };
    });
    if (described.failure?.code === "IO") throw await fail(described.failure);
    const { facts, palette, layout } = described.value;
    const page = new Page(file, index, facts, palette, layout);
    page.error = described.failure;
    file.pages.push(page);
  }
  // The registry's identifier goes by the first page's PCX Version.
  file.puid = instance.text(e.pcxjs_format_puid(fileId, file.pages[0]?.header.version ?? 0)) || null;
  return file;
}

/** The library's version, "MAJOR.MINOR.PATCH". */
export async function libraryVersion() {
  const instance = await utilityInstance();
  return instance.text(instance.exports.pcxjs_version());
}

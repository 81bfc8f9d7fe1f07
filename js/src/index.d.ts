// Declarations of pcxfilter: PCX, DCX and Ami Pro Snapshot pictures read in WebAssembly.

/** The three formats: PCX, DCX (pages of PCX, as fax software writes them), Ami Pro Snapshot. */
export type Format = "pcx" | "dcx" | "ami";
/** What a page holds: 1 bit (1 white), gray levels, palette indexes, RGB or RGBA bytes. */
export type Kind = "mono" | "gray" | "palette" | "rgb" | "rgba";
/** The pixel forms a page decodes into. native: the page's own bits per pixel, packed most
    significant bit first, rows padded to a byte; indexed8: one palette index a pixel (not for
    rgb and rgba pages); rgb8, rgba8: a byte a channel; gray8: one luma byte a pixel. */
export type Form = "native" | "indexed8" | "rgb8" | "rgba8" | "gray8";
/** Where a page's palette comes from: none (mono, gray, RGB), the eight or sixteen built-in
    colours, sixteen from the page's header, the 256 built-in colours, 256 stored after the
    page's lines. */
export type PaletteSource = "none" | "eight" | "default16" | "header16" | "fixed256" | "trailing256";
/** pcxread's failure codes. */
export type ErrorCode = "ARGUMENT" | "MEMORY" | "MODULE" | "IO" | "FORMAT" | "REFUSED" |
  "UNSUPPORTED" | "LIMIT" | "TRUNCATED" | "PAGE" | "BUFFER" | "STOPPED";

export interface OpenOptions {
  /** Read the data as this format instead of identifying it by its first bytes. */
  format?: Format;
  /** A page that ends early fails (code TRUNCATED) instead of ending in zero rows. */
  strict?: boolean;
  /** Width x height a page may claim; 0 or absent: pcxread's default (2^28); Infinity: none. */
  maxPixels?: number;
  /** Stored line bytes a page may claim per byte of the file; 0 or absent: pcxread's default
      (64); Infinity: none. */
  maxExpansion?: number;
  /** The module's read buffer in KiB; absent: 64. */
  readBufferKiB?: number;
  /** Bytes of a Blob read at once, the last four such slices kept; absent: 1 MiB. */
  sliceBytes?: number;
}

/** The fields of a page's own header, as the file states them. */
export interface PageHeader {
  /** Where the page starts in the file. */
  offset: number;
  /** PCX Version; 0 for Ami Pro Snapshot. */
  version: number;
  /** 1 run-length, 0 plain lines. */
  encoding: number;
  bitsPerPlane: number;
  planes: number;
  bytesPerLine: number;
  paletteInfo: number;
  /** Xmax - Xmin + 1 and Ymax - Ymin + 1, which may be 0 or less in a broken file. */
  width: number;
  height: number;
  /** The window as the header stores it; all 0 where the format has none. */
  window: { xmin: number; ymin: number; xmax: number; ymax: number };
  /** The header's horizontal and vertical dots per inch; 0 where the format has none. */
  dpi: [number, number];
}

/** How a decode ended: rows delivered in full, rows after the end of the data (zeros), rows
    the data ended inside (0 or 1; their missing bytes are 0xFF). */
export interface DecodeReport {
  rowsDelivered: number;
  rowsMissing: number;
  rowsCut: number;
}

export interface DecodeOptions {
  /** Where the rows go: at least rowBytesOf(form) * height bytes, so that pages decoded one
      after another can share one buffer (Decoded.data is then a view of its first bytes). A
      failed decode may leave it partly written. */
  into?: Uint8Array | Uint8ClampedArray;
}

export interface Decoded {
  /** The rows one after another, each rowBytes long, top row first (in options.into's memory
      when one was given). */
  data: Uint8Array;
  width: number;
  height: number;
  rowBytes: number;
  form: Form;
  report: DecodeReport;
}

/** The ImageData shape: the platform's own ImageData in a browser, a plain object in Node. */
export interface ImageDataLike {
  data: Uint8ClampedArray;
  width: number;
  height: number;
  colorSpace: "srgb";
}

export interface Page {
  /** From 0. */
  readonly index: number;
  /** Pixels per row and rows, as delivered. */
  readonly width: number;
  readonly height: number;
  readonly kind: Kind;
  /** Bits per pixel of the native form: 1, 4, 8, 24 or 32. */
  readonly bits: number;
  /** Bytes of a native row. */
  readonly rowBytes: number;
  /** The stored layout in words: "1 bit in 4 planes", "8 bits in 3 planes". */
  readonly layout: string;
  readonly paletteSource: PaletteSource;
  /** [red, green, blue] entries: the file's for a palette page, the gray levels of indexed8
      for mono and gray pages, null for rgb and rgba pages (and a palette page that lost it). */
  readonly palette: Array<[number, number, number]> | null;
  /** The resolution to show the page at: the header's dots per inch when they are plausible,
      null when none is known. */
  readonly resolution: { x: number; y: number; unit: "dpi" } | null;
  readonly header: PageHeader;
  /** Why the page cannot be decoded (its header was refused), or null. */
  readonly error: PcxError | null;
  /** The last decode's report, null before one. */
  readonly report: DecodeReport | null;
  /** Bytes of one row in form; 0 when the page has no such form. */
  rowBytesOf(form?: Form): number;
  /** The page in form (default rgba8). Rejects with a PcxError: LIMIT before any memory is
      taken for a page beyond the limits, UNSUPPORTED for a form the page has not; with a
      RangeError when options.into is too small for the page. */
  decode(form?: Form, options?: DecodeOptions): Promise<Decoded>;
  /** The page as RGBA bytes, 4 a pixel. */
  rgba(): Promise<Uint8ClampedArray>;
  toImageData(): Promise<ImageData | ImageDataLike>;
}

/** What pcxread_validate found: a finding's severity and stable code ("bytes-per-line-odd",
    listed in pcxhost's manual page), the page index it concerns (null: the file). */
export interface Finding {
  severity: "note" | "warning" | "error";
  page: number | null;
  code: string;
  message: string;
}

export interface Validation {
  /** The worst severity found: no finding above a note, warnings only, an error. */
  verdict: "valid" | "valid-with-warnings" | "invalid";
  findings: Finding[];
}

export interface PcxFile {
  readonly format: Format;
  /** pcxread's MIME type for the format: "image/vnd.zbrush.pcx", "image/vnd.zbrush.dcx",
      "image/x-amipro-snapshot". */
  readonly mime: string;
  /** The format registry's identifier (PUID) for the file ("fmt/90", "x-fmt/348"), or null. */
  readonly puid: string | null;
  readonly pages: Page[];
  readonly closed: boolean;
  /** Examines the whole file (every page's header, palette and lines) as pcxread_validate
      does; rejects only when the file cannot be examined. */
  validate(): Promise<Validation>;
  /** Releases the reader; the pages can no longer decode. Closing twice is fine. */
  close(): void;
}

/** A file that could not be opened or a page that could not be decoded. message is pcxread's
    reason; status its number; page the index, or null for the file. */
export class PcxError extends Error {
  readonly name: "PcxError";
  readonly status: number;
  readonly code: ErrorCode;
  readonly reason: string;
  readonly page: number | null;
}

/** Opens a file from its bytes (a Node Buffer too), an ArrayBuffer, any typed array or
    DataView, or a Blob (a File), which is read in slices. Rejects with a PcxError (code FORMAT
    for data of none of the three formats), a TypeError or a RangeError for bad arguments. */
export function open(data: Uint8Array | ArrayBuffer | ArrayBufferView | Blob,
  options?: OpenOptions): Promise<PcxFile>;

/** The format of data starting with head (4 bytes are enough), or null. */
export function identify(head: Uint8Array | ArrayBuffer | ArrayBufferView): Promise<Format | null>;

/** The version of pcxread inside, "MAJOR.MINOR.PATCH". */
export function libraryVersion(): Promise<string>;

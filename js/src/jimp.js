// Jimp 1.x learns the three formats: format plugins (mime and decode, as Jimp's own are) for
// createJimp, and withPcx(Jimp), a Jimp class whose read() and fromBuffer() recognise the files
// by their first bytes, which Jimp's own detection does not know. A DCX file gives its first
// page (options.page picks another); every page is open() away. Needs no Jimp of its own.
import { identify, open } from "./index.js";

// pcxread's MIME types (pcxread_format_mime; the tests hold them equal), needed before any
// wasm runs, since Jimp asks a format plugin for its type when it is made.
export const PCX_MIME = "image/vnd.zbrush.pcx";
export const DCX_MIME = "image/vnd.zbrush.dcx";
export const AMI_MIME = "image/x-amipro-snapshot";
const MIME_OF = { pcx: PCX_MIME, dcx: DCX_MIME, ami: AMI_MIME };

// A page as Jimp's bitmap: RGBA bytes in a Buffer where the platform has one.
async function decode(data, options = {}) {
  const { page = 0, ...openOptions } = options;
  const file = await open(data, openOptions);
  try {
    const chosen = file.pages[page];
    if (chosen === undefined)
      throw new RangeError(`no page index ${page} in a file of ${file.pages.length} pages`);
    const { data: rgba, width, height } = await chosen.decode("rgba8");
    const bytes = globalThis.Buffer ? globalThis.Buffer.from(rgba.buffer, rgba.byteOffset, rgba.byteLength) : rgba;
    return { data: bytes, width, height };
  } finally {
    file.close();
  }
}

/** Jimp format plugins: createJimp({ formats: [...defaultFormats, pcx, dcx, ami] }). */
export const pcx = () => ({ mime: PCX_MIME, decode });
export const dcx = () => ({ mime: DCX_MIME, decode });
export const ami = () => ({ mime: AMI_MIME, decode });
export const pcxFormats = [pcx, dcx, ami];

/** A subclass of the given Jimp class that reads PCX, DCX and Ami Pro Snapshot files too:
    const Jimp = withPcx(BaseJimp); await Jimp.read("scan.dcx"). Options for the decode go
    under the format's MIME type, as Jimp's own: Jimp.read(buffer, { [DCX_MIME]: { page: 2 } }). */
export function withPcx(JimpClass) {
  return class extends JimpClass {
    static async fromBuffer(buffer, options) {
      const format = await identify(buffer);
      if (format === null) return super.fromBuffer(buffer, options);
      const mime = MIME_OF[format];
      const image = new this(await decode(buffer, options?.[mime]));
      image.mime = mime;
      return image;
    }
    // Jimp's read() hands a buffer on without the options: kept here (a path or URL still
    // goes Jimp's way, and its decode gets the defaults).
    static async read(source, options) {
      if (typeof source !== "string") return this.fromBuffer(source, options);
      return super.read(source, options);
    }
  };
}

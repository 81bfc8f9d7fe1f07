// Declarations of pcxfilter/jimp: the Jimp 1.x format plugins and withPcx.
import type { OpenOptions } from "./index.js";

export const PCX_MIME: "image/vnd.zbrush.pcx";
export const DCX_MIME: "image/vnd.zbrush.dcx";
export const AMI_MIME: "image/x-amipro-snapshot";

/** What a format's decode takes: open()'s options and the page (from 0, default 0). */
export interface DecodeOptions extends OpenOptions {
  page?: number;
}

/** Jimp's bitmap: RGBA bytes (a Buffer in Node), width and height. */
export interface Bitmap {
  data: Uint8Array;
  width: number;
  height: number;
}

/** A Jimp 1.x format plugin, as createJimp's formats take it. */
export interface Format<Mime extends string> {
  mime: Mime;
  decode(data: Uint8Array, options?: DecodeOptions): Promise<Bitmap>;
}

export function pcx(): Format<"image/vnd.zbrush.pcx">;
export function dcx(): Format<"image/vnd.zbrush.dcx">;
export function ami(): Format<"image/x-amipro-snapshot">;
export const pcxFormats: [typeof pcx, typeof dcx, typeof ami];

/** A subclass of the given Jimp class whose read() and fromBuffer() recognise PCX, DCX and Ami
    Pro Snapshot files by their first bytes and decode them (a DCX file's first page, unless
    options[DCX_MIME].page says another). */
export function withPcx<T extends abstract new (...args: any[]) => any>(JimpClass: T): T & {
  fromBuffer(buffer: Uint8Array | ArrayBuffer, options?: Record<string, unknown>): Promise<InstanceType<T>>;
  read(source: string | Uint8Array | ArrayBuffer, options?: Record<string, unknown>): Promise<InstanceType<T>>;
};

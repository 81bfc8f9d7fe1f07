// A TypeScript program written from the package's declarations alone: scripts/test.d/85-wasm.sh
// type-checks it strictly against the installed package and runs what it compiles to, so the
// declarations and the code cannot drift apart unseen.
import { readFileSync } from "node:fs";

import { PcxError, identify, libraryVersion, open, type DecodeOptions, type Decoded, type Form, type Page,
  type PcxFile } from "pcxfilter";
import { DCX_MIME, pcxFormats, withPcx, type Bitmap } from "pcxfilter/jimp";
import { Jimp } from "jimp";

const samples = process.env.PCXFILTER_SAMPLES!;
const bytes: Buffer = readFileSync(`${samples}/three-pages.dcx`);

const file: PcxFile = await open(new Blob([new Uint8Array(bytes)]), { strict: true, maxPixels: Infinity, sliceBytes: 4096 });
if (file.format !== "dcx" || file.pages.length !== 3) throw new Error(`${file.format}, ${file.pages.length} pages`);
const forms: Form[] = ["native", "indexed8", "rgb8", "rgba8", "gray8"];
const shared: DecodeOptions = { into: new Uint8ClampedArray(4 * 128 * 80) };     // the largest page's RGBA
for (const page of file.pages as Page[]) {
  for (const form of forms) {
    const decoded: Decoded = await page.decode(form);
    if (decoded.data.length !== page.rowBytesOf(form) * page.height) throw new Error(`${form}: ${decoded.data.length}`);
    const into: Decoded = await page.decode(form, shared);
    if (into.data.buffer !== shared.into!.buffer || into.data.length !== decoded.data.length) throw new Error(`${form} into`);
  }
  const image = await page.toImageData();
  const entries: number = page.palette?.length ?? 0;
  const dpi: [number, number] = page.header.dpi;
  console.log(page.index, page.kind, page.bits, image.width, image.height, entries, dpi, page.report?.rowsDelivered);
}
file.close();
if (!file.closed) throw new Error("still open");

const format = await identify(bytes.subarray(0, 4));
console.log(format, await libraryVersion());
try {
  await open(new Uint8Array([1, 2, 3, 4]));
  throw new Error("opened");
} catch (failure) {
  if (!(failure instanceof PcxError) || failure.code !== "FORMAT") throw failure;
  console.log(failure.code, failure.status, failure.reason, failure.page);
}

const PcxJimp = withPcx(Jimp);
const second = await PcxJimp.fromBuffer(bytes, { [DCX_MIME]: { page: 1 } });
const bitmap: Bitmap = await pcxFormats[0]().decode(readFileSync(`${samples}/sunset-256.pcx`));
console.log(second.bitmap.width, second.bitmap.height, bitmap.width, bitmap.height);

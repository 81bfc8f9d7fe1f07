// What the package's tests compare with: the files (samples, the conformance run's, the
// hostile set, written by make_files.py into PCXFILTER_TEST_FILES) and pcxhost's view of each,
// its info --json and the RGBA pixels of the PNG it writes for every page.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { inflateSync } from "node:zlib";

export const PCXHOST = process.env.PCXHOST;
export const FILES = process.env.PCXFILTER_TEST_FILES;
export const SAMPLES = process.env.PCXFILTER_SAMPLES;
if (!PCXHOST || !FILES || !SAMPLES)
  throw new Error("set PCXHOST, PCXFILTER_TEST_FILES and PCXFILTER_SAMPLES (scripts/test.d/85-wasm.sh does)");

const picturesIn = (dir) => readdirSync(dir).filter((f) => /\.(pcx|dcx|ami)$/.test(f)).sort()
  .map((f) => join(dir, f));

export const sampleFiles = picturesIn(SAMPLES);
export const conformanceFiles = picturesIn(join(FILES, "conformance"));

/** The hostile set: [{ name, bytes }]. */
export function hostileCases() {
  const dir = join(FILES, "hostile");
  return JSON.parse(readFileSync(join(dir, "index.json"), "utf8"))
    .map(({ name, file }) => ({ name, bytes: readFileSync(join(dir, file)) }));
}

/** pcxhost's view of each file: { path, info (its info --json entry), pages: [{ width,
    height, rgba }] } from one convert of all of them. */
export function references(files) {
  const out = mkdtempSync(join(tmpdir(), "pcxfilter-png-"));
  execFileSync(PCXHOST, ["convert", "-j", "4", "-o", out, ...files], { stdio: "ignore" });
  const infos = JSON.parse(execFileSync(PCXHOST, ["info", "--json", ...files], { encoding: "utf8" }));
  return files.map((path, i) => {
    const info = infos[i];
    const stem = basename(path).replace(/\.[^.]*$/, "");
    const names = info.pages.length === 1 ? [`${stem}.png`]
      : info.pages.map((_, n) => `${stem}-${n + 1}.png`);
    return { path, info, pages: names.map((name) => decodePng(readFileSync(join(out, name)))) };
  });
}

/** pcxhost check --json of each file (its exit status tells nothing more). */
export function checks(files) {
  const run = spawnSync(PCXHOST, ["check", "--json", ...files], { encoding: "utf8", maxBuffer: 1 << 26 });
  return JSON.parse(run.stdout);
}

const PAETH = (a, b, c) => {
  const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};

/** A PNG (not interlaced; gray, RGB, palette, gray with alpha or RGBA; 1 to 8 bits a sample) as
    { width, height, rgba }. */
export function decodePng(png) {
  let at = 8;
  let width = 0, height = 0, depth = 0, type = 0;
  let palette = null, transparency = null;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const name = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (name === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      type = body[9];
      if (body[12] !== 0) throw new Error("interlaced PNG");
      if (depth > 8) throw new Error(`PNG of ${depth} bits a sample`);
    } else if (name === "PLTE") palette = body;
    else if (name === "tRNS") transparency = body;
    else if (name === "IDAT") data.push(body);
    at += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil((width * bitsPerPixel) / 8);
  const step = Math.max(1, bitsPerPixel >> 3);
  const raw = inflateSync(Buffer.concat(data));
  const rows = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= step ? out[x - step] : 0, b = up[x], c = x >= step ? up[x - step] : 0;
      const predicted = [0, a, b, (a + b) >> 1, PAETH(a, b, c)][filter];
      out[x] = (line[x] + predicted) & 0xff;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  const sample = (row, index) => {     // sample number index of the row, scaled to 8 bits unless indexed
    if (depth === 8) return row[index];
    const bit = index * depth;
    const value = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
    return type === 3 ? value : (value * 255) / ((1 << depth) - 1);
  };
  for (let y = 0; y < height; ++y) {
    const row = rows.subarray(y * stride, (y + 1) * stride);
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      const s = (k) => sample(row, x * channels + k);
      if (type === 3) {
        const i = s(0);
        rgba.set([palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
          transparency && i < transparency.length ? transparency[i] : 255], o);
      } else if (type === 0 || type === 4) {
        rgba.set([s(0), s(0), s(0), type === 4 ? s(1) : 255], o);
      } else {
        rgba.set([s(0), s(1), s(2), type === 6 ? s(3) : 255], o);
      }
    }
  }
  return { width, height, rgba };
}

/** Where two RGBA pictures first differ, or null when they are equal. */
export function firstDifference(actual, expected, width) {
  if (actual.length !== expected.length) return `${actual.length} bytes, expected ${expected.length}`;
  for (let i = 0; i < actual.length; ++i) {
    if (actual[i] !== expected[i]) {
      const pixel = i >> 2;
      return `pixel (${pixel % width}, ${Math.floor(pixel / width)}) channel ${i & 3}: ` +
        `${actual[i]}, expected ${expected[i]}`;
    }
  }
  return null;
}

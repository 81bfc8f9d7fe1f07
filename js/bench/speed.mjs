// The package's speed beside the native library's on the anchor files: per round, each file is
// decoded whole (open, then every page) in Node through the package and by native_decode.c
// through libpcxread, in turn, so that a busy machine slows both alike. Each side decodes the
// pages into a buffer it keeps from page to page and from decode to decode (the package's
// decode(form, { into })), so that what is timed is the decoding, not fresh memory's first use. Prints per file and form
// the median milliseconds of the rounds and the ratio (Node / native), with its spread.
// Usage: node speed.mjs PACKAGE_DIR NATIVE_DECODE ANCHOR_DIR [ROUNDS]
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [packageDir, nativeDecode, anchorDir, roundsText = "7"] = process.argv.slice(2);
const { open } = await import(pathToFileURL(join(packageDir, "dist", "index.js")).href);
const rounds = Number(roundsText);
const files = readdirSync(anchorDir).filter((f) => /\.(pcx|dcx)$/.test(f)).sort();
const FORMS = ["native", "rgba8"];
const DECODES = 3;          // a measurement: the median of this many decodes

let buffer = new Uint8Array(0);

async function nodeMs(bytes, form) {
  const times = [];
  for (let i = 0; i < DECODES; ++i) {
    const start = performance.now();
    const file = await open(bytes);
    for (const page of file.pages) {
      const size = page.rowBytesOf(form) * page.height;
      if (buffer.length < size) buffer = new Uint8Array(size);
      await page.decode(form, { into: buffer });
    }
    file.close();
    times.push(performance.now() - start);
  }
  return median(times);
}

function nativeMs(path, form) {
  const line = execFileSync(nativeDecode, [String(DECODES), form, path], { encoding: "utf8" });
  return Number(line.trim().split(" ").pop());
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const results = new Map();      // "file form" -> { node: [], native: [] }
for (let round = 0; round < rounds; ++round) {
  for (const name of files) {
    const path = join(anchorDir, name);
    const bytes = readFileSync(path);
    for (const form of FORMS) {
      const key = `${name} ${form}`;
      if (!results.has(key)) results.set(key, { node: [], native: [] });
      const r = results.get(key);
      r.native.push(nativeMs(path, form));
      r.node.push(await nodeMs(bytes, form));
    }
  }
}

console.log("| file | form | native, ms | Node, ms | ratio (median) | ratio spread |");
console.log("|---|---|---|---|---|---|");
for (const [key, { node, native }] of results) {
  const [name, form] = key.split(" ");
  const ratios = node.map((n, i) => n / native[i]);
  console.log(`| ${name} | ${form} | ${median(native).toFixed(1)} | ${median(node).toFixed(1)} | ` +
    `${median(ratios).toFixed(2)} | ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)} |`);
}

// The package as a user gets it (imported by its name from an installed tarball): every sample
// and conformance file through open(), from bytes and from a Blob read in small slices, against
// pcxhost's facts and PNG pixels; the hostile set; limits, strictness and failing sources.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { PcxError, identify, libraryVersion, open } from "pcxfilter";

import { checks, conformanceFiles, firstDifference, hostileCases, references, sampleFiles } from "./reference.mjs";

const refs = references([...sampleFiles, ...conformanceFiles]);
const KIND_OF_PCXHOST = { mono: "mono", gray: "gray", palette: "palette", rgb: "rgb", rgba: "rgba" };
const FORMAT_OF_PCXHOST = { PCX: "pcx", DCX: "dcx", "Ami Pro Snapshot": "ami" };
const PALETTE_SOURCE_OF_PCXHOST = { null: "none", PaletteEight: "eight", PaletteDefault16: "default16",
  PaletteHeader16: "header16", PaletteFixed256: "fixed256", PaletteTrailing256: "trailing256" };

async function checkFile(ref, file) {
  assert.equal(file.format, FORMAT_OF_PCXHOST[ref.info.format]);
  assert.equal(file.pages.length, ref.info.pages.length);
  for (const [i, page] of file.pages.entries()) {
    const expected = ref.info.pages[i];
    assert.deepEqual(
      [page.width, page.height, page.kind, page.bits, page.header.bitsPerPlane, page.header.planes],
      [expected.width, expected.height, KIND_OF_PCXHOST[expected.kind], expected.bitsPerPixel,
        expected.bitsPerPlane, expected.planes], `page ${i + 1}`);
    assert.equal(page.paletteSource, PALETTE_SOURCE_OF_PCXHOST[expected.paletteSource], `page ${i + 1}`);
    if (page.kind === "palette") assert.equal(page.palette.length, expected.paletteEntries);
    const rgba = await page.rgba();
    const png = ref.pages[i];
    assert.deepEqual([png.width, png.height], [page.width, page.height]);
    assert.equal(firstDifference(rgba, png.rgba, page.width), null, `page ${i + 1}`);
    assert.deepEqual(page.report, { rowsDelivered: expected.rowsDelivered, rowsMissing: 0, rowsCut: 0 });
  }
}

test("every sample and conformance file: pcxhost's facts and pixels", async (t) => {
  for (const ref of refs) {
    await t.test(ref.path.split("/").pop(), async () => {
      const file = await open(readFileSync(ref.path));
      try {
        await checkFile(ref, file);
      } finally {
        file.close();
      }
    });
  }
});

// A Blob that keeps the size of every slice read from it.
class CountingBlob extends Blob {
  slices = [];
  slice(start, end) {
    this.slices.push(end - start);
    return super.slice(start, end);
  }
}

test("validate: pcxhost check's verdict and findings, the format's MIME type and identifier", async () => {
  const files = [...sampleFiles, ...conformanceFiles];
  const expected = checks(files);
  for (const [i, path] of files.entries()) {
    const name = path.split("/").pop();
    const file = await open(readFileSync(path));
    const { verdict, findings } = await file.validate();
    const want = expected[i];
    assert.equal(verdict, want.verdict, name);
    assert.deepEqual(findings.map((f) => [f.code, f.severity, f.page === null ? null : f.page + 1, f.message]),
      want.findings.map((f) => [f.code, f.severity, f.page, f.message]), name);
    assert.deepEqual([file.mime, file.puid], [want.mime, want.puid], name);
    file.close();
  }
  // A Blob is examined through the same suspensions as a decode.
  const cut = readFileSync(sampleFiles.find((f) => f.endsWith("sunset-256.pcx"))).subarray(0, 3000);
  const { verdict, findings } = await (await open(new Blob([cut]), { sliceBytes: 500 })).validate();
  assert.equal(verdict, "invalid");
  assert.ok(findings.some((f) => f.severity === "error" && f.page === 0), JSON.stringify(findings));
});

test("a Blob read a few bytes at a time gives the same pages, never read whole", async (t) => {
  // Slices of 97 bytes, the module reading 1 KiB at a time: the wasm suspends at every refill.
  for (const ref of refs.filter((r) => !r.path.includes("/conformance/") || r.path.includes("rgba"))) {
    await t.test(ref.path.split("/").pop(), async () => {
      const bytes = readFileSync(ref.path);
      const blob = new CountingBlob([bytes]);
      const file = await open(blob, { sliceBytes: 97, readBufferKiB: 1 });
      await checkFile(ref, file);
      file.close();
      assert.ok(Math.max(...blob.slices) <= 1024, `a slice of ${Math.max(...blob.slices)} bytes`);
      assert.ok(blob.slices.length > bytes.length / 1024, `${blob.slices.length} slices`);
    });
  }
});

// A DCX file of the given PCX files, one after another behind the page table.
function dcxOf(pages) {
  const table = new DataView(new ArrayBuffer(4 + 4 * (pages.length + 1)));
  table.setUint32(0, 987654321, true);
  let at = table.byteLength;
  pages.forEach((page, i) => { table.setUint32(4 + 4 * i, at, true); at += page.length; });
  return Buffer.concat([new Uint8Array(table.buffer), ...pages]);
}

test("a Blob's slices are kept while pages are read: a many-page file is read about once", async () => {
  const ref = refs.find((r) => r.path.endsWith("sunset-256.pcx"));
  const bytes = dcxOf(Array(40).fill(readFileSync(ref.path)));   // its palette after each page
  const blob = new CountingBlob([bytes]);
  const file = await open(blob, { sliceBytes: 8192 });
  assert.equal(file.pages.length, 40);
  for (const page of file.pages)
    assert.equal(firstDifference(await page.rgba(), ref.pages[0].rgba, ref.pages[0].width), null);
  // Describing the pages at open reads each one's header and palette, decoding them reads
  // them again: twice the file at most, where keeping one slice read it thirty times.
  const read = blob.slices.reduce((sum, bytes) => sum + bytes, 0);
  assert.ok(read < 2.5 * bytes.length, `${read} bytes read of a file of ${bytes.length}`);
});

test("sources: ArrayBuffer, typed arrays, a view into a larger buffer", async () => {
  const bytes = readFileSync(sampleFiles.find((f) => f.endsWith("sunset-256.pcx")));
  const expected = await (await open(bytes)).pages[0].rgba();
  const padded = new Uint8Array(bytes.length + 64);
  padded.set(bytes, 32);
  const sources = [
    ["ArrayBuffer", bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)],
    ["Uint8Array inside a larger buffer", padded.subarray(32, 32 + bytes.length)],
    ["DataView", new DataView(padded.buffer, 32, bytes.length)],
  ];
  for (const [name, source] of sources)
    assert.deepEqual(await (await open(source)).pages[0].rgba(), expected, name);
  await assert.rejects(open("samples/sunset-256.pcx"), TypeError);
});

test("page facts: header fields, palette, resolution", async () => {
  const dcx = await open(readFileSync(sampleFiles.find((f) => f.endsWith("three-pages.dcx"))));
  assert.deepEqual(dcx.pages.map((p) => p.kind), ["mono", "palette", "palette"]);
  const [mono, ega, vga] = dcx.pages;
  assert.deepEqual(mono.palette, [[0, 0, 0], [255, 255, 255]]);   // the gray levels of indexed8
  assert.equal(ega.palette.length, 16);
  assert.equal(vga.palette.length, 256);
  assert.deepEqual([ega.header.version, ega.header.encoding, ega.header.bytesPerLine], [5, 1, 14]);
  assert.deepEqual(dcx.pages.map((p) => p.layout), ["1 bit in 1 plane", "1 bit in 4 planes", "8 bits in 1 plane"]);
  assert.deepEqual(ega.header.window, { xmin: 0, ymin: 0, xmax: 111, ymax: 63 });
  assert.deepEqual([ega.resolution, ega.header.dpi], [{ x: 72, y: 72, unit: "dpi" }, [72, 72]]);
  assert.ok(ega.header.offset > mono.header.offset && vga.header.offset > ega.header.offset);
  const rgb = (await open(readFileSync(sampleFiles.find((f) => f.endsWith("rgb-field.pcx"))))).pages[0];
  assert.equal(rgb.palette, null);
  assert.equal(rgb.rowBytesOf("indexed8"), 0);
  await assert.rejects(rgb.decode("indexed8"), (e) => e instanceof PcxError && e.code === "UNSUPPORTED");
  const { data, rowBytes } = await rgb.decode("rgb8");
  assert.equal(rowBytes, 3 * rgb.width);
  assert.equal(data.length, rowBytes * rgb.height);
});

test("pages decoded at once: each gets its own pixels, report and reason", async () => {
  const ref = refs.find((r) => r.path.endsWith(".dcx"));
  // 8000 pixels: the first two pages (6208, 7168) pass, the third (10240) does not. Asked last
  // page first, so that the others' calls follow the failing one at once.
  const file = await open(readFileSync(ref.path), { maxPixels: 8000 });
  const outcomes = (await Promise.allSettled([...file.pages].reverse().map((page) => page.decode("rgba8")))).reverse();
  for (const i of [0, 1]) {
    assert.equal(firstDifference(outcomes[i].value.data, ref.pages[i].rgba, ref.pages[i].width), null);
    assert.equal(outcomes[i].value.report.rowsDelivered, ref.pages[i].height);
  }
  assert.equal(outcomes[2].reason.code, "LIMIT");
  assert.match(outcomes[2].reason.message, /10240 pixels/);
  assert.equal(outcomes[2].reason.page, 2);
  file.close();
  await assert.rejects(file.pages[0].rgba(), /closed/);
});

test("decode into the caller's buffer: one buffer for every page, missing rows zeroed over old bytes", async () => {
  const ref = refs.find((r) => r.path.endsWith(".dcx"));
  const file = await open(readFileSync(ref.path));
  const largest = Math.max(...file.pages.map((page) => page.rowBytesOf("rgba8") * page.height));
  const into = new Uint8ClampedArray(largest + 7).fill(0x5a);
  for (const [i, page] of [...file.pages].reverse().entries()) {
    const index = file.pages.length - 1 - i;
    const { data, rowBytes } = await page.decode("rgba8", { into });
    assert.equal(data.buffer, into.buffer);
    assert.equal(data.length, rowBytes * page.height);
    assert.equal(firstDifference(data, ref.pages[index].rgba, page.width), null, `page ${index + 1}`);
  }
  for (const [into, error] of [[new Uint8Array(largest - 1), RangeError], [new Uint16Array(largest), TypeError],
    [new Uint8Array(largest).buffer, TypeError]])
    await assert.rejects(file.pages.at(-1).decode("rgba8", { into }), error);
  file.close();

  const bytes = readFileSync(sampleFiles.find((f) => f.endsWith("sunset-256.pcx")));
  const whole = (await open(bytes)).pages[0];
  const cut = (await open(bytes.subarray(0, 128 + 2000))).pages[0];
  const dirty = new Uint8Array(cut.rowBytesOf("indexed8") * cut.height).fill(0xff);
  const { data } = await cut.decode("indexed8", { into: dirty });
  const fresh = (await cut.decode("indexed8")).data;
  assert.ok(cut.report.rowsMissing > 0, "rows missing");
  assert.deepEqual(data, fresh);
  assert.ok(fresh.subarray(-cut.rowBytesOf("indexed8")).every((b) => b === 0), "the last row is zeros");
  assert.notDeepEqual(fresh, (await whole.decode("indexed8")).data);
});

test("identify and the library's version", async () => {
  const table = [
    ["PCX", [0x0a, 5, 1, 8], "pcx"],
    ["DCX", [0xb1, 0x68, 0xde, 0x3a], "dcx"],
    ["Ami Pro Snapshot", [0x53, 0x53, 0, 0], "ami"],
    ["PCX of an unknown version", [0x0a, 9, 1, 8], null],
    ["three bytes of a PCX", [0x0a, 5, 1], null],
    ["PNG", [0x89, 0x50, 0x4e, 0x47], null],
  ];
  for (const [name, head, format] of table) assert.equal(await identify(new Uint8Array(head)), format, name);
  assert.match(await libraryVersion(), /^\d+\.\d+\.\d+$/);
});

test("limits, strictness and a cut file", async () => {
  const bytes = readFileSync(sampleFiles.find((f) => f.endsWith("sunset-256.pcx")));
  const small = await open(bytes, { maxPixels: 1000 });
  await assert.rejects(small.pages[0].rgba(), (e) =>
    e instanceof PcxError && e.code === "LIMIT" && e.status === 8 && /1000/.test(e.message) && e.page === 0);
  const cut = bytes.subarray(0, 128 + 2000);
  const lenient = (await open(cut)).pages[0];
  await lenient.rgba();
  assert.ok(lenient.report.rowsMissing > 0, "rows missing");
  await assert.rejects((await open(cut, { strict: true })).pages[0].rgba(), (e) => e.code === "TRUNCATED");
  for (const bad of [{ maxPixels: -1 }, { maxPixels: 1.5 }, { sliceBytes: 0 }, { format: "png" }])
    await assert.rejects(open(bytes, bad), RangeError, JSON.stringify(bad));
  await assert.rejects(open(bytes, { readBufferKiB: 2 ** 21 }), (e) => e.code === "ARGUMENT" && /read_buffer_kib/.test(e.message));
  const forced = await open(bytes, { format: "ami" });   // read as what it is not
  assert.equal(forced.format, "ami");
});

test("a Blob whose reading fails is an error with the cause, never a picture", async () => {
  const bytes = readFileSync(sampleFiles.find((f) => f.endsWith("sunset-256.pcx")));
  const failing = (from, to) => class extends Blob {
    slice(start, end) {
      if (end > from && start < to) return { arrayBuffer: () => Promise.reject(new Error("the disk went away")) };
      return super.slice(start, end);
    }
  };
  const cases = [
    // [what fails, the bytes that cannot be read, whether open() still succeeds]
    ["the lines and the trailing palette", [1000, Infinity], false],
    ["the lines only", [1000, 2000], true],
  ];
  for (const [name, [from, to], opens] of cases) {
    let opened = false;
    await assert.rejects(async () => {
      const file = await open(new (failing(from, to))([bytes]), { sliceBytes: 512 });
      opened = true;
      await file.pages[0].rgba();
    }, (e) => e instanceof PcxError && e.code === "IO" && /disk went away/.test(e.message) &&
      e.cause instanceof Error, name);
    assert.equal(opened, opens, name);
  }
});

test("the hostile set gives pages or errors with reasons, never a crash or a hang", { timeout: 240_000 }, async () => {
  const cases = hostileCases();
  const outcomes = new Map();
  for (const { name, bytes } of cases) {
    let outcome = "ok";
    try {
      const file = await open(bytes);
      const { verdict } = await file.validate();
      assert.ok(["valid", "valid-with-warnings", "invalid"].includes(verdict), `${name}: ${verdict}`);
      for (const page of file.pages) {
        // Every form the page has; a page with none is asked for its own, to hear why not.
        const forms = ["native", "indexed8", "rgb8", "rgba8", "gray8"]
          .filter((form) => page.rowBytesOf(form) > 0 || page.width === 0);
        for (const form of forms.length > 0 ? forms : ["native"]) {
          const { data } = await page.decode(form);
          assert.equal(data.length, page.rowBytesOf(form) * page.height, `${name}: ${form}`);
        }
      }
      file.close();
    } catch (failure) {
      if (!(failure instanceof PcxError) || !failure.message)
        throw new Error(`${name}: ${failure?.stack ?? failure}`);
      assert.notEqual(failure.code, "MODULE", `${name}: ${failure.message}`);   // no trap
      outcome = `${failure.code}: ${failure.message}`;
    }
    outcomes.set(name, outcome);
  }
  const expected = [
    ["empty", /^FORMAT: empty file/],
    ["five planes", /^REFUSED: NPlanes 5/],
    ["no planes, gray", /^FORMAT: /],     // identification asks for planes: no PCX has none
    ["zero height", /^LIMIT: .*the maxExpansion option/],
  ];
  for (const [name, outcome] of expected) assert.match(outcomes.get(name), outcome, name);
  assert.ok([...outcomes.values()].filter((o) => o === "ok").length > 50, "damage is not all fatal");
});

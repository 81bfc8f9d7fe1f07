// The Jimp plugin with Jimp 1.x from the npm registry: Jimp.read of every sample as pcxhost
// decodes it (a DCX file's first page, another by the option), Jimp's own work on the result,
// other formats still Jimp's, and the format plugins through createJimp.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { createJimp } from "@jimp/core";
import { Jimp, defaultFormats, defaultPlugins } from "jimp";
import { open } from "pcxfilter";
import { DCX_MIME, pcxFormats, withPcx } from "pcxfilter/jimp";

import { firstDifference, references, sampleFiles } from "./reference.mjs";

const PcxJimp = withPcx(Jimp);
const refs = references(sampleFiles);

test("Jimp.read opens every sample: pcxhost's pixels, a DCX file's first page", async (t) => {
  for (const ref of refs) {
    await t.test(ref.path.split("/").pop(), async () => {
      const image = await PcxJimp.read(ref.path);
      const { width, height, rgba } = ref.pages[0];
      assert.deepEqual([image.bitmap.width, image.bitmap.height], [width, height]);
      assert.equal(firstDifference(image.bitmap.data, rgba, width), null);
      assert.equal(image.mime, (await open(readFileSync(ref.path))).mime);
    });
  }
});

test("a DCX file's other pages, and Jimp's own work on a page", async () => {
  const ref = refs.find((r) => r.path.endsWith(".dcx"));
  const bytes = readFileSync(ref.path);
  for (const page of [1, 2]) {
    const image = await PcxJimp.fromBuffer(bytes, { [DCX_MIME]: { page } });
    assert.equal(firstDifference(image.bitmap.data, ref.pages[page].rgba, ref.pages[page].width), null);
  }
  await assert.rejects(PcxJimp.fromBuffer(bytes, { [DCX_MIME]: { page: 3 } }), RangeError);
  // To PNG through Jimp's own encoder and back through Jimp's own decoder: the same pixels.
  const image = await PcxJimp.read(bytes);
  const again = await PcxJimp.read(await image.getBuffer("image/png"));
  assert.equal(again.mime, "image/png");
  assert.equal(firstDifference(again.bitmap.data, ref.pages[0].rgba, ref.pages[0].width), null);
  image.flip({ horizontal: true });
  assert.equal(image.getPixelColor(0, 0), again.getPixelColor(again.bitmap.width - 1, 0));
});

test("bad data is refused with pcxread's reason; the format plugins work through createJimp", async () => {
  const header = readFileSync(refs[0].path).subarray(0, 60);     // a PCX header cut short
  await assert.rejects(PcxJimp.read(Buffer.from(header)), (e) => e.name === "PcxError" && e.message.length > 0);
  const [pcx] = pcxFormats;
  const JimpWithFormats = createJimp({ plugins: defaultPlugins, formats: [...defaultFormats, ...pcxFormats] });
  const ref = refs.find((r) => r.path.endsWith("sunset-256.pcx"));
  const bitmap = await pcx().decode(readFileSync(ref.path));
  const image = new JimpWithFormats(bitmap);
  assert.equal(firstDifference(image.bitmap.data, ref.pages[0].rgba, ref.pages[0].width), null);
});

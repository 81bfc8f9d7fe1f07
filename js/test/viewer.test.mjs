// The viewer (the built web/viewer.html, opened from file://) in Debian's Chromium, headless,
// driven by playwright-core: every sample picked as a user picks it and one dropped, every
// canvas read back against pcxhost's pixels, a page saved as PNG, a bad file's message, no
// request made but the page's own; and the README's screenshot. A DCX file of many pages
// (make_files.py's) drawn as its pages come into view and let go when far. Then the package's
// own ES modules imported by a page, as an application uses them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { chromium } from "playwright-core";

import { FILES, decodePng, firstDifference, references, sampleFiles } from "./reference.mjs";

const VIEWER = process.env.PCXFILTER_VIEWER;
const SCREENSHOT = process.env.PCXFILTER_SCREENSHOT;
const viewerUrl = pathToFileURL(VIEWER).href;
const refs = references(sampleFiles);

let browser, context, page;
const requests = [];

before(async () => {
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  // Playwright starts it headless, with a new empty profile, and with --no-sandbox itself.
  browser = await chromium.launch({
    executablePath,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 720 } });
  context.on("request", (request) => requests.push(request.url()));
  page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error));
  await page.goto(viewerUrl);
  assert.deepEqual(problems, []);
});

after(async () => { await browser?.close(); });

// Waits for the viewer to have shown the file it was given, then reads every page's canvas.
async function shownPages(previous) {
  await page.waitForFunction((before) => document.body.dataset.shown !== before, previous);
  return page.evaluate(() => [...document.querySelectorAll("canvas[data-page]")].map((canvas) => ({
    width: canvas.width,
    height: canvas.height,
    rgba: Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data),
  })));
}

const shownTicket = () => page.evaluate(() => document.body.dataset.shown);

function checkPages(ref, pages) {
  assert.equal(pages.length, ref.pages.length);
  for (const [i, shown] of pages.entries()) {
    const expected = ref.pages[i];
    assert.deepEqual([shown.width, shown.height], [expected.width, expected.height], `page ${i + 1}`);
    assert.equal(firstDifference(shown.rgba, expected.rgba, expected.width), null, `page ${i + 1}`);
  }
}

test("every sample, opened as a user opens a file, shows pcxhost's pixels", async (t) => {
  for (const ref of refs) {
    await t.test(basename(ref.path), async () => {
      const ticket = await shownTicket();
      const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("text=Open a file…")]);
      await chooser.setFiles(ref.path);
      checkPages(ref, await shownPages(ticket));
    });
  }
});

async function drop(name, bytes) {
  const ticket = await shownTicket();
  const transfer = await page.evaluateHandle(([fileName, data]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], fileName));
    return transfer;
  }, [name, Array.from(bytes)]);
  await page.dispatchEvent("#pages", "drop", { dataTransfer: transfer });
  return ticket;
}

test("a dropped DCX file: every page, the page list and each page's facts", async () => {
  const ref = refs.find((r) => r.path.endsWith(".dcx"));
  const ticket = await drop("scan.dcx", readFileSync(ref.path));
  checkPages(ref, await shownPages(ticket));
  const listed = await page.locator("#page-list button").allTextContents();
  assert.equal(listed.length, 3);
  assert.match(listed[2], /Page 3.*128 × 80, palette/);
  const caption = await page.locator("#page-2 figcaption").textContent();
  assert.match(caption, /112 × 64 pixels/);
  assert.match(caption, /1 bit in 4 planes, run-length, version 5/);
  assert.match(caption, /16 colours, from the header/);
  assert.match(await page.locator("#file-name").textContent(), /scan\.dcx: DCX, 3 pages/);
  assert.match(await page.locator("#check").textContent(), /^Valid.*pages of 1 to 8 bits per pixel/);
});

test("Save as PNG writes the page with the canvas's own encoder", async () => {
  const ref = refs.find((r) => r.path.endsWith(".dcx"));
  const [download] = await Promise.all([page.waitForEvent("download"),
    page.locator("#page-3 button", { hasText: "Save as PNG" }).click()]);
  assert.equal(download.suggestedFilename(), "scan-3.png");
  const saved = join(mkdtempSync(join(tmpdir(), "pcxfilter-viewer-")), "page.png");
  await download.saveAs(saved);
  const png = decodePng(readFileSync(saved));
  assert.equal(firstDifference(png.rgba, ref.pages[2].rgba, png.width), null);
});

test("a file of none of the formats, and a cut one, are told in words", async () => {
  await drop("notes.txt", Buffer.from("these are not the pixels you are looking for"));
  await page.locator(".message.error").waitFor();
  assert.match(await page.locator(".message.error").textContent(),
    /notes\.txt cannot be opened: not a PCX, DCX or Ami Pro Snapshot file/);
  const sunset = readFileSync(refs.find((r) => r.path.endsWith("sunset-256.pcx")).path);
  const ticket = await drop("cut.pcx", sunset.subarray(0, 3000));
  await shownPages(ticket);
  assert.match(await page.locator(".message.warning").textContent(), /Page 1 ends early: \d+ rows of 80/);
  assert.equal(await page.locator("#check .verdict").textContent(), "Invalid");
  assert.ok(await page.locator("#check li.error").count() > 0);
});

test("zoom keeps pixels crisp, and the README's screenshot", async () => {
  const ref = refs.find((r) => r.path.endsWith(".dcx"));
  const ticket = await drop("three-pages.dcx", readFileSync(ref.path));
  await shownPages(ticket);
  await page.click("#zoom-actual");
  await page.click("#zoom-in");
  await page.click("#zoom-in");
  assert.equal(await page.locator("#zoom-level").textContent(), "200%");
  const size = await page.locator("#page-1 canvas").evaluate((c) => [c.style.width, getComputedStyle(c).imageRendering]);
  assert.deepEqual(size, ["194px", "pixelated"]);
  await page.click("#zoom-out");
  await page.click("#zoom-out");
  await page.click("#zoom-out");
  assert.equal(await page.locator("#zoom-level").textContent(), "75%");
  assert.equal(await page.locator("#page-1 canvas").evaluate((c) => getComputedStyle(c).imageRendering), "auto");
  await page.click("#zoom-in");
  await page.click("#zoom-in");
  await page.click("#zoom-in");
  await page.locator("#page-list button").nth(2).click();
  assert.equal(await page.locator("#page-list button.current").count(), 1);
  await page.locator("#page-list button").nth(0).click();
  if (SCREENSHOT) await page.screenshot({ path: SCREENSHOT });
});

// The pages whose canvases hold pixels now: [{ number, width, height, rgba }].
const drawnPages = () => page.evaluate(() => [...document.querySelectorAll("canvas[data-drawn]")].map((canvas) => ({
  number: Number(canvas.dataset.page),
  width: canvas.width,
  height: canvas.height,
  rgba: Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data),
})));

// Waits until every page at least partly on screen is drawn; their numbers.
async function pagesOnScreenDrawn() {
  const handle = await page.waitForFunction(() => {
    const view = document.getElementById("pages").getBoundingClientRect();
    const onScreen = [...document.querySelectorAll("canvas[data-page]")].filter((canvas) => {
      const r = canvas.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom;
    });
    return onScreen.every((canvas) => canvas.hasAttribute("data-drawn")) && onScreen.map((c) => Number(c.dataset.page));
  });
  return handle.jsonValue();
}

test("a DCX file of many pages: each drawn as it comes into view, the far ones let go", async () => {
  const path = join(FILES, "many-pages.dcx");
  const [ref] = references([path]);
  const count = ref.pages.length;
  await page.click("#zoom-actual");
  const ticket = await drop("many.dcx", readFileSync(path));
  await page.waitForFunction((before) => document.body.dataset.shown !== before, ticket);
  // About 25 pages are near the view at 100%: a bound well under every page.
  const BOUND = 40;
  const check = async (where) => {
    const onScreen = await pagesOnScreenDrawn();
    const drawn = await drawnPages();
    assert.ok(onScreen.length > 0, where);
    assert.ok(drawn.length <= BOUND, `${where}: ${drawn.length} pages drawn`);
    for (const shown of drawn) {
      const expected = ref.pages[shown.number - 1];
      assert.deepEqual([shown.width, shown.height], [expected.width, expected.height], `${where}: page ${shown.number}`);
      assert.equal(firstDifference(shown.rgba, expected.rgba, expected.width), null, `${where}: page ${shown.number}`);
    }
    return { onScreen, drawn: drawn.map((p) => p.number) };
  };
  const first = await check("opened");
  assert.ok(first.onScreen.includes(1) && !first.drawn.includes(count));
  // Through the page list: far down, to the end, back to the middle.
  for (const target of [120, count, 60]) {
    await page.locator("#page-list button").nth(target - 1).click();
    const { onScreen, drawn } = await check(`page ${target} chosen`);
    assert.ok(onScreen.includes(target), `page ${target} on screen`);
    assert.ok(!drawn.includes(1), "page 1 let go");
  }
  assert.equal(await page.locator('canvas[data-page="1"]').evaluate((c) => c.width * c.height), 0);
  // Scrolled a view at a time: the pages coming into view are drawn.
  const seen = new Set();
  for (let step = 0; step < 6; ++step) {
    await page.locator("#pages").evaluate((view) => view.scrollBy(0, view.clientHeight));
    for (const number of (await check(`scrolled ${step + 1} times`)).onScreen) seen.add(number);
  }
  assert.ok(seen.size >= 8, `${seen.size} pages came into view`);     // a page is about 400 px
  assert.match(await page.locator("#file-name").textContent(), new RegExp(`many\\.dcx: DCX, ${count} pages`));
});

test("the package's own modules in the browser: a DCX File, every page as pcxhost has it", async () => {
  // The package as an application imports it, served from its installed folder to a page of
  // a made-up origin that no request leaves (every one is answered here).
  const installed = join(process.cwd(), "node_modules", "pcxfilter");
  const served = await browser.newContext();
  await served.route("http://pcxfilter.test/**", (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === "/") return route.fulfill({ contentType: "text/html", body: "<!doctype html><title>app</title>" });
    return route.fulfill({ contentType: "text/javascript", body: readFileSync(join(installed, path)) });
  });
  const app = await served.newPage();
  await app.goto("http://pcxfilter.test/");
  const ref = refs.find((r) => r.path.endsWith(".dcx"));
  const pages = await app.evaluate(async (data) => {
    const { open } = await import("/dist/index.js");
    const file = await open(new File([new Uint8Array(data)], "scan.dcx"), { sliceBytes: 1000 });
    const pages = [];
    for (const page of file.pages) {
      const image = await page.toImageData();
      pages.push({ width: image.width, height: image.height, rgba: Array.from(image.data), isImageData: image instanceof ImageData });
    }
    return pages;
  }, Array.from(readFileSync(ref.path)));
  assert.ok(pages.every((p) => p.isImageData));
  checkPages(ref, pages);
  await served.close();
});

test("no request leaves the page: only the viewer itself was loaded", () => {
  const others = requests.filter((url) => url !== viewerUrl && !url.startsWith("blob:"));
  assert.deepEqual(others, []);
  assert.ok(requests.includes(viewerUrl));
});

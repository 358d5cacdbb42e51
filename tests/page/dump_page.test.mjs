// Drives a texture dump's viewer page in Debian's chromium through
// playwright-core (no browser download) and checks what a user sees:
//   node tests/page/dump_page.test.mjs DUMP_FOLDER
// The title, the cards, every sort, the size and name filters, the thumbnail
// slider, the dialog with its facts, outlines, copy button and closing, and
// that the set name stays text whatever it holds. Exits 77 (skipped) when
// chromium or playwright-core (npm ci in tests/page) is missing.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const SKIP = 77;
const folder = process.argv[2];
if (!folder) {
  console.error("usage: node dump_page.test.mjs DUMP_FOLDER");
  process.exit(2);
}
const indexPath = path.resolve(folder, "index.html");
if (!fs.existsSync(indexPath)) {
  console.error(`no index.html in ${folder}`);
  process.exit(1);
}

function findChromium() {
  const candidates = [];
  if (process.env.CHROMIUM) candidates.push(process.env.CHROMIUM);
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    if (dir) candidates.push(path.join(dir, "chromium"));
  }
  candidates.push("/usr/bin/chromium");
  return candidates.find((p) => {
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

const executablePath = findChromium();
if (!executablePath) {
  console.log("chromium is not installed (scripts/setup.sh installs it); skipped");
  process.exit(SKIP);
}
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  console.log("playwright-core is missing (run npm ci in tests/page); skipped");
  process.exit(SKIP);
}

const isRoot = typeof process.getuid === "function" && process.getuid() === 0;
let browser;
let page;
let data;
const problems = [];

before(async () => {
  browser = await chromium.launch({
    executablePath,
    // The sandbox cannot start as root; everyone else keeps it.
    chromiumSandbox: !isRoot,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  page = await context.newPage();
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  await page.goto(pathToFileURL(indexPath).href);
  data = await page.evaluate(() => DATA);
});

after(async () => {
  if (browser) await browser.close();
});

const cardFiles = () => page.$$eval("#grid .card", (cards) => cards.map((c) => c.dataset.file));
const shownSize = (t) => (["t", "r90", "r270", "at"].includes(t.orient) ? [t.h, t.w] : [t.w, t.h]);

test("the page runs without errors and holds its document", async () => {
  assert.equal(typeof data.game, "string");
  assert.ok(Array.isArray(data.textures));
  assert.deepEqual(problems.filter((p) => !p.includes("ERR_FILE_NOT_FOUND")), []);
});

test("title and statistics name the set as plain text", async () => {
  assert.equal(await page.title(), data.game + " textures");
  assert.equal(await page.textContent("#title"), data.game + " textures");
  // Nothing in the name becomes markup.
  assert.equal(await page.$$eval("header *", (els) => els.filter((e) => e.tagName === "B").length), 0);
  assert.equal(await page.$eval("#title", (h) => h.children.length), 0);
  const stats = await page.textContent("#stats");
  assert.ok(stats.startsWith(data.textures.length + " textures \u00b7 "), stats);
  if (data.unit) {
    assert.ok(stats.endsWith("shown as stored, in full colour"), stats);
  } else {
    const variants = data.textures.reduce((s, t) => s + t.variants.length, 0);
    assert.ok(stats.includes(variants + " colour variants"), stats);
  }
});

test("one card per texture, each with its picture on disk", async () => {
  const files = await cardFiles();
  assert.equal(files.length, data.textures.length);
  for (const t of data.textures) {
    assert.ok(fs.existsSync(path.join(folder, t.file)), t.file);
    assert.ok(fs.existsSync(path.join(folder, "frames", "frame_" + String(t.first).padStart(6, "0") + ".png")),
      "screenshot of frame " + t.first);
  }
  if (data.textures.length) {
    const first = await page.$("#grid .card img");
    await first.scrollIntoViewIfNeeded();
    await page.waitForFunction(() => { const i = document.querySelector("#grid .card img"); return i.complete && i.naturalWidth > 0; });
    const t = data.textures.find((x) => x.file === (data.textures.slice().sort((a, b) => b.area - a.area)[0].file));
    const dims = await page.textContent("#grid .card .dims");
    const [w, h] = shownSize(t);
    assert.equal(dims, w + "\u00d7" + h);
  }
});

test("every sort orders the cards", async () => {
  const orders = {
    area: (a, b) => b.area - a.area,
    first: (a, b) => a.first - b.first,
    size: (a, b) => b.w * b.h - a.w * a.h,
    variants: (a, b) => b.variants.length - a.variants.length,
  };
  for (const [value, order] of Object.entries(orders)) {
    await page.selectOption("#sort", value);
    const expected = data.textures.slice().sort(order).map((t) => t.file);
    assert.deepEqual(await cardFiles(), expected, value);
  }
  await page.selectOption("#sort", "area");
});

test("size and name filters", async () => {
  const sizes = await page.$$eval("#size option", (os) => os.map((o) => o.value));
  assert.equal(sizes[0], "");
  const distinct = [...new Set(data.textures.map((t) => t.w + "x" + t.h))];
  assert.deepEqual(sizes.slice(1).sort(), distinct.sort());
  for (const size of sizes.slice(1)) {
    await page.selectOption("#size", size);
    const expected = data.textures.filter((t) => t.w + "x" + t.h === size).length;
    assert.equal((await cardFiles()).length, expected, size);
  }
  await page.selectOption("#size", "");
  if (data.textures.length) {
    const part = data.textures[0].file.slice(4, 12).toUpperCase();
    await page.fill("#filter", part);
    const files = await cardFiles();
    assert.ok(files.length >= 1);
    assert.ok(files.every((f) => f.toLowerCase().includes(part.toLowerCase())));
  }
  await page.fill("#filter", "no texture is called this");
  assert.equal((await cardFiles()).length, 0);
  await page.fill("#filter", "");
  assert.equal((await cardFiles()).length, data.textures.length);
});

test("the thumbnail slider sets the cell width", async () => {
  assert.equal(await page.$eval("#thumbs", (s) => [s.min, s.max, s.value].join()), "96,320,168");
  await page.$eval("#thumbs", (s) => { s.value = "300"; s.dispatchEvent(new Event("input")); });
  assert.equal(await page.$eval("#grid", (g) => g.style.getPropertyValue("--cell")), "300px");
});

test("the dialog tells about a texture and closes", async (t) => {
  if (!data.textures.length) {
    t.skip("no textures in this dump");
    return;
  }
  await page.selectOption("#sort", "first");
  const tex = data.textures.slice().sort((a, b) => a.first - b.first)[0];
  await page.click("#grid .card");
  assert.ok(await page.$eval("#dialog", (d) => d.open));
  assert.equal(await page.textContent("#d-name"), tex.file);
  const [w, h] = shownSize(tex);
  assert.ok((await page.textContent("#d-size")).startsWith(w + "\u00d7" + h + " (" + tex.w + "\u00d7" + tex.h));
  const screen = await page.textContent("#d-screen");
  assert.match(screen, /^\d+\.\d\d% of all textured (area|draws), in \d+ frames$/);
  assert.match(await page.textContent("#d-first"), new RegExp("^\\d+:\\d\\d \\(frame " + tex.first + "\\)$"));
  assert.equal(await page.textContent("#d-alpha"),
    tex.cut ? (data.unit ? "alpha is used" : "brightest level is see-through") : "none");
  assert.ok((await page.textContent("#d-hint")).includes("textures/" + data.game + "/load/"));
  assert.equal(await page.$eval("#d-hint code", (c) => c.children.length), 0);
  const shot = await page.$eval("#d-shot", (i) => i.getAttribute("src"));
  assert.equal(shot, "frames/frame_" + String(tex.first).padStart(6, "0") + ".png");
  await page.waitForFunction(() => { const i = document.getElementById("d-shot"); return i.complete && i.naturalWidth > 0; });
  const zoom = Math.max(1, Math.floor(480 / Math.max(tex.w, tex.h)));
  assert.equal(await page.$eval("#d-img", (i) => i.style.width), w * zoom + "px");

  // Colour variants, largest first, one marked shown.
  const rows = await page.$$eval("#d-variants .variant .key", (ks) => ks.map((k) => k.textContent));
  assert.equal(rows.length, data.unit ? 0 : tex.variants.length);
  if (!data.unit) {
    assert.equal(rows.filter((r) => r.endsWith(" \u00b7 shown")).length, 1);
    assert.equal(await page.$$eval("#d-variants .variant:first-child .sw", (s) => s.length), 16);
  }

  // Outlines over the screenshot, hidden by the check box.
  assert.equal(await page.$$eval("#d-outlines polygon", (p) => p.length), tex.outlines.length);
  assert.equal(await page.$eval("#d-outlines", (s) => s.getAttribute("viewBox")), "0 0 496 384");
  assert.ok(await page.isChecked("#d-outline"));
  await page.click("#d-outline");
  assert.equal(await page.$eval("#d-outlines", (s) => s.style.display), "none");
  await page.click("#d-outline");
  assert.equal(await page.$eval("#d-outlines", (s) => s.style.display), "");

  // Copy name: into the clipboard ("Copied"), or, where the browser refuses,
  // the name selected for copying by hand.
  await page.click("#d-copy");
  await page.waitForFunction((name) => document.getElementById("d-copy").textContent === "Copied" ||
    String(window.getSelection()) === name, tex.file);
  // Without clipboard access the fallback must select the name.
  await page.evaluate(() => { Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true }); });
  await page.evaluate(() => window.getSelection().removeAllRanges());
  await page.click("#d-copy");
  assert.equal(await page.evaluate(() => String(window.getSelection())), tex.file);

  await page.click("#d-close");
  assert.equal(await page.$eval("#dialog", (d) => d.open), false);
  // A click on the backdrop closes it too.
  await page.click("#grid .card");
  assert.ok(await page.$eval("#dialog", (d) => d.open));
  await page.mouse.click(3, 3);
  assert.equal(await page.$eval("#dialog", (d) => d.open), false);
  assert.deepEqual(problems.filter((p) => !p.includes("ERR_FILE_NOT_FOUND")), []);
});

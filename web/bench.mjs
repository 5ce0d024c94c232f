// Figures for the browser build: the download (each file as it is and as a
// server that compresses would send it) and the main thread's time per
// frame in headless Chromium, at rest on the title and while a text scene
// plays with its music. Prints the figures; asserts nothing.
// usage: node web/bench.mjs   (after web/build)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";
import { serve } from "./serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(here, "..", "build-web", "site");
const kb = (n) => (n / 1024).toFixed(0).padStart(6) + " KiB";

let total = 0, totalGz = 0;
console.log("download:");
for (const f of fs.readdirSync(site).sort()) {
  const data = fs.readFileSync(path.join(site, f));
  const gz = /\.(gz|zip)$/.test(f) ? data.length : zlib.gzipSync(data, { level: 9 }).length;
  total += data.length;
  totalGz += gz;
  console.log(`  ${f.padEnd(24)} ${kb(data.length)}  gzip ${kb(gz)}`);
}
console.log(`  ${"total".padEnd(24)} ${kb(total)}  gzip ${kb(totalGz)}`);

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "morivel-bench-"));
const server = await serve(site);
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", userDataDir: path.join(tmp, "p"), args });
try {
  const page = await browser.newPage();
  const t0 = Date.now();
  await page.goto(`http://127.0.0.1:${server.address().port}/?play=demo`);
  await page.waitForFunction(() => window.morivel && morivel.playing, { timeout: 60000 });
  console.log(`start-up to the first game: ${Date.now() - t0} ms (local server)`);
  const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
  // Main-thread busy time (all tasks: the game, drawing, audio hand-over)
  // per frame tick of the game (41 ms), and how many frames changed and
  // were drawn on the canvas in the same span.
  async function measure(name, ms) {
    const a = await page.metrics(), fa = await page.evaluate(() => morivel.frames);
    const t0 = Date.now();
    await sleep(ms);
    const b = await page.metrics(), fb = await page.evaluate(() => morivel.frames);
    const span = Date.now() - t0, ticks = span / 41;
    const busy = (b.TaskDuration - a.TaskDuration) * 1000, script = (b.ScriptDuration - a.ScriptDuration) * 1000;
    console.log(`${name}: main thread ${(busy / ticks).toFixed(2)} ms per 41 ms tick (script ` +
                `${(script / ticks).toFixed(2)}), ${((100 * busy) / span).toFixed(1)}% of one core; ` +
                `${fb - fa} of ${Math.round(ticks)} frames changed and were drawn`);
  }
  await sleep(3000);
  await measure("title at rest, no audio", 5000);
  await page.keyboard.press("Enter"); // starts the audio as well
  await sleep(300);
  await measure("first scene with music and audio", 4000);
  await page.keyboard.press(" ");
  await measure("next text", 4000);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(tmp, { recursive: true, force: true });
}
